/*
 * Books one collection or payment against a waybill. load reads the waybill, left-joined with its
 * consignment row, into a CollectionSheet for the dialog. collect later locks the row, reads it
 * again and compares it with that sheet before writing anything. Inside one transaction, collect
 * moves the kind's flag from 1 to 2, marks the carrier settled when its fee is deducted, appends
 * the journal rows through JournalWriter and inserts an OrderFinance record. The static helpers
 * map each CollectionKind to its captions, texts and columns, and the sheet passed to collect must
 * come from load.
 */
#include "CollectionStore.h"

#include "CollectionRefused.h"
#include "data/Database.h"

namespace {

// The left join lets a waybill without a consignment row still load, with zid and the carrier
// columns null. The consignment's 备注 is aliased 说明 so that it does not clash with the waybill's
// own 备注.
const QString kSheet = QStringLiteral(
    "SELECT s.id, s.运单号, s.发货方, s.收货方, s.收货方地址, s.备注, s.现付, s.到付, s.回付, s.回扣, s.代收货款, "
    "s.付款方式, s.nowpay, s.topay, s.bakpay, s.huikou, s.DaiShou, s.ispay, s.zxing, s.zxpay, "
    "z.id AS zid, z.承运方, z.承运费, z.备注 AS 说明 "
    "FROM SaleOrder s LEFT JOIN ZhuanXianOrder z ON s.id=z.orderid WHERE s.id=?");

// Takes the waybill's row lock for the rest of the transaction, so that what is read next is what
// the collection decides on; no row: the waybill is gone.
const QString kLock = QStringLiteral("UPDATE SaleOrder SET ispay=ispay WHERE id=?");
// A row here is what tells a cancelled waybill apart from one that never existed, for goneText's
// message.
const QString kRepealed = QStringLiteral("SELECT 1 FROM RepealOrder WHERE id=?");
// Counts the waybill's journal rows that carry one kind text; collect uses it to tell a 到付 settled
// through the settlement entry.
const QString kBooked = QStringLiteral("SELECT COUNT(*) FROM FinanceOut WHERE orderid=? AND FName=?");
// The carrier kept its fee out of the 到付 it collected: nothing more is owed to it.
const QString kCarrierSettled = QStringLiteral("UPDATE SaleOrder SET zxpay=4 WHERE id=?");

// Freight collections settle the waybill once neither other freight kind is outstanding; the
// other flags are read by the same statement, so a concurrent collection cannot be missed.
const QString kPrepaid =
    QStringLiteral("UPDATE SaleOrder SET nowpay=2, ispay=CASE WHEN topay<>1 AND bakpay<>1 THEN 1 ELSE ispay END "
                   "WHERE id=? AND nowpay=1");
// Same pattern for 到付. With nowpay=2, bakpay=0 and topay=1, this sets topay=2 and ispay=1; with
// bakpay still 1, ispay keeps its value. The condition topay=1 makes a repeated run change no row.
const QString kCod =
    QStringLiteral("UPDATE SaleOrder SET topay=2, ispay=CASE WHEN nowpay<>1 AND bakpay<>1 THEN 1 ELSE ispay END "
                   "WHERE id=? AND topay=1");
const QString kReceipt =
    QStringLiteral("UPDATE SaleOrder SET bakpay=2, ispay=CASE WHEN topay<>1 AND nowpay<>1 THEN 1 ELSE ispay END "
                   "WHERE id=? AND bakpay=1");
// Rebate and goods money are paid out and take no part in deciding ispay.
const QString kRebate = QStringLiteral("UPDATE SaleOrder SET huikou=2 WHERE id=? AND huikou=1");
const QString kGoods = QStringLiteral("UPDATE SaleOrder SET DaiShou=2 WHERE id=? AND DaiShou=1");

// The collection record keeps the waybill's due in ddje and the amount handed over in FMoney,
// timed when the dialog opened.
const QString kRecord = QStringLiteral(
    "INSERT INTO OrderFinance (OrderID, FName, Fdatetime, ddje, FMoney, Radme) VALUES (?, ?, ?, ?, ?, ?)");

// The waybill's amount column for the kind; load reads the due from it, and the refusal for a
// missing amount names it.
QString dueColumn(CollectionKind kind)
{
    switch (kind) {
    case CollectionKind::Prepaid:
        return QStringLiteral("现付");
    case CollectionKind::CashOnDelivery:
        return QStringLiteral("到付");
    case CollectionKind::ReceiptReturned:
        return QStringLiteral("回付");
    case CollectionKind::Rebate:
        return QStringLiteral("回扣");
    case CollectionKind::GoodsMoney:
        return QStringLiteral("代收货款");
    }
    return {};
}

// Message for a waybill row that is not there: cancelled when RepealOrder still holds its id,
// otherwise not found.
QString goneText(Database& db, qint64 id)
{
    if (db.value(kRepealed, {id}).isValid()) return QStringLiteral("此单已经作废");
    return QStringLiteral("运单（id %1）不存在。").arg(id);
}

// Pay terms under which the freight is collected at the destination; surrounding spaces are
// ignored.
bool collectedAtDestination(const QString& payTerms)
{
    const QString t = payTerms.trimmed();
    return t == QStringLiteral("到付") || t == QStringLiteral("提付");
}

// What the waybill's state says about money of this kind no longer outstanding.
QString doneText(CollectionKind kind, bool settledWithCarrier)
{
    switch (kind) {
    case CollectionKind::Prepaid:
        return QStringLiteral("此单现付已经收款");
    case CollectionKind::CashOnDelivery:
        // Only cash on delivery tells money settled with the carrier apart from money simply
        // taken.
        return settledWithCarrier ? QStringLiteral("此单已经结清") : QStringLiteral("此单到付款已经收取");
    case CollectionKind::ReceiptReturned:
        return QStringLiteral("此单回单付已经收款");
    case CollectionKind::Rebate:
        return QStringLiteral("此单回扣已经付款");
    case CollectionKind::GoodsMoney:
        return QStringLiteral("此单代收货款已经付款");
    }
    return {};
}

} // namespace

