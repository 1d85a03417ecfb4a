#pragma once

#include "data/Money.h"

#include <QDateTime>
#include <QString>

class Database;

// The kinds of cash-journal rows. The numbers are the ones the accounts people use.
enum class PostingKind {
    PrepaidCollection = 1,    // "订单现付收款"
    CodCollection = 2,        // "订单到付收款"
    CodCarrierFee = 3,        // "到付专线付款"
    ReceiptCollection = 4,    // "订单回付收款"
    RebatePayment = 5,        // "订单回扣付款"
    GoodsMoneyPayment = 6,    // "订单代收款付款"
    CarrierPayment = 7,       // carrier name + "-专线付款"
    SettlementCollection = 8, // "订单到付-收款"
    SettlementCarrierFee = 9, // "到付专线-付款"
    IncomeVoucher = 10,       // item typed
    ExpenseVoucher = 11,      // item chosen or typed
};

// What a journal row says about its waybill.
struct JournalWaybill
{
    qint64 id = 0;
    QString shipper;   // 发货方
    QString consignee; // 收货方
    QString address;   // 收货方地址
};

// A voucher: money not tied to a waybill.
struct JournalVoucher
{
    QString item; // FName
    Money amount;
    QString payType;  // PayFs, the payment type's text
    QString remark;   // Freadme
    QString employee; // FEmployee
    QDateTime when;   // Fdate: when the voucher window was opened
};

// Appends rows to the cash journal (FinanceOut). Every writer of journal rows goes through here,
// inside the transaction of its own action.
class JournalWriter
{
public:
    // `user` is the logged-in user, stamped as the row's operator.
    JournalWriter(Database& db, const QString& user);

    // The fixed kind text of kinds 1-6, 8, 9; empty for the others.
    static QString kindText(PostingKind kind);
    // True for kinds that fill FMoney; the others fill OMoney.
    static bool isIncome(PostingKind kind);
    // The kind marker `flg`.
    static int marker(PostingKind kind);

    // The waybill fields a posting needs; throws DbError when the waybill does not exist.
    JournalWaybill waybill(qint64 id);

    // Writes one waybill posting (kinds 1-9) dated now and returns the row's id. `remark` is the
    // consignment's 备注 (kinds 3, 7, 9); `carrier` the carrier's name (kind 7).
    qint64 postWaybill(PostingKind kind, const JournalWaybill& waybill, Money amount, const QString& remark = {},
                       const QString& carrier = {});
    // Writes a voucher (kinds 10, 11); throws ConversionError when the payment type is empty.
    qint64 postVoucher(PostingKind kind, const JournalVoucher& voucher);

private:
    Database& m_db;
    QString m_user;
};
