/*
 * Sets up the 回付 list, which opens a new TOrderBakMinDialog for each collection.
 */
#include "TOrderBakMin.h"

#include "TOrderBakMinDialog.h"

TOrderBakMin::TOrderBakMin(const Session& session, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderBakMin"), session, [session](QWidget* p) { return new TOrderBakMinDialog(session, p); }, parent)
{
}
