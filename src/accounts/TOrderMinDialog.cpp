#include "TOrderMinDialog.h"

TOrderMinDialog::TOrderMinDialog(QWidget* parent)
    : CollectionDialog(CollectionKind::Prepaid, QStringLiteral("TOrderMinDialog"), parent)
{
}
