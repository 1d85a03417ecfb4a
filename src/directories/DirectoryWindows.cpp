/*
 * Registers the four directory windows under their class names. Each factory calls `session` at
 * the moment it builds its window, and the QVariant argument is not used. TCustomer and TZhuanXian
 * open as MDI children, while TCargoBj and THuangNiu open as modal windows.
 */
#include "DirectoryWindows.h"

#include "TCargoBj.h"
#include "TCustomer.h"
#include "THuangNiu.h"
#include "TZhuanXian.h"
#include "widgets/WindowRegistry.h"

void registerDirectoryWindows(const SessionSource& session)
{
    using WindowRegistry::Kind;
    WindowRegistry::add(QStringLiteral("TCustomer"), Kind::MdiChild, [session](QWidget* parent, const QVariant&) -> QWidget* {
        return new TCustomer(session(), parent);
    });
    WindowRegistry::add(QStringLiteral("TZhuanXian"), Kind::MdiChild,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TZhuanXian(session(), parent);
                        });
    WindowRegistry::add(QStringLiteral("TCargoBj"), Kind::Modal, [session](QWidget* parent, const QVariant&) -> QWidget* {
        return new TCargoBj(session(), parent);
    });
    WindowRegistry::add(QStringLiteral("THuangNiu"), Kind::Modal, [session](QWidget* parent, const QVariant&) -> QWidget* {
        return new THuangNiu(session(), parent);
    });
}
