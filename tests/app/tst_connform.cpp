/*
 * Drives the connection dialog TConnForm through its widgets, with a ScriptedPrompt installed
 * before each test that takes answers and texts from queues and records what was shown. Tests
 * write the connection file under a temporary home, read it back with ConnectionSetup and compare
 * it with the dialog's connection string. They cover the simple view creating an embedded
 * database, the advanced view's test button and OK state, the schema upgrade offer, and refusal of
 * connection strings the file cannot hold, because they are too long or contain characters the
 * scrambler cannot keep.
 */
#include "ScriptedPrompt.h"
#include "TestDb.h"
#include "app/Startup.h"
#include "app/TConnForm.h"
#include "data/Schema.h"
#include "session/AppPaths.h"
#include "session/ConnectionSetup.h"
#include "session/LoginService.h"
#include "session/TDBM.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

// The connection dialog, driven through its widgets.
class TestConnForm : public QObject
{
    Q_OBJECT

    ScriptedPrompt* m_prompt = nullptr;

private slots:
    // Each test gets its own scripted prompt, and every question and message below goes through
    // it.
    void init() { m_prompt = ScriptedPrompt::install(); }

    void simpleViewCreatesEmbeddedDatabase()
    {
        TestDb::HomeDir home;
        TConnForm form;
        form.FUDLFileName = AppPaths::filePath("karvelpw");
        form.cmbServer->addItem("127.0.0.1");
        form.edtUser->setText("sa");
        // Before anything is typed, the simple view offers SQLite with a preset password.
        QCOMPARE(form.cmbProvider->currentText(), QString("SQLite"));
        QCOMPARE(form.edtPassword->text(), QString("tobx"));

        // "No" to creating the database: nothing is made, the dialog stays.
        m_prompt->answers << false;
        // The queued false declines creating the database, so no file appears and the result stays
        // 0.
        form.btnTest->click();
        QVERIFY(!QFile::exists(AppPaths::embeddedDatabase()));
        QCOMPARE(form.result(), 0);

        // The second click agrees to create the database, and the queued text becomes the
        // administrator password it asks for.
        m_prompt->answers << true;
        m_prompt->texts << "s3cret";
        form.btnTest->click();
        QCOMPARE(m_prompt->lastMessage(), QString("连接成功!"));
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(!m_prompt->unexpected);

        // The stored string opens the new database, whose administrator logs in with the password.
        const auto stored = ConnectionSetup::readConnectionFile(form.FUDLFileName);
        QVERIFY(stored.has_value());
        QCOMPARE(*stored, form.connectionString());
        TDBM dm;
        // resolve turns the stored data source into the database path under the home before
        // connecting.
        dm.connect(AppPaths::resolve(ConnectionString::parse(*stored)));
        QVERIFY(LoginService::login(dm, "admin", "s3cret"));
        // More than 100000 rows in GetFromAddr shows that reference data was seeded into the new
        // database.
        QVERIFY(dm.db().value("SELECT COUNT(*) FROM GetFromAddr").toInt() > 100000);
    }

    void failedTestKeepsDialogAndOkState()
    {
        TestDb::HomeDir home;
        TConnForm form;
        form.FUDLFileName = AppPaths::filePath("karvelpw");
        // The advanced view hides the simple view's test button and shows its own panel, where
        // Button1 tests the connection and BitBtn1 accepts it.
        form.setAdvanced(true);
        QVERIFY(!form.btnTest->isVisibleTo(&form));
        QVERIFY(form.RzPanel2->isVisibleTo(&form));
        form.cmbProvider->setCurrentText("PostgreSQL");
        // Port 1 on the local host is used as an address where the test is expected to fail, so OK
        // stays disabled.
        form.cmbServer->setCurrentText("127.0.0.1,1");
        form.Button1->click();
        QVERIFY(m_prompt->lastMessage().startsWith("连接失败!"));
        QVERIFY(!form.BitBtn1->isEnabled());

        const QString pg = qEnvironmentVariable("KARVEL_TEST_PG");
        // The part that needs a live server runs only when KARVEL_TEST_PG holds a connection
        // string for one.
        if (pg.isEmpty()) return;
        const ConnectionString cs = ConnectionString::parse(pg);
        form.cmbServer->setCurrentText(cs.dataSource);
        form.edtUser->setText(cs.user);
        form.edtPassword->setText(cs.password);
        form.Button1->click();
        QVERIFY2(m_prompt->lastMessage() == QString("连接成功!"), qPrintable(m_prompt->lastMessage()));
        QVERIFY(form.BitBtn1->isEnabled());
        // On success the database list is filled from the server, with KAVO selected.
        QCOMPARE(form.cmbDataBase->currentText(), QString("KAVO"));
        QVERIFY(form.cmbDataBase->findText("postgres") >= 0);
        QCOMPARE(form.result(), 0); // the advanced view stays open

        // A later failing test leaves "确定" enabled.
        form.cmbServer->setCurrentText("127.0.0.1,1");
        // A failed test after a successful one does not disable OK again.
        form.Button1->click();
        QVERIFY(m_prompt->lastMessage().startsWith("连接失败!"));
        QVERIFY(form.BitBtn1->isEnabled());
    }

