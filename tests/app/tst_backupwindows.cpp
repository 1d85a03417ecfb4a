/*
 * Drives the administrator's backup and restore dialogs through the main window's menu and checks
 * the daily automatic backup of the embedded database at login. Each dialog test queues a
 * zero-delay timer before triggering the menu entry, so the timer fires inside the modal dialog's
 * own event loop, works its widgets, reads the result line and closes it. File and yes/no answers
 * are queued on the fixture's scripted prompt beforehand and checked afterwards. Restore tests
 * also check that a good restore closes every window and ends the session, and that a refused one
 * leaves rows and windows as they were.
 */
#include "SessionFixture.h"
#include "Typing.h"
#include "app/AppWindows.h"
#include "app/AutoBackup.h"
#include "app/Startup.h"
#include "app/TBackupDialog.h"
#include "app/TMian.h"
#include "backup/Backup.h"
#include "data/Clock.h"
#include "session/AppPaths.h"
#include "widgets/Prompt.h"
#include "widgets/WindowRegistry.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

// The administrator's backup and restore windows from the main window's menu, and the daily
// backup of the embedded database at login.
class TestBackupWindows : public QObject
{
    Q_OBJECT

    SessionFixture m_s;

    // Runs `drive` on the modal dialog the menu entry opens; returns the result line it showed.
    QString runDialog(TMian& w, const QString& entry, const std::function<void(TBackupDialog*)>& drive)
    {
        // Stays empty if no modal backup dialog is active when the timer fires.
        QString result;
        // The timer must be set before trigger(), because trigger() does not return until the
        // modal dialog's loop ends; the lambda runs inside that loop.
        QTimer::singleShot(0, this, [&] {
            auto* d = qobject_cast<TBackupDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            drive(d);
            // Read before closing, while the dialog still exists.
            result = d->lblResult->text();
            d->btnClose->click();
        });
        w.entry(entry)->trigger();
        return result;
    }

    // Row count of the customer table, used to tell which side of a backup the data is on.
    qint64 customers() { return m_s.dm->db().value("SELECT COUNT(*) FROM customer").toLongLong(); }

private slots:
    void init()
    {
        // The login is started as "admin" with user id 1, which the menu tests rely on for the
        // backup entries to be visible.
        m_s.start("admin");
        m_s.dm->UserID = 1;
        WindowRegistry::clear();
        registerAppWindows();
    }
    void cleanup() { m_s.finish(); }

    void adminBacksUpAndRestoresFromTheMenu()
    {
        TMian w;
        w.show();
        QVERIFY(w.entry("备份数据库")->isVisible() && w.entry("恢复数据库")->isVisible());
        Database& db = m_s.dm->db();
        db.exec("INSERT INTO customer (公司名称) VALUES ('备份前的客户')");
        const QString file = QDir(m_s.home->path()).filePath("今天.bak");

        // The scripted save dialog returns this path when "选择" is pressed.
        m_s.prompt->files << file;
        QString proposed;
        QString shown = runDialog(w, "备份数据库", [&proposed](TBackupDialog* d) {
            // Taken before "选择", so it is the name the dialog proposed on its own.
            proposed = QDir::fromNativeSeparators(d->edtFile->text());
            // Space on a focused push button clicks it, the same as a keyboard user would.
            QTest::keyClick(d->btnChoose, Qt::Key_Space);
            d->btnStart->click();
        });
        QVERIFY2(shown.startsWith("备份完成：") && shown.contains(QDir::toNativeSeparators(file)), qPrintable(shown));
        QVERIFY(QFile::exists(file));
        // "选择" opened the save dialog on the proposed file, folder and all.
        QVERIFY(QFileInfo(proposed).isAbsolute());
        bool offered = false;
        for (const ScriptedPrompt::Shown& m : m_s.prompt->shown)
            if (m.kind == u"save") offered = m.text == proposed;
        QVERIFY(offered);

        db.exec("DELETE FROM customer");
        db.exec("INSERT INTO customer (公司名称) VALUES ('备份后的客户')");
        // "No" to the warning changes nothing; "Yes" brings the backup back.
        m_s.prompt->files << file << file;
        m_s.prompt->answers << false << true;
        shown = runDialog(w, "恢复数据库", [](TBackupDialog* d) {
            d->btnChoose->click();
            d->btnStart->click();
            d->btnChoose->click();
            d->btnStart->click();
        });
        QVERIFY2(shown.startsWith("恢复完成："), qPrintable(shown));
        QStringList questions;
        for (const ScriptedPrompt::Shown& m : m_s.prompt->shown)
            if (m.kind == u"question") questions << m.text;
        QCOMPARE(questions.size(), 2);
        // The warning must name the database that is about to be replaced.
        QVERIFY2(questions.first().contains(Backup::describe(db.connectionString())), qPrintable(questions.first()));
        // Only the row from before the backup is left, so the restore replaced the table rather
        // than merging into it.
        QCOMPARE(db.value("SELECT 公司名称 FROM customer").toString(), QString("备份前的客户"));
        QCOMPARE(customers(), 1);
        QVERIFY(!m_s.unexpectedQuestion());
    }

