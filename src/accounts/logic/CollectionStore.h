#pragma once

#include "JournalWriter.h"
#include "data/Money.h"

#include <QDateTime>
#include <QString>

class Database;

// The five kinds of money taken or paid against one waybill.
enum class CollectionKind { Prepaid, CashOnDelivery, ReceiptReturned, Rebate, GoodsMoney };

// What a collection dialog shows and compares.
struct CollectionSheet
{
    qint64 id = 0;
    QString number;          // 运单号
    QString shipper;         // 发货方
    QString address;         // 收货方地址
    QString remark;          // 备注
    Money due;               // the waybill's amount of this kind
    Money expected;          // what changes hands now (cash on delivery: 到付 less the fee the carrier keeps)
    int flag = 0;            // the kind's flag as read: 1 outstanding
    bool dispatched = false; // zxing not 0
    // Cash on delivery only: the consignment's fee and remark; no fee without a consignment.
    bool hasCarrierFee = false;
    Money carrierFee;
    QString carrierRemark;
    // The carrier keeps its fee out of this 到付 ("到付"/"提付", fee not yet paid or settled): the
    // collection books it as paid out and settles the carrier.
    bool deductsFee = false;
    bool settledEarlier = false; // settled with "结单" while 到付 stayed marked outstanding
};

// One collection or payment against a waybill: the flag, the journal rows and the collection
// record, written in one transaction.
class CollectionStore
{
public:
    explicit CollectionStore(Database& db);

    // Captions and texts of each kind.
    static QString dialogCaption(CollectionKind kind);
    static QString dueCaption(CollectionKind kind); // "订单金额：", "到付金额：", ...
    static bool isPayment(CollectionKind kind);     // rebate and goods money go out
    static QString successMessage(CollectionKind kind);
    // The flag column that moves from 1 to 2.
    static QString flagColumn(CollectionKind kind);

    // Reads the waybill (and for cash on delivery its consignment); throws DbError when the
    // waybill does not exist.
    CollectionSheet load(CollectionKind kind, qint64 id);

    enum class Result { Done, AmountDiffers };
    // Books `amount` against the sheet's waybill. An amount other than the expected one writes
    // nothing (AmountDiffers). Throws CollectionRefused when the waybill as it is now no longer
    // allows it (already taken, cancelled: "此单已经作废", amounts changed since `sheet` was read),
    // ConversionError when a cash-on-delivery waybill has no consignment; nothing is written then.
    Result collect(CollectionKind kind, const CollectionSheet& sheet, Money amount, const QString& note,
                   const QString& user, const QDateTime& openedAt);

private:
    Database& m_db;
};
