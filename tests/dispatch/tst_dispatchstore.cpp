/*
 * Qt Test suite for DispatchStore, covering hand-over to a carrier (dispatch), arrival, carrier
 * payment (pay) and settlement (settle), plus the rebate rule, the buttons a waybill opens with,
 * bulk arrival, tracking rows and the dispatch list queries. Each test gets a fresh database and a
 * Clock fixed at m_now, so stored times compare equal to it. Waybills are written with
 * DispatchFixture, and dispatched() adds a full hand-over first. Results are read from the
 * SaleOrder flags (zxing, zxpay, ispay, topay), from ZhuanXianOrder, from the OrderHere tracking
 * rows and from the FinanceOut journal.
 */
#include "DispatchFixture.h"
#include "TestDb.h"
#include "data/Clock.h"
#include "logic/DispatchListQuery.h"
#include "logic/DispatchRefused.h"
#include "logic/DispatchStore.h"

#include <QSemaphore>
#include <QSqlRecord>
#include <QTest>
#include <atomic>
#include <thread>

using namespace DispatchFixture;

// Hand-over to a carrier, arrival, carrier payment and settlement: each stored whole or not at
// all, and only once however many workstations try.
class TestDispatchStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rebate_data();
    void rebate();
    void openingStates_data();
    void openingStates();
    void dispatchStoresConsignment_data();
    void dispatchStoresConsignment();
    void dispatchRefusesBadInput();
    void arrival();
    void payBooksCarrierPayment();
    void payWithRebatePostsNothing();
    void settleBooksBothRows();
    void settleRefusals();
    void twoWorkstations_data();
    void twoWorkstations();
    void carrierFeeBookedOnce_data();
    void carrierFeeBookedOnce();
    void decidedOnTheWaybillAsItIsNow();
    void feeMustBeAPlainAmount_data();
    void feeMustBeAPlainAmount();
    void settleRefusalSaysWhatHappened();
    void cancelledWaybillIsRefused_data();
    void cancelledWaybillIsRefused();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void bulkArrival();
    void trackingRecords();
    void listFilters_data();
    void listFilters();
    void prefixSearch();

private:
    // Adds the waybill and hands it to a carrier with number ZX1, the given fee, a tracking phone
    // and the remark, dispatched from 上海.
    qint64 dispatched(const Waybill& w, const QString& fee, const QString& remark = QStringLiteral("周三到"));
    QStringList journal(qint64 id);

    // Replaced by init for every test, and released in cleanup after the clock is reset.
    std::unique_ptr<Database> m_db;
    // Every time that the store writes is compared with this value.
    const QDateTime m_now{QDate(2024, 5, 6), QTime(9, 30)};
};

void TestDispatchStore::init()
{
    m_db = TestDb::fresh();
    Clock::setFixed(m_now);
}

void TestDispatchStore::cleanup()
{
    Clock::reset();
    m_db.reset();
}

qint64 TestDispatchStore::dispatched(const Waybill& w, const QString& fee, const QString& remark)
{
    const qint64 id = addWaybill(*m_db, w);
    ConsignmentForm f{QStringLiteral("顺达专线"), QStringLiteral("ZX1"), fee, m_now, QStringLiteral("0571-1"), remark};
    if (DispatchStore(*m_db, QStringLiteral("张三")).dispatch(id, f, QStringLiteral("上海")) !=
        DispatchStore::Outcome::Done)
        qFatal("dispatch did not happen");
    return id;
}

// "FName FMoney OMoney flg Freadme" of each journal row of the waybill.
QStringList TestDispatchStore::journal(qint64 id)
{
    // Amounts are rendered with toPlainText, which gives 0 and 380 in the expected strings. Fuser
    // is appended last.
    QStringList out;
    for (const QSqlRecord& r :
         m_db->rows(QStringLiteral("SELECT FName, FMoney, OMoney, flg, Freadme, Fuser FROM FinanceOut WHERE orderid=? "
                                   "ORDER BY id"),
                    {id}))
        out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                   .arg(r.value(0).toString(), Money::fromVariant(r.value(1)).toPlainText(),
                        Money::fromVariant(r.value(2)).toPlainText(), r.value(3).toString(), r.value(4).toString(),
                        r.value(5).toString());
    return out;
}

void TestDispatchStore::rebate_data()
{
    QTest::addColumn<QString>("terms");
    QTest::addColumn<qint64>("toPay"); // cents
    QTest::addColumn<QString>("fee");
    QTest::addColumn<qint64>("rebate");

    // The rebate is 到付 minus the fee, in cents: 50000 − 38000 = 12000. A fee of 380.5 gives 11950.
    QTest::newRow("到付 500, fee 380") << "到付" << qint64(50000) << "380" << qint64(12000);
    QTest::newRow("提付 counts as collected") << "提付" << qint64(50000) << "380.5" << qint64(11950);
    // Under 现付 the carrier does not collect at the destination, so the rebate is 0 whatever the
    // fee.
    QTest::newRow("现付: the firm pays the fee") << "现付" << qint64(50000) << "380" << qint64(0);
    // 30000 − 38000 = −8000. The rebate may be negative.
    QTest::newRow("fee above 到付: negative") << "到付" << qint64(30000) << "380" << qint64(-8000);
    // A fee that is only spaces is treated as no fee and gives 0, not an error.
    QTest::newRow("no fee typed yet") << "到付" << qint64(50000) << "  " << qint64(0);
}

void TestDispatchStore::rebate()
{
    QFETCH(QString, terms);
    QFETCH(qint64, toPay);
    QFETCH(QString, fee);
    QFETCH(qint64, rebate);
    QCOMPARE(DispatchStore::rebate(terms, Money::fromCents(toPay), fee), Money::fromCents(rebate));
}

