/*
 * Drives WaybillStore against a real database that init() recreates before every test, and checks
 * the rows it writes with raw SQL. A save draws its number from the bianhao counter row
 * 'saleorder' and writes a SaleOrder header, SaleOrderDetail lines and a syslog entry, and a
 * failure at any step must leave none of them. Modify, copy and cancel are checked against flags
 * and changes made behind the loaded form, including changes made through a second connection. The
 * same executable doubles as a worker process, so concurrent saves come from separate connections.
 * List queries built by OrderListQuery are run through the connection's dialect.
 */
#include "TestDb.h"
#include "data/Money.h"
#include "logic/OrderListQuery.h"
#include "logic/WaybillRefused.h"
#include "logic/WaybillStore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTest>

// Storing, modifying, copying, listing and cancelling waybills on a real database.
class TestWaybillStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void numbering_data();
    void numbering();
    void storesHeaderLinesAndFlags();
    void modifyReplacesLines();
    void modifyKeepsCollectedFlags_data();
    void modifyKeepsCollectedFlags();
    void modifyRefusedWhenPaid();
    void modifyRespectsLocks_data();
    void modifyRespectsLocks();
    void cancelledMeanwhile();
    void copyTakesPartiesAndLines();
    void failureStoresNothing_data();
    void failureStoresNothing();
    void concurrentSavesNeverShareNumber();
    void listBranchAndLimit();
    void listSearch_data();
    void listSearch();
    void cancelMovesWaybill();
    void cancelOfMissingWaybillWritesNothing();
    void saveKeyFindsTheStoredEntry();

private:
    WaybillForm form() const;
    // Reads the first column of the first row as an int; it serves both COUNT(*) queries and reads
    // of the counter value tno.
    int count(const QString& sql, const QVariantList& params = {});
    std::unique_ptr<Database> m_db;
};

// Builds a complete 到付 waybill whose payment boxes balance: 到付 1300 minus 代收货款 1000 equals the
// total of 300.
WaybillForm TestWaybillStore::form() const
{
    WaybillForm f;
    f.origin = QStringLiteral("总部");
    f.destination = QStringLiteral("广州");
    f.acceptedAt = QDateTime(QDate(2024, 5, 6), QTime(9, 30));
    f.createdAt = QDateTime(QDate(2024, 5, 6), QTime(9, 31));
    f.issuer = QStringLiteral("张三");
    f.shipper = QStringLiteral("华丰/李四");
    f.shipperMobile = QStringLiteral("13800000001");
    f.consignee = QStringLiteral("南方贸易");
    f.total = QStringLiteral("300");
    f.paymentType = QStringLiteral("到付");
    // Payment boxes in order 现付, 到付, 回付, 代收货款, 回扣.
    f.pay = {QString(), QStringLiteral("1300"), QString(), QStringLiteral("1000"), QStringLiteral("0")};
    f.receiptCopies = QStringLiteral("2");
    f.deliveryMode = QStringLiteral("送货");
    f.rebateSettlement = QStringLiteral("未付");
    // Index 3 is the weight and index 5 the freight, as load() returns them below. The 3 reads
    // back as 件数 and the 2000 as 货物保价.
    f.rows[0] = {QStringLiteral("机器"), QStringLiteral("木箱"), QStringLiteral("3"),  QStringLiteral("1.25"),
                 QStringLiteral("2.5"),  QStringLiteral("250"),  QStringLiteral("10"), QStringLiteral(""),
                 QStringLiteral(""),     QStringLiteral("2000"), QStringLiteral("5")};
    f.rows[1].freight = QStringLiteral("35"); // a charge without goods: counts in the total, stores no line
    return f;
}

int TestWaybillStore::count(const QString& sql, const QVariantList& params)
{
    return m_db->value(sql, params).toInt();
}

void TestWaybillStore::init()
{
    // Each test starts from a new database, so later counts such as COUNT(*) FROM SaleOrder see
    // only that test's rows.
    m_db = TestDb::fresh();
}

void TestWaybillStore::numbering_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("counterAfter");
    // With the counter at 7, a blank or whitespace-only number draws 0007 and moves the counter to
    // 8. A typed number is kept, and the counter stays at 7.
    QTest::newRow("drawn") << ""
                           << "0007" << 8;
    QTest::newRow("blank is drawn") << "  "
                                    << "0007" << 8;
    QTest::newRow("typed") << "88"
                           << "88" << 7;
}

