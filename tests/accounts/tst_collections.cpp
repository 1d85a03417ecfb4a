/*
 * Tests of CollectionStore without any window: load reads a waybill into a CollectionSheet for one
 * kind of collection or payment, and collect books that sheet. The checks cover the waybill's
 * flags in SaleOrder, the journal rows in FinanceOut and the collection record in OrderFinance.
 * Every refusal (a changed amount, a second workstation, a settled or cancelled waybill) must
 * leave all three tables as they were. The clock is fixed one minute after m_opened, and m_opened
 * itself is passed to collect as the time the sheet was opened, so the stamp in the record shows
 * which of the two times collect stores.
 */
#include "AccountsFixture.h"
#include "TestDb.h"
#include "data/Clock.h"
#include "logic/CollectionRefused.h"
#include "logic/CollectionStore.h"

#include <QSqlRecord>
#include <QTest>

using namespace AccountsFixture;

// Needed so CollectionKind can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CollectionKind)

// Collections and payments against a waybill: flags, journal rows and the collection record,
// written together or not at all.
class TestCollections : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void effects_data();
    void effects();
    void cashOnDeliveryBooksIncomeAndFee();
    void otherAmountWritesNothing_data();
    void otherAmountWritesNothing();
    void cashOnDeliveryWithoutConsignment();
    void secondWorkstationIsRefused();
    void amountChangedMeanwhile();
    void carrierFeeNotDeductedTwice_data();
    void carrierFeeNotDeductedTwice();
    void rebateFromTheWaybillAsItIsNow();
    void refusalSaysWhatHappened_data();
    void refusalSaysWhatHappened();
    void cancelledWaybillIsRefused_data();
    void cancelledWaybillIsRefused();

private:
    std::unique_ptr<Database> m_db;
    const QDateTime m_opened{QDate(2024, 5, 6), QTime(9, 30)};
};

void TestCollections::init()
{
    m_db = TestDb::fresh();
    // One minute later than m_opened, so a record stamped with the clock instead of the passed
    // time would fail the comparison in effects.
    Clock::setFixed(m_opened.addSecs(60));
}

void TestCollections::cleanup()
{
    Clock::reset();
    m_db.reset();
}

void TestCollections::effects_data()
{
    QTest::addColumn<CollectionKind>("kind");
    QTest::addColumn<double>("nowPay");
    QTest::addColumn<double>("toPay");
    QTest::addColumn<double>("bakPay");
    // Seven values in the order of the SELECT in effects, e.g. "2 1 0 1 1 0 0": nowpay collected,
    // topay still 1, ispay 0.
    QTest::addColumn<QString>("flags");    // nowpay topay bakpay huikou DaiShou ispay zxpay after
    QTest::addColumn<QString>("kindText"); // the one journal row
    QTest::addColumn<bool>("income");
    QTest::addColumn<double>("amount");

    using K = CollectionKind;
    QTest::newRow("prepaid, nothing else owed") << K::Prepaid << 100.0 << 0.0 << 0.0 << "2 0 0 1 1 1 0"
                                                << "订单现付收款" << true << 100.0;
    // With 到付 still owed, collecting the 现付 does not set ispay.
    QTest::newRow("prepaid, collect on delivery outstanding") << K::Prepaid << 100.0 << 50.0 << 0.0 << "2 1 0 1 1 0 0"
                                                              << "订单现付收款" << true << 100.0;
    QTest::newRow("prepaid, receipt outstanding") << K::Prepaid << 100.0 << 0.0 << 30.0 << "2 0 1 1 1 0 0"
                                                  << "订单现付收款" << true << 100.0;
    QTest::newRow("receipt, prepaid outstanding") << K::ReceiptReturned << 100.0 << 0.0 << 30.5 << "1 0 2 1 1 0 0"
                                                  << "订单回付收款" << true << 30.5;
    QTest::newRow("receipt, nothing else owed") << K::ReceiptReturned << 0.0 << 0.0 << 30.5 << "0 0 2 1 1 1 0"
                                                << "订单回付收款" << true << 30.5;
    // Rebate and goods money are payments: their amount is booked as outgoing money and ispay
    // stays 0.
    QTest::newRow("rebate leaves ispay 0") << K::Rebate << 100.0 << 0.0 << 0.0 << "1 0 0 2 1 0 0"
                                           << "订单回扣付款" << false << 12.0;
    QTest::newRow("goods money leaves ispay 0") << K::GoodsMoney << 100.0 << 0.0 << 0.0 << "1 0 0 1 2 0 0"
                                                << "订单代收款付款" << false << 888.0;
}