void TestDispatchStore::openingStates_data()
{
    QTest::addColumn<QString>("fee");    // empty: not dispatched
    QTest::addColumn<QString>("update"); // applied after dispatch
    // Each field is 1 where the action or editing is open. The order matches the arg chain in
    // openingStates.
    QTest::addColumn<QString>("states"); // dispatch pay arrive settle editable

    QTest::newRow("not consigned") << ""
                                   << ""
                                   << "1 0 0 0 1";
    // The carrier keeps its fee out of the 到付 it collects: settled, never paid.
    QTest::newRow("dispatched") << "380"
                                << ""
                                << "0 0 1 1 0";
    QTest::newRow("dispatched at fee 0") << "0"
                                         << ""
                                         << "0 0 1 1 0";
    QTest::newRow("arrived") << "380"
                             << "zxing=2"
                             << "0 0 0 1 0";
    QTest::newRow("提付 is not paid either") << "380"
                                             << "付款方式='提付'"
                                             << "0 0 1 1 0";
    // topay 2 marks 到付 as already collected, and zxpay 4 marks the carrier as paid. pay and settle
    // both set these values in the tests below.
    QTest::newRow("到付 taken in the collection list") << "380"
                                                       << "topay=2, zxpay=4"
                                                       << "0 0 1 0 0";
    QTest::newRow("no 到付, carrier still owed") << "380"
                                                 << "topay=0, 到付=0"
                                                 << "0 0 1 1 0";
    QTest::newRow("no 到付, carrier settled") << "380"
                                              << "topay=0, 到付=0, zxpay=4"
                                              << "0 0 1 0 0";
    QTest::newRow("carrier paid") << "380"
                                  << "zxpay=4"
                                  << "0 0 1 1 0";
    // Under 现付 the carrier is paid by pay, and there is no 到付 to settle.
    QTest::newRow("paid at shipment: nothing to settle") << "380"
                                                         << "付款方式='现付'"
                                                         << "0 1 1 0 0";
    QTest::newRow("settled and arrived") << "380"
                                         << "zxpay=4, ispay=1, zxing=2, topay=2"
                                         << "0 0 0 0 0";
    // ispay 1 closes settlement even while topay is still outstanding.
    QTest::newRow("settled while 到付 stayed outstanding") << "380"
                                                           << "zxpay=4, ispay=1, zxing=2"
                                                           << "0 0 0 0 0";
}

void TestDispatchStore::openingStates()
{
    QFETCH(QString, fee);
    QFETCH(QString, update);
    QFETCH(QString, states);
    const Waybill w{.number = QStringLiteral("S1")};
    const qint64 id = fee.isEmpty() ? addWaybill(*m_db, w) : dispatched(w, fee);
    // The update text is SQL from the data rows and is applied exactly as written.
    if (!update.isEmpty()) m_db->exec(QStringLiteral("UPDATE SaleOrder SET %1 WHERE id=?").arg(update), {id});
    // load reads the waybill and openingStates derives the states from it alone. The store gets an
    // empty user because nothing is written.
    const ActionStates a = DispatchStore::openingStates(DispatchStore(*m_db, {}).load(id));
    const QString got =
        QStringLiteral("%1 %2 %3 %4 %5").arg(a.dispatch).arg(a.pay).arg(a.arrive).arg(a.settle).arg(a.editable);
    QCOMPARE(got, states);
}

void TestDispatchStore::dispatchStoresConsignment_data()
{
    QTest::addColumn<QString>("terms");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<int>("zxpay");
    QTest::addColumn<QString>("rebate");

    // The stored rebate is 500 − 380 = 120. 现付 stores 0.
    QTest::newRow("collected at destination") << "到付"
                                              << "380" << 0 << "120";
    QTest::newRow("paid at shipment") << "现付"
                                      << "380" << 0 << "0";
    // A fee of 0 means the carrier is owed nothing, so zxpay is 4 at dispatch and the whole 到付 of
    // 500 is the rebate.
    QTest::newRow("fee 0: nothing owed to the carrier") << "到付"
                                                        << "0" << 4 << "500";
}

void TestDispatchStore::dispatchStoresConsignment()
{
    QFETCH(QString, terms);
    QFETCH(QString, fee);
    QFETCH(int, zxpay);
    QFETCH(QString, rebate);
    const qint64 id = dispatched({.number = QStringLiteral("D1"), .terms = terms}, fee);

    QCOMPARE(flag(*m_db, "zxing", id), 1);
    QCOMPARE(flag(*m_db, "zxpay", id), zxpay);
    const QList<QSqlRecord> z = m_db->rows(QStringLiteral("SELECT * FROM ZhuanXianOrder WHERE orderid=?"), {id});
    QCOMPARE(z.size(), 1);
    QCOMPARE(z[0].value("承运方").toString(), QStringLiteral("顺达专线"));
    QCOMPARE(z[0].value("承运单号").toString(), QStringLiteral("ZX1"));
    QCOMPARE(Money::fromVariant(z[0].value("承运费")), Money::parse(fee));
    QCOMPARE(Money::fromVariant(z[0].value("回扣")).toPlainText(), rebate);
    QCOMPARE(z[0].value("查货电话").toString(), QStringLiteral("0571-1"));
    QCOMPARE(z[0].value("备注").toString(), QStringLiteral("周三到"));
    QCOMPARE(z[0].value("操作员").toString(), QStringLiteral("张三"));
    // Db::toDateTime converts the stored value back so it can be compared with the fixed clock
    // time.
    QCOMPARE(Db::toDateTime(z[0].value("承运日期")), m_now);

    // The tracking text starts with the dispatching branch.
    const QList<QSqlRecord> h = m_db->rows(QStringLiteral("SELECT * FROM OrderHere WHERE orderid=?"), {id});
    QCOMPARE(h.size(), 1);
    // The text is the branch passed to dispatch, then 发出, then the carrier number and tracking
    // phone.
    QCOMPARE(h[0].value("here").toString(), QStringLiteral("上海发出_单号:ZX1_查货电话:0571-1"));
    QCOMPARE(h[0].value("huser").toString(), QStringLiteral("张三"));
    QCOMPARE(h[0].value("issend").toInt(), 0);
    QCOMPARE(Db::toDateTime(h[0].value("hdate")), m_now);
    // Dispatch books nothing in the journal. Money moves only at pay or settle.
    QCOMPARE(count(*m_db, "FinanceOut", id), 0);
}