void TestWaybillStore::numbering()
{
    QFETCH(QString, typed);
    QFETCH(QString, number);
    QFETCH(int, counterAfter);
    // Pins the counter so the drawn number is known in advance.
    m_db->exec("UPDATE bianhao SET tno=7 WHERE BH='saleorder'");
    WaybillForm f = form();
    f.number = typed;
    const WaybillStore::Saved s = WaybillStore(*m_db).save(f, WaybillStore::Mode::New, 0, "张三");
    QCOMPARE(s.number, number);
    QCOMPARE(m_db->value("SELECT 运单号 FROM SaleOrder WHERE id=?", {s.id}).toString(), number);
    QCOMPARE(count("SELECT tno FROM bianhao WHERE BH='saleorder'"), counterAfter);
}

void TestWaybillStore::storesHeaderLinesAndFlags()
{
    const WaybillStore::Saved s = WaybillStore(*m_db).save(form(), WaybillStore::Mode::New, 0, "张三");
    const QSqlRecord h = m_db->row("SELECT * FROM SaleOrder WHERE id=?", {s.id});
    QCOMPARE(h.value("发货方").toString(), QStringLiteral("华丰/李四"));
    QCOMPARE(Money::fromVariant(h.value("到付")).cents(), 130000);
    QCOMPARE(Money::fromVariant(h.value("现付")).cents(), 0);
    QCOMPARE(h.value("回单份数").toInt(), 2);
    QCOMPARE(Db::toDateTime(h.value("接单日期")), QDateTime(QDate(2024, 5, 6), QTime(9, 30)));
    // Only the boxes holding an amount get flag 1, here 到付 1300 and 代收货款 1000. The status flags
    // ispay, zxing, zxpay and isprint start at 0.
    const QStringList flags = {"nowpay", "topay", "bakpay", "DaiShou", "huikou", "ispay", "zxing", "zxpay", "isprint"};
    const QList<int> expected = {0, 1, 0, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < flags.size(); ++i)
        QCOMPARE(h.value(flags[i]).toInt(), expected[i]);

    const QList<QSqlRecord> lines = m_db->rows("SELECT * FROM SaleOrderDetail WHERE orderid=?", {s.id});
    // Row 1 carries a freight charge but no goods name, so it stores no line; only row 0 does.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].value("件数").toString(), QStringLiteral("3"));
    QCOMPARE(lines[0].value("重量").toDouble(), 1.25);
    // Money columns read back as cents: the declared 2000 is 200000, and a blank delivery charge
    // is 0.
    QCOMPARE(Money::fromVariant(lines[0].value("货物保价")).cents(), 200000);
    QCOMPARE(Money::fromVariant(lines[0].value("送货费")).cents(), 0);
    // The save logs 开了新订单 under the clerk's name, with the waybill number as readme.
    QCOMPARE(m_db->value("SELECT readme FROM syslog WHERE msg='开了新订单' AND username='张三'").toString(), s.number);
}

void TestWaybillStore::modifyReplacesLines()
{
    WaybillStore store(*m_db);
    WaybillForm f = form();
    f.rows[1] = {"布料", "包", "10", "", "", "20", "", "", "", "", ""};
    f.rows[2] = {"配件", "", "1", "", "", "15", "", "", "", "", ""};
    const qint64 id = store.save(f, WaybillStore::Mode::New, 0, "张三").id;
    QCOMPARE(count("SELECT COUNT(*) FROM SaleOrderDetail WHERE orderid=?", {id}), 3);

    WaybillForm loaded;
    QVERIFY(store.load(id, &loaded));
    QCOMPARE(loaded.rows[1].name, QStringLiteral("布料"));
    QCOMPARE(loaded.rows[0].weight, QStringLiteral("1.25"));
    QCOMPARE(loaded.rows[0].freight, QStringLiteral("250"));
    // Clearing row 2's name must delete its stored line, so modify replaces the lines rather than
    // adding to them. The header row and its number stay.
    loaded.rows[2].name.clear();
    loaded.consignee = QStringLiteral("北方贸易");
    const QString number = loaded.number;
    store.save(loaded, WaybillStore::Mode::Modify, id, "张三");

    QCOMPARE(m_db->rows("SELECT 货物名称 FROM SaleOrderDetail WHERE orderid=? ORDER BY id", {id}).size(), 2);
    QCOMPARE(count("SELECT COUNT(*) FROM SaleOrder"), 1);
    QCOMPARE(m_db->value("SELECT 收货方 FROM SaleOrder WHERE id=?", {id}).toString(), QStringLiteral("北方贸易"));
    QCOMPARE(m_db->value("SELECT 运单号 FROM SaleOrder WHERE id=?", {id}).toString(), number);
}

