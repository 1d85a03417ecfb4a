/*
 * Exercises LedgerStore directly against a fresh database with the clock pinned: which FinanceOut
 * rows a user sees, how the day bounds take in whole days, exact Money totals, booking vouchers
 * from typed text and the checks that refuse it, posting a row once from two connections, who may
 * post, and the spreadsheet export read back by a separate reader. Rows are inserted with raw SQL
 * through addRow, so LedgerStore is the only code under test that reads them. ids() sorts, so most
 * comparisons ignore the order the store returns.
 */
#include "TestDb.h"
#include "WorkbookReader.h"
#include "data/Clock.h"
#include "data/DbError.h"
#include "logic/LedgerStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Used both as the user and as the configured bookkeeper name wherever posting must be allowed.
const QString kBookkeeper = QStringLiteral("财务");
}

// The company ledger: who sees which rows, the date range, vouchers and posting to the books.
class TestLedger : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void visibility_data();
    void visibility();
    void dateRange_data();
    void dateRange();
    void sinceDay();
    void totals();
    void voucher_data();
    void voucher();
    void voucherChecks_data();
    void voucherChecks();
    void postOnceAcrossWorkstations();
    void onlyBookkeeperPosts_data();
    void onlyBookkeeperPosts();
    void exportReadBack();

private:
    // The defaults give a row tied to no order (orderid 0) that the ledger lists (app 1).
    qint64 addRow(const QDateTime& when, const QString& user, double in, double out, qint64 order = 0, int app = 1);
    QList<qint64> ids(const QList<LedgerRow>& rows);

    std::unique_ptr<Database> m_db;
    const QDateTime m_now{QDate(2024, 5, 6), QTime(9, 30)};
};

void TestLedger::init()
{
    m_db = TestDb::fresh();
    Clock::setFixed(m_now);
}

void TestLedger::cleanup()
{
    Clock::reset();
    m_db.reset();
}

// user fills both Fuser and FEmployee; flg is 1 and ruz 0, so a nonzero row with app 1 is listable
// while app 0 hides it.
qint64 TestLedger::addRow(const QDateTime& when, const QString& user, double in, double out, qint64 order, int app)
{
    return m_db->insert(
        QStringLiteral("INSERT INTO FinanceOut (FName, Fdate, FMoney, OMoney, PayFs, Fuser, FEmployee, "
                       "app, flg, orderid, ruz) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 0)"),
        {QStringLiteral("项目"), m_db->bindable(when), in, out, QStringLiteral("现金"), user, user, app, order},
        QStringLiteral("id"));
}

// Sorted, so the tests compare id sets, not the store's order.
QList<qint64> TestLedger::ids(const QList<LedgerRow>& rows)
{
    QList<qint64> out;
    for (const LedgerRow& r : rows)
        out << r.id;
    std::sort(out.begin(), out.end());
    return out;
}

void TestLedger::visibility_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("finance");
    QTest::addColumn<QStringList>("seen"); // operators whose rows are listed
    QTest::newRow("own rows only") << "张三" << false << QStringList{"张三"};
    QTest::newRow("other user, own rows only") << "李四" << false << QStringList{"李四"};
    QTest::newRow("no rows of their own") << "王五" << false << QStringList{};
    // The finance right lifts the own-rows restriction; without it a user with no rows sees
    // nothing.
    QTest::newRow("finance right sees all") << "王五" << true << QStringList{"张三", "李四"};
}

void TestLedger::visibility()
{
    QFETCH(QString, user);
    QFETCH(bool, finance);
    QFETCH(QStringList, seen);
    QMap<QString, QList<qint64>> byUser;
    for (const QString& u : {QStringLiteral("张三"), QStringLiteral("李四")}) {
        // Two listed rows per user: income today and an expense 20 days back, both inside the
        // one-month window.
        byUser[u] << addRow(m_now, u, 10, 0) << addRow(m_now.addDays(-20), u, 0, 5);
        addRow(m_now, u, 0, 0);       // no amount: never listed
        addRow(m_now, u, 7, 0, 0, 0); // app=0: never listed
    }
    QList<qint64> expected;
    for (const QString& u : seen)
        expected << byUser[u];
    std::sort(expected.begin(), expected.end());

    LedgerStore store(*m_db, user, finance);
    QCOMPARE(ids(store.between(m_now.date().addMonths(-1), m_now.date().addDays(2))), expected);
    // Whatever the range, other users' rows stay hidden.
    for (const LedgerRow& r : store.between(QDate(2000, 1, 1), QDate(2100, 1, 1)))
        QVERIFY(finance || r.user == user);
}