void TestDispatchStore::dispatchRefusesBadInput()
{
    const qint64 id = addWaybill(*m_db, {.number = QStringLiteral("D2")});
    DispatchStore store(*m_db, QStringLiteral("张三"));
    // A fee that is not a number throws ConversionError. It is not reported as Incomplete.
    ConsignmentForm f{QStringLiteral("顺达专线"), QStringLiteral("ZX1"), QStringLiteral("三百"), m_now, {}, {}};
    try {
        store.dispatch(id, f, QStringLiteral("上海"));
        QFAIL("a fee that is no number was stored");
    } catch (const ConversionError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("承运费不是有效的数字")), qPrintable(e.message()));
    }
    f.fee = QStringLiteral("380");
    f.carrier = QStringLiteral("  ");
    // A blank carrier, or an empty fee, returns Incomplete without throwing, and none of the three
    // writes happens.
    QCOMPARE(store.dispatch(id, f, QStringLiteral("上海")), DispatchStore::Outcome::Incomplete);
    f.carrier = QStringLiteral("顺达专线");
    f.fee = QString();
    QCOMPARE(store.dispatch(id, f, QStringLiteral("上海")), DispatchStore::Outcome::Incomplete);
    QCOMPARE(flag(*m_db, "zxing", id), 0);
    QCOMPARE(count(*m_db, "ZhuanXianOrder", id), 0);
    QCOMPARE(count(*m_db, "OrderHere", id), 0);

    // Once dispatched, a second dispatch is refused and writes nothing.
    f.fee = QStringLiteral("380");
    QCOMPARE(store.dispatch(id, f, QStringLiteral("上海")), DispatchStore::Outcome::Done);
    // The second hand-over of the same waybill throws instead of returning an outcome.
    QVERIFY_THROWS_EXCEPTION(DispatchRefused, store.dispatch(id, f, QStringLiteral("上海")));
    QCOMPARE(count(*m_db, "ZhuanXianOrder", id), 1);
    QCOMPARE(count(*m_db, "OrderHere", id), 1);
}

void TestDispatchStore::arrival()
{
    const qint64 id = dispatched({.number = QStringLiteral("R1")}, QStringLiteral("380"));
    DispatchStore store(*m_db, QStringLiteral("李四"));
    store.arrive(id);
    QCOMPARE(flag(*m_db, "zxing", id), 2);
    // The newest tracking row is fetched through the dialect's row limit.
    const QSqlRecord last =
        m_db->row(m_db->dialect().limit(QStringLiteral("SELECT here, huser FROM OrderHere WHERE orderid=? ORDER BY id "
                                                       "DESC"),
                                        1),
                  {id});
    QCOMPARE(last.value(0).toString(), QStringLiteral("货物已到达!"));
    QCOMPARE(last.value(1).toString(), QStringLiteral("李四"));
    try {
        store.arrive(id);
        QFAIL("arrived twice");
    } catch (const DispatchRefused& r) {
        QCOMPARE(r.message(), QStringLiteral("货物已经到达"));
    }
    // Two tracking rows, one for dispatch and one for arrival. The refused second arrival added
    // none.
    QCOMPARE(count(*m_db, "OrderHere", id), 2);
    // Arrival and payment do not depend on each other.
    QCOMPARE(flag(*m_db, "zxpay", id), 0);
}

void TestDispatchStore::payBooksCarrierPayment()
{
    // 现付 600, so the carrier does not collect anything and pay books the fee directly.
    const qint64 id =
        dispatched({.number = QStringLiteral("P1"), .terms = QStringLiteral("现付"), .toPay = 0, .nowPay = 600},
                   QStringLiteral("380"));
    DispatchStore store(*m_db, QStringLiteral("张三"));
    QCOMPARE(store.pay(id), DispatchStore::Outcome::Done);
    // The expense row carries the fee in OMoney with flg 2. Freadme is the shipper and the
    // dispatch remark joined by "_".
    QCOMPARE(journal(id), QStringList{QStringLiteral("顺达专线-专线付款 0 380 2 华丰物流_周三到 张三")});
    QCOMPARE(m_db->value(QStringLiteral("SELECT Toaddr FROM FinanceOut WHERE orderid=?"), {id}).toString(),
             QStringLiteral("上海市浦东新区"));
    QCOMPARE(flag(*m_db, "zxpay", id), 4);
    try {
        store.pay(id);
        QFAIL("paid twice");
    } catch (const DispatchRefused& r) {
        QCOMPARE(r.message(), QStringLiteral("此单已经付款"));
    }
    QCOMPARE(count(*m_db, "FinanceOut", id), 1);
}

void TestDispatchStore::payWithRebatePostsNothing()
{
    const qint64 id = dispatched({.number = QStringLiteral("P2")}, QStringLiteral("380"));
    // Under 到付 the carrier keeps its fee out of what it collects. pay returns RebateDue and writes
    // nothing.
    QCOMPARE(DispatchStore(*m_db, QStringLiteral("张三")).pay(id), DispatchStore::Outcome::RebateDue);
    QCOMPARE(flag(*m_db, "zxpay", id), 0);
    QCOMPARE(count(*m_db, "FinanceOut", id), 0);
}