void TestWaybillStore::modifyKeepsCollectedFlags_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("newAmount");
    QTest::addColumn<int>("expected");
    // A flag of 2 must survive a modify that leaves its amount unchanged, instead of falling back
    // to the 1 a new save would give.
    QTest::newRow("collected, unchanged") << "topay"
                                          << "到付"
                                          << "1300" << 2;
    QTest::newRow("paid out, unchanged") << "DaiShou"
                                         << "代收货款"
                                         << "1000" << 2;
}

void TestWaybillStore::modifyKeepsCollectedFlags()
{
    QFETCH(QString, flag);
    QFETCH(QString, column);
    QFETCH(QString, newAmount);
    QFETCH(int, expected);
    WaybillStore store(*m_db);
    const qint64 id = store.save(form(), WaybillStore::Mode::New, 0, "张三").id;
    // The flag column name is spliced into the SQL from the test data.
    m_db->exec(QStringLiteral("UPDATE SaleOrder SET %1=2 WHERE id=?").arg(flag), {id});
    WaybillForm f;
    QVERIFY(store.load(id, &f));
    if (column == "到付") f.pay.toPay = newAmount;
    if (column == "代收货款") f.pay.collect = newAmount;
    store.save(f, WaybillStore::Mode::Modify, id, "张三");
    QCOMPARE(m_db->value(QStringLiteral("SELECT %1 FROM SaleOrder WHERE id=?").arg(flag), {id}).toInt(), expected);
}

void TestWaybillStore::modifyRefusedWhenPaid()
{
    WaybillStore store(*m_db);
    const qint64 id = store.save(form(), WaybillStore::Mode::New, 0, "张三").id;
    QVERIFY(!store.isPaid(id));
    // ispay=1 marks the waybill settled, and isPaid reads it from the stored row.
    m_db->exec("UPDATE SaleOrder SET ispay=1 WHERE id=?", {id});
    QVERIFY(store.isPaid(id));
    WaybillForm f;
    QVERIFY(store.load(id, &f));
    f.rows[0].name = QStringLiteral("改了");
    try {
        store.save(f, WaybillStore::Mode::Modify, id, "张三");
        QFAIL("a settled waybill must not be modified");
    } catch (const WaybillRefused& e) {
        QCOMPARE(e.message(), QStringLiteral("订单已付款，不能修改！"));
    }
    // The refused save left the stored line as it was.
    QCOMPARE(m_db->value("SELECT 货物名称 FROM SaleOrderDetail WHERE orderid=?", {id}).toString(),
             QStringLiteral("机器"));
}

