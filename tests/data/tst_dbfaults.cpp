#include "TestDb.h"
#include "TestPgServer.h"
#include "data/Database.h"

#include <QTest>

namespace {
// Two tables one save writes together, so that a half-written save would show.
void createPair(Database& db)
{
    const Dialect& d = db.dialect();
    db.execRaw(QStringLiteral("CREATE TABLE head (id %1, t %2)").arg(d.keyType(), d.textType()));
    db.execRaw(QStringLiteral("CREATE TABLE line (id %1, t %2)").arg(d.keyType(), d.textType()));
}

// One save: a head and a line of `lineChars` characters, in one transaction.
void savePair(Database& db, const QString& tag, int lineChars = 10)
{
    db.transaction([&] {
        db.exec(QStringLiteral("INSERT INTO head (t) VALUES (?)"), {tag});
        db.exec(QStringLiteral("INSERT INTO line (t) VALUES (?)"), {QString(lineChars, u'货')});
    });
}

int count(Database& db, const QString& table)
{
    return db.value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

// Runs `action`, which must fail with a DbError; returns it.
template <typename F>
DbError failure(F action)
{
    try {
        action();
    } catch (const DbError& e) {
        return e;
    }
    return DbError(QStringLiteral("<no failure>"));
}
} // namespace

// A full disk and a database that takes no writes: the save fails with a message naming the
// problem, and nothing of it is written.
class TestDbFaults : public QObject
{
    Q_OBJECT
private slots:
    void diskFull()
    {
        if (TestDb::backend() != TestDb::Backend::SQLite)
            QSKIP("a full disk is made here only for SQLite (its page limit)");
        auto db = TestDb::empty();
        createPair(*db);
        savePair(*db, QStringLiteral("放得下"));
        // The file may not grow any more: a long line needs new pages.
        db->execRaw(QStringLiteral("PRAGMA max_page_count = ") + db->value("PRAGMA page_count").toString());
        const DbError e = failure([&] { savePair(*db, QStringLiteral("放不下"), 20000); });
        QCOMPARE(e.kind(), DbError::Kind::StorageFull);
        QVERIFY2(e.message().startsWith(QStringLiteral("数据库磁盘空间已满，未能保存。")), qPrintable(e.message()));
        QCOMPARE(count(*db, "head"), 1);
        QCOMPARE(count(*db, "line"), 1);
        // Room again: the same connection saves.
        db->execRaw(QStringLiteral("PRAGMA max_page_count = 1073741823"));
        savePair(*db, QStringLiteral("放得下"), 20000);
        QCOMPARE(count(*db, "head"), 2);
    }