void TestDispatchStore::settleBooksBothRows()
{
    const qint64 id = dispatched({.number = QStringLiteral("J1"), .toPay = 500}, QStringLiteral("380"));
    DispatchStore store(*m_db, QStringLiteral("张三"));
    // The confirmed rebate of 12000 cents equals 500 − 380.
    QCOMPARE(store.settle(id, Money::fromCents(12000)), DispatchStore::Outcome::Done);
    // Settlement books two rows: the 到付 received from the receiver (flg 1) and the carrier's fee
    // paid (flg 2).
    QCOMPARE(journal(id), (QStringList{QStringLiteral("订单到付-收款 500 0 1 南方贸易 张三"),
                                       QStringLiteral("到付专线-付款 0 380 2 华丰物流_周三到 张三")}));
    QCOMPARE(flag(*m_db, "zxpay", id), 4);
    QCOMPARE(flag(*m_db, "ispay", id), 1);
    // The freight collected at the destination is in: the collection list no longer offers it.
    QCOMPARE(flag(*m_db, "topay", id), 2);
    try {
        store.settle(id, Money::fromCents(12000));
        QFAIL("settled twice");
    } catch (const DispatchRefused& r) {
        QCOMPARE(r.message(), QStringLiteral("此单已经结清"));
    }
    QCOMPARE(count(*m_db, "FinanceOut", id), 2);
}

void TestDispatchStore::settleRefusals()
{
    DispatchStore store(*m_db, QStringLiteral("张三"));
    // Paid at shipment: nothing to settle, nothing written.
    const qint64 cash =
        dispatched({.number = QStringLiteral("J2"), .terms = QStringLiteral("现付"), .toPay = 0, .nowPay = 600},
                   QStringLiteral("380"));
    // A waybill paid at shipment returns NotCollectedAtDestination. It is not thrown.
    QCOMPARE(store.settle(cash, Money()), DispatchStore::Outcome::NotCollectedAtDestination);
    QCOMPARE(flag(*m_db, "ispay", cash), 0);
    QCOMPARE(flag(*m_db, "zxpay", cash), 0);
    QCOMPARE(count(*m_db, "FinanceOut", cash), 0);

    // Collected through the collect-on-delivery list already.
    const qint64 collected = dispatched({.number = QStringLiteral("J3"), .nowPay = 20}, QStringLiteral("380"));
    // topay 2 marks 到付 as already collected, so settle throws.
    m_db->exec(QStringLiteral("UPDATE SaleOrder SET topay=2 WHERE id=?"), {collected});
    try {
        store.settle(collected, Money::fromCents(12000));
        QFAIL("settled money already collected");
    } catch (const DispatchRefused& r) {
        QCOMPARE(r.message(), QStringLiteral("此单到付款已经收取"));
    }
    QCOMPARE(flag(*m_db, "ispay", collected), 0);
    QCOMPARE(count(*m_db, "FinanceOut", collected), 0);

    // The waybill's amount changed after the clerk confirmed the rebate.
    const qint64 changed = dispatched({.number = QStringLiteral("J4")}, QStringLiteral("380"));
    // 到付 becomes 550 after dispatch. The rebate 120 confirmed by the clerk no longer equals 550 −
    // 380 = 170, so settle throws and nothing changes.
    m_db->exec(QStringLiteral("UPDATE SaleOrder SET 到付=550 WHERE id=?"), {changed});
    QVERIFY_THROWS_EXCEPTION(DispatchRefused, store.settle(changed, Money::fromCents(12000)));
    QCOMPARE(flag(*m_db, "ispay", changed), 0);
    QCOMPARE(flag(*m_db, "topay", changed), 1);
    QCOMPARE(count(*m_db, "FinanceOut", changed), 0);
}

void TestDispatchStore::twoWorkstations_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("出货") << "dispatch";
    QTest::newRow("付款") << "pay";
    QTest::newRow("结单") << "settle";
    QTest::newRow("到货") << "arrive";
}

