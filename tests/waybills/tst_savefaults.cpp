#include "ScriptedPrompt.h"
#include "TNewOrder.h"
#include "TestDb.h"
#include "TestPgServer.h"
#include "Typing.h"
#include "data/Clock.h"
#include "session/TDBM.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

namespace {
QLineEdit* edit(TNewOrder& w, const QString& name)
{
    return qobject_cast<QLineEdit*>(w.control(name));
}
QComboBox* combo(TNewOrder& w, const QString& name)
{
    return qobject_cast<QComboBox*>(w.control(name));
}
void type(QWidget* box, const QString& text)
{
    Typing::type(box, text);
}
void choose(QComboBox* box, const QString& text)
{
    box->setFocus();
    box->lineEdit()->selectAll();
    type(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
}

// A waybill typed in the entry window as a clerk does, ready to save.
void typeWaybill(TNewOrder& w)
{
    w.startNew();
    type(edit(w, "收货方"), QStringLiteral("南方贸易"));
    type(edit(w, "货物名称_1"), QStringLiteral("机器"));
    type(edit(w, "运费_1"), "100");
    choose(combo(w, "付款方式"), QStringLiteral("现付"));
    choose(combo(w, "送货方式"), QStringLiteral("自提"));
}

// What a failed save must leave: the entry still on screen, nothing stored, the counter untouched.
void checkNothingStored(TNewOrder& w, Database& db, int counterBefore)
{
    QCOMPARE(w.state(), TNewOrder::State::Entering);
    QCOMPARE(edit(w, "收货方")->text(), QStringLiteral("南方贸易"));
    QCOMPARE(edit(w, "货物名称_1")->text(), QStringLiteral("机器"));
    QCOMPARE(edit(w, "运费_1")->text(), QStringLiteral("100"));
    QCOMPARE(db.value("SELECT COUNT(*) FROM SaleOrder").toInt(), 0);
    QCOMPARE(db.value("SELECT COUNT(*) FROM SaleOrderDetail").toInt(), 0);
    QCOMPARE(db.value("SELECT SUM(tno) FROM bianhao").toInt(), counterBefore);
}

class WindowFixture
{
public:
    explicit WindowFixture(std::unique_ptr<Database> db)
    {
        m_dm = std::make_unique<TDBM>();
        m_dm->setDatabase(std::move(db));
        m_dm->UserName = QStringLiteral("张三");
        m_dm->Dept = QStringLiteral("广州");
        m_dm->ToDept = QStringLiteral("上海");
        prompt = ScriptedPrompt::install();
        Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 30)));
    }
    // The session the window registry would hand a waybill window.
    Session session() const { return m_dm->session(); }
    ~WindowFixture()
    {
        Prompt::install(nullptr);
        Clock::reset();
    }
    Database& db() { return m_dm->db(); }
    void replaceDatabase(std::unique_ptr<Database> db) { m_dm->setDatabase(std::move(db)); }
    ScriptedPrompt* prompt = nullptr;

private:
    TestDb::HomeDir m_home;
    std::unique_ptr<TDBM> m_dm;
};
} // namespace

