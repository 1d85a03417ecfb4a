/*
 * Registers the three statistics report windows as MDI children under their class names; each
 * factory ignores its QVariant argument.
 */
#include "StatisticsWindows.h"

#include "TStatReport.h"
#include "widgets/WindowRegistry.h"

void registerStatisticsWindows(const SessionSource& session)
{
    using WindowRegistry::Kind;
    // The lambda keeps its own copy of `session` and calls it only when a window is created, so
    // each window gets the session of that moment, not the one at registration.
    WindowRegistry::add(QStringLiteral("TOrderFee"), Kind::MdiChild, [session](QWidget* parent, const QVariant&) -> QWidget* {
        return new TOrderFee(session(), parent);
    });
    WindowRegistry::add(QStringLiteral("TOrderDetailFee"), Kind::MdiChild,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TOrderDetailFee(session(), parent);
                        });
    WindowRegistry::add(QStringLiteral("TCustLinkView"), Kind::MdiChild,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TCustLinkView(session(), parent);
                        });
}
