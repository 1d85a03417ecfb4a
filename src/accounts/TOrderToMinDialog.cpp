/*
 * Binds the collection dialog to CashOnDelivery and its class name.
 */
#include "TOrderToMinDialog.h"

TOrderToMinDialog::TOrderToMinDialog(const Session& session, QWidget* parent)
    : CollectionDialog(session, CollectionKind::CashOnDelivery, QStringLiteral("TOrderToMinDialog"), parent)
{
}