    void readOnly()
    {
        auto db = TestDb::empty();
        createPair(*db);
        savePair(*db, QStringLiteral("第一单"));
        std::unique_ptr<Database> ro;
        QString expected;
        if (TestDb::backend() == TestDb::Backend::SQLite) {
            ConnectionString cs = TestDb::lastConnection();
            cs.readOnly = true;
            ro = Database::open(cs);
            expected = QStringLiteral("数据库文件是只读的，未能保存。");
        } else {
            ro = Database::open(TestDb::lastConnection());
            ro->execRaw(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
            expected = QStringLiteral("数据库只允许读取，未能保存。");
        }
        const DbError e = failure([&] { savePair(*ro, QStringLiteral("第二单")); });
        QCOMPARE(e.kind(), DbError::Kind::ReadOnly);
        QVERIFY2(e.message().startsWith(expected), qPrintable(e.message()));
        // Reading goes on; nothing was written.
        QCOMPARE(count(*ro, "head"), 1);
        QCOMPARE(count(*db, "line"), 1);
    }
};

// The server stopped and started again under a working client: every action while it is gone fails
// with a message that says so, the first action after it is back reconnects, and what was
// acknowledged before is all there. Runs once, on a server of its own.
class TestServerGone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!TestPgServer::installed()) {
            if (!qEnvironmentVariableIsEmpty("KARVEL_REQUIRE_PG")) QFAIL("PostgreSQL is not installed");
            QSKIP("PostgreSQL is not installed");
        }
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    }

    void lostAndBack_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("fast stop") << QStringLiteral("fast");           // sessions told, then closed
        QTest::newRow("immediate stop") << QStringLiteral("immediate"); // as a crash
    }

    void lostAndBack()
    {
        QFETCH(QString, mode);
        auto db = Database::open(m_server.connection());
        db->execRaw(QStringLiteral("DROP TABLE IF EXISTS head"));
        db->execRaw(QStringLiteral("DROP TABLE IF EXISTS line"));
        createPair(*db);
        const QString timeout = db->value("SELECT current_setting('statement_timeout')").toString();
        for (int i = 0; i < 5; ++i) savePair(*db, QStringLiteral("已确认%1").arg(i));

        // Gone at the commit: the transaction fails, never reports success, and since the client
        // cannot know whether the server committed before it went, it says the outcome is unknown
        // rather than "not done".
        const DbError atCommit = failure([&] {
            db->transaction([&] {
                db->exec(QStringLiteral("INSERT INTO head (t) VALUES ('未提交')"));
                QVERIFY2(m_server.halt(mode), qPrintable(m_server.error()));
            });
        });
        QCOMPARE(atCommit.kind(), DbError::Kind::CommitUnknown);
        QVERIFY2(atCommit.message().startsWith(Database::commitUnknownText()), qPrintable(atCommit.message()));
        QVERIFY2(!atCommit.message().contains(QStringLiteral("本次操作没有完成")), qPrintable(atCommit.message()));

        // While it is gone, every action says so, reads and saves alike.
        for (int i = 0; i < 2; ++i) {
            const DbError read = failure([&] { count(*db, "head"); });
            QCOMPARE(read.kind(), DbError::Kind::ConnectionLost);
            QVERIFY2(read.message().startsWith(QStringLiteral("数据库连接已断开")), qPrintable(read.message()));
        }
        QCOMPARE(failure([&] { savePair(*db, QStringLiteral("服务器停止时")); }).kind(),
                 DbError::Kind::ConnectionLost);

        // Back: the next action reconnects, with the session's settings made again.
        QVERIFY2(m_server.resume(), qPrintable(m_server.error()));
        // Here the server went before the commit reached it: nothing of it was stored.
        QCOMPARE(count(*db, "head"), 5);
        QCOMPARE(count(*db, "line"), 5);
        QCOMPARE(db->value("SELECT current_setting('statement_timeout')").toString(), timeout);
        savePair(*db, QStringLiteral("恢复后"));
        QCOMPARE(count(*db, "head"), 6);
    }

    // A transaction does not go on on a new connection: what it did before the loss is gone.
    void transactionNotResumed()
    {
        auto db = Database::open(m_server.connection());
        db->execRaw(QStringLiteral("DROP TABLE IF EXISTS head"));
        db->execRaw(QStringLiteral("DROP TABLE IF EXISTS line"));
        createPair(*db);
        bool secondRan = false;
        const DbError e = failure([&] {
            db->transaction([&] {
                db->exec(QStringLiteral("INSERT INTO head (t) VALUES ('前半')"));
                QVERIFY2(m_server.halt(QStringLiteral("fast")), qPrintable(m_server.error()));
                try {
                    db->exec(QStringLiteral("INSERT INTO line (t) VALUES ('中途')"));
                } catch (const DbError&) {
                }
                QVERIFY2(m_server.resume(), qPrintable(m_server.error()));
                db->exec(QStringLiteral("INSERT INTO line (t) VALUES ('后半')"));
                secondRan = true;
            });
        });
        QCOMPARE(e.kind(), DbError::Kind::ConnectionLost);
        QVERIFY(!secondRan);
        QCOMPARE(count(*db, "head"), 0);
        QCOMPARE(count(*db, "line"), 0);
    }

    // Restarted while the client sat idle: a transaction begins on a new connection without a word,
    // since nothing of it had run.
    void idleRestartSavesAtOnce()
    {
        auto db = Database::open(m_server.connection());
        db->execRaw(QStringLiteral("DROP TABLE IF EXISTS head"));
        db->execRaw(QStringLiteral("DROP TABLE IF EXISTS line"));
        createPair(*db);
        QVERIFY2(m_server.halt(QStringLiteral("fast")), qPrintable(m_server.error()));
        QVERIFY2(m_server.resume(), qPrintable(m_server.error()));
        savePair(*db, QStringLiteral("重启后"));
        QCOMPARE(count(*db, "head"), 1);
    }

private:
    TestPgServer m_server;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestDbFaults faults;
    int failures = TestDb::runAll(&faults, argc, argv);
    TestServerGone gone;
    failures += QTest::qExec(&gone, argc, argv);
    return failures;
}

#include "tst_dbfaults.moc"