    // A backup typed as a path through a link to the database's folder is refused before anything
    // is written: the database in use stays the file every client sees.
    void backupThroughALinkToTheDatabaseFolderIsRefused()
    {
        if (TestDb::backend() != TestDb::Backend::SQLite) QSKIP("the embedded database only");
        TMian w;
        w.show();
        Database& db = m_s.dm->db();
        const QString path = QFileInfo(db.connectionString().dataSource).absoluteFilePath();
        const QString link = QDir(m_s.home->path()).filePath("link");
        // A symbolic link to the database's folder, so the typed path below leads to the live
        // database file by another name.
        QVERIFY(QFile::link(QFileInfo(path).absolutePath(), link));
        const QString shown = runDialog(w, "备份数据库", [&](TBackupDialog* d) {
            d->edtFile->selectAll();
            Typing::type(d->edtFile, link + "/" + QFileInfo(path).fileName());
            // Return in the file field starts the operation without the start button.
            QTest::keyClick(d->edtFile, Qt::Key_Return);
        });
        QVERIFY2(!shown.startsWith("备份完成"), qPrintable(shown));
        QVERIFY2(m_s.prompt->lastMessage().contains("不能放在数据库文件夹"), qPrintable(m_s.prompt->lastMessage()));
        db.exec("INSERT INTO customer (公司名称) VALUES ('备份之后')");
        // A second, separate connection sees the row written after the refusal and an intact file,
        // so the refused backup did not swap out or damage the live database.
        auto other = Database::open(db.connectionString());
        QCOMPARE(other->value("SELECT COUNT(*) FROM customer WHERE 公司名称='备份之后'").toInt(), 1);
        QCOMPARE(other->value("PRAGMA integrity_check").toString(), QString("ok"));
    }

    // A backup that lacks one of the tables its manifest lists is refused as damaged, and the
    // database keeps every row it had.
    void restoreOfABackupMissingATableChangesNothing()
    {
        TMian w;
        w.show();
        Database& db = m_s.dm->db();
        db.exec("INSERT INTO SaleOrder (id, 运单号) VALUES (7, '0007')");
        db.exec("INSERT INTO SaleOrderDetail (orderid, 货物名称) VALUES (7, '旧货')");
        const QString file = QDir(m_s.home->path()).filePath("少表.bak");
        Backup::backup(db, file);
        {
            auto bak = Database::open(ConnectionString::parse("Provider=SQLite;Data Source=" + file));
            // Dropped after the backup was written, so the manifest still lists this table.
            bak->execRaw("DROP TABLE SaleOrderDetail");
            bak->execRaw("PRAGMA journal_mode=DELETE");
        }
        // The live rows differ from those in the backup, so any partial restore would show in the
        // checks below.
        db.exec("DELETE FROM SaleOrder");
        db.exec("DELETE FROM SaleOrderDetail");
        db.exec("INSERT INTO SaleOrder (id, 运单号) VALUES (8, '0008')");
        db.exec("INSERT INTO SaleOrderDetail (orderid, 货物名称) VALUES (8, '新货')");
        // "Yes" to the warning, so the refusal comes from the missing table and not from the user.
        m_s.prompt->answers << true;
        const QString shown = runDialog(w, "恢复数据库", [&](TBackupDialog* d) {
            Typing::type(d->edtFile, file);
            QTest::keyClick(d->edtFile, Qt::Key_Return);
        });
        QVERIFY2(shown.startsWith("恢复失败，数据库保持原样") && shown.contains("缺少表 SaleOrderDetail"), qPrintable(shown));
        QCOMPARE(db.value("SELECT 运单号 FROM SaleOrder").toString(), QString("0008"));
        QCOMPARE(db.value("SELECT 货物名称 FROM SaleOrderDetail").toString(), QString("新货"));
        QCOMPARE(db.value("SELECT COUNT(*) FROM SaleOrderDetail").toInt(), 1);
        // A failed restore leaves the main window open, unlike a successful one.
        QVERIFY(w.isVisible());
    }