void TestLedger::dateRange_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<bool>("listed");
    const QDate from(2024, 5, 1), to(2024, 5, 3);
    // The range runs from midnight of the start day through the last second of the end day, so any
    // time on the end day is included.
    QTest::newRow("just before the start day") << QDateTime(from.addDays(-1), QTime(23, 59, 59)) << false;
    QTest::newRow("start of the start day") << QDateTime(from, QTime(0, 0)) << true;
    QTest::newRow("end day at 10:00") << QDateTime(to, QTime(10, 0)) << true;
    QTest::newRow("last second of the end day") << QDateTime(to, QTime(23, 59, 59)) << true;
    QTest::newRow("day after the end day") << QDateTime(to.addDays(1), QTime(0, 0)) << false;
}

void TestLedger::dateRange()
{
    QFETCH(QDateTime, when);
    QFETCH(bool, listed);
    const qint64 id = addRow(when, QStringLiteral("张三"), 10, 0);
    LedgerStore store(*m_db, QStringLiteral("张三"), false);
    QCOMPARE(ids(store.between(QDate(2024, 5, 1), QDate(2024, 5, 3))), listed ? QList<qint64>{id} : QList<qint64>{});
    // A start after the end lists nothing.
    QVERIFY(store.between(QDate(2024, 5, 3), QDate(2024, 5, 1)).isEmpty());
}

void TestLedger::sinceDay()
{
    const qint64 yesterday = addRow(m_now.addDays(-1), QStringLiteral("张三"), 10, 0);
    // since() starts at midnight of the given day and has no upper bound, so tomorrow's row is
    // listed too.
    const qint64 today = addRow(QDateTime(m_now.date(), QTime(0, 0)), QStringLiteral("张三"), 10, 0);
    const qint64 later = addRow(m_now.addDays(1), QStringLiteral("张三"), 0, 3);
    LedgerStore store(*m_db, QStringLiteral("张三"), false);
    QCOMPARE(ids(store.since(m_now.date())), (QList<qint64>{today, later}));
    QCOMPARE(ids(store.between(m_now.date().addMonths(-1), m_now.date().addDays(2))),
             (QList<qint64>{yesterday, today, later}));
}

void TestLedger::totals()
{
    // Summed as Money so the expected totals are exact despite 0.1 and 0.2: income 12.5 + 100 +
    // 0.1 = 112.6, expense 3.25 + 40 + 0.2 = 43.45.
    const QList<QPair<double, double>> amounts{{12.5, 0}, {0, 3.25}, {100, 40}, {0.1, 0.2}};
    Money in, out;
    for (const auto& [i, o] : amounts) {
        addRow(m_now, QStringLiteral("张三"), i, o);
        in += Money::fromDouble(i);
        out += Money::fromDouble(o);
    }
    addRow(m_now, QStringLiteral("李四"), 999, 999); // someone else's, not in this user's totals
    LedgerStore store(*m_db, QStringLiteral("张三"), false);
    const QList<LedgerRow> rows = store.since(m_now.date());
    QCOMPARE(rows.size(), amounts.size());
    QCOMPARE(LedgerStore::totalIncome(rows), in);
    QCOMPARE(LedgerStore::totalExpense(rows), out);
}

void TestLedger::voucher_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("income");
    QTest::addColumn<int>("flg");
    QTest::addColumn<QString>("item");
    // PostingKind is passed as int for the QTest column and cast back in the test.
    QTest::newRow("income") << int(PostingKind::IncomeVoucher) << true << 1 << "房租收入";
    QTest::newRow("expense, listed item") << int(PostingKind::ExpenseVoucher) << false << 2 << "办公用品";
    QTest::newRow("expense, typed item") << int(PostingKind::ExpenseVoucher) << false << 2 << "临时搬运费";
}

