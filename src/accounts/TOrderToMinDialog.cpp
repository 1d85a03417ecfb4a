#include "TOrderToMinDialog.h"

TOrderToMinDialog::TOrderToMinDialog(QWidget* parent)
    : CollectionDialog(CollectionKind::CashOnDelivery, QStringLiteral("TOrderToMinDialog"), parent)
{
}
