#include "SessionFixture.h"
#include "app/AppPaths.h"
#include "app/AppWindows.h"
#include "app/AutoBackup.h"
#include "app/TBackupDialog.h"
#include "app/TMian.h"
#include "data/Backup.h"
#include "data/Clock.h"
#include "widgets/WindowRegistry.h"

#include <QAction>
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
        QString result;
        QTimer::singleShot(0, this, [&] {
            auto* d = qobject_cast<TBackupDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            drive(d);
            result = d->lblResult->text();
            d->btnClose->click();
        });
        w.entry(entry)->trigger();
        return result;
    }

    qint64 customers() { return m_s.dm->db().value("SELECT COUNT(*) FROM customer").toLongLong(); }

private slots:
    void init()
    {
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

        m_s.prompt->files << file;
        QString shown = runDialog(w, "备份数据库", [](TBackupDialog* d) {
            d->btnChoose->click();
            d->btnStart->click();
        });
        QVERIFY2(shown.startsWith("备份完成：") && shown.contains(QDir::toNativeSeparators(file)), qPrintable(shown));
        QVERIFY(QFile::exists(file));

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
        QVERIFY2(questions.first().contains(Backup::describe(db.connectionString())), qPrintable(questions.first()));
        QCOMPARE(db.value("SELECT 公司名称 FROM customer").toString(), QString("备份前的客户"));
        QCOMPARE(customers(), 1);
        QVERIFY(!m_s.unexpectedQuestion());
    }

    void hiddenFromOtherUsers()
    {
        Database& db = m_s.dm->db();
        m_s.dm->UserID = int(db.insert("INSERT INTO UserInfo (Name, PW, dept) VALUES ('clerk', 'x', '深圳')", {}));
        TMian w;
        w.show();
        QVERIFY(!w.entry("备份数据库")->isVisible());
        QVERIFY(!w.entry("恢复数据库")->isVisible());
    }

    void dailyBackupAtFirstLogin()
    {
        if (TestDb::backend() != TestDb::Backend::SQLite) {
            QVERIFY(!AutoBackup::start()); // only the embedded database is backed up this way
            return;
        }
        const QString today = QDir(AppPaths::filePath("backup")).filePath(Backup::dailyFileName(Clock::today()));
        QVERIFY(AutoBackup::start());
        AutoBackup::wait();
        QVERIFY(QFile::exists(today));
        QCOMPARE(Backup::readManifest(today).table("LowFile")->rows,
                 m_s.dm->db().value("SELECT COUNT(*) FROM LowFile").toLongLong());
        QVERIFY(!AutoBackup::start()); // the second login of the day
        QVERIFY(m_s.prompt->shown.isEmpty());
    }

    void dailyBackupFailureIsShownAndLogged()
    {
        if (TestDb::backend() != TestDb::Backend::SQLite) QSKIP("embedded database only");
        QFile blocker(AppPaths::filePath("backup")); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(AutoBackup::start());
        AutoBackup::wait();
        QTRY_COMPARE(m_s.prompt->shown.size(), 1);
        QVERIFY(m_s.prompt->lastMessage().startsWith("今天的数据库自动备份没有成功"));
        QCOMPARE(m_s.dm->db().value("SELECT COUNT(*) FROM syslog WHERE msg='自动备份失败'").toInt(), 1);
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestBackupWindows)
#include "tst_backupwindows.moc"