    // After a restore no window may stay open on the rows it replaced: every window closes without
    // asking about what it held, and the main window ends the session for the login to come again.
    void restoreClosesEveryWindow()
    {
        // Stand-ins for a list in the main window and an entry window of its own that asks on close.
        WindowRegistry::add("TStandInList", WindowRegistry::Kind::MdiChild, [](QWidget* parent, const QVariant&) {
            auto* list = new QWidget(parent);
            new QLineEdit(list);
            return list;
        });
        struct Entry : QWidget
        {
            using QWidget::QWidget;
            void closeEvent(QCloseEvent* e) override
            {
                // Any question here would be left unanswered, since the only queued answer goes to
                // the restore warning; the unexpectedQuestion check at the end catches it.
                if (!Prompt::ask(this, "运单尚未保存，是否放弃？")) e->ignore();
            }
        };
        WindowRegistry::add("TStandInEntry", WindowRegistry::Kind::Free, [](QWidget* parent, const QVariant&) -> QWidget* {
            auto* entry = new Entry(parent);
            // A separate top-level window, not an MDI child.
            entry->setWindowFlag(Qt::Window);
            return entry;
        });
        TMian w;
        w.show();
        Database& db = m_s.dm->db();
        db.exec("INSERT INTO customer (公司名称) VALUES ('备份前的客户')");
        const QString file = QDir(m_s.home->path()).filePath("全部.bak");
        Backup::backup(db, file);
        db.exec("INSERT INTO customer (公司名称) VALUES ('备份后的客户')");

        QPointer<QWidget> list = w.CreateMDIForm("TStandInList");
        QPointer<QWidget> entry = WindowRegistry::open("TStandInEntry", {}, &w);
        QVERIFY(list && entry && entry->isVisible());
        // Only the list sits in the MDI area; the free entry window is outside it.
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        QSignalSpy ended(&w, &TMian::sessionEnded);

        m_s.prompt->answers << true;
        runDialog(w, "恢复数据库", [&](TBackupDialog* d) {
            Typing::type(d->edtFile, file);
            QTest::keyClick(d->edtFile, Qt::Key_Return);
        });
        QCOMPARE(ended.count(), 1);
        QVERIFY2(m_s.prompt->messages().join('\n').contains("请重新登录"), qPrintable(m_s.prompt->messages().join('\n')));
        // Deferred deletes are run now, so the guarded pointers below read null once the windows
        // are destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w.isVisible());
        QVERIFY(!list);
        QVERIFY(!entry);
        QVERIFY(w.mdiArea()->subWindowList().isEmpty());
        for (QWidget* t : QApplication::topLevelWidgets())
            QVERIFY2(!t->isVisible(), t->metaObject()->className());
        QVERIFY(!m_s.unexpectedQuestion());
        // One customer means the backup's data came back.
        QCOMPARE(customers(), 1);
    }

    // The run goes on after a restore with the login, not with the main window it closed.
    void restoreBringsTheLoginBack()
    {
        Database& db = m_s.dm->db();
        const QString file = QDir(m_s.home->path()).filePath("登录.bak");
        Backup::backup(db, file);
        int logins = 0;
        QPointer<TMian> first;
        QString shown;
        // The callback acts as the login: returning true opens a session, returning false ends the
        // run.
        const int code = runSessions([&] {
            if (++logins > 1) return false; // the second login: the clerk gives up
            m_s.dm->UserName = "admin";
            m_s.dm->UserID = 1;
            // The timer fires after the login returns and the main window exists, then runs the
            // restore on it.
            QTimer::singleShot(0, this, [&] {
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (auto* main = qobject_cast<TMian*>(t)) first = main;
                QVERIFY(first);
                m_s.prompt->answers << true;
                shown = runDialog(*first, "恢复数据库", [&](TBackupDialog* d) {
                    Typing::type(d->edtFile, file);
                    QTest::keyClick(d->edtFile, Qt::Key_Return);
                });
            });
            return true;
        });
        // Exit code 0 after the second login declines.
        QCOMPARE(code, 0);
        QCOMPARE(logins, 2);
        QVERIFY2(shown.startsWith("恢复完成"), qPrintable(shown));
        // The first main window was destroyed with the session, not left hidden.
        QVERIFY(!first); // gone with every window it held
        // The user name is cleared when the session ends.
        QVERIFY(m_s.dm->UserName.isEmpty());
        QVERIFY(!m_s.unexpectedQuestion());
    }

