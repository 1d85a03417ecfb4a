#include "TOrderBakMinDialog.h"

TOrderBakMinDialog::TOrderBakMinDialog(QWidget* parent)
    : CollectionDialog(CollectionKind::ReceiptReturned, QStringLiteral("TOrderBakMinDialog"), parent)
{
}