// 托运开单 saving onto a full disk or a read-only database: one message naming the problem, the
// waybill stays on screen, nothing is written, and it saves once the fault is gone.
class TestSaveFaults : public QObject
{
    Q_OBJECT
private slots:
    void diskFullOrReadOnly_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("message");
        QTest::newRow("disk full") << true << QStringLiteral("数据库磁盘空间已满，未能保存。");
        QTest::newRow("read-only") << false
                                   << (TestDb::backend() == TestDb::Backend::SQLite
                                           ? QStringLiteral("数据库文件是只读的，未能保存。")
                                           : QStringLiteral("数据库只允许读取，未能保存。"));
    }

    void diskFullOrReadOnly()
    {
        QFETCH(bool, full);
        QFETCH(QString, message);
        if (full && TestDb::backend() != TestDb::Backend::SQLite)
            QSKIP("a full disk is made here only for SQLite (its page limit)");
        WindowFixture f(TestDb::fresh());
        const ConnectionString cs = TestDb::lastConnection();
        const int counter = f.db().value("SELECT SUM(tno) FROM bianhao").toInt();
        TNewOrder w(f.session());
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        typeWaybill(w);
        if (full) {
            // A long remark pasted in needs new pages, and the file may not grow.
            w.findChild<QPlainTextEdit*>(QStringLiteral("备注"))->setPlainText(QString(20000, u'备'));
            f.db().execRaw(QStringLiteral("PRAGMA max_page_count = ") + f.db().value("PRAGMA page_count").toString());
        } else if (TestDb::backend() == TestDb::Backend::SQLite) {
            ConnectionString ro = cs;
            ro.readOnly = true;
            f.replaceDatabase(Database::open(ro));
        } else {
            f.db().execRaw(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
        }

        QVERIFY(!w.save());
        QCOMPARE(f.prompt->messages().size(), 1);
        QVERIFY2(f.prompt->lastMessage().startsWith(message), qPrintable(f.prompt->lastMessage()));
        checkNothingStored(w, f.db(), counter);

        // The fault mended, the same entry saves.
        if (full)
            f.db().execRaw(QStringLiteral("PRAGMA max_page_count = 1073741823"));
        else
            f.replaceDatabase(Database::open(cs));
        QVERIFY2(w.save(), qPrintable(f.prompt->messages().join(" | ")));
        QCOMPARE(w.state(), TNewOrder::State::Saved);
        QCOMPARE(f.db().value("SELECT COUNT(*) FROM SaleOrderDetail").toInt(), 1);
        QCOMPARE(f.db().value("SELECT 运单号 FROM SaleOrder").toString(), edit(w, "运单号")->text());
    }
};

// 托运开单 saving while the PostgreSQL server is stopped: one message that the connection is
// gone, the waybill stays on screen; once the server is back, 保存 stores it. Runs once, on a
// server of its own.
class TestSaveServerGone : public QObject
{
    Q_OBJECT
private slots:
    void serverGoneWhileSaving()
    {
        if (!TestPgServer::installed()) {
            if (!qEnvironmentVariableIsEmpty("KARVEL_REQUIRE_PG")) QFAIL("PostgreSQL is not installed");
            QSKIP("PostgreSQL is not installed");
        }
        TestPgServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        auto db = Database::open(server.connection());
        TestDb::initialise(*db);
        WindowFixture f(std::move(db));
        const int counter = f.db().value("SELECT SUM(tno) FROM bianhao").toInt();
        TNewOrder w(f.session());
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        typeWaybill(w);

        QVERIFY2(server.halt(QStringLiteral("immediate")), qPrintable(server.error()));
        QVERIFY(!w.save());
        QCOMPARE(f.prompt->messages().size(), 1);
        QVERIFY2(f.prompt->lastMessage().startsWith(QStringLiteral("数据库连接已断开")),
                 qPrintable(f.prompt->lastMessage()));
        QCOMPARE(w.state(), TNewOrder::State::Entering);
        QCOMPARE(edit(w, "货物名称_1")->text(), QStringLiteral("机器"));

        QVERIFY2(server.resume(), qPrintable(server.error()));
        f.prompt->clear();
        QVERIFY2(w.save(), qPrintable(f.prompt->messages().join(" | ")));
        QCOMPARE(f.prompt->messages().size(), 0);
        QCOMPARE(w.state(), TNewOrder::State::Saved);
        QCOMPARE(f.db().value("SELECT COUNT(*) FROM SaleOrder").toInt(), 1);
        QCOMPARE(f.db().value("SELECT SUM(tno) FROM bianhao").toInt(), counter + 1);
    }

    // The connection goes during COMMIT: the clerk is told the outcome is unknown (not "not done"),
    // the entry stays, and 保存 first looks the entry up by its key. Stored: it is shown as saved,
    // not stored twice. Not stored: it is saved, once.
    void unknownOutcome_data()
    {
        QTest::addColumn<bool>("landed");
        // The server commits locally, then waits for a standby that never answers; its session is
        // ended while waiting: stored, answer lost.
        QTest::newRow("stored, answer lost") << true;
        // The session ends itself at COMMIT, before the commit is written: not stored.
        QTest::newRow("not stored") << false;
    }

