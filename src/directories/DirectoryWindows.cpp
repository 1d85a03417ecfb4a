#include "DirectoryWindows.h"

#include "TCustomer.h"
#include "TZhuanXian.h"
#include "widgets/WindowRegistry.h"

void registerDirectoryWindows()
{
    using WindowRegistry::Kind;
    WindowRegistry::add(QStringLiteral("TCustomer"), Kind::MdiChild,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TCustomer(parent); });
    WindowRegistry::add(QStringLiteral("TZhuanXian"), Kind::MdiChild,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TZhuanXian(parent); });
}