void TestWaybillStore::modifyRespectsLocks_data()
{
    QTest::addColumn<QString>("state"); // the stored waybill's state before the window loads it
    QTest::addColumn<QString>("later"); // what another workstation does after it was loaded
    QTest::addColumn<QString>("box");   // the box the clerk changes
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message"); // empty: saved

    // The entered number is fixed at 0001 so every expected message can name it. state and later
    // are SET fragments spliced into an UPDATE.
    const QString number = QStringLiteral("运单 0001 的");
    // A flag of 2 locks its amount: any change is refused with a message naming the waybill and
    // the box.
    QTest::newRow("现付 collected, changed") << "现付=300, nowpay=2"
                                             << ""
                                             << "现付"
                                             << "350" << number + "现付已收款，不能修改（更正请用收支凭证）";
    QTest::newRow("回扣 paid, 20 to 30") << "回扣=20, huikou=2"
                                         << ""
                                         << "回扣"
                                         << "30" << number + "回扣已付款，不能修改（更正请用收支凭证）";
    QTest::newRow("到付 collected, changed") << "topay=2"
                                             << ""
                                             << "到付"
                                             << "1400" << number + "到付已收款，不能修改（更正请用收支凭证）";
    // Lowering 代收货款 to zero still counts as a change and is refused.
    QTest::newRow("代收货款 paid, now zero") << "DaiShou=2"
                                             << ""
                                             << "代收货款"
                                             << "0" << number + "代收货款已付款，不能修改（更正请用收支凭证）";
    QTest::newRow("回单付 collected, changed") << "回付=50, bakpay=2"
                                               << ""
                                               << "回付"
                                               << "0" << number + "回单付已收款，不能修改（更正请用收支凭证）";
    // zxing=1 locks the payment type, and zxing=2 also locks 到付. 代收货款 stays editable under
    // zxing=1, as a later case shows.
    QTest::newRow("dispatched: 付款方式") << "zxing=1"
                                          << ""
                                          << "付款方式"
                                          << "回单付"
                                          << "运单 0001 已交专线发货，付款方式不能修改";
    QTest::newRow("dispatched: 到付") << "zxing=2"
                                      << ""
                                      << "到付"
                                      << "1400"
                                      << "运单 0001 已交专线发货，到付不能修改";
    // Flags set after load must still be caught, so the store has to compare against the row as it
    // is at save time, not as it was loaded.
    QTest::newRow("collected meanwhile at another workstation")
        << ""
        << "topay=2"
        << "到付"
        << "1400" << number + "到付已收款，不能修改（更正请用收支凭证）";
    QTest::newRow("dispatched meanwhile at another workstation") << ""
                                                                 << "zxing=1"
                                                                 << "付款方式"
                                                                 << "提付"
                                                                 << "运单 0001 已交专线发货，付款方式不能修改";
    // What is not locked stays editable.
    QTest::newRow("dispatched: 代收货款 still open") << "zxing=1"
                                                     << ""
                                                     << "代收货款"
                                                     << "900"
                                                     << "";
    // " 到付 " trims to the stored 到付, so it is no change and passes the zxing=1 lock on the payment
    // type. The topay=2 lock also passes, because 到付 is untouched.
    QTest::newRow("collected: terms trimmed the same") << "zxing=1, topay=2"
                                                       << ""
                                                       << "付款方式"
                                                       << " 到付 "
                                                       << "";
    // 回扣 stays editable when only 现付 is collected.
    QTest::newRow("现付 collected: 回扣 still open") << "现付=300, nowpay=2"
                                                     << ""
                                                     << "回扣"
                                                     << "5"
                                                     << "";
}

void TestWaybillStore::modifyRespectsLocks()
{
    QFETCH(QString, state);
    QFETCH(QString, later);
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QString, message);
    WaybillStore store(*m_db);
    WaybillForm entered = form();
    entered.number = QStringLiteral("0001");
    const qint64 id = store.save(entered, WaybillStore::Mode::New, 0, "张三").id;
    if (!state.isEmpty()) m_db->exec(QStringLiteral("UPDATE SaleOrder SET %1 WHERE id=?").arg(state), {id});
    WaybillForm f;
    QVERIFY(store.load(id, &f));
    if (!later.isEmpty()) m_db->exec(QStringLiteral("UPDATE SaleOrder SET %1 WHERE id=?").arg(later), {id});
    // The snapshot is taken after any later change, so a refusal must leave exactly this row.
    const QSqlRecord before = store.header(id);
    if (box == "现付") f.pay.nowPay = value;
    if (box == "到付") f.pay.toPay = value;
    if (box == "回付") f.pay.backPay = value;
    if (box == "代收货款") f.pay.collect = value;
    if (box == "回扣") f.pay.rebate = value;
    if (box == "付款方式") f.paymentType = value;
    // Every case also changes the remark, so a save that goes through shows in 备注, and a refused
    // one must not have stored it.
    f.remark = QStringLiteral("改过");
    try {
        store.save(f, WaybillStore::Mode::Modify, id, "张三");
        QVERIFY2(message.isEmpty(), "a locked box was changed");
        QCOMPARE(store.header(id).value("备注").toString(), QStringLiteral("改过"));
    } catch (const WaybillRefused& e) {
        QCOMPARE(e.message(), message);
        const QSqlRecord after = store.header(id);
        // A refusal must change no header column and must keep the single line.
        for (int i = 0; i < before.count(); ++i)
            QVERIFY2(after.value(i) == before.value(i), qPrintable(before.fieldName(i)));
        QCOMPARE(store.lines(id).size(), 1);
    }
}

