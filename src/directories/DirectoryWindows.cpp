#include "DirectoryWindows.h"

#include "TCargoBj.h"
#include "TCustomer.h"
#include "THuangNiu.h"
#include "TZhuanXian.h"
#include "widgets/WindowRegistry.h"

void registerDirectoryWindows()
{
    using WindowRegistry::Kind;
    WindowRegistry::add(QStringLiteral("TCustomer"), Kind::MdiChild,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TCustomer(parent); });
    WindowRegistry::add(QStringLiteral("TZhuanXian"), Kind::MdiChild,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TZhuanXian(parent); });
    WindowRegistry::add(QStringLiteral("TCargoBj"), Kind::Modal,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TCargoBj(parent); });
    WindowRegistry::add(QStringLiteral("THuangNiu"), Kind::Modal,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new THuangNiu(parent); });
}
