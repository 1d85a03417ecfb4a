/*
 * Builds the rows of the cash journal FinanceOut and appends them. The static helpers map each
 * PostingKind to its fixed name text, to the money column it fills and to its flg marker.
 * postWaybill combines these with the waybill fields read by waybill(), while postVoucher writes
 * rows that name no waybill. Both insert with app=1 and return the new row's id, and they run
 * inside the transaction their caller opened.
 */
#include "JournalWriter.h"

#include "data/Clock.h"
#include "data/Database.h"

namespace {

// Reads only the fields that JournalWaybill carries.
const QString kWaybill = QStringLiteral("SELECT id, 发货方, 收货方, 收货方地址 FROM SaleOrder WHERE id=?");
// One statement per money column, so the other column keeps its default.
const QString kInsertWaybill =
    QStringLiteral("INSERT INTO FinanceOut (FName, Fdate, %1, PayFs, Freadme, FEmployee, Fuser, app, flg, orderid, "
                   "Toaddr) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)");
// Voucher rows name no waybill, so orderid and Toaddr are left out of the insert.
const QString kInsertVoucher = QStringLiteral("INSERT INTO FinanceOut (FName, Fdate, %1, PayFs, Freadme, FEmployee, "
                                              "Fuser, app, flg) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                              "1, ?)");
// Every waybill posting is recorded with this payment type.
const QString kCash = QStringLiteral("现金");

// Income kinds fill FMoney and every other kind fills OMoney; the name is spliced into the %1 of
// both insert statements.
QString moneyColumn(PostingKind kind)
{
    return JournalWriter::isIncome(kind) ? QStringLiteral("FMoney") : QStringLiteral("OMoney");
}

} // namespace

JournalWriter::JournalWriter(Database& db, const QString& user) : m_db(db), m_user(user) {}

QString JournalWriter::kindText(PostingKind kind)
{
    switch (kind) {
    case PostingKind::PrepaidCollection:
        return QStringLiteral("订单现付收款");
    case PostingKind::CodCollection:
        return QStringLiteral("订单到付收款");
    case PostingKind::CodCarrierFee:
        return QStringLiteral("到付专线付款");
    case PostingKind::ReceiptCollection:
        return QStringLiteral("订单回付收款");
    case PostingKind::RebatePayment:
        return QStringLiteral("订单回扣付款");
    case PostingKind::GoodsMoneyPayment:
        return QStringLiteral("订单代收款付款");
    case PostingKind::SettlementCollection:
        return QStringLiteral("订单到付-收款");
    case PostingKind::SettlementCarrierFee:
        return QStringLiteral("到付专线-付款");
    case PostingKind::CarrierPayment:
    case PostingKind::IncomeVoucher:
    case PostingKind::ExpenseVoucher:
        break;
    }
    return {};
}

bool JournalWriter::isIncome(PostingKind kind)
{
    switch (kind) {
    case PostingKind::PrepaidCollection:
    case PostingKind::CodCollection:
    case PostingKind::ReceiptCollection:
    case PostingKind::SettlementCollection:
    case PostingKind::IncomeVoucher:
        return true;
    default:
        return false;
    }
}

int JournalWriter::marker(PostingKind kind)
{
    // Marker 2 goes to money paid to carriers and to expense vouchers; every other kind, rebate
    // and goods-money payments included, gets 1.
    switch (kind) {
    case PostingKind::CodCarrierFee:
    case PostingKind::CarrierPayment:
    case PostingKind::SettlementCarrierFee:
    case PostingKind::ExpenseVoucher:
        return 2;
    default:
        return 1;
    }
}

JournalWaybill JournalWriter::waybill(qint64 id)
{
    const QSqlRecord r = m_db.row(kWaybill, {id});
    // An id that matches no row gives DbError with the not-found message.
    if (r.isEmpty()) throw DbError(QStringLiteral("运单（id %1）不存在。").arg(id));
    return {id, r.value(QStringLiteral("发货方")).toString(), r.value(QStringLiteral("收货方")).toString(),
            r.value(QStringLiteral("收货方地址")).toString()};
}

qint64 JournalWriter::postWaybill(PostingKind kind, const JournalWaybill& waybill, Money amount, const QString& remark,
                                  const QString& carrier)
{
    // Vouchers go through postVoucher, which also requires a payment type.
    Q_ASSERT(kind != PostingKind::IncomeVoucher && kind != PostingKind::ExpenseVoucher);
    const QString name = kind == PostingKind::CarrierPayment ? carrier + QStringLiteral("-专线付款") : kindText(kind);
    QString readme;
    switch (kind) {
    case PostingKind::CodCarrierFee:
    case PostingKind::CarrierPayment:
    case PostingKind::SettlementCarrierFee:
        // Carrier rows join shipper and consignment remark with an underscore, so an empty remark
        // still leaves the trailing underscore.
        readme = waybill.shipper + u'_' + remark;
        break;
    // The settlement's income row names who paid at the destination.
    case PostingKind::SettlementCollection:
        readme = waybill.consignee;
        break;
    default:
        readme = waybill.shipper;
        break;
    }
    // Parameters follow the column order of the insert. The row is dated now, and the user is
    // stamped both as employee and as operator.
    return m_db.insert(kInsertWaybill.arg(moneyColumn(kind)),
                       {name, Clock::now(), amount.toVariant(), kCash, readme, m_user, m_user, marker(kind), waybill.id,
                        waybill.address},
                       QStringLiteral("id"));
}

qint64 JournalWriter::postVoucher(PostingKind kind, const JournalVoucher& v)
{
    Q_ASSERT(kind == PostingKind::IncomeVoucher || kind == PostingKind::ExpenseVoucher);
    // Checked before any insert, so a blank payment type writes nothing.
    if (v.payType.trimmed().isEmpty()) throw ConversionError(QStringLiteral("请选择支付方式。"));
    // A voucher without a valid time of its own is dated now.
    return m_db.insert(kInsertVoucher.arg(moneyColumn(kind)),
                       {v.item, v.when.isValid() ? v.when : Clock::now(), v.amount.toVariant(), v.payType, v.remark,
                        v.employee, m_user, marker(kind)},
                       QStringLiteral("id"));
}
