#include "TOrderDSPayDialog.h"

TOrderDSPayDialog::TOrderDSPayDialog(QWidget* parent)
    : CollectionDialog(CollectionKind::GoodsMoney, QStringLiteral("TOrderDSPayDialog"), parent)
{
}
