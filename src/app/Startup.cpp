#include "Startup.h"

#include "AutoBackup.h"
#include "TAppLogin.h"
#include "TConnForm.h"
#include "TMian.h"
#include "data/Schema.h"
#include "session/AppPaths.h"
#include "session/ConnectionSetup.h"
#include "session/TDBM.h"
#include "widgets/BadgeIcon.h"
#include "widgets/FileDialogs.h"
#include "widgets/Prompt.h"
#include "widgets/QtTranslations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
// Empty text when connected, else what to tell the clerk after "数据库连接失败！".
QString tryConnect(TDBM& dm, const QString& connection)
{
    const ConnectionString cs = ConnectionString::parse(connection);
    // Opening a missing SQLite file would create an empty database without tables.
    if (const QString missing = AppPaths::missingDatabaseFile(cs); !missing.isEmpty())
        return QStringLiteral("找不到数据库文件：%1").arg(QDir::toNativeSeparators(missing));
    try {
        dm.connect(AppPaths::resolve(cs));
        return {};
    } catch (const DbError& e) {
        return e.message().isEmpty() ? QStringLiteral("无法连接数据库。") : e.message();
    }
}

// Older clients kept KAVO.db beside the executable; it moves to the data folder before anything
// opens it, and the stored connection follows.
void moveOldDatabase(const QString& file, std::optional<QString>& connection)
{
    QString problem;
    const QString moved = AppPaths::moveEmbeddedDatabase(connection.value_or(QString()), &problem);
    if (!problem.isEmpty()) Prompt::info(nullptr, problem);
    if (moved.isEmpty()) return;
    const QString server = AppPaths::sysInfo()->value(QStringLiteral("System/ServerIP")).toString();
    ConnectionSetup::writeConnectionFile(file, moved, server);
    connection = moved;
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
    // Index builds on a large database take minutes: say which step runs, and keep painting.
    QProgressDialog progress(QStringLiteral("正在升级数据库…"), QString(), 0, 0);
    progress.setWindowTitle(QStringLiteral("升级数据库"));
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.show();
    QCoreApplication::processEvents();
    const bool done = guarded(nullptr, [&] {
        Schema::upgrade(db, [&](const QString& step) {
            progress.setLabelText(step);
            QCoreApplication::processEvents();
        });
    });
    progress.close();
    if (done) Prompt::info(nullptr, QStringLiteral("数据库升级完成。"));
}

int runClient()
{
    QApplication::setApplicationName(QStringLiteral("Karvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Karvel"));
    installQtTranslations();
    // "--check-start": start as usual and report the first window that asks the user for
    // something (the connection dialog, the login or a message, with its text), then end.
    // Lets an installation be checked.
    if (QCoreApplication::arguments().contains(QStringLiteral("--check-start"))) {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                std::printf("%s %s\n", w->metaObject()->className(), qPrintable(w->windowTitle()));
                if (auto* box = qobject_cast<QMessageBox*>(w)) std::printf("%s\n", qPrintable(box->text()));
                std::fflush(stdout);
                std::_Exit(0);
            }
        });
        poll->start(50);
    }
    QApplication::setWindowIcon(badgeIcon(QStringLiteral("K"), QColor(0x1f, 0x6f, 0xb2)));
    TDBM dm;
    // Dialogs that start in the current folder (the printer's print-to-file) and files written
    // there must not land beside the database.
    FileDialogs::setApplicationFolder(AppPaths::home());
    AppPaths::deployTemplates();
    QDir::setCurrent(FileDialogs::documentsFolder());

    const QString file = AppPaths::connectionFile();
    std::optional<QString> connection;
    bool failed = false;
    if (QFile::exists(file)) {
        connection = ConnectionSetup::readConnectionFile(file);
        if (!connection) failed = true; // not hexadecimal pairs: as if it failed to open
        else moveOldDatabase(file, connection);
    } else {
        moveOldDatabase(file, connection);
        connection = ConfigureConnection();
        if (!connection) return 0;
    }
    QString why = failed ? QString() : tryConnect(dm, *connection);
    if (failed || !why.isEmpty()) {
        for (;;) {
            Prompt::info(nullptr, why.isEmpty() ? QStringLiteral("数据库连接失败！")
                                                : QStringLiteral("数据库连接失败！\n%1").arg(why));
            connection = ConfigureConnection();
            if (!connection) return 0;
            why = tryConnect(dm, *connection);
            if (why.isEmpty()) break;
        }
    }

    offerUpgrade(dm.db());
    return runSessions([] {
        if (!RunLogin()) return false;
        AutoBackup::start();
        return true;
    });
}

int runSessions(const std::function<bool()>& login)
{
    // A restore ends the session: every window closes and the login comes again.
    for (;;) {
        if (!login()) return 0;
        TMian main;
        bool again = false;
        QObject::connect(&main, &TMian::sessionEnded, &main, [&again] {
            again = true;
            QCoreApplication::exit(0); // also ends the event loop of a dialog still on the way out
        });
        // Without a window manager "maximised" means nothing: fill the screen ourselves.
        if (QScreen* screen = QGuiApplication::primaryScreen()) main.setGeometry(screen->availableGeometry());
        main.showMaximized();
        const int code = QApplication::exec();
        if (!again) return code;
        TDBM::dm().resetUser();
    }
}