void TestDispatchStore::twoWorkstations()
{
    QFETCH(QString, action);
    // pay runs on a 现付 waybill so that it books the fee. Under 到付 it would return RebateDue and
    // write nothing.
    const bool cash = action == QLatin1String("pay");
    const Waybill w{.number = QStringLiteral("W1"),
                    .terms = cash ? QStringLiteral("现付") : QStringLiteral("到付"),
                    .toPay = cash ? 0.0 : 500.0,
                    .nowPay = cash ? 600.0 : 0.0};
    // Dispatch races from a waybill not yet handed over. The other actions start from one
    // dispatched with fee 380.
    const qint64 id = action == QLatin1String("dispatch") ? addWaybill(*m_db, w) : dispatched(w, QStringLiteral("380"));
    const int journalBefore = count(*m_db, "FinanceOut", id);
    const int trackingBefore = count(*m_db, "OrderHere", id);
    // The connection string of this test's database. Each thread opens its own connection with it,
    // because a Qt SQL connection belongs to the thread that opened it.
    const ConnectionString cs = TestDb::lastConnection();

    // Two workstations press the button at the same moment, each on its own connection.
    constexpr int kClients = 2;
    // done counts calls that returned, whatever their outcome. refused counts DispatchRefused.
    // failed counts any other exception.
    std::atomic<int> done{0}, refused{0}, failed{0};
    QSemaphore ready, go;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            try {
                // Each thread uses a distinct connection name, so the two connections do not
                // replace each other.
                auto db = Database::open(cs, QStringLiteral("workstation-%1").arg(c));
                DispatchStore store(*db, QStringLiteral("用户%1").arg(c));
                // Each client signals ready once its connection is open, then waits for go. Both
                // calls therefore start together.
                ready.release();
                go.acquire();
                try {
                    if (action == QLatin1String("dispatch")) {
                        store.dispatch(id,
                                       {QStringLiteral("专线%1").arg(c),
                                        QStringLiteral("N%1").arg(c),
                                        QStringLiteral("380"),
                                        m_now,
                                        {},
                                        {}},
                                       QStringLiteral("上海"));
                    } else if (action == QLatin1String("pay")) {
                        store.pay(id);
                    } else if (action == QLatin1String("settle")) {
                        store.settle(id, Money::fromCents(12000));
                    } else {
                        store.arrive(id);
                    }
                    ++done;
                } catch (const DispatchRefused&) {
                    ++refused;
                }
            } catch (...) {
                ++failed;
                // Released here too, so the main thread's acquire of kClients cannot wait forever
                // on a client that threw before signalling.
                ready.release();
            }
        });
    }
    ready.acquire(kClients);
    go.release(kClients);
    for (std::thread& t : clients)
        t.join();

    QCOMPARE(failed.load(), 0);
    // Exactly one workstation succeeds and the other is refused.
    QCOMPARE(done.load(), 1);
    QCOMPARE(refused.load(), 1);
    // One consignment row in every case, whether it comes from the setup or from the race.
    QCOMPARE(count(*m_db, "ZhuanXianOrder", id), 1);
    if (action == QLatin1String("pay")) QCOMPARE(count(*m_db, "FinanceOut", id), journalBefore + 1);
    if (action == QLatin1String("settle")) QCOMPARE(count(*m_db, "FinanceOut", id), journalBefore + 2);
    if (action == QLatin1String("dispatch") || action == QLatin1String("arrive"))
        QCOMPARE(count(*m_db, "OrderHere", id), trackingBefore + 1);
}

void TestDispatchStore::carrierFeeBookedOnce_data()
{
    QTest::addColumn<QString>("terms");
    QTest::addColumn<QString>("fee");
    // The rows expected in FinanceOut after pay and then settle, whatever each of them did.
    QTest::addColumn<QStringList>("journal"); // after 付款 then 结单, whatever each of them did
    QTest::addColumn<QString>("payRefusal");  // empty: paid

    // 到付 500 in every case. Where the carrier collects it, it keeps its fee: 付款 is refused,
    // whatever the rebate, and 结单 books the fee once.
    QTest::newRow("到付, fee equals 到付 (rebate 0)")
        << "到付"
        << "500" << QStringList{"订单到付-收款 500 0 1 南方贸易 张三", "到付专线-付款 0 500 2 华丰物流_周三到 张三"}
        << "refused";
    QTest::newRow("到付, fee below") << "到付"
                                     << "380"
                                     << QStringList{"订单到付-收款 500 0 1 南方贸易 张三",
                                                    "到付专线-付款 0 380 2 华丰物流_周三到 张三"}
                                     << "refused";
    // 提付 counts as collected at the destination. The rebate 500 − 600.5 = −100.5 is negative.
    QTest::newRow("提付, fee above (the firm pays the difference)")
        << "提付"
        << "600.5" << QStringList{"订单到付-收款 500 0 1 南方贸易 张三", "到付专线-付款 0 600.5 2 华丰物流_周三到 张三"}
        << "refused";
    // Elsewhere the firm pays the fee and there is nothing to settle.
    QTest::newRow("回单付: paid") << "回单付"
                                  << "380" << QStringList{"顺达专线-专线付款 0 380 2 华丰物流_周三到 张三"} << "";
    QTest::newRow("月结: paid") << "月结"
                                << "0.05" << QStringList{"顺达专线-专线付款 0 0.05 2 华丰物流_周三到 张三"} << "";
}

void TestDispatchStore::carrierFeeBookedOnce()
{
    QFETCH(QString, terms);
    QFETCH(QString, fee);
    QFETCH(QStringList, journal);
    QFETCH(QString, payRefusal);
    const qint64 id = dispatched({.number = QStringLiteral("C1"), .terms = terms}, fee);
    DispatchStore store(*m_db, QStringLiteral("张三"));
    const auto paid = store.pay(id);
    QCOMPARE(paid, payRefusal.isEmpty() ? DispatchStore::Outcome::Done : DispatchStore::Outcome::RebateDue);
    if (!payRefusal.isEmpty()) {
        QCOMPARE(count(*m_db, "FinanceOut", id), 0);
        QCOMPARE(flag(*m_db, "zxpay", id), 0);
    }
    const Money rebate =
        DispatchStore::collectedAtDestination(terms) ? Money::parse("500") - Money::parse(fee) : Money();
    const auto settled = store.settle(id, rebate);
    QCOMPARE(settled,
             payRefusal.isEmpty() ? DispatchStore::Outcome::NotCollectedAtDestination : DispatchStore::Outcome::Done);
    QCOMPARE(this->journal(id), journal);
    // zxpay is 4 in every row, set by pay or by settle. The fee is booked exactly once.
    QCOMPARE(flag(*m_db, "zxpay", id), 4);
    // Nothing is left to do with the carrier.
    const ActionStates a = DispatchStore::openingStates(store.load(id));
    QVERIFY(!a.pay);
    QVERIFY(!a.settle);
}