CollectionStore::CollectionStore(Database& db) : m_db(db) {}

QString CollectionStore::dialogCaption(CollectionKind kind)
{
    switch (kind) {
    case CollectionKind::Prepaid:
        return QStringLiteral("现付收款单据信息");
    case CollectionKind::CashOnDelivery:
        return QStringLiteral("到付收款单据信息");
    case CollectionKind::ReceiptReturned:
        return QStringLiteral("回付收款单据信息");
    case CollectionKind::Rebate:
        return QStringLiteral("回扣付款单据信息");
    case CollectionKind::GoodsMoney:
        return QStringLiteral("代收货款-付款单据信息");
    }
    return {};
}

QString CollectionStore::dueCaption(CollectionKind kind)
{
    switch (kind) {
    case CollectionKind::Prepaid:
    // Prepaid and receipt-returned both show the order amount.
    case CollectionKind::ReceiptReturned:
        return QStringLiteral("订单金额：");
    case CollectionKind::CashOnDelivery:
        return QStringLiteral("到付金额：");
    case CollectionKind::Rebate:
        return QStringLiteral("回扣金额：");
    case CollectionKind::GoodsMoney:
        return QStringLiteral("货款金额：");
    }
    return {};
}

bool CollectionStore::isPayment(CollectionKind kind)
{
    // Rebate and goods money go out; every other kind is money taken in.
    return kind == CollectionKind::Rebate || kind == CollectionKind::GoodsMoney;
}

QString CollectionStore::successMessage(CollectionKind kind)
{
    switch (kind) {
    case CollectionKind::Rebate:
        return QStringLiteral("回扣付款成功！");
    case CollectionKind::GoodsMoney:
        return QStringLiteral("代收货款-付款成功！");
    default:
        return QStringLiteral("收款成功！");
    }
}

// load reads the flag through this column, and each column is the one that the matching update
// statement moves from 1 to 2.
QString CollectionStore::flagColumn(CollectionKind kind)
{
    switch (kind) {
    case CollectionKind::Prepaid:
        return QStringLiteral("nowpay");
    case CollectionKind::CashOnDelivery:
        return QStringLiteral("topay");
    case CollectionKind::ReceiptReturned:
        return QStringLiteral("bakpay");
    case CollectionKind::Rebate:
        return QStringLiteral("huikou");
    case CollectionKind::GoodsMoney:
        return QStringLiteral("DaiShou");
    }
    return {};
}

