#pragma once

#include "data/Money.h"
#include "widgets/logic/ListQuery.h"

#include <QDateTime>
#include <QList>
#include <QString>

class Database;

// A waybill with its consignment record, as the consignment dialog shows it.
struct ConsignmentSheet
{
    qint64 id = 0;
    QString number;           // 运单号
    QString shipper;          // 发货方
    QString consignee;        // 收货方
    QString consigneeMobile;  // 收货人手机
    QString consigneeAddress; // 收货方地址
    QString payTerms;         // 付款方式
    Money toPay;              // 到付
    int zxing = 0, zxpay = 0, ispay = 0, topay = 0;

    bool consigned = false; // a ZhuanXianOrder row exists
    QString carrier;        // 承运方
    QString carrierNumber;  // 承运单号
    Money fee;              // 承运费
    Money rebate;           // 回扣
    QDateTime date;         // 承运日期
    QString phone;          // 查货电话
    QString remark;         // 备注
};

// What the clerk typed into the consignment fields.
struct ConsignmentForm
{
    QString carrier;
    QString carrierNumber;
    QString fee; // as typed; empty means not filled in
    QDateTime date;
    QString phone;
    QString remark;
};

// Which actions of the consignment dialog are open for a waybill's state.
struct ActionStates
{
    bool dispatch = false; // "出货"
    bool pay = false;      // "付款"
    bool arrive = false;   // "到货"
    bool settle = false;   // "结单"
    bool editable = false; // the consignment fields
};

// Hand-over to a line carrier and what follows it: dispatch, arrival, paying the carrier,
// settling a collect-at-destination waybill, and the tracking records. Each action is one
// transaction whose first statement moves the waybill's flag only from the state the action
// starts from; when another workstation got there first it throws DispatchRefused and writes
// nothing.
class DispatchStore
{
public:
    // `user` is the logged-in user, stamped on every row written.
    DispatchStore(Database& db, const QString& user);

    // "到付" and "提付": the freight is collected at the destination by the carrier.
    static bool collectedAtDestination(const QString& payTerms);
    // What the carrier owes back: 到付 − fee for collect-at-destination waybills, 0 otherwise and
    // while no fee is typed. Throws ConversionError naming "承运费" when the fee is no number.
    static Money rebate(const QString& payTerms, Money toPay, const QString& feeText);
    // The tracking text written on dispatch: branch + "发出_单号:" + number + "_查货电话:" + phone.
    static QString dispatchText(const QString& dept, const QString& carrierNumber, const QString& phone);
    static QString arrivalText(); // "货物已到达!"
    static ActionStates openingStates(const ConsignmentSheet& sheet);
    // Whether "结单" still has something to book: a collect-at-destination waybill handed to a
    // carrier whose 到付 is not yet taken, or whose carrier is still owed its fee.
    static bool settlementOpen(const ConsignmentSheet& sheet);
    // The carrier's fee that settling or collecting 到付 books as paid out: the carrier keeps it
    // from what it collects, once; 0 on other terms (the fee is paid with "付款") and once the
    // carrier has been paid or settled.
    static Money feeDeducted(const ConsignmentSheet& sheet);

    // Throws DbError when the waybill does not exist ("此单已经作废" when it was cancelled).
    ConsignmentSheet load(qint64 id);

    enum class Outcome {
        Done,
        Incomplete,                // carrier or fee empty: nothing happens
        RebateDue,                 // "到付"/"提付": the carrier keeps its fee, nothing to pay, settle instead
        NotCollectedAtDestination, // settling applies to "到付"/"提付" waybills only
    };
    // "出货": consignment row, zxing 1 (and zxpay 4 when the fee is 0), tracking row.
    Outcome dispatch(qint64 id, const ConsignmentForm& form, const QString& dept);
    // "到货": zxing 2 and the arrival tracking row.
    void arrive(qint64 id);
    // "付款": the carrier's fee to the journal (kind 7) and zxpay 4, on terms other than
    // "到付"/"提付".
    Outcome pay(qint64 id);
    // "结单": the freight collected at the destination (kind 8) and the fee the carrier kept
    // (kind 9, see feeDeducted), zxpay 4, topay 2, and ispay 1 when no other freight is outstanding.
    // `expectedRebate` (到付 less that fee) is what the clerk confirmed; when the amounts changed
    // meanwhile nothing is written.
    Outcome settle(qint64 id, Money expectedRebate);
    // Every action throws DispatchRefused, writing nothing, when the waybill's state as it is at
    // that moment does not allow it; "此单已经作废" for a cancelled waybill.

    // The tracking records of a waybill, oldest first, with the send state as text (iss).
    static ListQuery trackingQuery(qint64 orderId);
    // The text a new tracking record starts with: "_单号:" + carrier number + "_查货电话:" + phone.
    QString newRecordText(qint64 orderId);
    // Stores a tracking record dated now; returns its id.
    qint64 addRecord(qint64 orderId, const QString& here, const QString& remark);

    struct BulkArrival
    {
        int recorded = 0;
        int skipped = 0; // no longer on the way (arrived elsewhere, or never dispatched)
    };
    // Records the arrival of each waybill in its own transaction; a database error stops the loop
    // and the waybills handled before it stay recorded.
    BulkArrival arriveAll(const QList<qint64>& ids);
    static QString bulkArrivalMessage(const BulkArrival& result);

private:
    ConsignmentSheet lockedSheet(qint64 id);

    Database& m_db;
    QString m_user;
};