void TestCollections::effects()
{
    QFETCH(CollectionKind, kind);
    QFETCH(double, nowPay);
    QFETCH(double, toPay);
    QFETCH(double, bakPay);
    QFETCH(QString, flags);
    QFETCH(QString, kindText);
    QFETCH(bool, income);
    QFETCH(double, amount);

    // The rebate (12) and goods money (888) are the same in every row, so each row's `amount` is
    // the amount owed for its kind.
    const qint64 id =
        addWaybill(*m_db, "000200", {.nowPay = nowPay, .toPay = toPay, .bakPay = bakPay, .rebate = 12, .goods = 888});
    CollectionStore store(*m_db);
    const CollectionSheet sheet = store.load(kind, id);
    QCOMPARE(sheet.number, QStringLiteral("000200"));
    // The sheet expects the amount owed for the kind, e.g. 30.5 for a receipt-returned waybill.
    QCOMPARE(sheet.expected, Money::fromDouble(amount));
    QCOMPARE(store.collect(kind, sheet, Money::fromDouble(amount), QStringLiteral("当面点清"), QStringLiteral("张三"),
                           m_opened),
             CollectionStore::Result::Done);

    const QSqlRecord w = m_db->row(
        QStringLiteral("SELECT nowpay, topay, bakpay, huikou, DaiShou, ispay, zxpay FROM SaleOrder WHERE id=?"), {id});
    QStringList got;
    for (int i = 0; i < w.count(); ++i)
        got << w.value(i).toString();
    QCOMPARE(got.join(u' '), flags);

    const QList<QSqlRecord> rows = m_db->rows(QStringLiteral("SELECT * FROM FinanceOut WHERE orderid=?"), {id});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("FName").toString(), kindText);
    // Income is booked in FMoney, payments in OMoney.
    QCOMPARE(Money::fromVariant(rows[0].value(income ? "FMoney" : "OMoney")), Money::fromDouble(amount));
    QCOMPARE(rows[0].value("Fuser").toString(), QStringLiteral("张三"));

    const QList<QSqlRecord> rec = m_db->rows(QStringLiteral("SELECT * FROM OrderFinance WHERE OrderID=?"), {id});
    QCOMPARE(rec.size(), 1);
    QCOMPARE(rec[0].value("FName").toString(), QStringLiteral("张三"));
    // The record carries m_opened, the time passed to collect, not the clock's time one minute
    // later.
    QCOMPARE(Db::toDateTime(rec[0].value("Fdatetime")), m_opened);
    QCOMPARE(Money::fromVariant(rec[0].value("ddje")), Money::fromDouble(amount));
    QCOMPARE(Money::fromVariant(rec[0].value("FMoney")), Money::fromDouble(amount));
    QCOMPARE(rec[0].value("Radme").toString(), QStringLiteral("当面点清"));
}

