/*
 * Implements the money rules of the waybill entry window directly on the boxes' texts. Each amount
 * is parsed through Money::parseEntry with a box name for its error message, and derived amounts
 * are written back as plain text. applyPaymentType, applyCollectedMoney and applyRebate each fill
 * one payment box from the others. amountsBalance and firstFailure check a finished form before it
 * is saved. flagsFor, parseQuantity and parseCount prepare values for storing.
 */
#include "WaybillRules.h"

#include "data/DbError.h"

#include <QLocale>
#include <cmath>

namespace WaybillRules {

namespace {
Money amount(const QString& text, const QString& what)
{
    return Money::parseEntry(text, what);
}
} // namespace

QString rowBoxName(const QString& heading, int row)
{
    return QStringLiteral("%1（第%2行）").arg(heading).arg(row);
}

Money total(const GoodsRows& rows)
{
    Money sum;
    // Freight is summed over all three rows first, then the fees row by row. A bad 运费 in row 3 is
    // therefore reported before a bad fee in row 1.
    for (int i = 0; i < 3; ++i)
        sum += amount(rows[i].freight, rowBoxName(QStringLiteral("运费"), i + 1));
    for (int i = 0; i < 3; ++i) {
        const GoodsRow& r = rows[i];
        sum += amount(r.insurance, rowBoxName(QStringLiteral("保险费"), i + 1));
        sum += amount(r.pickup, rowBoxName(QStringLiteral("提货费"), i + 1));
        sum += amount(r.delivery, rowBoxName(QStringLiteral("送货费"), i + 1));
        sum += amount(r.other, rowBoxName(QStringLiteral("其他费"), i + 1));
    }
    return sum;
}

void zeroBlankFreight(GoodsRows& rows)
{
    // Only a box that is blank after trimming becomes "0"; any other text is left for the parser
    // to accept or reject.
    for (GoodsRow& r : rows)
        if (r.freight.trimmed().isEmpty()) r.freight = QStringLiteral("0");
}

bool collectsOnDelivery(const QString& paymentType)
{
    const QString t = paymentType.trimmed();
    // Compared after trimming, so "到付 " counts; any other spelling is not collected on delivery.
    return t == QStringLiteral("到付") || t == QStringLiteral("提付");
}

void applyPaymentType(PaymentBoxes& pay, Money total, const QString& paymentType)
{
    const QString t = paymentType.trimmed();
    // Only the chosen box is overwritten; the other payment boxes keep their values until the
    // clerk changes them.
    if (t == QStringLiteral("现付"))
        pay.nowPay = total.toPlainText();
    else if (collectsOnDelivery(t))
        applyCollectedMoney(pay, total, t);
    else
        pay.backPay = total.toPlainText();
}

void applyCollectedMoney(PaymentBoxes& pay, Money total, const QString& paymentType)
{
    // Example: total 100, 代收货款 500, 回扣 20. Under 到付 or 提付 this gives 到付 620; under 现付, 到付 becomes
    // 500.
    const Money collect = amount(pay.collect, QStringLiteral("代收货款"));
    if (collectsOnDelivery(paymentType))
        pay.toPay = (total + collect + amount(pay.rebate, QStringLiteral("回扣"))).toPlainText();
    else
        pay.toPay = collect.toPlainText();
}

void applyRebate(PaymentBoxes& pay, Money total)
{
    const Money toPay = amount(pay.toPay, QStringLiteral("到付"));
    // Example: total 100, 到付 650, 代收货款 500. 650 − 100 is above zero, so 回扣 becomes 650 − 500 − 100
    // = 50. With 到付 80, or exactly 100, 回扣 keeps its value.
    if (toPay - total > Money())
        pay.rebate = (toPay - amount(pay.collect, QStringLiteral("代收货款")) - total).toPlainText();
}

bool amountsBalance(const PaymentBoxes& pay, Money total)
{
    // 回付 is parsed under the name 回单付, so its errors and the balance message use that name.
    const Money in = amount(pay.nowPay, QStringLiteral("现付")) + amount(pay.toPay, QStringLiteral("到付")) +
                     amount(pay.backPay, QStringLiteral("回单付"));
    const Money out = amount(pay.rebate, QStringLiteral("回扣")) + amount(pay.collect, QStringLiteral("代收货款"));
    // Example: 现付 0, 到付 620, 回付 0, 回扣 20, 代收货款 500. Then 620 − 520 = 100, which balances a total
    // of 100.
    return in - out == total;
}

FailedCheck firstFailure(const WaybillForm& form)
{
    using B = CheckedBox;
    // Only row 1 needs a goods name. The first three checks test the raw text, so a box of spaces
    // passes them; 送货方式 and 目的网点 are trimmed first.
    if (form.rows[0].name.isEmpty()) return {QStringLiteral("货物名称不能为空！"), B::GoodsName};
    if (form.total.isEmpty()) return {QStringLiteral("总金额不能为空！"), B::Total};
    if (form.paymentType.isEmpty()) return {QStringLiteral("付款方式不能为空！"), B::PaymentType};
    if (form.deliveryMode.trimmed().isEmpty()) return {QStringLiteral("送货方式不能为空！"), B::DeliveryMode};
    if (form.destination.trimmed().isEmpty()) return {QStringLiteral("目的网点不能为空！"), B::Destination};
    // The amount check parses every payment box and the total; a non-number throws ConversionError
    // here instead of returning a failed check.
    if (!amountsBalance(form.pay, amount(form.total, QStringLiteral("总金额"))))
        return {QStringLiteral("金额有误！(现付+到付+回单付)-(代收款+回扣) 必须=订单金额！"), B::Amounts};
    return {};
}

QString firstFailedCheck(const WaybillForm& form)
{
    return firstFailure(form).message;
}

Flags flagsFor(Money nowPay, Money toPay, Money backPay, Money collect, Money rebate)
{
    // Each flag is 1 for a non-zero amount and 0 for zero, in the order 现付, 到付, 回付, 代收货款, 回扣.
    return {nowPay.isZero() ? 0 : 1, toPay.isZero() ? 0 : 1, backPay.isZero() ? 0 : 1, collect.isZero() ? 0 : 1,
            rebate.isZero() ? 0 : 1};
}

double parseQuantity(const QString& text, const QString& what)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    // The C locale is tried first, so "1.5" parses on every system. The system locale comes
    // second, so "1,5" also parses where the comma is the decimal mark.
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok) v = QLocale::system().toDouble(t, &ok);
    // Infinity and NaN are rejected even when a locale parses them.
    if (!ok || !std::isfinite(v)) throw ConversionError(QStringLiteral("%1不是有效的数字：“%2”").arg(what, t));
    return v;
}

int parseCount(const QString& text, const QString& what)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    // toInt takes only a whole decimal number within int's range; "2.0", "1e3" and an overflowing
    // value throw.
    const int v = t.toInt(&ok);
    if (!ok) throw ConversionError(QStringLiteral("%1不是有效的数字：“%2”").arg(what, t));
    return v;
}

} // namespace WaybillRules
