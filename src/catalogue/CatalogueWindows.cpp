#include "CatalogueWindows.h"

#include "TFinanceLowFile.h"
#include "session/TDBM.h"
#include "widgets/WindowRegistry.h"

void registerCatalogueWindows()
{
    WindowRegistry::add(
        QStringLiteral("TFinanceLowFile"), WindowRegistry::Kind::Modal,
        [](QWidget* parent, const QVariant&) -> QWidget* { return new TFinanceLowFile(TDBM::dm().db(), parent); });
}