CollectionSheet CollectionStore::load(CollectionKind kind, qint64 id)
{
    // Every kind reads the same joined row and picks out its own amount and flag columns; no row
    // gives DbError with goneText's message.
    const QSqlRecord r = m_db.row(kSheet, {id});
    if (r.isEmpty()) throw DbError(goneText(m_db, id));
    CollectionSheet s;
    s.id = id;
    s.number = r.value(QStringLiteral("运单号")).toString();
    s.shipper = r.value(QStringLiteral("发货方")).toString();
    s.address = r.value(QStringLiteral("收货方地址")).toString();
    s.remark = r.value(QStringLiteral("备注")).toString();
    s.due = Money::fromVariant(r.value(dueColumn(kind)));
    // expected stays equal to due for every kind except cash on delivery, where the carrier's fee
    // may be subtracted below.
    s.expected = s.due;
    s.flag = r.value(flagColumn(kind)).toInt();
    s.dispatched = r.value(QStringLiteral("zxing")).toInt() != 0;
    if (kind == CollectionKind::CashOnDelivery) {
        // A null zid means the left join found no consignment for the waybill.
        s.hasCarrierFee = !r.value(QStringLiteral("zid")).isNull();
        s.carrierFee = Money::fromVariant(r.value(QStringLiteral("承运费")));
        s.carrierRemark = r.value(QStringLiteral("说明")).toString();
        // Where the freight is collected at the destination the carrier keeps its fee, once, and
        // hands over the rest; on other terms 到付 is goods money handed over whole and the fee is
        // paid with "付款". Decided from the waybill as it is, never from the rebate stored at dispatch.
        const bool keepsFee = collectedAtDestination(r.value(QStringLiteral("付款方式")).toString()) &&
                              r.value(QStringLiteral("zxpay")).toInt() != 4;
        // A zero fee needs neither a deduction nor a journal row. For example, 到付 500, fee 120,
        // terms 提付 and zxpay 0 give deductsFee true and expected 380; with zxpay 4, expected stays
        // 500.
        s.deductsFee = keepsFee && !s.carrierFee.isZero();
        s.expected = s.due - (s.deductsFee ? s.carrierFee : Money());
        // Settled with "结单" before 到付 was marked taken there.
        s.settledEarlier = r.value(QStringLiteral("topay")).toInt() == 1 &&
                           r.value(QStringLiteral("ispay")).toInt() == 1 &&
                           r.value(QStringLiteral("zxpay")).toInt() == 4;
    }
    return s;
}