    void hiddenFromOtherUsers()
    {
        Database& db = m_s.dm->db();
        // The new user's id replaces the admin id set in init, so the main window is built for a
        // user that is not the administrator.
        m_s.dm->UserID = int(db.insert("INSERT INTO UserInfo (Name, PW, dept) VALUES ('clerk', 'x', '深圳')", {}));
        TMian w;
        w.show();
        QVERIFY(!w.entry("备份数据库")->isVisible());
        QVERIFY(!w.entry("恢复数据库")->isVisible());
    }

    void dailyBackupAtFirstLogin()
    {
        if (TestDb::backend() != TestDb::Backend::SQLite) {
            // With any other backend the daily backup declines to start.
            QVERIFY(!AutoBackup::start()); // only the embedded database is backed up this way
            return;
        }
        // Today's expected file in the backup folder, named by the same rule the backup uses.
        const QString today = QDir(AppPaths::filePath("backup")).filePath(Backup::dailyFileName(Clock::today()));
        QVERIFY(AutoBackup::start());
        AutoBackup::wait();
        QVERIFY(QFile::exists(today));
        // The manifest's row count for LowFile matches the live table, so the file holds the data
        // as of login.
        QCOMPARE(Backup::readManifest(today).table("LowFile")->rows,
                 m_s.dm->db().value("SELECT COUNT(*) FROM LowFile").toLongLong());
        // The same day's file already exists, so a second start declines.
        QVERIFY(!AutoBackup::start()); // the second login of the day
        // A successful daily backup shows no prompt at all.
        QVERIFY(m_s.prompt->shown.isEmpty());
    }

    // Backups vanishing from the folder are written to the operation log.
    void dailyRotationIsLogged()
    {
        if (TestDb::backend() != TestDb::Backend::SQLite) QSKIP("embedded database only");
        QDir folder(AppPaths::filePath("backup"));
        QVERIFY(folder.mkpath("."));
        // Fourteen empty daily files for the first fourteen days of January 2025, with
        // modification times 99 down to 86 days in the past, so the oldest is the first to rotate
        // out.
        for (int d = 1; d <= 14; ++d) {
            QFile f(folder.filePath(Backup::dailyFileName(QDate(2025, 1, d))));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-100 + d), QFileDevice::FileModificationTime));
        }
        QVERIFY(AutoBackup::start());
        AutoBackup::wait();
        // QTRY_COMPARE keeps processing events and retries until the log row shows up or it times
        // out.
        QTRY_COMPARE(m_s.dm->db().value("SELECT COUNT(*) FROM syslog WHERE msg='自动备份轮换'").toInt(), 1);
        const QString readme = m_s.dm->db().value("SELECT readme FROM syslog WHERE msg='自动备份轮换'").toString();
        // The log entry names the file that was removed.
        QVERIFY2(readme.contains(Backup::dailyFileName(QDate(2025, 1, 1))), qPrintable(readme));
        QVERIFY(!QFile::exists(folder.filePath(Backup::dailyFileName(QDate(2025, 1, 1)))));
        QVERIFY(QFile::exists(folder.filePath(Backup::dailyFileName(Clock::today()))));
        QVERIFY(m_s.prompt->shown.isEmpty());
    }

    void dailyBackupFailureIsShownAndLogged()
    {
        if (TestDb::backend() != TestDb::Backend::SQLite) QSKIP("embedded database only");
        // A plain file takes the backup folder's path, so the backup cannot create its folder
        // there and fails.
        QFile blocker(AppPaths::filePath("backup")); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(AutoBackup::start());
        AutoBackup::wait();
        // Exactly one message is shown for the failure, polled while events are processed.
        QTRY_COMPARE(m_s.prompt->shown.size(), 1);
        QVERIFY(m_s.prompt->lastMessage().startsWith("今天的数据库自动备份没有成功"));
        QCOMPARE(m_s.dm->db().value("SELECT COUNT(*) FROM syslog WHERE msg='自动备份失败'").toInt(), 1);
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestBackupWindows)
#include "tst_backupwindows.moc"