    void olderDatabaseIsUpgradedWhenTheUserAgrees()
    {
        auto db = TestDb::fresh();
        // Dropping an index and setting the version to 2 makes the database look older than the
        // latest schema.
        db->execRaw("DROP INDEX ux_zhuanxian_mobile");
        db->exec("UPDATE schema_version SET version=2");
        // The declined offer leaves the version at 2; the accepted one below upgrades to
        // Schema::latestVersion.
        m_prompt->answers << false;
        offerUpgrade(*db);
        QCOMPARE(Schema::currentVersion(*db), 2);
        m_prompt->answers << true;
        offerUpgrade(*db);
        QCOMPARE(Schema::currentVersion(*db), Schema::latestVersion());
        QCOMPARE(m_prompt->lastMessage(), QString("数据库升级完成。"));
        // Up to date: nothing is asked.
        const int shown = m_prompt->shown.size();
        offerUpgrade(*db);
        QCOMPARE(m_prompt->shown.size(), shown);
        QVERIFY(!m_prompt->unexpected);
    }

    // The servers of a three-node cluster with standby reads take more than the 126 characters the
    // classic scrambler keeps: stored whole and read back the same.
    void clusterConnectionIsStored()
    {
        TestDb::HomeDir home;
        TConnForm form;
        form.FUDLFileName = AppPaths::filePath("karvelpw");
        form.setAdvanced(true);
        form.cmbProvider->setCurrentText("PostgreSQL");
        form.cmbServer->setCurrentText("db1.example.internal,5432;db2.example.internal,5432;db3.example.internal,5432");
        form.edtUser->setText("karvel");
        form.edtPassword->setText("S3cr&t#pw");
        form.cmbDataBase->setCurrentText("KAVO");
        form.chkStandbyReads->setChecked(true);
        form.acceptConnection();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // The string is longer than Scrambler::kMaxKept, so this checks that a string past that
        // length still comes back whole from the file.
        QVERIFY(form.connectionString().size() > Scrambler::kMaxKept);
        const std::optional<QString> back = ConnectionSetup::readConnectionFile(form.FUDLFileName);
        QVERIFY(back);
        QCOMPARE(*back, form.connectionString());
        const ConnectionString cs = ConnectionString::parse(*back);
        // servers(5432) splits the data source at the semicolons into three host entries, with
        // 5432 passed as the port argument.
        QCOMPARE(cs.servers(5432).size(), 3);
        QCOMPARE(cs.servers(5432).last().host, QString("db3.example.internal"));
        QVERIFY(cs.preferStandbyReads);
        QCOMPARE(cs.password, QString("S3cr&t#pw"));
    }

    void tooLongToStoreIsRefused()
    {
        TestDb::HomeDir home;
        TConnForm form;
        form.FUDLFileName = AppPaths::filePath("karvelpw");
        form.setAdvanced(true);
        form.cmbProvider->setCurrentText("PostgreSQL");
        form.cmbServer->setCurrentText("db.example.internal");
        // The password alone is kMaxStoredLength characters, so the whole string with its other
        // keys goes past the limit.
        form.edtPassword->setText(QString(ConnectionSetup::kMaxStoredLength, u'p'));
        form.cmbDataBase->setCurrentText("KAVO");
        form.acceptConnection();
        QVERIFY(m_prompt->lastMessage().startsWith("连接信息过长"));
        // Refusal writes no file and leaves the dialog open with result 0.
        QVERIFY(!QFile::exists(form.FUDLFileName));
        QCOMPARE(form.result(), 0);
    }

    // The connection file's scrambler keeps character codes 1 to 254 only: anything else would
    // come back changed, so it is refused with a message and nothing is written.
    void unkeepableCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("stored");
        // These characters lie outside codes 1 to 254, as does code 255 in the next row; the
        // Latin-1 letters lie inside and are stored.
        QTest::newRow("Chinese") << "密码1" << false;
        QTest::newRow("code 255") << QString(QChar(0xFF)) << false;
        QTest::newRow("Latin-1 letters") << "pässwörd" << true;
    }
    void unkeepableCharactersAreRefused()
    {
        QFETCH(QString, password);
        QFETCH(bool, stored);
        TestDb::HomeDir home;
        TConnForm form;
        form.FUDLFileName = AppPaths::filePath("karvelpw");
        form.setAdvanced(true);
        form.cmbProvider->setCurrentText("PostgreSQL");
        form.cmbServer->setCurrentText("127.0.0.1");
        form.edtPassword->setText(password);
        form.cmbDataBase->setCurrentText("KAVO");
        form.acceptConnection();
        QCOMPARE(QFile::exists(form.FUDLFileName), stored);
        QCOMPARE(form.result(), stored ? int(QDialog::Accepted) : 0);
        if (stored) {
            // A stored string must read back exactly.
            QCOMPARE(*ConnectionSetup::readConnectionFile(form.FUDLFileName), form.connectionString());
        } else {
            QVERIFY2(m_prompt->lastMessage().contains("无法保存"), qPrintable(m_prompt->lastMessage()));
            // Nor does any other writer of the file store it.
            const QString cs = "Provider=PostgreSQL;Password=" + password + ";Data Source=127.0.0.1";
            QVERIFY(!ConnectionSetup::writeConnectionFile(form.FUDLFileName, cs, "127.0.0.1"));
            QVERIFY(!QFile::exists(form.FUDLFileName));
        }
    }
};

QTEST_MAIN(TestConnForm)
#include "tst_connform.moc"