CollectionStore::Result CollectionStore::collect(CollectionKind kind, const CollectionSheet& sheet, Money amount,
                                                 const QString& note, const QString& user, const QDateTime& openedAt)
{
    // The typed amount is compared with what the dialog showed before any database access, so a
    // mismatch reads and writes nothing.
    if (amount != sheet.expected) return Result::AmountDiffers;
    const bool cod = kind == CollectionKind::CashOnDelivery;
    // A dispatched waybill without a consignment fails here, before the transaction; the same
    // check runs again on the state read under the lock.
    if (cod && sheet.dispatched && !sheet.hasCarrierFee)
        throw ConversionError(QStringLiteral("中转费用为空：运单 %1 还没有中转记录。").arg(sheet.number));

    m_db.transaction([&] {
        // No row changed means the waybill row is gone, so the refusal carries the cancelled or
        // not-found message.
        if (m_db.exec(kLock, {sheet.id}) == 0) throw CollectionRefused(goneText(m_db, sheet.id));
        // Decided on the waybill as it is now, not as the dialog read it when it opened.
        const CollectionSheet now = load(kind, sheet.id);
        // The kind is either not outstanding now, or outstanding only in name because 结单 already
        // settled the waybill.
        if (now.flag != 1 || now.settledEarlier) {
            // Flag 0 means the waybill has no amount of this kind. If the dialog also read 0, it
            // never had one; otherwise the waybill was edited meanwhile.
            if (now.flag == 0 && !now.settledEarlier) {
                if (sheet.flag == 0)
                    throw CollectionRefused(
                        QStringLiteral("运单 %1 没有%2，本次未做任何记录。").arg(sheet.number, dueColumn(kind)));
                throw CollectionRefused(
                    QStringLiteral("运单 %1 的金额已被修改，本次未做任何记录，请重新打开。").arg(sheet.number));
            }
            // For cash on delivery, a journal row of the settlement kind means the 到付 was settled
            // rather than taken at the counter.
            const bool settled =
                now.settledEarlier ||
                (cod &&
                 m_db.value(kBooked, {sheet.id, JournalWriter::kindText(PostingKind::SettlementCollection)}).toInt() >
                     0);
            const QString state = doneText(kind, settled);
            // Outstanding when the dialog opened: someone else took it meanwhile (dialogs are modal).
            if (sheet.flag == 1 && !sheet.settledEarlier)
                throw CollectionRefused(
                    QStringLiteral("另一工作站已处理该运单（%1）：%2，本次未做任何记录。").arg(sheet.number, state));
            // The kind was not outstanding when the dialog opened either, so only the state is
            // reported.
            throw CollectionRefused(QStringLiteral("运单 %1：%2，本次未做任何记录。").arg(sheet.number, state));
        }
        if (cod && !now.dispatched) throw CollectionRefused(QStringLiteral("此单还没有发货"));
        if (cod && !now.hasCarrierFee)
            throw ConversionError(QStringLiteral("中转费用为空：运单 %1 还没有中转记录。").arg(sheet.number));
        // The amount was checked against sheet.expected, so any change in these figures since the
        // dialog read them refuses the collection.
        if (now.due != sheet.due || now.expected != sheet.expected || now.carrierFee != sheet.carrierFee ||
            now.deductsFee != sheet.deductsFee)
            throw CollectionRefused(
                QStringLiteral("运单 %1 的金额已被修改，本次未做任何记录，请重新打开。").arg(sheet.number));

        // Each statement is conditional on its flag being 1, which the lock and the checks above
        // have just confirmed.
        QString flagUpdate;
        switch (kind) {
        case CollectionKind::Prepaid:
            flagUpdate = kPrepaid;
            break;
        case CollectionKind::CashOnDelivery:
            flagUpdate = kCod;
            break;
        case CollectionKind::ReceiptReturned:
            flagUpdate = kReceipt;
            break;
        case CollectionKind::Rebate:
            flagUpdate = kRebate;
            break;
        case CollectionKind::GoodsMoney:
            flagUpdate = kGoods;
            break;
        }
        m_db.exec(flagUpdate, {sheet.id});
        // Sets zxpay to 4, so any later load sees keepsFee false and the same fee is not deducted
        // twice.
        if (now.deductsFee) m_db.exec(kCarrierSettled, {sheet.id});

        JournalWriter journal(m_db, user);
        // Shipper, consignee and address are read again inside the same transaction, after the
        // lock.
        const JournalWaybill w = journal.waybill(sheet.id);
        switch (kind) {
        case CollectionKind::Prepaid:
            journal.postWaybill(PostingKind::PrepaidCollection, w, amount);
            break;
        case CollectionKind::CashOnDelivery:
            // Cash on delivery books the full 到付 as income and the kept fee as a separate outgoing
            // row. Income less expense then equals the cash handed over: 500 in, 120 out, 380
            // taken.
            journal.postWaybill(PostingKind::CodCollection, w, now.due);
            if (now.deductsFee) journal.postWaybill(PostingKind::CodCarrierFee, w, now.carrierFee, now.carrierRemark);
            break;
        case CollectionKind::ReceiptReturned:
            journal.postWaybill(PostingKind::ReceiptCollection, w, amount);
            break;
        case CollectionKind::Rebate:
            journal.postWaybill(PostingKind::RebatePayment, w, amount);
            break;
        case CollectionKind::GoodsMoney:
            journal.postWaybill(PostingKind::GoodsMoneyPayment, w, amount);
            break;
        }
        // ddje keeps the waybill's due while FMoney keeps the amount handed over, which with a
        // deducted fee is the smaller expected value.
        m_db.exec(kRecord, {sheet.id, user, openedAt, now.due.toVariant(), amount.toVariant(), note});
    });
    // Reached only when the transaction ran without a throw.
    return Result::Done;
}
