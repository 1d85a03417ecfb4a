#pragma once

#include "WaybillForm.h"
#include "data/Money.h"

// The rules that tie a waybill's money fields together. Pure functions over the boxes' texts; a
// box that is not a number throws ConversionError naming the box.
namespace WaybillRules {

// The name of a goods-row box in messages, e.g. "运费（第2行）". `row` counts from 1.
QString rowBoxName(const QString& heading, int row);

// 运费 of the three rows plus every 保险费, 提货费, 送货费 and 其它费; declared value, pieces,
// weight and volume never count. A row counts whether or not it names its goods.
Money total(const GoodsRows& rows);
// Sets every blank 运费 box to "0", as the total treats it.
void zeroBlankFreight(GoodsRows& rows);

// "到付" and "提付" collect the freight on delivery.
bool collectsOnDelivery(const QString& paymentType);

// On a change of the payment type: 现付 := total for "现付"; the collected-money rule for "到付"
// and "提付"; 回付 := total for any other type. Only that field changes.
void applyPaymentType(PaymentBoxes& pay, Money total, const QString& paymentType);
// On leaving 代收货款 or 回扣: 到付 := total + 代收货款 + 回扣 when collected on delivery,
// else 到付 := 代收货款.
void applyCollectedMoney(PaymentBoxes& pay, Money total, const QString& paymentType);
// On leaving 到付: when 到付 exceeds the total, 回扣 := 到付 - 代收货款 - total.
void applyRebate(PaymentBoxes& pay, Money total);

// (现付 + 到付 + 回付) - (回扣 + 代收货款) equals the total, exactly in cents.
bool amountsBalance(const PaymentBoxes& pay, Money total);

// The checks of a save, in their order; the message of the first that fails, or empty.
// Throws ConversionError when a money box of the amount check is not a number.
QString firstFailedCheck(const WaybillForm& form);

// The same with the box the clerk must correct, so the window can put the cursor there.
enum class CheckedBox { None, GoodsName, Total, PaymentType, DeliveryMode, Destination, Amounts };
struct FailedCheck
{
    QString message; // empty when every check passes
    CheckedBox box = CheckedBox::None;
};
FailedCheck firstFailure(const WaybillForm& form);

// The payment flags of the stored amounts: 1 where the amount is not 0, else 0.
struct Flags
{
    int nowPay = 0;
    int toPay = 0;
    int backPay = 0;
    int collect = 0;
    int rebate = 0;
};
Flags flagsFor(Money nowPay, Money toPay, Money backPay, Money collect, Money rebate);

// A quantity box (weight, volume): blank is 0; anything else must be a decimal number.
double parseQuantity(const QString& text, const QString& what);
// A whole number box (回单份数): blank is 0.
int parseCount(const QString& text, const QString& what);

} // namespace WaybillRules