void TestCollections::cashOnDeliveryBooksIncomeAndFee()
{
    // 现付 20 stays outstanding, which is why ispay is still 0 after the 到付 is collected.
    const qint64 id = addWaybill(*m_db, "000300", {.nowPay = 20, .toPay = 500}, {{"付款方式", QStringLiteral("到付")}});
    addConsignment(*m_db, id, QStringLiteral("顺达专线"), 380, 120, QStringLiteral("周三到"));
    CollectionStore store(*m_db);
    const CollectionSheet sheet = store.load(CollectionKind::CashOnDelivery, id);
    QCOMPARE(sheet.due, Money::fromCents(50000));
    QCOMPARE(sheet.expected, Money::fromCents(12000));
    // The sheet holds due 500, carrier fee 380 and expected 500 − 380 = 120.
    QCOMPARE(sheet.carrierFee, Money::fromCents(38000));
    QCOMPARE(store.collect(CollectionKind::CashOnDelivery, sheet, Money::fromCents(12000), {}, QStringLiteral("张三"),
                           m_opened),
             CollectionStore::Result::Done);

    const QSqlRecord w = m_db->row(QStringLiteral("SELECT topay, zxpay, ispay FROM SaleOrder WHERE id=?"), {id});
    QCOMPARE(w.value("topay").toInt(), 2);
    QCOMPARE(w.value("zxpay").toInt(), 4);
    QCOMPARE(w.value("ispay").toInt(), 0); // the prepaid part is still outstanding

    const QList<QSqlRecord> rows =
        m_db->rows(QStringLiteral("SELECT * FROM FinanceOut WHERE orderid=? ORDER BY id"), {id});
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value("FName").toString(), QStringLiteral("订单到付收款"));
    QCOMPARE(Money::fromVariant(rows[0].value("FMoney")), Money::fromCents(50000));
    QCOMPARE(rows[0].value("flg").toInt(), 1);
    QCOMPARE(rows[1].value("FName").toString(), QStringLiteral("到付专线付款"));
    QCOMPARE(Money::fromVariant(rows[1].value("OMoney")), Money::fromCents(38000));
    // The fee row's remark joins the sender and the consignment's remark with "_".
    QCOMPARE(rows[1].value("Freadme").toString(), QStringLiteral("华丰物流_周三到"));
    QCOMPARE(rows[1].value("flg").toInt(), 2);

    const QSqlRecord rec = m_db->row(QStringLiteral("SELECT ddje, FMoney FROM OrderFinance WHERE OrderID=?"), {id});
    // ddje holds the 500 due, FMoney the 120 handed over.
    QCOMPARE(Money::fromVariant(rec.value("ddje")), Money::fromCents(50000));
    QCOMPARE(Money::fromVariant(rec.value("FMoney")), Money::fromCents(12000));
}

void TestCollections::otherAmountWritesNothing_data()
{
    QTest::addColumn<qint64>("cents");
    // 99.99 or 100.01 against 100.00 due, or nothing at all: each one is AmountDiffers, and
    // nothing is written.
    QTest::newRow("one cent short") << qint64(9999);
    QTest::newRow("one cent more") << qint64(10001);
    QTest::newRow("nothing") << qint64(0);
}

void TestCollections::otherAmountWritesNothing()
{
    QFETCH(qint64, cents);
    const qint64 id = addWaybill(*m_db, "000400", {.nowPay = 100});
    CollectionStore store(*m_db);
    const CollectionSheet sheet = store.load(CollectionKind::Prepaid, id);
    QCOMPARE(
        store.collect(CollectionKind::Prepaid, sheet, Money::fromCents(cents), {}, QStringLiteral("张三"), m_opened),
        CollectionStore::Result::AmountDiffers);
    QCOMPARE(m_db->value(QStringLiteral("SELECT nowpay FROM SaleOrder WHERE id=?"), {id}).toInt(), 1);
    QCOMPARE(count(*m_db, QStringLiteral("FinanceOut"), id), 0);
    QCOMPARE(count(*m_db, QStringLiteral("OrderFinance"), id), 0);
}

void TestCollections::cashOnDeliveryWithoutConsignment()
{
    // zxing says the waybill went to a carrier but there is no consignment row, so the sheet has
    // no carrier fee.
    const qint64 id = addWaybill(*m_db, "000500", {.toPay = 500}, {{"zxing", 1}});
    CollectionStore store(*m_db);
    const CollectionSheet sheet = store.load(CollectionKind::CashOnDelivery, id);
    QVERIFY(!sheet.hasCarrierFee);
    // collect throws instead of booking, and the flag and journal stay untouched.
    QVERIFY_THROWS_EXCEPTION(ConversionError, store.collect(CollectionKind::CashOnDelivery, sheet, sheet.expected, {},
                                                            QStringLiteral("张三"), m_opened));
    QCOMPARE(m_db->value(QStringLiteral("SELECT topay FROM SaleOrder WHERE id=?"), {id}).toInt(), 1);
    QCOMPARE(count(*m_db, QStringLiteral("FinanceOut"), id), 0);
}

