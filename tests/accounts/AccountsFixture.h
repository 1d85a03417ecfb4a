/*
 * Test helpers that write waybills (SaleOrder rows) and consignments (ZhuanXianOrder rows)
 * straight into a database, count the rows booked against a waybill, and read a money list's
 * footer sums two ways. addWaybill fills a fixed set of columns and sets each status flag to 1
 * where its amount is non-zero. The caller's `extra` map is applied last, so a test can mark an
 * amount as already handled by overriding its flag, for example {"nowpay", 2}. addConsignment also
 * sets the waybill's zxing flag, so a waybill built here is marked for a carrier only when a
 * consignment row exists.
 */
#pragma once

#include "accounts/logic/CollectionListQuery.h"
#include "data/Database.h"
#include "data/Money.h"

#include <QSqlRecord>
#include <QVariantMap>

// Waybills and consignments written straight into a test database, with the flags entry sets.
namespace AccountsFixture {

struct Amounts
{
    // 总金额 is nowPay + toPay + bakPay; rebate and goods money are stored and flagged but never
    // added to it.
    double nowPay = 0, toPay = 0, bakPay = 0, rebate = 0, goods = 0;
};

// The flag is 1 for any non-zero amount, negative ones included, and 0 for an amount of exactly
// zero.
inline int flagOf(double amount)
{
    return amount != 0 ? 1 : 0;
}

inline qint64 addWaybill(Database& db, const QString& number, const Amounts& a, const QVariantMap& extra = {})
{
    QVariantMap v{{"运单号", number},
                  {"起运站", QStringLiteral("广州")},
                  {"目的网点", QStringLiteral("上海")},
                  {"发货方", QStringLiteral("华丰物流")},
                  {"发货人手机", QStringLiteral("13800000001")},
                  {"收货方", QStringLiteral("南方贸易")},
                  {"收货方地址", QStringLiteral("上海市浦东新区")},
                  {"备注", QStringLiteral("易碎")},
                  {"总金额", a.nowPay + a.toPay + a.bakPay},
                  {"现付", a.nowPay},
                  {"到付", a.toPay},
                  {"回付", a.bakPay},
                  {"回扣", a.rebate},
                  {"代收货款", a.goods},
                  {"nowpay", flagOf(a.nowPay)},
                  {"topay", flagOf(a.toPay)},
                  {"bakpay", flagOf(a.bakPay)},
                  {"huikou", flagOf(a.rebate)},
                  {"DaiShou", flagOf(a.goods)}};
    // Entries in `extra` replace the defaults above or add other columns, e.g. {"总金额", 300}
    // replaces the computed total.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        v[it.key()] = it.value();
    // One "?" per column. keys() and values() of a QVariantMap both follow key order, so each
    // column lines up with its bound value.
    QStringList marks(v.size(), QStringLiteral("?"));
    return db.insert(
        QStringLiteral("INSERT INTO SaleOrder (%1) VALUES (%2)").arg(v.keys().join(u','), marks.join(u',')), v.values(),
        QStringLiteral("id"));
}

inline void addConsignment(Database& db, qint64 orderId, const QString& carrier, double fee, double rebate,
                           const QString& remark)
{
    db.exec(QStringLiteral("INSERT INTO ZhuanXianOrder (orderid, 承运方, 承运费, 回扣, 备注) VALUES (?, ?, ?, ?, ?)"),
            {orderId, carrier, fee, rebate, remark});
    // Both statements run on their own, in this order; a test that needs zxing=1 without a
    // consignment row passes it through addWaybill's `extra` instead.
    db.exec(QStringLiteral("UPDATE SaleOrder SET zxing=1 WHERE id=?"), {orderId});
}

inline int count(Database& db, const QString& table, qint64 orderId)
{
    // OrderFinance names its waybill column OrderID; the other tables used here name it orderid.
    const QString col = table == QStringLiteral("OrderFinance") ? QStringLiteral("OrderID") : QStringLiteral("orderid");
    return db.value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2=?").arg(table, col), {orderId}).toInt();
}

// A money list's footer sums as its grid asks for them (kept by the database where it keeps them)
// and the sums of its rows, for an administrator (no branch) or a clerk of branch `dept`.
struct ListSums
{
    QString caption;
    QStringList fields;
    QList<Money> shown, rows;
};

inline ListSums listSums(Database& db, const QString& cls, const QString& dept = {})
{
    const auto d = CollectionListQuery::declaration(cls, dept.isEmpty(), dept);
    // `plain` is the same query with `kept` cleared, so its sums come from the rows themselves;
    // `d.query` keeps `kept` and gives what the grid would ask for.
    ListQuery plain = d.query;
    plain.kept = {};
    const SqlPart asked = d.query.sums(db.dialect(), d.footerSums);
    const SqlPart summed = plain.sums(db.dialect(), d.footerSums);
    const QSqlRecord got = db.row(asked.sql, asked.params);
    const QSqlRecord want = db.row(summed.sql, summed.params);
    ListSums out{d.caption, d.footerSums, {}, {}};
    // Both records are read by position, one value per footer field in footerSums order, so
    // `shown[i]` and `rows[i]` belong to the same field.
    for (int i = 0; i < d.footerSums.size(); ++i) {
        out.shown << Money::fromVariant(got.value(i));
        out.rows << Money::fromVariant(want.value(i));
    }
    return out;
}

} // namespace AccountsFixture
