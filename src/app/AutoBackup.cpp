/*
 * Starts the day's backup of an embedded SQLite database on a low-priority worker thread and
 * reports the outcome on the main thread. A shared DailyResult carries the outcome: the worker
 * only writes it, and the finished handler reads it after the thread has ended. g_thread blocks a
 * second start while a backup thread object still exists. wait() lets program exit and tests block
 * until the backup is done.
 */
#include "AutoBackup.h"

#include "backup/Backup.h"
#include "data/Clock.h"
#include "session/AppPaths.h"
#include "session/TDBM.h"
#include "widgets/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace AutoBackup {

namespace {
// QPointer turns null once the finished thread is deleted, which allows start() to run again.
QPointer<QThread> g_thread;
} // namespace

bool start(QWidget* parent)
{
    TDBM& dm = TDBM::dm();
    if (!dm.isConnected() || dm.db().kind() != Dialect::Kind::SQLite || g_thread) return false;
    const ConnectionString cs = dm.db().connectionString();
    const QString folder = AppPaths::filePath(QStringLiteral("backup"));
    const QDate today = Clock::today();
    // If today's daily file already exists, the backup already ran, so nothing starts.
    if (QFileInfo::exists(QDir(folder).filePath(Backup::dailyFileName(today)))) return false;

    auto result = std::make_shared<Backup::DailyResult>();
    // A connection of its own on this thread: SQLite itself opens the file a second time, and the
    // clerk's connection stays free.
    QThread* thread = QThread::create([cs, folder, today, result] {
        try {
            auto db = Database::open(cs);
            *result = Backup::runDaily(*db, folder, today);
        } catch (const DbError& e) {
            // A failure to open or back up the database is turned into an error text instead of
            // escaping the thread.
            result->ran = true;
            result->error = e.message();
        }
    });
    g_thread = thread;
    QPointer<QWidget> owner(parent);
    // The qApp context makes this handler run on the main thread, where dialogs and the session's
    // syslog may be used; owner is null if the parent window closed in the meantime.
    QObject::connect(thread, &QThread::finished, qApp, [thread, result, owner] {
        thread->deleteLater();
        if (!result->removed.isEmpty() || !result->leftovers.isEmpty()) {
            // Files vanishing from the backup folder are never silent.
            QStringList what;
            if (!result->removed.isEmpty())
                what << QStringLiteral("删除了 %1 个较早的备份：%2")
                            .arg(result->removed.size())
                            .arg(result->removed.join(u'、'));
            if (!result->leftovers.isEmpty())
                what << QStringLiteral("清除了 %1 个未完成备份的临时文件").arg(result->leftovers.size());
            // The syslog text is cut to 250 characters, and guarded keeps a logging failure from
            // stopping the error report below.
            guarded(nullptr, [&] { TDBM::dm().syslog(QStringLiteral("自动备份轮换"), what.join(u'；').left(250)); });
        }
        if (result->error.isEmpty()) return;
        guarded(nullptr, [&] { TDBM::dm().syslog(QStringLiteral("自动备份失败"), result->error.left(250)); });
        Prompt::error(owner, QStringLiteral("今天的数据库自动备份没有成功：%1\n请检查程序文件夹中的 backup 文件夹，"
                                            "或用“系统管理 → 备份数据库”手动备份。")
                                 .arg(result->error));
    });
    // Quitting waits for the worker so the thread object is not destroyed while it runs.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread] { thread->wait(); });
    thread->start(QThread::LowPriority);
    return true;
}

void wait()
{
    if (g_thread) g_thread->wait();
    // Lets the queued finished handler run after the wait.
    QCoreApplication::processEvents();
}

} // namespace AutoBackup
