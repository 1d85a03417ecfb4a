#include "TOrderToMin.h"

#include "TOrderToMinDialog.h"

TOrderToMin::TOrderToMin(Database& db, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderToMin"), db, [](QWidget* p) { return new TOrderToMinDialog(p); }, parent)
{
}
