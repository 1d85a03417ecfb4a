/*
 * Binds the collection dialog to GoodsMoney and its class name.
 */
#include "TOrderDSPayDialog.h"

TOrderDSPayDialog::TOrderDSPayDialog(const Session& session, QWidget* parent)
    : CollectionDialog(session, CollectionKind::GoodsMoney, QStringLiteral("TOrderDSPayDialog"), parent)
{
}
