#include "TestDb.h"

#include <QProcess>
#include <QTemporaryDir>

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

    // backup, restore and copy as a script runs them: help, progress per table and exit codes.
    void backupRestoreCopy()
    {
        QTemporaryDir dir;
        auto source = TestDb::fresh();
        source->exec("INSERT INTO customer (公司名称) VALUES ('南方贸易')");
        const QString from = TestDb::lastConnection().toString();
        const QString file = dir.filePath("k.bak");
        for (const QString c : {"backup", "restore", "copy"}) {
            const Run h = run({c, "--help"});
            QCOMPARE(h.code, 0);
            QVERIFY2(h.out.contains("karvel-db " + c) && h.out.contains("退出码"), qPrintable(h.out));
        }
        QCOMPARE(run({"backup", "--connection", from}).code, 2);
        Run r = run({"backup", "--connection", from, "--to", file});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QVERIFY2(r.out.contains("备份 customer：1 / 1 行"), qPrintable(r.out));

        auto target = TestDb::fresh();
        target->exec("INSERT INTO customer (公司名称) VALUES ('已有客户')");
        const QString to = TestDb::lastConnection().toString();
        QCOMPARE(run({"restore", "--from", file, "--connection", to}).code, 4);
        r = run({"restore", "--from", file, "--connection", to, "--replace"});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QCOMPARE(target->value("SELECT 公司名称 FROM customer").toString(), QString("南方贸易"));

        const QString copy = "Provider=SQLite;Data Source=" + dir.filePath("new/copy.db");
        r = run({"copy", "--from", from, "--to", copy});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QCOMPARE(Database::open(ConnectionString::parse(copy))->value("SELECT COUNT(*) FROM customer").toInt(), 1);
        QCOMPARE(run({"copy", "--from", from, "--to", copy}).code, 4);

        {
            auto bak = Database::open(ConnectionString::parse("Provider=SQLite;Data Source=" + file));
            bak->exec("UPDATE customer SET 公司名称='改过的'");
            bak->execRaw("PRAGMA journal_mode=DELETE");
        }
        r = run({"restore", "--from", file, "--connection", to, "--replace"});
        QCOMPARE(r.code, 5);
        QVERIFY(r.out.contains("customer"));
        QCOMPARE(target->value("SELECT 公司名称 FROM customer").toString(), QString("南方贸易"));
        QCOMPARE(run({"restore", "--from", dir.filePath("none.bak"), "--connection", to}).code, 1);
    }
};

KARVEL_DB_TEST_MAIN(TestKarvelDb)
#include "tst_karveldb.moc"
