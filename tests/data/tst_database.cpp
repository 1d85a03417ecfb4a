#include "TestDb.h"
#include "data/Database.h"

#include <QElapsedTimer>
#include <QSqlRecord>
#include <QTest>

namespace {
// Runs `action`, which must fail with a DbError.
template <typename F>
bool fails(F action)
{
    try {
        action();
    } catch (const DbError&) {
        return true;
    }
    return false;
}

QStringList texts(const QList<QSqlRecord>& rows, int column)
{
    QStringList out;
    for (const QSqlRecord& r : rows) out << r.value(column).toString();
    return out;
}
} // namespace

// The connection's command time-out: a statement running too long is cancelled by the server and
// fails as a database error that says so. Statements kept prepared on the connection run again
// only as they would if prepared anew.
class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    // A statement that failed in a transaction runs again, in the next transaction and outside one,
    // and the failed one is freed on the server once the transaction is over.
    void keptStatementAfterFailure()
    {
        auto db = TestDb::empty();
        db->execRaw(QStringLiteral("CREATE TABLE kept (k INTEGER PRIMARY KEY, t %1)").arg(db->dialect().textType()));
        const QString insert = QStringLiteral("INSERT INTO kept (k, t) VALUES (?, ?)");
        db->exec(insert, {1, QStringLiteral("一")});
        QVERIFY(fails([&] {
            db->transaction([&] {
                db->exec(insert, {2, QStringLiteral("二")});
                db->exec(insert, {1, QStringLiteral("重复")});
            });
        }));
        db->transaction([&] { db->exec(insert, {2, QStringLiteral("二")}); });
        QCOMPARE(db->exec(insert, {3, QStringLiteral("三")}), 1);
        QCOMPARE(texts(db->rows("SELECT k, t FROM kept ORDER BY k"), 1),
                 (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
        if (db->kind() == Dialect::Kind::PostgreSQL) {
            // The needle is bound, so this statement's own text does not count itself.
            QCOMPARE(db->value("SELECT COUNT(*) FROM pg_prepared_statements WHERE position(? IN statement) > 0",
                               {QStringLiteral("INSERT INTO kept")})
                         .toInt(),
                     1);
        }
    }

    // Values bound for the last run do not stand in for values missing from this one.
    void missingValuesFail()
    {
        auto db = TestDb::empty();
        const QString sum = QStringLiteral("SELECT CAST(? AS INTEGER) + CAST(? AS INTEGER)");
        QCOMPARE(db->value(sum, {1, 2}).toInt(), 3);
        QVERIFY(fails([&] { db->value(sum, {5}); }));
        QCOMPARE(db->value(sum, {5, 6}).toInt(), 11);
    }

    // More statements than are kept, run again in another order: each gives its own result.
    void manyStatements()
    {
        auto db = TestDb::empty();
        const auto statement = [](int i) { return QStringLiteral("SELECT CAST(? AS INTEGER) + %1").arg(i); };
        for (int round = 0; round < 2; ++round)
            for (int n = 0; n < 200; ++n) {
                const int i = round == 0 ? n : (n * 7) % 200;
                QCOMPARE(db->value(statement(i), {1000}).toInt(), 1000 + i);
            }
    }

    // A kept statement run while a result of the same text is still being read leaves that result
    // as it was.
    void sameStatementWhileReading()
    {
        // On PostgreSQL the driver reads one result at a time: a statement run in between drops the
        // rest of any result being walked, kept statements or not.
        if (TestDb::backend() != TestDb::Backend::SQLite) QSKIP("the driver reads one result at a time");
        auto db = TestDb::empty();
        db->execRaw(QStringLiteral("CREATE TABLE kept (k INTEGER PRIMARY KEY)"));
        for (int k = 1; k <= 5; ++k) db->exec("INSERT INTO kept (k) VALUES (?)", {k});
        const QString select = QStringLiteral("SELECT k FROM kept WHERE k >= ? ORDER BY k");
        db->value(select, {1}); // kept
        QSqlQuery walk = db->query(select, {2});
        QList<int> seen;
        while (walk.next()) {
            seen << walk.value(0).toInt();
            QCOMPARE(db->value(select, {4}).toInt(), 4);
            QCOMPARE(db->rows(select, {5}).size(), 1);
        }
        QCOMPARE(seen, (QList<int>{2, 3, 4, 5}));
    }

    // A table whose columns changed under a kept statement that reads all of them: read again, it
    // shows the new column, whether the change came from this connection (and is read in a
    // transaction) or from another client.
    void tableChangedUnderKeptStatement_data()
    {
        QTest::addColumn<bool>("otherClient");
        QTest::newRow("this connection") << false;
        QTest::newRow("another client") << true;
    }

    void tableChangedUnderKeptStatement()
    {
        QFETCH(bool, otherClient);
        // Prepared anew or not: the connection learns of the change only when the statement runs,
        // and Qt's SQLite driver sizes the row by the columns it had before.
        if (otherClient && TestDb::backend() == TestDb::Backend::SQLite)
            QSKIP("Qt's SQLite driver reads past the row when another connection added a column");
        auto db = TestDb::empty();
        db->execRaw(QStringLiteral("CREATE TABLE kept (k INTEGER PRIMARY KEY)"));
        db->exec("INSERT INTO kept (k) VALUES (1)");
        const QString all = QStringLiteral("SELECT * FROM kept WHERE k = ?");
        QCOMPARE(db->row(all, {1}).count(), 1);
        const QString alter = QStringLiteral("ALTER TABLE kept ADD t %1").arg(db->dialect().textType());
        QSqlRecord r;
        if (otherClient) {
            Database::open(TestDb::lastConnection())->execRaw(alter);
            r = db->row(all, {1});
        } else {
            db->transaction([&] {
                db->execRaw(alter);
                r = db->row(all, {1});
            });
        }
        QCOMPARE(r.count(), 2);
        QVERIFY(r.contains(QStringLiteral("t")));
    }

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
