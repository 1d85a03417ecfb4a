#include "StatisticsWindows.h"

#include "TStatReport.h"
#include "widgets/WindowRegistry.h"

void registerStatisticsWindows()
{
    using WindowRegistry::Kind;
    WindowRegistry::add(QStringLiteral("TOrderFee"), Kind::MdiChild,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TOrderFee(parent); });
    WindowRegistry::add(QStringLiteral("TOrderDetailFee"), Kind::MdiChild,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TOrderDetailFee(parent); });
    WindowRegistry::add(QStringLiteral("TCustLinkView"), Kind::MdiChild,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TCustLinkView(parent); });
}