void TestLedger::voucher()
{
    QFETCH(int, kind);
    QFETCH(bool, income);
    QFETCH(int, flg);
    QFETCH(QString, item);
    LedgerStore store(*m_db, QStringLiteral("张三"), false);
    // The amount is text as typed: "123.45" is booked as 12345 cents.
    const VoucherInput in{
        item, QStringLiteral("123.45"), QStringLiteral("转账"), QStringLiteral("五月"), QStringLiteral("李四"), m_now};
    const qint64 id = store.book(PostingKind(kind), in);

    const QSqlRecord r = m_db->row(QStringLiteral("SELECT * FROM FinanceOut WHERE id=?"), {id});
    QCOMPARE(r.value("FName").toString(), item);
    QCOMPARE(Db::toDateTime(r.value("Fdate")), m_now);
    QCOMPARE(Money::fromVariant(r.value("FMoney")), income ? Money::fromCents(12345) : Money());
    QCOMPARE(Money::fromVariant(r.value("OMoney")), income ? Money() : Money::fromCents(12345));
    QCOMPARE(r.value("PayFs").toString(), QStringLiteral("转账"));
    QCOMPARE(r.value("Freadme").toString(), QStringLiteral("五月"));
    QCOMPARE(r.value("FEmployee").toString(), QStringLiteral("李四"));
    QCOMPARE(r.value("Fuser").toString(), QStringLiteral("张三"));
    QCOMPARE(r.value("app").toInt(), 1);
    QCOMPARE(r.value("flg").toInt(), flg);
    QCOMPARE(r.value("orderid").toLongLong(), 0);
    QCOMPARE(r.value("ruz").toInt(), 0);

    // A one-day range finds the voucher, labelled as a journal entry because its orderid is 0.
    const QList<LedgerRow> rows = store.between(m_now.date(), m_now.date());
    QCOMPARE(ids(rows), QList<qint64>{id});
    QCOMPARE(rows.first().kind, QStringLiteral("流水账"));
}

void TestLedger::voucherChecks_data()
{
    QTest::addColumn<QString>("payType");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("message");
    // Checks run in order, payment type, item, amount, and the first failing check's message is
    // returned; an empty message means the input passed.
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "支付方式不能为空！";
    QTest::newRow("no item") << "现金"
                             << ""
                             << ""
                             << "项目名称不能为空！";
    QTest::newRow("no amount") << "现金"
                               << "房租"
                               << ""
                               << "金额不能为空！";
    QTest::newRow("spaces are no amount") << "现金"
                                          << "房租"
                                          << "  "
                                          << "金额不能为空！";
    // A single space passes as an item, though spaces do not pass as an amount.
    QTest::newRow("blank item is not empty") << "现金"
                                             << " "
                                             << "5"
                                             << "";
    // check() does not look at whether the amount is a number or signed; those rows pass check and
    // fail only when booked.
    QTest::newRow("amount not a number") << "现金"
                                         << "房租"
                                         << "abc"
                                         << "";
    // The kind of voucher says which way the money goes; a sign is a typing mistake.
    QTest::newRow("amount with plus sign") << "现金"
                                           << "房租"
                                           << "+5"
                                           << "";
    QTest::newRow("negative amount") << "现金"
                                     << "房租"
                                     << "-5"
                                     << "";
}

void TestLedger::voucherChecks()
{
    QFETCH(QString, payType);
    QFETCH(QString, item);
    QFETCH(QString, amount);
    QFETCH(QString, message);
    const VoucherInput in{item, amount, payType, {}, QStringLiteral("张三"), m_now};
    QCOMPARE(LedgerStore::check(in), message);
    LedgerStore store(*m_db, QStringLiteral("张三"), false);
    bool ok = true;
    Money parsed;
    // Booking succeeds only when check passes and the amount parses without a sign; in every other
    // case book throws ConversionError and writes nothing.
    const bool number = Money::tryParse(amount, &parsed) && !amount.contains(u'+') && !amount.contains(u'-');
    try {
        store.book(PostingKind::IncomeVoucher, in);
    } catch (const ConversionError&) {
        ok = false;
    }
    QCOMPARE(ok, message.isEmpty() && number);
    QCOMPARE(m_db->value(QStringLiteral("SELECT COUNT(*) FROM FinanceOut")).toInt(), ok ? 1 : 0);
}

