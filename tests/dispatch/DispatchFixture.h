/*
 * Test helpers that write a waybill straight into SaleOrder with fixed parties, date and remark,
 * and read back counts and flag columns. Waybill's defaults describe a 到付 waybill of 500 for 上海
 * that has not been handed over. addWaybill sets the nowpay and topay flags from the amounts, and
 * lets `extra` override any column.
 */
#pragma once

#include "data/Database.h"

#include <QVariantMap>

// Waybills written straight into a test database, with the flags entry sets for their terms.
namespace DispatchFixture {

struct Waybill
{
    QString number;
    QString terms = QStringLiteral("到付");  // 付款方式
    double toPay = 500;                      // 到付
    double nowPay = 0;                       // 现付
    QString branch = QStringLiteral("上海"); // 目的网点
    // The handover stage flag: 0 waiting, 1 on the way, 2 arrived, as the dispatch tests use it.
    int zxing = 0;
};

inline qint64 addWaybill(Database& db, const Waybill& w, const QVariantMap& extra = {})
{
    QVariantMap v{{"运单号", w.number},
                  {"接单日期", QDateTime(QDate(2024, 5, 6), QTime(8, 0))},
                  {"起运站", QStringLiteral("广州")},
                  {"目的网点", w.branch},
                  {"发货方", QStringLiteral("华丰物流")},
                  {"发货人手机", QStringLiteral("13800000001")},
                  {"发货方地址", QStringLiteral("广州市白云区")},
                  {"收货方", QStringLiteral("南方贸易")},
                  {"收货人手机", QStringLiteral("13900000002")},
                  {"收货方地址", QStringLiteral("上海市浦东新区")},
                  {"总金额", w.toPay + w.nowPay},
                  {"付款方式", w.terms},
                  {"现付", w.nowPay},
                  {"到付", w.toPay},
                  {"nowpay", w.nowPay != 0 ? 1 : 0},
                  {"topay", w.toPay != 0 ? 1 : 0},
                  {"zxing", w.zxing},
                  {"Readme", QStringLiteral("轻放")}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        v[it.key()] = it.value();
    // One placeholder per column. QVariantMap keys() and values() come in the same key order, so
    // columns and values line up.
    QStringList marks(v.size(), QStringLiteral("?"));
    return db.insert(
        QStringLiteral("INSERT INTO SaleOrder (%1) VALUES (%2)").arg(v.keys().join(u','), marks.join(u',')), v.values(),
        QStringLiteral("id"));
}

// The table name is formatted into the SQL, so callers pass only fixed names.
inline int count(Database& db, const QString& table, qint64 orderId)
{
    return db.value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE orderid=?").arg(table), {orderId}).toInt();
}

inline int flag(Database& db, const char* column, qint64 id)
{
    return db.value(QStringLiteral("SELECT %1 FROM SaleOrder WHERE id=?").arg(QString::fromLatin1(column)), {id})
        .toInt();
}

} // namespace DispatchFixture