void TestCollections::secondWorkstationIsRefused()
{
    const qint64 id = addWaybill(*m_db, "000600", {.nowPay = 100});
    // A second connection to the same test database, acting as another workstation.
    auto other = Database::open(TestDb::lastConnection(), QStringLiteral("second-workstation"));
    CollectionStore here(*m_db);
    CollectionStore there(*other);
    // Both dialogs opened while the waybill was still outstanding.
    const CollectionSheet a = here.load(CollectionKind::Prepaid, id);
    const CollectionSheet b = there.load(CollectionKind::Prepaid, id);
    QCOMPARE(here.collect(CollectionKind::Prepaid, a, a.expected, {}, QStringLiteral("张三"), m_opened),
             CollectionStore::Result::Done);
    try {
        // This sheet was loaded before the first collection, and collect must refuse it.
        there.collect(CollectionKind::Prepaid, b, b.expected, {}, QStringLiteral("李四"), m_opened);
        QFAIL("the second collection was booked");
    } catch (const CollectionRefused& r) {
        QVERIFY(r.message().contains(QStringLiteral("另一工作站")));
    }
    QCOMPARE(count(*m_db, QStringLiteral("FinanceOut"), id), 1);
    QCOMPARE(count(*m_db, QStringLiteral("OrderFinance"), id), 1);
    // The one journal row is the first workstation's.
    QCOMPARE(m_db->value(QStringLiteral("SELECT Fuser FROM FinanceOut WHERE orderid=?"), {id}).toString(),
             QStringLiteral("张三"));
}

void TestCollections::amountChangedMeanwhile()
{
    const qint64 id = addWaybill(*m_db, "000700", {.rebate = 30});
    CollectionStore store(*m_db);
    const CollectionSheet sheet = store.load(CollectionKind::Rebate, id);
    // The rebate changes from 30 to 40 after the sheet was loaded, so the sheet's 30 no longer
    // matches the waybill.
    m_db->exec(QStringLiteral("UPDATE SaleOrder SET 回扣=40 WHERE id=?"), {id});
    QVERIFY_THROWS_EXCEPTION(CollectionRefused, store.collect(CollectionKind::Rebate, sheet, sheet.expected, {},
                                                              QStringLiteral("张三"), m_opened));
    // Rolled back: the flag is outstanding again and nothing was booked.
    QCOMPARE(m_db->value(QStringLiteral("SELECT huikou FROM SaleOrder WHERE id=?"), {id}).toInt(), 1);
    QCOMPARE(count(*m_db, QStringLiteral("FinanceOut"), id), 0);
    QCOMPARE(count(*m_db, QStringLiteral("OrderFinance"), id), 0);
}

void TestCollections::carrierFeeNotDeductedTwice_data()
{
    QTest::addColumn<QString>("terms");
    QTest::addColumn<bool>("paidFirst");  // "付款" in the consignment window before the collection
    QTest::addColumn<qint64>("expected"); // cents handed over by the carrier
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<int>("zxpay");

    // 现付 300 with 代收货款 1000: 到付 holds the goods money alone; the firm pays the fee itself.
    for (const char* t : {"现付", "回单付", "月结"}) {
        const QString terms = QString::fromUtf8(t);
        QTest::addRow("%s, carrier paid first", t)
            << terms << true << qint64(100000) << QStringList{"顺达专线-专线付款 0 200", "订单到付收款 1000 0"} << 4;
        QTest::addRow("%s, collected first", t)
            << terms << false << qint64(100000) << QStringList{"订单到付收款 1000 0"} << 0;
    }
    // Collected at the destination: the carrier keeps its fee once, and is then settled.
    QTest::newRow("到付") << "到付" << false << qint64(80000)
                          << QStringList{"订单到付收款 1000 0", "到付专线付款 0 200"} << 4;
}

