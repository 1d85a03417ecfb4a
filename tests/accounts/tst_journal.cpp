/*
 * Checks, column by column, the FinanceOut row JournalWriter writes for each posting kind, against
 * a fresh test database with the clock pinned to m_now. Waybill postings take a waybill read back
 * through the writer, are tied to it by orderid and are dated by the clock; vouchers carry orderid
 * 0, keep the date given in their input, and are refused when the payment type is blank. The last
 * test ties these rows to the ledger's filter, so that only unposted rows with an amount are
 * counted.
 */
#include "AccountsFixture.h"
#include "TestDb.h"
#include "data/Clock.h"
#include "logic/JournalWriter.h"

#include <QSqlRecord>
#include <QTest>

using namespace AccountsFixture;

// Every posting kind's journal row, column by column.
class TestJournal : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void waybillPosting_data();
    void waybillPosting();
    void voucher_data();
    void voucher();
    void voucherNeedsPaymentType();
    void ledgerSeesNewRowsOnly();

private:
    std::unique_ptr<Database> m_db;
    const QDateTime m_now{QDate(2024, 5, 6), QTime(9, 30)};
};

void TestJournal::init()
{
    // Each test gets its own fresh database, made before the clock is pinned; cleanup releases
    // both in reverse order.
    m_db = TestDb::fresh();
    Clock::setFixed(m_now);
}

void TestJournal::cleanup()
{
    Clock::reset();
    m_db.reset();
}

void TestJournal::waybillPosting_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("income");
    QTest::addColumn<QString>("readme");
    QTest::addColumn<int>("flg");

    // Kinds 3, 7 and 9 append the remark to the shipper after an underscore and carry flg 2; the
    // others use the shipper bare with flg 1, including the payment kinds 5 and 6. Kind 8 names a
    // different party, and kind 7's FName starts with the route name passed to postWaybill.
    const QString shipper = QStringLiteral("华丰物流");
    const QString withRemark = shipper + QStringLiteral("_周三到");
    QTest::newRow("1 prepaid") << 1 << "订单现付收款" << true << shipper << 1;
    QTest::newRow("2 cash on delivery") << 2 << "订单到付收款" << true << shipper << 1;
    QTest::newRow("3 its carrier fee") << 3 << "到付专线付款" << false << withRemark << 2;
    QTest::newRow("4 receipt returned") << 4 << "订单回付收款" << true << shipper << 1;
    QTest::newRow("5 rebate") << 5 << "订单回扣付款" << false << shipper << 1;
    QTest::newRow("6 goods money") << 6 << "订单代收款付款" << false << shipper << 1;
    QTest::newRow("7 carrier payment") << 7 << "顺达专线-专线付款" << false << withRemark << 2;
    QTest::newRow("8 settlement") << 8 << "订单到付-收款" << true << QStringLiteral("南方贸易") << 1;
    QTest::newRow("9 settlement fee") << 9 << "到付专线-付款" << false << withRemark << 2;
}

void TestJournal::waybillPosting()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(bool, income);
    QFETCH(QString, readme);
    QFETCH(int, flg);

    const qint64 order = addWaybill(*m_db, "000100", {.nowPay = 80});
    JournalWriter w(*m_db, QStringLiteral("张三"));
    // 12345 cents, 123.45, goes to FMoney for income kinds and to OMoney for payments; the other
    // column stays zero.
    const qint64 id = w.postWaybill(PostingKind(kind), w.waybill(order), Money::fromCents(12345),
                                    QStringLiteral("周三到"), QStringLiteral("顺达专线"));

    const QSqlRecord r = m_db->row(QStringLiteral("SELECT * FROM FinanceOut WHERE id=?"), {id});
    QCOMPARE(r.value("FName").toString(), name);
    QCOMPARE(Db::toDateTime(r.value("Fdate")), m_now);
    QCOMPARE(Money::fromVariant(r.value("FMoney")), income ? Money::fromCents(12345) : Money());
    QCOMPARE(Money::fromVariant(r.value("OMoney")), income ? Money() : Money::fromCents(12345));
    // In every row the payment type is cash, and the writer's user is both employee and operator.
    QCOMPARE(r.value("PayFs").toString(), QStringLiteral("现金"));
    QCOMPARE(r.value("Freadme").toString(), readme);
    QCOMPARE(r.value("FEmployee").toString(), QStringLiteral("张三"));
    QCOMPARE(r.value("Fuser").toString(), QStringLiteral("张三"));
    QCOMPARE(r.value("app").toInt(), 1);
    QCOMPARE(r.value("flg").toInt(), flg);
    QCOMPARE(r.value("orderid").toLongLong(), order);
    // The destination comes from the waybill; ruz starts at 0, the unposted state the ledger
    // lists.
    QCOMPARE(r.value("Toaddr").toString(), QStringLiteral("上海市浦东新区"));
    QCOMPARE(r.value("ruz").toInt(), 0);
    // A waybill posting is a business entry.
    QCOMPARE(m_db->value(QStringLiteral("SELECT CASE WHEN orderid=0 THEN '流水账' ELSE '业务账' END FROM FinanceOut "
                                        "WHERE id=?"),
                         {id})
                 .toString(),
             QStringLiteral("业务账"));
}

