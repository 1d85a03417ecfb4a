#include "TestDb.h"

#include <QProcess>

// The schema tool as an administrator runs it.
class TestKarvelDb : public QObject
{
    Q_OBJECT

    struct Run
    {
        int code;
        QString out;
    };
    static Run run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(KARVEL_DB_BIN), args);
        p.waitForFinished(120000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }

private slots:
    void initCheckUpgrade()
    {
        auto empty = TestDb::empty();
        const QString cs = TestDb::lastConnection().toString();
        empty.reset();

        Run r = run({"check", "--connection", cs});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains("SaleOrder"));

        r = run({"init", "--connection", cs});
        QCOMPARE(r.code, 2); // no administrator password

        r = run({"init", "--connection", cs, "--admin-password", "pw", "--no-phone-prefixes"});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        r = run({"check", "--connection", cs});
        QVERIFY2(r.code == 0, qPrintable(r.out));

        r = run({"init", "--connection", cs, "--admin-password", "pw", "--no-phone-prefixes"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains("已有表"));

        r = run({"upgrade", "--connection", cs});
        QCOMPARE(r.code, 0);

        auto db = Database::open(ConnectionString::parse(cs));
        db->execRaw("DROP TABLE custman");
        r = run({"check", "--connection", cs});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains("custman"));
    }

    // A failure after the tables leaves nothing behind: init can be run again once the cause is gone.
    void failedInitLeavesNothing()
    {
        auto db = TestDb::empty();
        const QString cs = TestDb::lastConnection().toString();
        // A table in the way of one of the views makes init fail after the tables.
        db->execRaw("CREATE TABLE OrderMoney (x INTEGER)");

        Run r = run({"init", "--connection", cs, "--admin-password", "pw", "--no-phone-prefixes"});
        QCOMPARE(r.code, 1);
        QVERIFY(!db->hasTable("SaleOrder"));
        QVERIFY(!db->hasTable("UserInfo"));
        QVERIFY(!db->hasTable("schema_version"));
        r = run({"check", "--connection", cs});
        QCOMPARE(r.code, 1);

        db->execRaw("DROP TABLE OrderMoney");
        r = run({"init", "--connection", cs, "--admin-password", "pw", "--no-phone-prefixes"});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QCOMPARE(db->value("SELECT COUNT(*) FROM UserInfo WHERE Name='admin'").toInt(), 1);
        QVERIFY(db->value("SELECT COUNT(*) FROM UserRight").toInt() > 0);
        r = run({"check", "--connection", cs});
        QVERIFY2(r.code == 0, qPrintable(r.out));
    }

    void badConnection()
    {
        const Run r = run({"check", "--connection", "Provider=Nothing;Data Source=x"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains("不支持的数据库驱动"));
    }
};

KARVEL_DB_TEST_MAIN(TestKarvelDb)
#include "tst_karveldb.moc"
