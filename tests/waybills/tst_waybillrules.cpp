/*
 * Exercises the money rules behind waybill entry, all of which work on the boxes' texts.
 * WaybillRules::total sums every charge box of the goods rows into a Money counted in cents, and
 * fails with a ConversionError that names the box and row. The payment rules refill the five
 * payment boxes when the payment type or another box changes. The checks report the first failing
 * rule both as a message and as the box it concerns. Each test slot reads its cases from the
 * matching _data slot.
 */
#include "data/DbError.h"
#include "logic/WaybillRules.h"

#include <QTest>

using namespace WaybillRules;

// The money rules of the entry window, on the boxes' texts.
class TestWaybillRules : public QObject
{
    Q_OBJECT
private slots:
    void total_data();
    void total();
    void badChargeNamesTheBox();
    void paymentRules_data();
    void paymentRules();
    void checks_data();
    void checks();
};

// Fills the first three goods rows column by column. QStringList::value returns an empty string
// past the end of a list, so a short or empty list leaves the remaining rows' boxes blank.
static GoodsRows rowsOf(const QStringList& freight, const QStringList& insurance, const QStringList& pickup,
                        const QStringList& delivery, const QStringList& other, const QStringList& declared)
{
    GoodsRows r;
    for (int i = 0; i < 3; ++i) {
        r[i].freight = freight.value(i);
        r[i].insurance = insurance.value(i);
        r[i].pickup = pickup.value(i);
        r[i].delivery = delivery.value(i);
        r[i].other = other.value(i);
        r[i].declared = declared.value(i);
    }
    return r;
}

void TestWaybillRules::total_data()
{
    QTest::addColumn<GoodsRows>("rows");
    QTest::addColumn<qint64>("cents");
    // Declared value never counts; an empty freight box counts as 0.
    QTest::newRow("165") << rowsOf({"100", "50", ""}, {"5"}, {"", "", "10"}, {}, {}, {"2000"}) << qint64(16500);
    // Every charge column adds up: 1+2+3, 4+5, 6, 7 and 8 give 36, that is 3600 cents, while the
    // three declared 9s add nothing.
    QTest::newRow("all charges, all rows")
        << rowsOf({"1", "2", "3"}, {"4", "", "5"}, {"6"}, {"", "7"}, {"", "", "8"}, {"9", "9", "9"}) << qint64(3600);
    // Amounts are compared as whole cents, so 0.1 + 0.2 must give exactly 30.
    QTest::newRow("cents exact") << rowsOf({"0.1", "0.2"}, {}, {}, {}, {}, {}) << qint64(30);
    // Surrounding spaces are trimmed and a whitespace-only box counts as blank, so " 12.5 " gives
    // 1250 cents.
    QTest::newRow("spaces only") << rowsOf({"  ", " 12.5 "}, {" "}, {}, {}, {}, {}) << qint64(1250);
}

void TestWaybillRules::total()
{
    QFETCH(GoodsRows, rows);
    QFETCH(qint64, cents);
    QCOMPARE(WaybillRules::total(rows).cents(), cents);
    // After the total, zeroBlankFreight must leave no freight box blank or whitespace-only in any
    // of the three rows.
    zeroBlankFreight(rows);
    for (const GoodsRow& r : rows)
        QVERIFY(!r.freight.trimmed().isEmpty());
}

void TestWaybillRules::badChargeNamesTheBox()
{
    GoodsRows rows = rowsOf({"10", "1.2.3"}, {}, {}, {}, {}, {});
    try {
        WaybillRules::total(rows);
        QFAIL("a charge that is not a number must not give a total");
    } catch (const ConversionError& e) {
        // The message names the charge and its row counted from 1: the bad value sits at index 1,
        // and the message says row 2.
        QVERIFY2(e.message().startsWith(QStringLiteral("运费（第2行）不是有效的数字")), qPrintable(e.message()));
    }
    rows = rowsOf({}, {}, {}, {}, {"", "", "abc"}, {});
    QVERIFY_THROWS_EXCEPTION(ConversionError, WaybillRules::total(rows));
    // A sign is no part of an amount typed into a money box.
    rows = rowsOf({"10", "+5"}, {}, {}, {}, {}, {});
    try {
        WaybillRules::total(rows);
        QFAIL("a charge with a plus sign was taken");
    } catch (const ConversionError& e) {
        // The full message quotes the rejected text exactly as typed.
        QCOMPARE(e.message(), QStringLiteral("运费（第2行）不是有效的数字：“+5”"));
    }
}