void TestJournal::voucher_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("income");
    QTest::addColumn<int>("flg");
    QTest::newRow("10 income") << 10 << true << 1;
    QTest::newRow("11 expense") << 11 << false << 2;
}

void TestJournal::voucher()
{
    QFETCH(int, kind);
    QFETCH(bool, income);
    QFETCH(int, flg);
    // A time other than m_now, to show the voucher keeps the moment it was opened rather than the
    // clock's.
    const QDateTime opened(QDate(2024, 5, 6), QTime(8, 15));
    JournalWriter w(*m_db, QStringLiteral("张三"));
    const qint64 id =
        w.postVoucher(PostingKind(kind), {QStringLiteral("房租"), Money::fromCents(50000), QStringLiteral("转账"),
                                          QStringLiteral("五月"), QStringLiteral("李四"), opened});
    const QSqlRecord r = m_db->row(QStringLiteral("SELECT *, CASE WHEN orderid=0 THEN '流水账' ELSE '业务账' END AS "
                                                  "zhangwu FROM FinanceOut WHERE id=?"),
                                   {id});
    QCOMPARE(r.value("FName").toString(), QStringLiteral("房租"));
    QCOMPARE(Db::toDateTime(r.value("Fdate")), opened);
    // 50000 cents lands on the side chosen by the kind; the other side is zero.
    QCOMPARE(Money::fromVariant(r.value(income ? "FMoney" : "OMoney")), Money::fromCents(50000));
    QVERIFY(Money::fromVariant(r.value(income ? "OMoney" : "FMoney")).isZero());
    QCOMPARE(r.value("PayFs").toString(), QStringLiteral("转账"));
    QCOMPARE(r.value("Freadme").toString(), QStringLiteral("五月"));
    QCOMPARE(r.value("FEmployee").toString(), QStringLiteral("李四"));
    QCOMPARE(r.value("Fuser").toString(), QStringLiteral("张三"));
    QCOMPARE(r.value("flg").toInt(), flg);
    QCOMPARE(r.value("orderid").toLongLong(), 0);
    QCOMPARE(r.value("zhangwu").toString(), QStringLiteral("流水账"));
    QCOMPARE(r.value("ruz").toInt(), 0);
}

void TestJournal::voucherNeedsPaymentType()
{
    JournalWriter w(*m_db, QStringLiteral("张三"));
    // A single-space payment type counts as missing: postVoucher throws ConversionError and no row
    // is inserted.
    QVERIFY_THROWS_EXCEPTION(
        ConversionError,
        w.postVoucher(PostingKind::IncomeVoucher,
                      {QStringLiteral("房租"), Money::fromCents(100), QStringLiteral(" "), {}, {}, m_now}));
    QCOMPARE(m_db->value(QStringLiteral("SELECT COUNT(*) FROM FinanceOut")).toInt(), 0);
}

void TestJournal::ledgerSeesNewRowsOnly()
{
    // The ledger's filter: unposted rows with an amount.
    const QString ledger =
        QStringLiteral("SELECT COUNT(*) FROM FinanceOut WHERE app=1 AND ruz=0 AND (FMoney<>0 OR OMoney<>0)");
    const qint64 order = addWaybill(*m_db, "000101", {.nowPay = 80});
    JournalWriter w(*m_db, QStringLiteral("张三"));
    // The prepaid posting carries 80.00 and is counted; the rebate of zero amount is written but
    // filtered out by the amount test.
    const qint64 id = w.postWaybill(PostingKind::PrepaidCollection, w.waybill(order), Money::fromCents(8000));
    w.postWaybill(PostingKind::RebatePayment, w.waybill(order), Money());
    QCOMPARE(m_db->value(ledger).toInt(), 1);
    // Setting ruz=2 takes the row out of the ledger, while both rows stay attached to the order.
    m_db->exec(QStringLiteral("UPDATE FinanceOut SET ruz=2, ruzuser=? WHERE id=?"), {QStringLiteral("王五"), id});
    QCOMPARE(m_db->value(ledger).toInt(), 0);
    QCOMPARE(count(*m_db, QStringLiteral("FinanceOut"), order), 2);
    // Reading a waybill id that does not exist throws DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, w.waybill(order + 1000));
}

KARVEL_DB_TEST_MAIN(TestJournal)
#include "tst_journal.moc"