void TestLedger::postOnceAcrossWorkstations()
{
    const qint64 id = addRow(m_now, QStringLiteral("张三"), 10, 0);
    // A second connection to the same database stands for another workstation.
    auto other = Database::open(TestDb::lastConnection(), QStringLiteral("ledger-second"));
    // Only here is given the bookkeeper name; there is built without one.
    LedgerStore here(*m_db, kBookkeeper, true, kBookkeeper);
    LedgerStore there(*other, QStringLiteral("另一台"), true);

    // Only the first post succeeds; from the other connection, on a repeat and for id 0 post
    // returns false, and the row ends with ruz 2 and this poster's name.
    QVERIFY(here.post(id));
    QVERIFY(!there.post(id));
    QVERIFY(!here.post(id));
    QVERIFY(!here.post(0));
    const QSqlRecord r = m_db->row(QStringLiteral("SELECT ruz, ruzuser FROM FinanceOut WHERE id=?"), {id});
    QCOMPARE(r.value("ruz").toInt(), 2);
    QCOMPARE(r.value("ruzuser").toString(), kBookkeeper);
    // A posted row leaves both stores' listings.
    QVERIFY(here.since(m_now.date()).isEmpty());
    QVERIFY(there.since(m_now.date()).isEmpty());
}

void TestLedger::onlyBookkeeperPosts_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("bookkeeper");
    QTest::addColumn<bool>("allowed");
    // Posting needs a non-empty user equal to a non-empty bookkeeper name, so two empty names do
    // not match.
    QTest::newRow("bookkeeper") << kBookkeeper << kBookkeeper << true;
    QTest::newRow("other user") << "张三" << kBookkeeper << false;
    QTest::newRow("empty name") << "" << kBookkeeper << false;
    QTest::newRow("bookkeeper unknown") << kBookkeeper << "" << false;
    QTest::newRow("both empty") << "" << "" << false;
}

void TestLedger::onlyBookkeeperPosts()
{
    QFETCH(QString, user);
    QFETCH(QString, bookkeeper);
    QFETCH(bool, allowed);
    QCOMPARE(LedgerStore(*m_db, user, true, bookkeeper).canPost(), allowed);
}

void TestLedger::exportReadBack()
{
    addRow(m_now, QStringLiteral("张三"), 12.5, 0, 0);
    // One row with no order and one tied to order 42, a minute apart, so the export holds one line
    // of each kind.
    addRow(m_now.addSecs(60), QStringLiteral("张三"), 0, 3.25, 42);
    LedgerStore store(*m_db, QStringLiteral("张三"), false);
    const QList<LedgerRow> rows = store.since(m_now.date());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("财务凭证表.xls"));
    QString error;
    QVERIFY2(LedgerStore::exportTo(rows, path, &error), qPrintable(error));

    // Read back by an independent reader.
    const QJsonArray cells = firstSheetCells(readWorkbook(path));
    QCOMPARE(cells.size(), rows.size() + 1);
    const QStringList headings = LedgerStore::headings();
    for (int c = 0; c < headings.size(); ++c)
        QCOMPARE(cells[0].toArray()[c].toString(), headings[c]);
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonArray line = cells[r + 1].toArray();
        // Columns are checked by position: 0 the kind, 5 income, 6 expense, 9 the operator.
        QCOMPARE(line[0].toString(), rows[r].kind);
        QCOMPARE(line[5].toDouble(), rows[r].income.toDouble());
        QCOMPARE(line[6].toDouble(), rows[r].expense.toDouble());
        QCOMPARE(line[9].toString(), rows[r].user);
    }
    // Lines follow the rows' order, here the earlier row, with no order, first.
    QCOMPARE(cells[1].toArray()[0].toString(), QStringLiteral("流水账"));
    QCOMPARE(cells[2].toArray()[0].toString(), QStringLiteral("业务账"));
}

KARVEL_DB_TEST_MAIN(TestLedger)
#include "tst_ledger.moc"
