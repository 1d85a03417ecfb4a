/*
 * Sets up the 到付 list, which opens a new TOrderToMinDialog for each collection.
 */
#include "TOrderToMin.h"

#include "TOrderToMinDialog.h"

TOrderToMin::TOrderToMin(const Session& session, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderToMin"), session, [session](QWidget* p) { return new TOrderToMinDialog(session, p); }, parent)
{
}