void TestCollections::carrierFeeNotDeductedTwice()
{
    QFETCH(QString, terms);
    QFETCH(bool, paidFirst);
    QFETCH(qint64, expected);
    QFETCH(QStringList, journal);
    QFETCH(int, zxpay);
    const qint64 id = addWaybill(*m_db, "000800", {.nowPay = 300, .toPay = 1000, .goods = 1000},
                                 {{"付款方式", terms}, {"总金额", 300}});
    addConsignment(*m_db, id, QStringLiteral("顺达专线"), 200, 0, {});
    if (paidFirst) {
        m_db->exec(QStringLiteral("UPDATE SaleOrder SET zxpay=4 WHERE id=?"), {id});
        m_db->exec(QStringLiteral("INSERT INTO FinanceOut (FName, OMoney, flg, app, orderid) VALUES (?, 200, 2, 1, ?)"),
                   {QStringLiteral("顺达专线-专线付款"), id});
    }
    CollectionStore store(*m_db);
    const CollectionSheet sheet = store.load(CollectionKind::CashOnDelivery, id);
    QCOMPARE(sheet.expected, Money::fromCents(expected));
    QCOMPARE(store.collect(CollectionKind::CashOnDelivery, sheet, sheet.expected, {}, QStringLiteral("张三"), m_opened),
             CollectionStore::Result::Done);
    QStringList got;
    for (const QSqlRecord& r :
         m_db->rows(QStringLiteral("SELECT FName, FMoney, OMoney FROM FinanceOut WHERE orderid=? ORDER BY id"), {id}))
        got << QStringLiteral("%1 %2 %3")
                   .arg(r.value(0).toString(), Money::fromVariant(r.value(1)).toPlainText(),
                        Money::fromVariant(r.value(2)).toPlainText());
    QCOMPARE(got, journal);
    // A carrier not yet paid stays owed its fee (the carrier-payment list keeps it).
    QCOMPARE(m_db->value(QStringLiteral("SELECT zxpay FROM SaleOrder WHERE id=?"), {id}).toInt(), zxpay);
}

// 到付 raised from 500 to 600 after the hand-over (as older versions allowed): the rebate stored at
// dispatch (120) is stale; the carrier hands over 600 − 380.
void TestCollections::rebateFromTheWaybillAsItIsNow()
{
    const qint64 id = addWaybill(*m_db, "000900", {.toPay = 600}, {{"付款方式", QStringLiteral("到付")}});
    addConsignment(*m_db, id, QStringLiteral("顺达专线"), 380, 120, {});
    CollectionStore store(*m_db);
    const CollectionSheet sheet = store.load(CollectionKind::CashOnDelivery, id);
    // Expected is 600 − 380 = 220, from the waybill's current 到付, not 500 − 380 from the stored
    // rebate of 120.
    QCOMPARE(sheet.expected, Money::fromCents(22000));
    QCOMPARE(store.collect(CollectionKind::CashOnDelivery, sheet, Money::fromCents(12000), {}, QStringLiteral("张三"),
                           m_opened),
             CollectionStore::Result::AmountDiffers);
    QCOMPARE(store.collect(CollectionKind::CashOnDelivery, sheet, Money::fromCents(22000), {}, QStringLiteral("张三"),
                           m_opened),
             CollectionStore::Result::Done);
    // Income minus payments on the journal nets to the 220 actually handed over.
    QCOMPARE(Money::fromVariant(m_db->value(QStringLiteral("SELECT SUM(FMoney) - SUM(OMoney) FROM FinanceOut "
                                                           "WHERE orderid=?"),
                                            {id})),
             Money::fromCents(22000));
}

void TestCollections::refusalSaysWhatHappened_data()
{
    QTest::addColumn<bool>("meanwhile"); // taken after the dialog opened, rather than before
    QTest::addColumn<QString>("how");    // what took the 到付
    QTest::addColumn<QString>("message");
    QTest::newRow("settled before the dialog opened (stale list)") << false << "结单"
                                                                   << "运单 001000：此单已经结清，本次未做任何记录。";
    QTest::newRow("collected before the dialog opened (stale list)")
        << false << "到付收款"
        << "运单 001000：此单到付款已经收取，本次未做任何记录。";
    QTest::newRow("settled at another workstation meanwhile")
        << true << "结单"
        << "另一工作站已处理该运单（001000）：此单已经结清，本次未做任何记录。";
    QTest::newRow("collected at another workstation meanwhile")
        << true << "到付收款"
        << "另一工作站已处理该运单（001000）：此单到付款已经收取，本次未做任何记录。";
}

