#include "TOrderBakMin.h"

#include "TOrderBakMinDialog.h"

TOrderBakMin::TOrderBakMin(Database& db, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderBakMin"), db, [](QWidget* p) { return new TOrderBakMinDialog(p); }, parent)
{
}