// Terms or 到付 changed after the hand-over (as older versions allowed): what the store kept at
// dispatch is stale, the waybill as it is now decides.
void TestDispatchStore::decidedOnTheWaybillAsItIsNow()
{
    DispatchStore store(*m_db, QStringLiteral("张三"));
    // 到付 500, fee 380, then made 回单付: the carrier is paid its fee and leaves the list.
    const qint64 receipt = dispatched({.number = QStringLiteral("N1")}, QStringLiteral("380"));
    // The terms and amounts are rewritten after dispatch. pay decides on the 回单付 terms now stored,
    // not on what was kept at dispatch.
    m_db->exec(QStringLiteral("UPDATE SaleOrder SET 付款方式='回单付', 回付=500, 到付=0, topay=0, bakpay=1 WHERE id=?"),
               {receipt});
    QCOMPARE(store.pay(receipt), DispatchStore::Outcome::Done);
    QCOMPARE(journal(receipt), QStringList{QStringLiteral("顺达专线-专线付款 0 380 2 华丰物流_周三到 张三")});

    // 回单付, carrier paid 380, then made 到付: settling takes 到付 and books no fee again.
    const qint64 later = dispatched({.number = QStringLiteral("N2"), .terms = QStringLiteral("回单付"), .toPay = 0},
                                    QStringLiteral("380"));
    QCOMPARE(store.pay(later), DispatchStore::Outcome::Done);
    m_db->exec(QStringLiteral("UPDATE SaleOrder SET 付款方式='到付', 到付=500, topay=1 WHERE id=?"), {later});
    QVERIFY(DispatchStore::openingStates(store.load(later)).settle);
    // The carrier was already paid, so settle books only the 500 collected. The confirmed rebate
    // is the whole 到付.
    QCOMPARE(store.settle(later, Money::parse("500")), DispatchStore::Outcome::Done);
    QCOMPARE(journal(later), (QStringList{QStringLiteral("顺达专线-专线付款 0 380 2 华丰物流_周三到 张三"),
                                          QStringLiteral("订单到付-收款 500 0 1 南方贸易 张三")}));

    // 到付 500 → 600 after dispatch: the rebate confirmed is 600 − 380.
    const qint64 raised = dispatched({.number = QStringLiteral("N3")}, QStringLiteral("380"));
    m_db->exec(QStringLiteral("UPDATE SaleOrder SET 到付=600 WHERE id=?"), {raised});
    // Raised 到付 600 − fee 380 = 220, the rebate settle accepts.
    QCOMPARE(store.settle(raised, Money::parse("220")), DispatchStore::Outcome::Done);
    QCOMPARE(journal(raised), (QStringList{QStringLiteral("订单到付-收款 600 0 1 南方贸易 张三"),
                                           QStringLiteral("到付专线-付款 0 380 2 华丰物流_周三到 张三")}));
}

void TestDispatchStore::feeMustBeAPlainAmount_data()
{
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("message");
    QTest::newRow("negative") << "-200"
                              << "承运费不能为负数：“-200”";
    QTest::newRow("plus sign") << "+5"
                               << "承运费不是有效的数字：“+5”";
}

void TestDispatchStore::feeMustBeAPlainAmount()
{
    QFETCH(QString, fee);
    QFETCH(QString, message);
    const qint64 id = addWaybill(*m_db, {.number = QStringLiteral("M1")});
    DispatchStore store(*m_db, QStringLiteral("张三"));
    try {
        store.dispatch(id, {QStringLiteral("顺达专线"), QStringLiteral("ZX1"), fee, m_now, {}, {}},
                       QStringLiteral("上海"));
        QFAIL("the fee was taken");
    } catch (const ConversionError& e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(flag(*m_db, "zxing", id), 0);
    QCOMPARE(count(*m_db, "ZhuanXianOrder", id), 0);
    QCOMPARE(count(*m_db, "OrderHere", id), 0);
    // After the rejected fee the waybill still opens with dispatch allowed.
    QCOMPARE(DispatchStore::openingStates(store.load(id)).dispatch, true);
}

void TestDispatchStore::settleRefusalSaysWhatHappened()
{
    // Settled at the other workstation first: the loser is told it is settled.
    const qint64 twice = dispatched({.number = QStringLiteral("Q1")}, QStringLiteral("380"));
    // A second connection to the same database stands for the other workstation.
    auto other = Database::open(TestDb::lastConnection(), QStringLiteral("other-workstation"));
    QCOMPARE(DispatchStore(*other, QStringLiteral("李四")).settle(twice, Money::parse("120")),
             DispatchStore::Outcome::Done);
    try {
        DispatchStore(*m_db, QStringLiteral("张三")).settle(twice, Money::parse("120"));
        QFAIL("settled twice");
    } catch (const DispatchRefused& r) {
        QCOMPARE(r.message(), QStringLiteral("此单已经结清"));
    }

    // 到付 taken through the collection list, which settled the waybill (ispay 1) too.
    const qint64 collected = dispatched({.number = QStringLiteral("Q2")}, QStringLiteral("380"));
    // Both topay 2 and ispay 1 are set. The message names the collection, so that case is reported
    // before the already-settled one.
    m_db->exec(QStringLiteral("UPDATE SaleOrder SET topay=2, zxpay=4, ispay=1 WHERE id=?"), {collected});
    try {
        DispatchStore(*m_db, QStringLiteral("张三")).settle(collected, Money::parse("120"));
        QFAIL("settled money already collected");
    } catch (const DispatchRefused& r) {
        QCOMPARE(r.message(), QStringLiteral("此单到付款已经收取"));
    }
    // The waybill settled twice keeps just the two rows of its one settlement.
    QCOMPARE(count(*m_db, "FinanceOut", twice), 2);
    QCOMPARE(count(*m_db, "FinanceOut", collected), 0);
}

void TestDispatchStore::cancelledWaybillIsRefused_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("出货") << "dispatch";
    QTest::newRow("到货") << "arrive";
    QTest::newRow("付款") << "pay";
    QTest::newRow("结单") << "settle";
}