    void unknownOutcome()
    {
        // A database error escaping a test function aborts the whole program: report it as a failure.
        try {
            unknownOutcomeRun();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

private:
    void unknownOutcomeRun()
    {
        QFETCH(bool, landed);
        if (!TestPgServer::installed()) {
            if (!qEnvironmentVariableIsEmpty("KARVEL_REQUIRE_PG")) QFAIL("PostgreSQL is not installed");
            QSKIP("PostgreSQL is not installed");
        }
        TestPgServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        {
            auto setup = Database::open(server.connection());
            TestDb::initialise(*setup);
            if (landed) {
                // A synchronous standby that never answers. Read at start by every server process: after
                // a mere reload, commits wait only once the checkpointer has read it too, which a busy
                // machine may delay past the save.
                setup->execRaw(QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = 'nobody'"));
                setup.reset();
                QVERIFY2(server.halt(QStringLiteral("fast")), qPrintable(server.error()));
                QVERIFY2(server.resume(), qPrintable(server.error()));
            }
        }
        auto db = Database::open(server.connection());
        auto other = Database::open(server.connection(), QStringLiteral("unknown-outcome-other"));
        WindowFixture f(std::move(db));
        TNewOrder w(f.session());
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        typeWaybill(w);

        std::atomic<bool> stop{false};
        std::thread ender;
        if (landed) {
            f.db().execRaw(QStringLiteral("SET synchronous_commit = on"));
            QCOMPARE(f.db().value(QStringLiteral("SELECT current_setting('synchronous_standby_names')")).toString(), QStringLiteral("nobody"));
            const qint64 pid = f.db().value(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
            // Ends the session once its COMMIT waits for the standby.
            ender = std::thread([&stop, pid, cs = server.connection()] {
                auto killer = Database::open(cs, QStringLiteral("unknown-outcome-ender"));
                while (!stop) {
                    if (killer->value(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid=? AND wait_event='SyncRep'"),
                                      {pid}).isValid()) {
                        killer->value(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid});
                        return;
                    }
                    QThread::msleep(20);
                }
            });
        } else {
            other->execRaw(QStringLiteral(
                "CREATE FUNCTION end_own_session() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); RETURN NULL; END $$"));
            other->execRaw(QStringLiteral("CREATE CONSTRAINT TRIGGER end_at_commit AFTER INSERT ON savetoken "
                                          "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION end_own_session()"));
        }
        const bool saved = w.save();
        stop = true;
        if (ender.joinable()) ender.join();
        QVERIFY(!saved);
        QCOMPARE(f.prompt->messages().size(), 1);
        QVERIFY2(f.prompt->lastMessage().startsWith(Database::commitUnknownText()), qPrintable(f.prompt->lastMessage()));
        QVERIFY2(!f.prompt->lastMessage().contains(QStringLiteral("本次操作没有完成")), qPrintable(f.prompt->lastMessage()));
        QCOMPARE(w.state(), TNewOrder::State::Entering);
        QCOMPARE(edit(w, "货物名称_1")->text(), QStringLiteral("机器"));
        QCOMPARE(other->value("SELECT COUNT(*) FROM SaleOrder").toInt(), landed ? 1 : 0);
        if (!landed) other->execRaw(QStringLiteral("DROP TRIGGER end_at_commit ON savetoken"));

        f.prompt->clear();
        QVERIFY2(w.save(), qPrintable(f.prompt->messages().join(" | ")));
        QCOMPARE(w.state(), TNewOrder::State::Saved);
        QCOMPARE(other->value("SELECT COUNT(*) FROM SaleOrder").toInt(), 1);
        QCOMPARE(edit(w, "运单号")->text(), other->value("SELECT 运单号 FROM SaleOrder").toString());
        // Found stored: the clerk is told so; saved now: nothing to tell.
        QCOMPARE(f.prompt->messages().size(), landed ? 1 : 0);
        if (landed) QVERIFY2(f.prompt->lastMessage().contains(QStringLiteral("已经保存")), qPrintable(f.prompt->lastMessage()));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestSaveFaults faults;
    int failures = TestDb::runAll(&faults, argc, argv);
    TestSaveServerGone gone;
    failures += QTest::qExec(&gone, argc, argv);
    return failures;
}

#include "tst_savefaults.moc"
