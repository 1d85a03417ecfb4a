/*
 * Binds the collection dialog to ReceiptReturned and its class name.
 */
#include "TOrderBakMinDialog.h"

TOrderBakMinDialog::TOrderBakMinDialog(const Session& session, QWidget* parent)
    : CollectionDialog(session, CollectionKind::ReceiptReturned, QStringLiteral("TOrderBakMinDialog"), parent)
{
}