void TestWaybillRules::paymentRules_data()
{
    // action: "type" = payment type changed, "collect" = left 代收货款/回扣, "rebate" = left 到付.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QStringList>("before"); // 现付, 到付, 回付, 代收货款, 回扣
    QTest::addColumn<QStringList>("after");
    QTest::newRow("现付 takes the total")
        << "type"
        << "现付"
        << "300" << QStringList{"", "", "", "", ""} << QStringList{"300", "", "", "", ""};
    // Under 到付 the 到付 box becomes total + 代收货款 + 回扣: 300 + 1000 + 0 = 1300. In the next case the
    // type's spaces are trimmed, 提付 is treated like 到付, and 300 + 0 + 20 = 320.
    QTest::newRow("到付 adds collected money")
        << "type"
        << "到付"
        << "300" << QStringList{"", "", "", "1000", "0"} << QStringList{"", "1300", "", "1000", "0"};
    QTest::newRow("提付 trimmed as 到付")
        << "type"
        << " 提付 "
        << "300" << QStringList{"", "", "", "", "20"} << QStringList{"", "320", "", "", "20"};
    // 回单付 and 月结 put the total into 回付 and leave 现付 and 到付 as they were.
    QTest::newRow("回单付 takes 回付") << "type"
                                       << "回单付"
                                       << "300" << QStringList{"5", "6", "", "", ""}
                                       << QStringList{"5", "6", "300", "", ""};
    QTest::newRow("月结 takes 回付") << "type"
                                     << "月结"
                                     << "120.5" << QStringList{"", "", "", "", ""}
                                     << QStringList{"", "", "120.5", "", ""};
    QTest::newRow("现付 to 到付 keeps 现付")
        << "type"
        << "到付"
        << "300" << QStringList{"300", "", "", "", ""} << QStringList{"300", "300", "", "", ""};
    // Leaving 代收货款 under 现付 sets 到付 to the collected amount alone, 1000, and keeps 现付. Under 到付 it
    // gives 300 + 1000 + 50 = 1350.
    QTest::newRow("collect on 现付") << "collect"
                                     << "现付"
                                     << "300" << QStringList{"300", "", "", "1000", ""}
                                     << QStringList{"300", "1000", "", "1000", ""};
    QTest::newRow("collect on 到付") << "collect"
                                     << "到付"
                                     << "300" << QStringList{"", "", "", "1000", "50"}
                                     << QStringList{"", "1350", "", "1000", "50"};
    // Leaving 到付 derives 回扣 as 到付 − total − 代收货款: 1350 − 300 − 1000 = 50. When 到付 equals the
    // total, as in the next case, 回扣 keeps its 7.
    QTest::newRow("rebate from 到付") << "rebate"
                                      << "到付"
                                      << "300" << QStringList{"", "1350", "", "1000", ""}
                                      << QStringList{"", "1350", "", "1000", "50"};
    QTest::newRow("no rebate at the total")
        << "rebate"
        << "到付"
        << "300" << QStringList{"", "300", "", "", "7"} << QStringList{"", "300", "", "", "7"};
}

void TestWaybillRules::paymentRules()
{
    QFETCH(QString, action);
    QFETCH(QString, type);
    QFETCH(QString, total);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    PaymentBoxes p{before[0], before[1], before[2], before[3], before[4]};
    const Money t = Money::parse(total);
    // Any action other than type or collect runs applyRebate, which takes no payment type.
    if (action == "type")
        applyPaymentType(p, t, type);
    else if (action == "collect")
        applyCollectedMoney(p, t, type);
    else
        applyRebate(p, t);
    QCOMPARE((QStringList{p.nowPay, p.toPay, p.backPay, p.collect, p.rebate}), after);
}

void TestWaybillRules::checks_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("box");
    using B = CheckedBox;
    QTest::newRow("passes") << "" << "" << int(B::None);
    QTest::newRow("goods name") << "name" << "货物名称不能为空！" << int(B::GoodsName);
    QTest::newRow("total") << "total" << "总金额不能为空！" << int(B::Total);
    QTest::newRow("payment type") << "type" << "付款方式不能为空！" << int(B::PaymentType);
    QTest::newRow("delivery mode") << "delivery" << "送货方式不能为空！" << int(B::DeliveryMode);
    QTest::newRow("destination") << "destination" << "目的网点不能为空！" << int(B::Destination);
    QTest::newRow("amounts") << "amounts" << "金额有误！(现付+到付+回单付)-(代收款+回扣) 必须=订单金额！"
                             << int(B::Amounts);
    // Rules are checked in order and only the first failure is reported, so the empty goods name
    // hides the unbalanced amounts.
    QTest::newRow("first failure wins") << "name+amounts" << "货物名称不能为空！" << int(B::GoodsName);
    QTest::newRow("0.1 + 0.2 = 0.3") << "cents" << "" << int(B::None);
    QTest::newRow("collected money balances") << "collect" << "" << int(B::None);
}

void TestWaybillRules::checks()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    QFETCH(int, box);
    WaybillForm f;
    f.rows[0].name = QStringLiteral("机器");
    f.total = QStringLiteral("300");
    f.paymentType = QStringLiteral("到付");
    f.deliveryMode = QStringLiteral("自提");
    f.destination = QStringLiteral("广州");
    f.pay.toPay = QStringLiteral("300");
    // contains lets the combined name+amounts case apply both changes. The baseline already
    // balances, with 到付 300 against a total of 300.
    if (change.contains("name")) f.rows[0].name.clear();
    if (change == "total") f.total.clear();
    if (change == "type") f.paymentType.clear();
    if (change == "delivery") f.deliveryMode = QStringLiteral("  ");
    if (change == "destination") f.destination = QStringLiteral(" ");
    // Adding 现付 300 makes the payment side 600 against a total of 300.
    if (change.contains("amounts")) f.pay.nowPay = QStringLiteral("300");
    if (change == "cents") {
        f.total = QStringLiteral("0.3");
        f.pay.toPay = QStringLiteral("0.1");
        f.pay.backPay = QStringLiteral("0.2");
    }
    // 1300 minus the 1000 collected equals the total of 300, so the form still passes.
    if (change == "collect") {
        f.pay.toPay = QStringLiteral("1300");
        f.pay.collect = QStringLiteral("1000");
    }
    // Both entry points must agree: one returns just the message, the other also returns the box.
    // A pass gives an empty message and CheckedBox::None.
    QCOMPARE(firstFailedCheck(f), message);
    const FailedCheck failed = firstFailure(f);
    QCOMPARE(failed.message, message);
    QCOMPARE(int(failed.box), box);
}

QTEST_GUILESS_MAIN(TestWaybillRules)
#include "tst_waybillrules.moc"
