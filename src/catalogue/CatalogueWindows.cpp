/*
 * Registers the TFinanceLowFile editor as a modal window whose factory asks `session` for the
 * current database each time one opens.
 */
#include "CatalogueWindows.h"

#include "TFinanceLowFile.h"
#include "widgets/WindowRegistry.h"

void registerCatalogueWindows(const SessionSource& session)
{
    WindowRegistry::add(QStringLiteral("TFinanceLowFile"), WindowRegistry::Kind::Modal,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TFinanceLowFile(session().db(), parent);
                        });
}
