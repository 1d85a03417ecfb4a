#include "TOrderHKPayDialog.h"

TOrderHKPayDialog::TOrderHKPayDialog(QWidget* parent)
    : CollectionDialog(CollectionKind::Rebate, QStringLiteral("TOrderHKPayDialog"), parent)
{
}
