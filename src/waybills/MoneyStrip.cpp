/*
 * Builds the payment strip's nine boxes into a headed grid, moves the five money amounts between
 * those boxes and a PaymentBoxes value, and locks or unlocks the money boxes and the terms box in
 * modify mode. build must run first, because every other method dereferences the box pointers it
 * sets. keepLocked reads the boxes through pay(), so it follows whatever showLocks last locked.
 */
#include "MoneyStrip.h"

#include "EntryBoxes.h"
#include "widgets/BoxLock.h"
#include "widgets/ChoiceBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
// One heading per box, in the same order as boxes(); build indexes this list by column, so a new
// box needs its heading at the same position.
const QStringList kHeadings = {"付款方式", "现付",     "到付", "回单付",  "回单份数",
                               "送货方式", "代收货款", "回扣", "回扣结算"};
} // namespace

QGridLayout* MoneyStrip::build(QWidget* window)
{
    QGridLayout* strip = EntryBoxes::headedGrid(kHeadings, window);
    const auto lineEdit = [window](const QString& name) { return EntryBoxes::line(name, window); };
    paymentType = new ChoiceBox(window);
    paymentType->setObjectName(QStringLiteral("付款方式"));
    paymentType->setEditable(true);
    paymentType->setInsertPolicy(QComboBox::NoInsert);
    nowPay = lineEdit(QStringLiteral("现付"));
    toPay = lineEdit(QStringLiteral("到付"));
    // This box is found by the object name "回付", not by its heading text "回单付".
    backPay = lineEdit(QStringLiteral("回付"));
    copies = lineEdit(QStringLiteral("回单份数"));
    deliveryMode = EntryBoxes::combo(QStringLiteral("送货方式"), window);
    collect = lineEdit(QStringLiteral("代收货款"));
    rebate = lineEdit(QStringLiteral("回扣"));
    rebateSettlement = EntryBoxes::combo(QStringLiteral("回扣结算"), window);
    rebateSettlement->addItems({QStringLiteral("未付"), QStringLiteral("已付"), QStringLiteral("月结")});
    nowPay->setToolTip(QStringLiteral("现付= 运费 - 到付 - 回单付 + 回扣"));
    toPay->setToolTip(QStringLiteral("到付=运费+代收货款+回扣"));
    backPay->setToolTip(QStringLiteral("(现付+到付+回单付)-(代收款+回扣) 必须=订单金额"));
    rebate->setToolTip(QStringLiteral("(现付+到付+回单付)-(代收款+回扣) 必须=订单金额"));
    collect->setToolTip(QStringLiteral("(现付+到付+回单付+回扣)-(代收款) 必须=订单金额"));
    // Box c goes in row 1, column c + 1, takes heading c as its accessible name, and every box
    // column stretches equally; column 0 is not given a box.
    const QList<QWidget*> cells = boxes();
    for (int c = 0; c < cells.size(); ++c) {
        cells[c]->setAccessibleName(kHeadings[c]);
        strip->addWidget(cells[c], 1, c + 1);
        strip->setColumnStretch(c + 1, 1);
    }
    // Only the amount and count boxes are right-aligned; the three choice boxes keep their default
    // alignment.
    for (QLineEdit* e : {nowPay, toPay, backPay, copies, collect, rebate})
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return strip;
}

QList<QWidget*> MoneyStrip::boxes() const
{
    return {paymentType, nowPay, toPay, backPay, copies, deliveryMode, collect, rebate, rebateSettlement};
}

void MoneyStrip::setPay(const PaymentBoxes& p)
{
    nowPay->setText(p.nowPay);
    toPay->setText(p.toPay);
    backPay->setText(p.backPay);
    collect->setText(p.collect);
    rebate->setText(p.rebate);
}

PaymentBoxes MoneyStrip::pay() const
{
    return {nowPay->text(), toPay->text(), backPay->text(), collect->text(), rebate->text()};
}

void MoneyStrip::showLocks(const WaybillLocks& l)
{
    const QString collected = QStringLiteral("已收款，更正请用收支凭证");
    const QString paid = QStringLiteral("已付款，更正请用收支凭证");
    const QString handedOver = QStringLiteral("已出货，承运方持有的单据上是这个值");
    // A default WaybillLocks unlocks every box. The reason shown on 到付 depends on the terms lock:
    // once the terms are handed over, 到付 is the carrier's value rather than collected money.
    const auto set = [](QWidget* box, bool locked, const QString& why) {
        if (locked)
            BoxLock::lock(box, why);
        else
            BoxLock::unlock(box);
    };
    set(nowPay, l.nowPay, collected);
    set(toPay, l.toPay, l.paymentType ? handedOver : collected);
    set(backPay, l.backPay, collected);
    set(collect, l.collect, paid);
    set(rebate, l.rebate, paid);
    set(paymentType, l.paymentType, handedOver);
}

void MoneyStrip::keepLocked(PaymentBoxes& p) const
{
    // Only locked boxes overwrite p. For example, with 现付 locked at 50 and a rule that computed
    // 80, p.nowPay goes back to 50, while unlocked fields keep the rule's result.
    const PaymentBoxes now = pay();
    if (BoxLock::isLocked(nowPay)) p.nowPay = now.nowPay;
    if (BoxLock::isLocked(toPay)) p.toPay = now.toPay;
    if (BoxLock::isLocked(backPay)) p.backPay = now.backPay;
    if (BoxLock::isLocked(collect)) p.collect = now.collect;
    if (BoxLock::isLocked(rebate)) p.rebate = now.rebate;
}