void TestWaybillStore::cancelledMeanwhile()
{
    WaybillStore store(*m_db);
    const qint64 id = store.save(form(), WaybillStore::Mode::New, 0, "张三").id;
    WaybillForm f;
    QVERIFY(store.load(id, &f));
    // A second connection to the same database stands for another workstation cancelling the
    // waybill after it was loaded here.
    auto other = Database::open(TestDb::lastConnection(), QStringLiteral("other-workstation"));
    WaybillStore(*other).cancel(id, QStringLiteral("客户取消"), QStringLiteral("李四"), QDateTime::currentDateTime());
    try {
        store.save(f, WaybillStore::Mode::Modify, id, "张三");
        QFAIL("saved a cancelled waybill");
    } catch (const WaybillRefused& e) {
        QCOMPARE(e.message(), QStringLiteral("此单已经作废，不能修改！"));
    }
    try {
        store.cancel(id, QStringLiteral("重复"), QStringLiteral("张三"), QDateTime::currentDateTime());
        QFAIL("cancelled twice");
    } catch (const WaybillRefused& e) {
        QCOMPARE(e.message(), QStringLiteral("此单已经作废。"));
    }
    // Neither the refused modify nor the second cancel writes anything: there is one tracking row
    // and one repealed copy, and the detail line remains.
    QCOMPARE(count("SELECT COUNT(*) FROM OrderHere WHERE orderid=?", {id}), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM RepealOrder WHERE id=?", {id}), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM SaleOrderDetail WHERE orderid=?", {id}), 1);
}

void TestWaybillStore::copyTakesPartiesAndLines()
{
    WaybillStore store(*m_db);
    WaybillForm original = form();
    original.paymentType = QStringLiteral("现付");
    original.pay = {"300", "", "", "", ""};
    original.remark = QStringLiteral("易碎");
    original.rows[1] = {"布料", "包", "10", "0.5", "", "20", "", "", "", "", ""};
    const WaybillStore::Saved first = store.save(original, WaybillStore::Mode::New, 0, "张三");

    // Starts from fields a new waybill already has; copyInto must keep the origin among them.
    WaybillForm copy; // a new waybill's defaults
    copy.origin = QStringLiteral("分部");
    copy.destination = QStringLiteral("上海");
    copy.issuer = QStringLiteral("王五");
    copy.acceptedAt = copy.createdAt = QDateTime(QDate(2024, 6, 1), QTime(8, 0));
    // copyInto takes the parties and goods lines but resets payment. The boxes become 0, and the
    // type, remark and number are left empty, while the new waybill's own origin stays.
    QVERIFY(store.copyInto(first.id, &copy));
    QCOMPARE(copy.shipper, original.shipper);
    QCOMPARE(copy.consignee, original.consignee);
    QCOMPARE((QStringList{copy.pay.nowPay, copy.pay.toPay, copy.pay.backPay}), (QStringList{"0", "0", "0"}));
    QVERIFY(copy.paymentType.isEmpty());
    QVERIFY(copy.remark.isEmpty());
    QVERIFY(copy.number.isEmpty());
    QCOMPARE(copy.origin, QStringLiteral("分部"));
    QCOMPARE(copy.rows[1].name, QStringLiteral("布料"));
    QCOMPARE(copy.rows[1].weight, QStringLiteral("0.5"));
    // Row 2 was empty in the original, so it stays without goods.
    QVERIFY(!copy.rows[2].hasGoods());

    copy.paymentType = QStringLiteral("回单付");
    copy.total = QStringLiteral("320");
    copy.pay.backPay = QStringLiteral("320");
    const WaybillStore::Saved second = store.save(copy, WaybillStore::Mode::New, 0, "王五");
    // The copy draws its own number and stores its own lines, and the original's two lines are
    // untouched.
    QVERIFY(second.number != first.number);
    QCOMPARE(m_db->rows("SELECT * FROM SaleOrderDetail WHERE orderid=?", {second.id}).size(), 2);
    QCOMPARE(m_db->rows("SELECT * FROM SaleOrderDetail WHERE orderid=?", {first.id}).size(), 2);
}

void TestWaybillStore::failureStoresNothing_data()
{
    QTest::addColumn<QString>("failure");
    // Renaming syslog away makes the log write, the last statement of a save, fail. The weight
    // case fails in conversion, and the modify case fails after the stored waybill was loaded.
    QTest::newRow("last statement fails") << "log";
    QTest::newRow("bad weight in row 2") << "weight";
    QTest::newRow("modify: line insert fails") << "modify";
}