void TestCollections::refusalSaysWhatHappened()
{
    QFETCH(bool, meanwhile);
    QFETCH(QString, how);
    QFETCH(QString, message);
    const qint64 id = addWaybill(*m_db, "001000", {.toPay = 500}, {{"付款方式", QStringLiteral("到付")}});
    addConsignment(*m_db, id, QStringLiteral("顺达专线"), 380, 120, {});
    // The second connection stands for the other workstation that takes the 到付.
    auto other = Database::open(TestDb::lastConnection(), QStringLiteral("second-workstation"));
    CollectionStore store(*m_db);
    auto take = [&] {
        if (how == QStringLiteral("结单")) {
            // What the consignment window's settlement leaves.
            other->exec(QStringLiteral("UPDATE SaleOrder SET topay=2, zxpay=4, ispay=1 WHERE id=?"), {id});
            other->exec(
                QStringLiteral("INSERT INTO FinanceOut (FName, FMoney, flg, app, orderid) VALUES (?, 500, 1, 1, ?)"),
                {QStringLiteral("订单到付-收款"), id});
        } else {
            CollectionStore there(*other);
            const CollectionSheet s = there.load(CollectionKind::CashOnDelivery, id);
            there.collect(CollectionKind::CashOnDelivery, s, s.expected, {}, QStringLiteral("李四"), m_opened);
        }
    };
    // Taken before load (a stale list) or after load (meanwhile); the refusal message starts
    // differently in each case.
    if (!meanwhile) take();
    const CollectionSheet sheet = store.load(CollectionKind::CashOnDelivery, id);
    if (meanwhile) take();
    // Counted after the 到付 was taken, so the last check shows that the refused attempt added no
    // row.
    const int rows = count(*m_db, QStringLiteral("FinanceOut"), id);
    try {
        store.collect(CollectionKind::CashOnDelivery, sheet, sheet.expected, {}, QStringLiteral("张三"), m_opened);
        QFAIL("collected twice");
    } catch (const CollectionRefused& r) {
        QCOMPARE(r.message(), message);
    }
    QCOMPARE(count(*m_db, QStringLiteral("FinanceOut"), id), rows);
}

void TestCollections::cancelledWaybillIsRefused_data()
{
    QTest::addColumn<CollectionKind>("kind");
    QTest::newRow("现付") << CollectionKind::Prepaid;
    QTest::newRow("到付") << CollectionKind::CashOnDelivery;
    QTest::newRow("回单付") << CollectionKind::ReceiptReturned;
    QTest::newRow("回扣") << CollectionKind::Rebate;
    QTest::newRow("代收货款") << CollectionKind::GoodsMoney;
}

void TestCollections::cancelledWaybillIsRefused()
{
    QFETCH(CollectionKind, kind);
    const qint64 id = addWaybill(*m_db, "001100", {.nowPay = 10, .toPay = 500, .bakPay = 30, .rebate = 12, .goods = 88},
                                 {{"付款方式", QStringLiteral("到付")}});
    addConsignment(*m_db, id, QStringLiteral("顺达专线"), 380, 120, {});
    CollectionStore store(*m_db);
    const CollectionSheet sheet = store.load(kind, id);
    // Another clerk cancels the waybill while the dialog is open.
    m_db->exec(QStringLiteral("INSERT INTO RepealOrder SELECT * FROM SaleOrder WHERE id=?"), {id});
    m_db->exec(QStringLiteral("DELETE FROM SaleOrder WHERE id=?"), {id});
    try {
        store.collect(kind, sheet, sheet.expected, {}, QStringLiteral("张三"), m_opened);
        QFAIL("booked against a cancelled waybill");
    } catch (const CollectionRefused& r) {
        // Every kind is refused with the same message.
        QCOMPARE(r.message(), QStringLiteral("此单已经作废"));
    }
    QCOMPARE(count(*m_db, QStringLiteral("FinanceOut"), id), 0);
    QCOMPARE(count(*m_db, QStringLiteral("OrderFinance"), id), 0);
    // Opening a dialog on it says the same.
    try {
        store.load(kind, id);
        QFAIL("loaded a cancelled waybill");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("此单已经作废"));
    }
}

KARVEL_DB_TEST_MAIN(TestCollections)
#include "tst_collections.moc"
