#include "Startup.h"

#include "AppPaths.h"
#include "ConnectionSetup.h"
#include "TAppLogin.h"
#include "TConnForm.h"
#include "TDBM.h"
#include "TMian.h"
#include "data/Schema.h"
#include "widgets/BadgeIcon.h"
#include "widgets/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>

namespace {
bool tryConnect(TDBM& dm, const QString& connection)
{
    try {
        dm.connect(AppPaths::resolve(ConnectionString::parse(connection)));
        return true;
    } catch (const DbError&) {
        return false;
    }
}
} // namespace

// A database made by an older client lacks newer tables and indexes: offer to bring it forward
// (each step is one transaction, so a failure leaves the previous version intact).
void offerUpgrade(Database& db)
{
    int version = 0;
    if (!guarded(nullptr, [&] { version = Schema::currentVersion(db); }) || version == 0) return;
    if (version >= Schema::latestVersion()) return;
    if (!Prompt::ask(nullptr, QStringLiteral("数据库结构版本为 %1，本程序需要版本 %2。是否现在升级数据库？\n"
                                             "（多台电脑共用数据库时，请先让其他电脑退出本程序。）")
                                  .arg(version)
                                  .arg(Schema::latestVersion())))
        return;
    if (guarded(nullptr, [&] { Schema::upgrade(db); })) Prompt::info(nullptr, QStringLiteral("数据库升级完成。"));
}

int runClient()
{
    QApplication::setApplicationName(QStringLiteral("Karvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Karvel"));
    QApplication::setWindowIcon(badgeIcon(QStringLiteral("K"), QColor(0x1f, 0x6f, 0xb2)));
    TDBM dm;
    QDir::setCurrent(AppPaths::home());

    const QString file = AppPaths::connectionFile();
    std::optional<QString> connection;
    bool failed = false;
    if (QFile::exists(file)) {
        connection = ConnectionSetup::readConnectionFile(file);
        if (!connection) failed = true; // not hexadecimal pairs: as if it failed to open
    } else {
        connection = ConfigureConnection();
        if (!connection) return 0;
    }
    if (failed || !tryConnect(dm, *connection)) {
        for (;;) {
            Prompt::info(nullptr, QStringLiteral("数据库连接失败！"));
            connection = ConfigureConnection();
            if (!connection) return 0;
            if (tryConnect(dm, *connection)) break;
        }
    }

    offerUpgrade(dm.db());
    if (!RunLogin()) return 0;
    TMian main;
    // Without a window manager "maximised" means nothing: fill the screen ourselves.
    if (QScreen* screen = QGuiApplication::primaryScreen()) main.setGeometry(screen->availableGeometry());
    main.showMaximized();
    return QApplication::exec();
}