void TestWaybillStore::failureStoresNothing()
{
    QFETCH(QString, failure);
    WaybillStore store(*m_db);
    WaybillForm f = form();
    f.rows[1].name = QStringLiteral("布料");
    if (failure == "modify") {
        const qint64 id = store.save(f, WaybillStore::Mode::New, 0, "张三").id;
        const int counter = count("SELECT tno FROM bianhao");
        // execRaw runs the DDL directly; with syslog gone, the modify's log write fails.
        m_db->execRaw("ALTER TABLE syslog RENAME TO syslog_gone");
        WaybillForm m;
        QVERIFY(store.load(id, &m));
        m.rows[1].name.clear();
        m.consignee = QStringLiteral("改了");
        QVERIFY_THROWS_EXCEPTION(DbError, store.save(m, WaybillStore::Mode::Modify, id, "张三"));
        // The failed modify rolled back: both lines, the old consignee and the counter are as
        // before.
        QCOMPARE(count("SELECT COUNT(*) FROM SaleOrderDetail WHERE orderid=?", {id}), 2);
        QCOMPARE(m_db->value("SELECT 收货方 FROM SaleOrder WHERE id=?", {id}).toString(), f.consignee);
        QCOMPARE(count("SELECT tno FROM bianhao"), counter);
        return;
    }
    if (failure == "log") m_db->execRaw("ALTER TABLE syslog RENAME TO syslog_gone");
    if (failure == "weight") f.rows[1].weight = QStringLiteral("1..5");
    const int counter = count("SELECT tno FROM bianhao");
    try {
        store.save(f, WaybillStore::Mode::New, 0, "张三");
        QFAIL("the save must fail");
    } catch (const DbError&) {
        // The exception depends on the cause: a database failure is a DbError, and an unreadable
        // weight is a ConversionError naming the box and row 2.
        QCOMPARE(failure, QStringLiteral("log"));
    } catch (const ConversionError& e) {
        QCOMPARE(failure, QStringLiteral("weight"));
        QVERIFY2(e.message().startsWith(QStringLiteral("重量(T)（第2行）")), qPrintable(e.message()));
    }
    // Nothing remains from the failed new save, and the counter is where it was.
    QCOMPARE(count("SELECT COUNT(*) FROM SaleOrder"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM SaleOrderDetail"), 0);
    QCOMPARE(count("SELECT tno FROM bianhao"), counter);
}

// Each worker is its own process with its own connection, as two workstations would be.
static int saveWorker(const QString& connection, int n)
{
    // The connection text comes from the parent's command line. The form has a goods name, a
    // destination and a zero total, which matches the empty payment boxes.
    auto db = Database::open(ConnectionString::parse(connection), QStringLiteral("worker"));
    WaybillStore store(*db);
    WaybillForm f;
    f.rows[0].name = QStringLiteral("货");
    f.total = QStringLiteral("0");
    f.destination = QStringLiteral("广州");
    // All n saves use the same form with no number, so each one draws a fresh number.
    for (int i = 0; i < n; ++i)
        store.save(f, WaybillStore::Mode::New, 0, QStringLiteral("worker"));
    return 0;
}

void TestWaybillStore::concurrentSavesNeverShareNumber()
{
    const int perWorker = 40;
    const int start = count("SELECT tno FROM bianhao");
    QList<QProcess*> workers;
    // Two copies of this executable start in --save-worker mode (see main), and each saves 40
    // waybills over its own connection.
    for (int i = 0; i < 2; ++i) {
        auto* p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--save-worker", TestDb::lastConnection().toString(), QString::number(perWorker)});
        workers << p;
    }
    for (QProcess* p : workers) {
        // Waits up to 120 seconds per worker; a nonzero exit code fails the test.
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
    }
    QSet<QString> numbers;
    for (const QSqlRecord& r : m_db->rows("SELECT 运单号 FROM SaleOrder"))
        numbers.insert(r.value(0).toString());
    // 80 rows with 80 distinct numbers, and a counter advanced by exactly 80, show that no number
    // was drawn twice or skipped.
    QCOMPARE(count("SELECT COUNT(*) FROM SaleOrder"), 2 * perWorker);
    QCOMPARE(numbers.size(), 2 * perWorker);
    QCOMPARE(count("SELECT tno FROM bianhao"), start + 2 * perWorker);
}

void TestWaybillStore::listBranchAndLimit()
{
    // One transaction holds the 208 inserts: 205 at A站 numbered 0 to 204, then 3 numbered b at B站.
    m_db->transaction([&] {
        for (int i = 0; i < 205; ++i)
            m_db->exec("INSERT INTO SaleOrder (运单号, 发货方, 起运站) VALUES (?, '甲', 'A站')", {QString::number(i)});
        for (int i = 0; i < 3; ++i)
            m_db->exec("INSERT INTO SaleOrder (运单号, 发货方, 起运站) VALUES ('b', '乙', 'B站')");
    });
    const Dialect& d = m_db->dialect();
    auto run = [&](const ListQuery& q) {
        const SqlPart s = q.full(d);
        return m_db->rows(s.sql, s.params);
    };
    // The initial list for one branch is capped at 200 rows from that branch only, newest first,
    // and it computes payzt, which is 未付款 for an unpaid waybill.
    const QList<QSqlRecord> clerk = run(OrderListQuery::initial(false, "A站"));
    QCOMPARE(clerk.size(), 200);
    for (const QSqlRecord& r : clerk)
        QCOMPARE(r.value("起运站").toString(), QStringLiteral("A站"));
    QCOMPARE(clerk.first().value("运单号").toString(), QStringLiteral("204")); // newest first
    QCOMPARE(clerk.first().value("payzt").toString(), QStringLiteral("未付款"));
    // With the first argument true the branch filter is dropped, so the B站 rows inserted last come
    // first.
    QCOMPARE(run(OrderListQuery::initial(true, "A站")).first().value("起运站").toString(), QStringLiteral("B站"));
    // A search with an empty contains-value returns every row of the branch, 205, or 208 across
    // branches, without the 200 cap.
    QCOMPARE(run(OrderListQuery::search(false, "A站", 0, SearchCondition::Like, "", d)).size(), 205);
    QCOMPARE(run(OrderListQuery::search(true, "A站", 0, SearchCondition::Like, "", d)).size(), 208);
    // Field 2 is 运单号. An exact match on b finds the three B站 rows and none under A站, so the branch
    // filter still applies to searches.
    QCOMPARE(run(OrderListQuery::search(false, "B站", 2, SearchCondition::Equal, "b", d)).size(), 3);
    QCOMPARE(run(OrderListQuery::search(false, "A站", 2, SearchCondition::Equal, "b", d)).size(), 0);
}

void TestWaybillStore::listSearch_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("numbers");
    // Results come newest first, since 0012301 was inserted after 0001234. Field 0 is the shipper,
    // 发货方.
    QTest::newRow("contains on 运单号") << 2 << int(SearchCondition::Like) << "123"
                                        << QStringList{"0012301", "0001234"};
    // A quote in the value must match literally, both for equality and inside a contains search.
    QTest::newRow("quote, equal") << 0 << int(SearchCondition::Equal) << "O'Neil货运" << QStringList{"0009999"};
    QTest::newRow("quote, contains") << 0 << int(SearchCondition::Like) << "'N" << QStringList{"0009999"};
    // % must match only the shipper that contains it, not act as a wildcard over every row.
    QTest::newRow("percent is literal") << 0 << int(SearchCondition::Like) << "%" << QStringList{"0012301"};
    // 运单号 compares as text: 0012301 and 0009999 sort after 0005, and 0001234 sorts before it.
    QTest::newRow("greater") << 2 << int(SearchCondition::Greater) << "0005" << QStringList{"0012301", "0009999"};
}

void TestWaybillStore::listSearch()
{
    QFETCH(int, field);
    QFETCH(int, op);
    QFETCH(QString, value);
    QFETCH(QStringList, numbers);
    m_db->exec("INSERT INTO SaleOrder (运单号, 发货方, 起运站) VALUES ('0001234', '华丰', 'A站')");
    // The doubled quote is SQL escaping; the stored shipper has a single quote.
    m_db->exec("INSERT INTO SaleOrder (运单号, 发货方, 起运站) VALUES ('0009999', 'O''Neil货运', 'A站')");
    m_db->exec("INSERT INTO SaleOrder (运单号, 发货方, 起运站) VALUES ('0012301', '100%货运', 'A站')");
    const SqlPart s = OrderListQuery::search(false, "A站", field, op, value, m_db->dialect()).full(m_db->dialect());
    QStringList found;
    for (const QSqlRecord& r : m_db->rows(s.sql, s.params))
        found << r.value("运单号").toString();
    QCOMPARE(found, numbers);
}

void TestWaybillStore::cancelMovesWaybill()
{
    WaybillStore store(*m_db);
    const qint64 id = store.save(form(), WaybillStore::Mode::New, 0, "张三").id;
    // A finance row and non-default zxing and isprint values give the cancel more than a fresh
    // waybill to carry over.
    m_db->exec("INSERT INTO FinanceOut (FName, FMoney, orderid) VALUES ('运费', 300, ?)", {id});
    m_db->exec("UPDATE SaleOrder SET zxing=1, isprint=3 WHERE id=?", {id});
    const QSqlRecord before = store.header(id);
    const QDateTime when(QDate(2024, 7, 1), QTime(10, 0, 5));
    store.cancel(id, QStringLiteral(" 客户取消 "), QStringLiteral("王五"), when);

    // Cancelling removes the header and copies every column, with the same values, into
    // RepealOrder under the same id.
    QVERIFY(store.header(id).isEmpty());
    const QSqlRecord repealed = m_db->row("SELECT * FROM RepealOrder WHERE id=?", {id});
    QCOMPARE(repealed.count(), before.count());
    for (int i = 0; i < before.count(); ++i)
        QVERIFY2(repealed.value(before.fieldName(i)) == before.value(i), qPrintable(before.fieldName(i)));
    const QSqlRecord track = m_db->row("SELECT * FROM OrderHere WHERE orderid=?", {id});
    // The tracking row appends _退单 to the reason exactly as given, spaces included. It also
    // records the user, issend 1 and the cancel time to the second.
    QCOMPARE(track.value("here").toString(), QStringLiteral(" 客户取消 _退单"));
    QCOMPARE(track.value("huser").toString(), QStringLiteral("王五"));
    QCOMPARE(track.value("issend").toInt(), 1);
    QCOMPARE(Db::toDateTime(track.value("hdate")), when);
    // Lines and the journal stay reachable by the waybill id after the move.
    QCOMPARE(store.lines(id).size(), 1);
    QCOMPARE(store.journal(id).size(), 1);
}

// After a save of unknown outcome the entry window asks by its key whether the waybill landed; a
// second save with the same key never stores it twice.
void TestWaybillStore::saveKeyFindsTheStoredEntry()
{
    WaybillStore store(*m_db);
    // findSaved gives no entry for an unknown key, nor for an empty key.
    QVERIFY(!store.findSaved(QStringLiteral("k-never-saved")));
    QVERIFY(!store.findSaved(QString()));
    WaybillForm f = form();
    f.saveToken = QStringLiteral("k-1");
    const WaybillStore::Saved s = store.save(f, WaybillStore::Mode::New, 0, "张三");
    const auto found = store.findSaved(QStringLiteral("k-1"));
    QVERIFY(found);
    QCOMPARE(found->id, s.id);
    QCOMPARE(found->number, s.number);
    const int counter = count("SELECT tno FROM bianhao WHERE BH='saleorder'");
    // Reusing the key fails with a DbError, without storing a second header or moving the counter.
    QVERIFY_THROWS_EXCEPTION(DbError, store.save(f, WaybillStore::Mode::New, 0, "张三"));
    QCOMPARE(count("SELECT COUNT(*) FROM SaleOrder"), 1);
    QCOMPARE(count("SELECT tno FROM bianhao WHERE BH='saleorder'"), counter);
    // Entries without a key (copies made by the program) store as before.
    store.save(form(), WaybillStore::Mode::New, 0, "张三");
    QCOMPARE(count("SELECT COUNT(*) FROM SaleOrder"), 2);
    // Cancelled at another workstation since: still found, once.
    store.cancel(s.id, QStringLiteral("作废"), "张三", QDateTime(QDate(2024, 5, 7), QTime(8, 0)));
    // The key still resolves after the cancel removed the header, and it gives the same number.
    const auto cancelled = store.findSaved(QStringLiteral("k-1"));
    QVERIFY(cancelled);
    QCOMPARE(cancelled->number, s.number);
}

void TestWaybillStore::cancelOfMissingWaybillWritesNothing()
{
    WaybillStore store(*m_db);
    // 42 is an id the new database does not hold, and the refusal writes no tracking or repeal
    // row.
    QVERIFY_THROWS_EXCEPTION(WaybillRefused, store.cancel(42, "x", "王五", QDateTime::currentDateTime()));
    QCOMPARE(count("SELECT COUNT(*) FROM OrderHere"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM RepealOrder"), 0);
}

int main(int argc, char** argv)
{
    // The application object exists before either branch; the test needs it so
    // QCoreApplication::applicationFilePath can name this executable for the workers.
    QCoreApplication app(argc, argv);
    // Exactly --save-worker, a connection and a count select worker mode, and the worker's return
    // value becomes the process exit code.
    if (argc == 4 && QByteArray(argv[1]) == "--save-worker")
        return saveWorker(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]).toInt());
    TestWaybillStore tc;
    // Otherwise the test slots run through TestDb::runAll with the command line.
    return TestDb::runAll(&tc, argc, argv);
}

#include "tst_waybillstore.moc"