void TestDispatchStore::cancelledWaybillIsRefused()
{
    QFETCH(QString, action);
    const bool cash = action == QLatin1String("pay");
    const Waybill w{.number = QStringLiteral("V1"), .terms = cash ? QStringLiteral("现付") : QStringLiteral("到付")};
    const qint64 id = action == QLatin1String("dispatch") ? addWaybill(*m_db, w) : dispatched(w, QStringLiteral("380"));
    // Another clerk cancels it while this one has the consignment window open.
    m_db->exec(QStringLiteral("INSERT INTO RepealOrder SELECT * FROM SaleOrder WHERE id=?"), {id});
    m_db->exec(QStringLiteral("DELETE FROM SaleOrder WHERE id=?"), {id});
    const int journalBefore = count(*m_db, "FinanceOut", id);
    const int trackingBefore = count(*m_db, "OrderHere", id);
    DispatchStore store(*m_db, QStringLiteral("张三"));
    try {
        if (action == QLatin1String("dispatch"))
            store.dispatch(id, {QStringLiteral("顺达专线"), {}, QStringLiteral("380"), m_now, {}, {}},
                           QStringLiteral("上海"));
        else if (action == QLatin1String("arrive"))
            store.arrive(id);
        else if (action == QLatin1String("pay"))
            store.pay(id);
        else
            store.settle(id, Money::parse("120"));
        QFAIL("acted on a cancelled waybill");
    } catch (const DispatchRefused& r) {
        QCOMPARE(r.message(), QStringLiteral("此单已经作废"));
    }
    QCOMPARE(count(*m_db, "FinanceOut", id), journalBefore);
    QCOMPARE(count(*m_db, "OrderHere", id), trackingBefore);
    // Waybills dispatched before the cancellation keep their consignment row. Only the dispatch
    // case has none.
    QCOMPARE(count(*m_db, "ZhuanXianOrder", id), action == QLatin1String("dispatch") ? 0 : 1);
}

void TestDispatchStore::failureLeavesNothing_data()
{
    QTest::addColumn<QString>("action");
    // Dropping the table that the action writes last makes the action fail after its earlier
    // statements have run.
    QTest::addColumn<QString>("dropped"); // the table the action's last statement writes to
    QTest::newRow("出货 without tracking table") << "dispatch"
                                                 << "OrderHere";
    QTest::newRow("付款 without journal") << "pay"
                                          << "FinanceOut";
    QTest::newRow("结单 without journal") << "settle"
                                          << "FinanceOut";
}

void TestDispatchStore::failureLeavesNothing()
{
    QFETCH(QString, action);
    QFETCH(QString, dropped);
    const bool cash = action == QLatin1String("pay");
    const Waybill w{.number = QStringLiteral("F1"),
                    .terms = cash ? QStringLiteral("现付") : QStringLiteral("到付"),
                    .toPay = cash ? 0.0 : 500.0,
                    .nowPay = cash ? 600.0 : 0.0};
    const qint64 id = action == QLatin1String("dispatch") ? addWaybill(*m_db, w) : dispatched(w, QStringLiteral("380"));
    const QSqlRecord before =
        m_db->row(QStringLiteral("SELECT zxing, zxpay, ispay, topay FROM SaleOrder WHERE id=?"), {id});
    const int consignments = count(*m_db, "ZhuanXianOrder", id);
    // execRaw runs the DDL as given.
    m_db->execRaw(QStringLiteral("DROP TABLE ") + dropped);

    DispatchStore store(*m_db, QStringLiteral("张三"));
    if (action == QLatin1String("dispatch"))
        QVERIFY_THROWS_EXCEPTION(
            DbError, store.dispatch(id, {QStringLiteral("顺达专线"), {}, QStringLiteral("0"), m_now, {}, {}},
                                    QStringLiteral("上海")));
    else if (action == QLatin1String("pay"))
        QVERIFY_THROWS_EXCEPTION(DbError, store.pay(id));
    else
        QVERIFY_THROWS_EXCEPTION(DbError, store.settle(id, Money::fromCents(12000)));

    const QSqlRecord after =
        m_db->row(QStringLiteral("SELECT zxing, zxpay, ispay, topay FROM SaleOrder WHERE id=?"), {id});
    // Every flag equals its value before the action, so the earlier statements were rolled back
    // together with the failing one.
    for (int i = 0; i < before.count(); ++i)
        QCOMPARE(after.value(i).toInt(), before.value(i).toInt());
    QCOMPARE(count(*m_db, "ZhuanXianOrder", id), consignments);
}

void TestDispatchStore::bulkArrival()
{
    const qint64 a = dispatched({.number = QStringLiteral("B1")}, QStringLiteral("380"));
    const qint64 b = dispatched({.number = QStringLiteral("B2")}, QStringLiteral("380"));
    const qint64 c = dispatched({.number = QStringLiteral("B3")}, QStringLiteral("380"));
    // Another workstation recorded the arrival of B2 meanwhile.
    auto other = Database::open(TestDb::lastConnection(), QStringLiteral("other-workstation"));
    // B2 has already arrived when the bulk call runs, so the bulk call skips it instead of
    // refusing the whole list.
    DispatchStore(*other, QStringLiteral("李四")).arrive(b);

    DispatchStore store(*m_db, QStringLiteral("张三"));
    const DispatchStore::BulkArrival r = store.arriveAll({a, b, c});
    // Two arrivals are recorded and one is skipped. Each waybill ends with exactly one arrival
    // row.
    QCOMPARE(r.recorded, 2);
    QCOMPARE(r.skipped, 1);
    for (const qint64 id : {a, b, c}) {
        QCOMPARE(flag(*m_db, "zxing", id), 2);
        QCOMPARE(m_db->value(QStringLiteral("SELECT COUNT(*) FROM OrderHere WHERE orderid=? AND here=?"),
                             {id, QStringLiteral("货物已到达!")})
                     .toInt(),
                 1);
    }
    QCOMPARE(DispatchStore::bulkArrivalMessage(r),
             QStringLiteral("已记录 2 单到货；1 单已不在途中（已到货或未发货），未做记录。"));
    // An empty list, or a result with nothing skipped such as {3, 0}, gives the plain success
    // text.
    QCOMPARE(DispatchStore::bulkArrivalMessage(store.arriveAll({})), QStringLiteral("到货成功 ！"));
    QCOMPARE(DispatchStore::bulkArrivalMessage({3, 0}), QStringLiteral("到货成功 ！"));
}

