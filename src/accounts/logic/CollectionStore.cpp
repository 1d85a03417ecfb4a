#include "CollectionStore.h"

#include "CollectionRefused.h"
#include "data/Database.h"

namespace {

const QString kSheet = QStringLiteral(
    "SELECT s.id, s.运单号, s.发货方, s.收货方, s.收货方地址, s.备注, s.现付, s.到付, s.回付, s.回扣, s.代收货款, "
    "z.id AS zid, z.承运方, z.承运费, z.回扣 AS 中转回扣, z.备注 AS 说明 "
    "FROM SaleOrder s LEFT JOIN ZhuanXianOrder z ON s.id=z.orderid WHERE s.id=?");

// Freight collections settle the waybill once neither other freight kind is outstanding; the
// other flags are read by the same statement, so a concurrent collection cannot be missed.
const QString kPrepaid =
    QStringLiteral("UPDATE SaleOrder SET nowpay=2, ispay=CASE WHEN topay<>1 AND bakpay<>1 THEN 1 ELSE ispay END "
                   "WHERE id=? AND nowpay=1");
const QString kCod = QStringLiteral(
    "UPDATE SaleOrder SET topay=2, zxpay=4, ispay=CASE WHEN nowpay<>1 AND bakpay<>1 THEN 1 ELSE ispay END "
    "WHERE id=? AND topay=1");
const QString kReceipt =
    QStringLiteral("UPDATE SaleOrder SET bakpay=2, ispay=CASE WHEN topay<>1 AND nowpay<>1 THEN 1 ELSE ispay END "
                   "WHERE id=? AND bakpay=1");
const QString kRebate = QStringLiteral("UPDATE SaleOrder SET huikou=2 WHERE id=? AND huikou=1");
const QString kGoods = QStringLiteral("UPDATE SaleOrder SET DaiShou=2 WHERE id=? AND DaiShou=1");

const QString kRecord = QStringLiteral(
    "INSERT INTO OrderFinance (OrderID, FName, Fdatetime, ddje, FMoney, Radme) VALUES (?, ?, ?, ?, ?, ?)");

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
    const QSqlRecord r = m_db.row(kSheet, {id});
    if (r.isEmpty()) throw DbError(QStringLiteral("运单（id %1）不存在。").arg(id));
    CollectionSheet s;
    s.id = id;
    s.number = r.value(QStringLiteral("运单号")).toString();
    s.shipper = r.value(QStringLiteral("发货方")).toString();
    s.address = r.value(QStringLiteral("收货方地址")).toString();
    s.remark = r.value(QStringLiteral("备注")).toString();
    s.due = Money::fromVariant(r.value(dueColumn(kind)));
    s.expected = s.due;
    if (kind == CollectionKind::CashOnDelivery) {
        // The carrier collected the whole amount, keeps its fee and hands over the rebate.
        s.hasCarrierFee = !r.value(QStringLiteral("zid")).isNull();
        s.carrierFee = Money::fromVariant(r.value(QStringLiteral("承运费")));
        s.carrierRemark = r.value(QStringLiteral("说明")).toString();
        s.expected = Money::fromVariant(r.value(QStringLiteral("中转回扣")));
    }
    return s;
}

CollectionStore::Result CollectionStore::collect(CollectionKind kind, const CollectionSheet& sheet, Money amount,
                                                 const QString& note, const QString& user, const QDateTime& openedAt)
{
    if (amount != sheet.expected) return Result::AmountDiffers;
    if (kind == CollectionKind::CashOnDelivery && !sheet.hasCarrierFee)
        throw ConversionError(QStringLiteral("中转费用为空：运单 %1 还没有中转记录。").arg(sheet.number));

    m_db.transaction([&] {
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
        if (m_db.exec(flagUpdate, {sheet.id}) == 0)
            throw CollectionRefused(
                QStringLiteral("另一工作站已处理该运单（%1），本次未做任何记录。").arg(sheet.number));

        // Book what the waybill holds now, not what the dialog read when it opened.
        const CollectionSheet now = load(kind, sheet.id);
        if (now.due != sheet.due || now.expected != sheet.expected || now.carrierFee != sheet.carrierFee)
            throw CollectionRefused(
                QStringLiteral("运单 %1 的金额已被修改，本次未做任何记录，请重新打开。").arg(sheet.number));

        JournalWriter journal(m_db, user);
        const JournalWaybill w = journal.waybill(sheet.id);
        switch (kind) {
        case CollectionKind::Prepaid:
            journal.postWaybill(PostingKind::PrepaidCollection, w, amount);
            break;
        case CollectionKind::CashOnDelivery:
            journal.postWaybill(PostingKind::CodCollection, w, now.due);
            journal.postWaybill(PostingKind::CodCarrierFee, w, now.carrierFee, now.carrierRemark);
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
        m_db.exec(kRecord, {sheet.id, user, openedAt, now.due.toVariant(), amount.toVariant(), note});
    });
    return Result::Done;
}
