/*
 * Creates waybills and their later events in a test database through the store classes the client
 * uses, so the tracking service has real records to look up. enter fills a WaybillForm with a
 * fixed route, issuer and two goods rows, takes the varying fields from an Entry and saves it as
 * new. dispatch, record and arrive each pin Clock to the given time, run one DispatchStore action
 * under a fixed operator name, then reset the clock. Callers pass the id from the Saved result of
 * enter to these later steps.
 */
#pragma once

#include "data/Clock.h"
#include "data/Database.h"
#include "dispatch/logic/DispatchStore.h"
#include "waybills/logic/WaybillStore.h"

// Waybills entered and handed on as the client does it, for the tracking service to find.
namespace WebFixture {

// Every field is text, as a form holds it; the default mobiles end in 8000 and 1234, the tails the
// server tests look up by.
struct Entry
{
    QString number;                                       // empty: drawn from the counter
    QString shipper = QStringLiteral("杭州华丰纺织品有限公司");
    QString shipperMobile = QStringLiteral("13900001234");
    QString consignee = QStringLiteral("王小霞");
    QString consigneeMobile = QStringLiteral("13812348000");
    QString goods = QStringLiteral("棉布");
    QString pieces = QStringLiteral("12");
    QString toPay = QStringLiteral("500");
};

// The toPay value fills the total, the second payment slot and the amount of the first goods row,
// so one value keeps all three in agreement.
inline WaybillStore::Saved enter(Database& db, const Entry& e = {})
{
    WaybillForm f;
    f.number = e.number;
    f.origin = QStringLiteral("杭州");
    f.destination = QStringLiteral("广州");
    f.acceptedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    f.createdAt = f.acceptedAt;
    f.issuer = QStringLiteral("张三");
    f.shipper = e.shipper;
    f.shipperMobile = e.shipperMobile;
    f.consignee = e.consignee;
    f.consigneeMobile = e.consigneeMobile;
    f.consigneeAddress = QStringLiteral("广州市白云区");
    f.total = e.toPay;
    f.paymentType = QStringLiteral("到付");
    f.pay = {QString(), e.toPay, QString(), QString(), QString()};
    f.receiptCopies = QStringLiteral("1");
    f.rows[0] = {e.goods, QStringLiteral("纸箱"), e.pieces, QString(), QString(), e.toPay,
                 QString(), QString(), QString(), QString(), QString()};
    f.rows[1] = {QStringLiteral("纽扣"), QStringLiteral("袋"), QStringLiteral("3"), QString(), QString(), QString(),
                 QString(), QString(), QString(), QString(), QString()};
    return WaybillStore(db).save(f, WaybillStore::Mode::New, 0, QStringLiteral("张三"));
}

// Hands the waybill to a line carrier at `when`.
inline void dispatch(Database& db, qint64 id, const QDateTime& when)
{
    Clock::setFixed(when);
    ConsignmentForm c;
    c.carrier = QStringLiteral("顺达专线");
    c.carrierNumber = QStringLiteral("SD-778812");
    c.fee = QStringLiteral("300");
    c.date = when;
    c.phone = QStringLiteral("020-86001234");
    DispatchStore(db, QStringLiteral("李四")).dispatch(id, c, QStringLiteral("杭州"));
    Clock::reset();
}

// Adds a journey record with the given text at `when`; the second text passed to addRecord is the
// same for every record.
inline void record(Database& db, qint64 id, const QString& text, const QDateTime& when)
{
    Clock::setFixed(when);
    DispatchStore(db, QStringLiteral("李四")).addRecord(id, text, QStringLiteral("内部备注"));
    Clock::reset();
}

inline void arrive(Database& db, qint64 id, const QDateTime& when)
{
    Clock::setFixed(when);
    DispatchStore(db, QStringLiteral("李四")).arrive(id);
    Clock::reset();
}

} // namespace WebFixture