void TestDispatchStore::trackingRecords()
{
    const qint64 sent = dispatched({.number = QStringLiteral("T1")}, QStringLiteral("380"));
    // zxing 1 without a consignment row. The suggested text keeps its labels with the parts left
    // empty.
    const qint64 bare = addWaybill(*m_db, {.number = QStringLiteral("T2"), .zxing = 1});
    DispatchStore store(*m_db, QStringLiteral("王五"));
    QCOMPARE(store.newRecordText(sent), QStringLiteral("_单号:ZX1_查货电话:0571-1"));
    QCOMPARE(store.newRecordText(bare), QStringLiteral("_单号:_查货电话:"));

    // The clock moves one hour forward so the new record's hdate can be told apart from the
    // dispatch record.
    Clock::setFixed(m_now.addSecs(3600));
    const qint64 rec = store.addRecord(sent, QStringLiteral("杭州_单号:ZX1_查货电话:0571-1"), QStringLiteral("已转运"));
    // Every row except the new one is marked sent. The query shows issend as 已发送 or 未发送 in column
    // iss.
    m_db->exec(QStringLiteral("UPDATE OrderHere SET issend=1 WHERE id<>?"), {rec});
    const SqlPart q = DispatchStore::trackingQuery(sent).full(m_db->dialect());
    const QList<QSqlRecord> rows = m_db->rows(q.sql, q.params);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value("iss").toString(), QStringLiteral("已发送"));
    QCOMPARE(rows[1].value("id").toLongLong(), rec);
    QCOMPARE(rows[1].value("iss").toString(), QStringLiteral("未发送"));
    QCOMPARE(rows[1].value("huser").toString(), QStringLiteral("王五"));
    QCOMPARE(rows[1].value("readme").toString(), QStringLiteral("已转运"));
    QCOMPARE(Db::toDateTime(rows[1].value("hdate")), m_now.addSecs(3600));
}

void TestDispatchStore::listFilters_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QStringList>("listed"); // newest first

    // Waiting stage within branch 上海: L1 and L3, newest first. L2 has arrived and L4 belongs to
    // 北京, which only the administrator sees.
    QTest::newRow("waiting, own branch") << 0 << false << QStringList{"L3", "L1"};
    QTest::newRow("waiting, administrator") << 0 << true << QStringList{"L4", "L3", "L1"};
    // On-the-way stage: zxing 1. L6 is in 北京, so only the administrator sees it.
    QTest::newRow("on the way, own branch") << 1 << false << QStringList{"L5"};
    QTest::newRow("on the way, administrator") << 1 << true << QStringList{"L6", "L5"};
}

void TestDispatchStore::listFilters()
{
    QFETCH(int, stage);
    QFETCH(bool, admin);
    QFETCH(QStringList, listed);
    addWaybill(*m_db, {.number = QStringLiteral("L1")});
    addWaybill(*m_db, {.number = QStringLiteral("L2"), .zxing = 2});
    addWaybill(*m_db, {.number = QStringLiteral("L3")});
    addWaybill(*m_db, {.number = QStringLiteral("L4"), .branch = QStringLiteral("北京")});
    addWaybill(*m_db, {.number = QStringLiteral("L5"), .zxing = 1});
    addWaybill(*m_db, {.number = QStringLiteral("L6"), .branch = QStringLiteral("北京"), .zxing = 1});
    const SqlPart q =
        DispatchListQuery::query(DispatchListQuery::Stage(stage), admin, QStringLiteral("上海")).full(m_db->dialect());
    QStringList got;
    for (const QSqlRecord& r : m_db->rows(q.sql, q.params))
        got << r.value("运单号").toString();
    QCOMPARE(got, listed);
}

void TestDispatchStore::prefixSearch()
{
    for (const char* n : {"A100", "XA1", "a12"})
        addWaybill(*m_db, {.number = QString::fromLatin1(n)});
    addWaybill(*m_db, {.number = QStringLiteral("A15"), .zxing = 1});
    using DispatchListQuery::Stage;
    ListQuery q = DispatchListQuery::query(Stage::Waiting, false, QStringLiteral("上海"));
    // Prepended to the waiting list's own conditions. Field 0 of the search spec with a Like on
    // "A1".
    q.where.prepend(SearchCondition::build(DispatchListQuery::searchSpec(Stage::Waiting), 0, SearchCondition::Like,
                                           QStringLiteral("A1"), m_db->dialect()));
    const SqlPart sql = q.full(m_db->dialect());
    QStringList got;
    for (const QSqlRecord& r : m_db->rows(sql.sql, sql.params))
        got << r.value("运单号").toString();
    // The match is a case-insensitive prefix: A100 and a12 match, XA1 does not. A15 matches but is
    // not waiting. Newest first puts a12 before A100.
    QCOMPARE(got, (QStringList{"a12", "A100"}));
}

KARVEL_DB_TEST_MAIN(TestDispatchStore)
#include "tst_dispatchstore.moc"
