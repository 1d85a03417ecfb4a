/*
 * Sets up the 现付 list, which opens a new TOrderMinDialog for each collection.
 */
#include "TOrderMin.h"

#include "TOrderMinDialog.h"

TOrderMin::TOrderMin(const Session& session, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderMin"), session, [session](QWidget* p) { return new TOrderMinDialog(session, p); }, parent)
{
}
