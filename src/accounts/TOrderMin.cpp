#include "TOrderMin.h"

#include "TOrderMinDialog.h"

TOrderMin::TOrderMin(Database& db, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderMin"), db, [](QWidget* p) { return new TOrderMinDialog(p); }, parent)
{
}
