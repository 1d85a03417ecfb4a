/*
 * Exercises LoginService and RightsService against a fresh test database holding one user, Zhang,
 * whose stored password is a hash of a password containing a quote. Every test gets a new home
 * directory and a new TDBM from init, and cleanup drops both, so nothing carries over between rows
 * or slots. Login checks read the return value, the TDBM fields it fills, the syslog rows it
 * writes and the settings it updates. Rights checks insert UserRight rows, then read back the TDBM
 * flags and the denied set.
 */
#include "TestDb.h"
#include "data/PasswordHash.h"
#include "session/AppPaths.h"
#include "session/LoginService.h"
#include "session/RightsService.h"
#include "session/TDBM.h"

// Login against UserInfo, the login defaults, the operation log and the rights flags.
class TestLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<TDBM> m_dm;
    // Created before m_dm in init and reset after it in cleanup, so the TDBM exists only while
    // this home directory does.
    std::unique_ptr<TestDb::HomeDir> m_home;

    // Counts syslog rows whose msg equals the given text, which is bound as a parameter.
    int logRows(const QString& msg)
    {
        return m_dm->db().value("SELECT COUNT(*) FROM syslog WHERE msg=?", {msg}).toInt();
    }

private slots:
    void init()
    {
        m_home = std::make_unique<TestDb::HomeDir>();
        m_dm = std::make_unique<TDBM>();
        m_dm->setDatabase(TestDb::fresh());
        // Only the hash is stored, so a successful login has to match against the hash.
        m_dm->db().exec("INSERT INTO UserInfo (Name, PW, dept) VALUES ('Zhang', ?, '深圳')",
                        {PasswordHash::hash("pw'1")});
    }
    void cleanup()
    {
        m_dm.reset();
        m_home.reset();
    }

    void login_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::newRow("right") << "Zhang" << "pw'1" << true;
        // Names match case-sensitively, so the lower-case name finds no row.
        QTest::newRow("case differs") << "zhang" << "pw'1" << false;
        QTest::newRow("wrong password") << "Zhang" << "pw'2" << false;
        QTest::newRow("empty name") << "" << "" << false;
        // A quote or SQL text in the name matches no row: the name is compared as plain text.
        QTest::newRow("quote in name") << "Zh'ang" << "pw'1" << false;
        QTest::newRow("sql in name") << "x' OR '1'='1" << "x' OR '1'='1" << false;
    }
    void login()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QCOMPARE(LoginService::login(*m_dm, name, password), ok);
        // Exactly one log row after a success and none after any refusal.
        QCOMPARE(logRows("登陆系统"), ok ? 1 : 0);
        // A refused login leaves UserName empty.
        QCOMPARE(m_dm->UserName, ok ? name : QString());
        if (ok) {
            QCOMPARE(m_dm->Dept, QString("深圳"));
            // With no System/ToDept written yet, ToDept comes out as 广州; defaultUserList shows a
            // value in the settings file replacing it.
            QCOMPARE(m_dm->ToDept, QString("广州"));
            // syslog holds only the row this login wrote, so the first row is that one.
            const QSqlRecord r = m_dm->db().row("SELECT * FROM syslog");
            QCOMPARE(r.value("username").toString(), name);
            QCOMPARE(r.value("readme").toString(), QString("20130520"));
            QVERIFY(Db::toDateTime(r.value("logtime")).isValid());
        }
    }

    void emptyNameWithEmptyPasswordRow()
    {
        // An empty name fails in login_data only because no row matches it; with a row whose name
        // and password are both empty, the login succeeds.
        m_dm->db().exec("INSERT INTO UserInfo (Name, PW, dept) VALUES ('', '', '')");
        QVERIFY(LoginService::login(*m_dm, "", ""));
    }

    void legacyPlainPasswordIsRehashed()
    {
        // A legacy row, with the password stored as plain text.
        m_dm->db().exec("INSERT INTO UserInfo (Name, PW, dept) VALUES ('old', 'plain', '广州')");
        // Plain passwords are compared case-sensitively too.
        QVERIFY(!LoginService::login(*m_dm, "old", "Plain"));
        // A refused login writes nothing: the name differs in case only.
        QVERIFY(!LoginService::login(*m_dm, "OLD", "plain"));
        // Refused logins leave the plain value as it was.
        QCOMPARE(m_dm->db().value("SELECT PW FROM UserInfo WHERE Name='old'").toString(), QString("plain"));
        // The first accepted login replaces the plain value with a hash, and the next login
        // succeeds against that hash.
        QVERIFY(LoginService::login(*m_dm, "old", "plain"));
        const QString stored = m_dm->db().value("SELECT PW FROM UserInfo WHERE Name='old'").toString();
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(LoginService::login(*m_dm, "old", "plain"));
    }

    void defaultUserList()
    {
        // Fetched anew for each check, so each read sees the settings as the last login left them.
        const auto ini = [] { return AppPaths::sysInfo(); };
        QVERIFY(LoginService::login(*m_dm, "Zhang", "pw'1"));
        // Each name is followed by a comma, and a second login of the same name adds nothing.
        QCOMPARE(ini()->value("Default/DefUserList").toString(), QString("Zhang,"));
        QVERIFY(LoginService::login(*m_dm, "Zhang", "pw'1"));
        QCOMPARE(ini()->value("Default/DefUserList").toString(), QString("Zhang,"));
        QCOMPARE(ini()->value("Default/DefUser").toString(), QString("Zhang"));
        // A name already present as the end of a longer name is not appended.
        ini()->setValue("Default/DefUserList", "BigZhang,");
        QVERIFY(LoginService::login(*m_dm, "Zhang", "pw'1"));
        QCOMPARE(ini()->value("Default/DefUserList").toString(), QString("BigZhang,"));
        // defaultUsers splits on the commas and drops the empty piece after the last one, which
        // leaves one name.
        QCOMPARE(LoginService::defaultUsers(), QStringList{"BigZhang"});
        // ToDept comes from the file when set there.
        ini()->setValue("System/ToDept", "上海");
        QVERIFY(LoginService::login(*m_dm, "Zhang", "pw'1"));
        QCOMPARE(m_dm->ToDept, QString("上海"));
        // Other users must not be able to read the settings file.
        QCOMPARE(int(QFile::permissions(AppPaths::sysInfoIni()) & QFile::ReadOther), 0);
    }

    void rightsFlags()
    {
        const int user = m_dm->db().value("SELECT id FROM UserInfo WHERE Name='Zhang'").toInt();
        // No rows: every flag stays false.
        RightsService::applyFlags(*m_dm, RightsService::load(m_dm->db(), user));
        QVERIFY(!m_dm->AdminUser && !m_dm->Finance && !m_dm->oEdit && !m_dm->cDel);
        QVERIFY(RightsService::denied(RightsService::load(m_dm->db(), user)).isEmpty());

        // Smodule is copied from the SystemRight row with that Rname, so a name missing from
        // SystemRight inserts nothing here.
        const auto grant = [&](const QString& right, bool on) {
            m_dm->db().exec("INSERT INTO UserRight (UserID, Smodule, Rname, URight) "
                            "SELECT ?, Smodule, Rname, ? FROM SystemRight WHERE Rname=?",
                            {user, on ? 1 : 0, right});
        };
        grant("货物跟踪", false);     // 20
        grant("业务管理", false);     // 10
        grant("查看所有网点", true);  // 19
        grant("修改订单", false);     // 13
        grant("修改客户资料", true);  // 30
        // A right unknown to SystemRight, inserted directly with URight 0; the expected denied set
        // below leaves it out.
        m_dm->db().exec("INSERT INTO UserRight (UserID, Smodule, Rname, URight) VALUES (?, 'x', '不存在的权限', 0)", {user});
        const auto grants = RightsService::load(m_dm->db(), user);
        RightsService::applyFlags(*m_dm, grants);
        QVERIFY(m_dm->AdminUser);
        QVERIFY(m_dm->oEdit);
        QVERIFY(!m_dm->cEdit);
        QVERIFY(!m_dm->Finance);
        // The denied set holds the numbers noted beside the three rights granted off, and none of
        // the rights granted on.
        QCOMPARE(RightsService::denied(grants), (QSet<int>{20, 10, 13}));
    }

    void suffixesFromFirstRow()
    {
        // The expected suffixes are not this row's str1 and readme, so this row, added after the
        // first, does not supply them.
        m_dm->db().exec("INSERT INTO LowFile (paramcode, paramname, str1, readme) VALUES ('财务信息', '短信后缀', '二', '三')");
        RightsService::loadSuffixes(*m_dm);
        QCOMPARE(m_dm->msg1, QString("【Karvel物流】"));
        QCOMPARE(m_dm->msg2, QString("【Karvel物流】查询请致电客服"));
    }
};

KARVEL_DB_TEST_MAIN(TestLogin)
#include "tst_login.moc"
