#include "TestDb.h"
#include "data/Database.h"

#include <QElapsedTimer>
#include <QTest>

// The connection's command time-out: a statement running too long is cancelled by the server and
// fails as a database error that says so.
class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    void longStatementIsCancelled()
    {
        auto db = TestDb::fresh();
        if (db->dialect().commandTimeout(1).isEmpty()) QSKIP("this engine has no command time-out");
        QCOMPARE(db->commandTimeout(), Database::kCommandTimeoutSeconds);
        // A count that takes far longer than a second on any machine.
        const QString slow = QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < "
                                            "2000000000) SELECT COUNT(*) FROM c");
        db->setCommandTimeout(1);
        QElapsedTimer clock;
        clock.start();
        try {
            db->value(slow);
            QFAIL("the statement ran to its end");
        } catch (const DbError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("数据库操作超时（超过 1 秒）")), qPrintable(e.message()));
        }
        QVERIFY(clock.elapsed() < 30000);
        // The connection goes on working, and the bound is lifted for long maintenance work.
        QCOMPARE(db->value("SELECT 1").toInt(), 1);
        {
            const Database::Unbounded longWork(*db);
            QCOMPARE(db->commandTimeout(), 0);
            QCOMPARE(db->value("SELECT current_setting('statement_timeout')").toString(), QStringLiteral("0"));
        }
        QCOMPARE(db->commandTimeout(), 1);
        QCOMPARE(db->value("SELECT current_setting('statement_timeout')").toString(), QStringLiteral("1s"));
        db->setCommandTimeout(0);
        QCOMPARE(db->commandTimeout(), 0);
        QCOMPARE(db->value("SELECT COUNT(*) FROM (SELECT 1 AS x) t").toInt(), 1);
    }
};

KARVEL_DB_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
