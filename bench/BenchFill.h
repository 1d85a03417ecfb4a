#pragma once

#include "data/Database.h"

#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

// Waybills with generated Chinese names, addresses and mobile numbers, made inside the database
// (one INSERT ... SELECT over a number series), so ten million rows take minutes, not hours.
namespace Bench {

namespace detail {

// One character of `pool` (or `width` characters of it) chosen by a hash of x: (x * mul) mod a
// prime spreads the rows; dividing by `div` first picks a further digit of the same hash, so the
// parts of one name are independent of each other and every pair of characters occurs.
inline QString hash(qint64 mul, qint64 div = 1)
{
    return QStringLiteral("(((x * %1) % 2147483647) / %2)").arg(mul).arg(div);
}

inline QString pick(const QString& pool, int width, qint64 mul, qint64 div = 1)
{
    const int units = pool.size() / width;
    return QStringLiteral("substr('%1', CAST(1 + %2 * (%3 % %4) AS INTEGER), %2)")
        .arg(pool)
        .arg(width)
        .arg(hash(mul, div))
        .arg(units);
}

inline QString cat(const QStringList& parts)
{
    return parts.join(QStringLiteral(" || "));
}

// The numbers 1..rows as column x, ahead of an INSERT ... SELECT ... FROM series.
inline QString series(const Database& db, qint64 rows, QString* from)
{
    if (db.kind() == Dialect::Kind::PostgreSQL) {
        *from = QStringLiteral(" FROM generate_series(1::bigint, %1) AS x").arg(rows);
        return {};
    }
    *from = QStringLiteral(" FROM c");
    return QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<%1) ").arg(rows);
}

} // namespace detail

// `rows` waybills in SaleOrder, newest last, half a minute apart from 2016 on: six branches in
// eight by 起运站, five destinations; payment kinds, collections and rebates mixed as a branch
// sees them; the newest 20,000 still waiting for a carrier, the 200,000 before them on the way,
// older ones arrived and settled with the carrier.
inline void fillWaybills(Database& db, qint64 rows)
{
    using detail::cat;
    using detail::pick;
    const Database::Unbounded unbounded(db); // ten million rows in one statement run long
    const QString brand = QStringLiteral("华丰鸿运兴盛达宏泰新恒顺通源利德昌隆金瑞祥安康永嘉明远佳诚信和美立博捷晟鑫");
    const QString cities = QStringLiteral("杭州宁波温州义乌广州深圳东莞佛山上海苏州无锡南京成都重庆武汉长沙郑州西安昆明厦门");
    const QString trades = QStringLiteral("物流商贸电子服饰五金家具建材食品纺织机械");
    const QString districts = QStringLiteral("西湖滨江萧山余杭江干拱墅上城下城鄞州海曙");
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何林高罗");
    const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰涛明超秀霞平刚");
    auto suffix = [](const QString& h) {
        return QStringLiteral("CASE %1 % 3 WHEN 0 THEN '有限公司' WHEN 1 THEN '商行' ELSE '经营部' END").arg(h);
    };
    auto company = [&](qint64 m) {
        return cat({pick(cities, 2, m), pick(brand, 1, m, 20), pick(brand, 1, m, 20 * 46), pick(trades, 2, m, 20 * 46 * 46),
                    suffix(detail::hash(m, 20 * 46 * 46 * 10))});
    };
    const qint64 p = 15485863;
    const QString person = cat({pick(surnames, 1, p), pick(given, 1, p, 20),
                                QStringLiteral("CASE %1 % 2 WHEN 0 THEN '' ELSE %2 END")
                                    .arg(detail::hash(p, 8000), pick(given, 1, p, 400))});
    const QString consignee = QStringLiteral("CASE x % 4 WHEN 0 THEN %1 ELSE %2 END").arg(person, company(86028121));
    auto address = [&](qint64 m) {
        return cat({pick(cities, 2, m), pick(districts, 2, m, 20), QStringLiteral("'区'"), pick(brand, 1, m, 200),
                    pick(brand, 1, m, 200 * 46), QStringLiteral("'路'"),
                    QStringLiteral("CAST(%1 % 999 + 1 AS TEXT)").arg(detail::hash(m, 200 * 46 * 46)),
                    QStringLiteral("'号'")});
    };
    const bool pg = db.kind() == Dialect::Kind::PostgreSQL;
    auto mobile = [&](qint64 mul) {
        const QString digits = pg ? QStringLiteral("lpad(((x * %1) % 1000000000)::text, 9, '0')").arg(mul)
                                  : QStringLiteral("printf('%09d', (x * %1) % 1000000000)").arg(mul);
        return cat({QStringLiteral("'1'"), pick(QStringLiteral("3456789"), 1, mul + 2), digits});
    };
    const QString number = pg ? QStringLiteral("lpad(x::text, 9, '0')") : QStringLiteral("printf('%09d', x)");
    const QString date = pg ? QStringLiteral("TIMESTAMP '2016-01-01 08:00:00' + (x * interval '30 seconds')")
                            : QStringLiteral("datetime('2016-01-01 08:00:00', '+' || (x * 30) || ' seconds')");
    // x % 20: 0-9 现付, 10-16 到付, 17-18 回付, 19 月结.
    const QString kind = QStringLiteral("CASE WHEN x % 20 < 10 THEN '现付' WHEN x % 20 < 17 THEN '到付' "
                                        "WHEN x % 20 < 19 THEN '回付' ELSE '月结' END");
    const QString amount = QStringLiteral("((x % 1000) + 0.5)");
    auto share = [&](int from, int to) {
        return QStringLiteral("CASE WHEN x % 20 >= %1 AND x % 20 < %2 THEN %3 ELSE 0 END").arg(from).arg(to).arg(amount);
    };
    auto flag = [&](int from, int to) {
        return QStringLiteral("CASE WHEN x % 20 >= %1 AND x % 20 < %2 THEN 1 ELSE 0 END").arg(from).arg(to);
    };
    const QString zxing = QStringLiteral("CASE WHEN x > %1 THEN 0 WHEN x > %2 THEN 1 ELSE 2 END")
                              .arg(rows - 20000)
                              .arg(rows - 220000);
    const QString zxpay = QStringLiteral("CASE WHEN x > %1 THEN 0 ELSE 4 END").arg(rows - 220000);
    // Joined, not filled in with arg(): the pieces hold '%' of their own (printf formats).
    const QString select =
        QStringLiteral("SELECT ") +
        QStringList{number, date, date, QStringLiteral("'张三'"), QStringLiteral("'网点' || (x % 8)"),
                    QStringLiteral("'网点' || (x % 5)"), company(7919), mobile(1000003), address(104729), consignee,
                    mobile(999983), address(1299709), amount, kind, share(0, 10), share(10, 17),
                    share(17, 19), QStringLiteral("CASE WHEN x % 20 >= 17 AND x % 20 < 19 THEN 1 ELSE 0 END"),
                    QStringLiteral("CASE WHEN x % 10 = 3 THEN 1000 + x % 5000 ELSE 0 END"),
                    QStringLiteral("CASE WHEN x % 5 = 1 THEN 5 ELSE 0 END"),
                    QStringLiteral("CASE WHEN x % 3 = 0 THEN NULL ELSE '易碎，轻放' END"), flag(0, 10), flag(10, 17),
                    flag(17, 19), QStringLiteral("CASE WHEN x % 10 = 3 THEN 1 ELSE 0 END"),
                    QStringLiteral("CASE WHEN x % 5 = 1 THEN 1 ELSE 0 END"),
                    QStringLiteral("CASE WHEN x % 7 = 0 THEN 0 ELSE 1 END"), zxing, zxpay}
            .join(QStringLiteral(", "));
    const QString insert =
        QStringLiteral("INSERT INTO SaleOrder (运单号, 接单日期, 开单日期, 开单人, 起运站, 目的网点, 发货方, 发货人手机, "
                       "发货方地址, 收货方, 收货人手机, 收货方地址, 总金额, 付款方式, 现付, 到付, 回付, 回单份数, "
                       "代收货款, 回扣, 备注, nowpay, topay, bakpay, DaiShou, huikou, ispay, zxing, zxpay) ");
    QString from;
    const QString with = detail::series(db, rows, &from);
    QElapsedTimer t;
    t.start();
    db.execRaw(with + insert + select + from);
    db.exec("UPDATE bianhao SET tno=? WHERE BH='saleorder'", {rows + 1});
    std::printf("  filled %lld waybills in %.1f s; e.g. %s | %s | %s\n", rows, t.elapsed() / 1000.0,
                qPrintable(db.value("SELECT 发货方 FROM SaleOrder WHERE id=1").toString()),
                qPrintable(db.value("SELECT 收货方 FROM SaleOrder WHERE id=4").toString()),
                qPrintable(db.value("SELECT 收货方地址 FROM SaleOrder WHERE id=1").toString()));
    std::fflush(stdout);
}

// What hangs off the waybills: three goods lines and two journal rows each, a carrier record for
// every dispatched one, six tracking records for each on the way, 20,000 customers and 200
// carriers.
inline void fillTheRest(Database& db)
{
    const Database::Unbounded unbounded(db);
    QElapsedTimer t;
    t.start();
    auto step = [&](const char* what, const QString& sql) {
        QElapsedTimer s;
        s.start();
        db.execRaw(sql);
        std::printf("  %-28s %7.1f s\n", what, s.elapsed() / 1000.0);
        std::fflush(stdout);
    };
    const QString three = QStringLiteral("(SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3)");
    step("goods lines", QStringLiteral("INSERT INTO SaleOrderDetail (orderid, 货物名称, 包装, 件数, 重量, 体积, 运费, "
                                       "提货费, 货物保价) SELECT s.id, CASE n.k WHEN 1 THEN '服装' WHEN 2 THEN '五金配件' "
                                       "ELSE '电子元件' END, '纸箱', '2', 0.5 * n.k, 1.25, 50.05, 5, 1000 "
                                       "FROM SaleOrder s CROSS JOIN %1 n")
                            .arg(three));
    step("journal rows", QStringLiteral("INSERT INTO FinanceOut (FName, Fdate, FMoney, OMoney, PayFs, Freadme, "
                                        "FEmployee, Fuser, orderid, Toaddr) SELECT CASE n.k WHEN 1 THEN '业务收款' "
                                        "ELSE '中转费' END, s.接单日期, CASE n.k WHEN 1 THEN s.总金额 ELSE 0 END, "
                                        "CASE n.k WHEN 2 THEN 80.25 ELSE 0 END, '现金', s.运单号, '张三', '张三', s.id, "
                                        "s.目的网点 FROM SaleOrder s CROSS JOIN (SELECT 1 AS k UNION ALL SELECT 2) n"));
    step("carrier records", QStringLiteral("INSERT INTO ZhuanXianOrder (orderid, 承运方, 承运费, 回扣, 承运单号, 查货电话, "
                                           "承运日期, 操作员) SELECT id, '专线' || (id % 200), 100, 2, 'ZX' || id, "
                                           "'0571-' || (id % 9999), 接单日期, '张三' FROM SaleOrder WHERE zxing<>0"));
    const QString six = QStringLiteral("(SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 "
                                       "UNION ALL SELECT 5 UNION ALL SELECT 6)");
    step("tracking records", QStringLiteral("INSERT INTO OrderHere (orderid, hdate, huser, here, readme, issend) "
                                            "SELECT s.id, s.接单日期, '张三', '网点' || n.k || '_单号:ZX' || s.id, '', "
                                            "n.k % 2 FROM SaleOrder s CROSS JOIN %1 n WHERE s.zxing=1")
                                 .arg(six));
    QString from;
    QString with = detail::series(db, 20000, &from);
    step("customers", with + QStringLiteral("INSERT INTO customer (公司名称, 联系人, 手机, 地址, 客户等级, 关键词) "
                                            "SELECT '客户' || x, '联系人' || x, '138' || x, '地址' || x, "
                                            "CASE WHEN x % 10 = 0 THEN '陌生客户' ELSE 'A' END, '网点' || (x % 8)")
                                 + from);
    with = detail::series(db, 200, &from);
    step("carriers", with + QStringLiteral("INSERT INTO zhuanxian (公司名称, 联系人, 联系手机, 城市, 客户等级) "
                                           "SELECT '专线' || x, '联系人' || x, '1390000' || (1000 + x), '上海', 'A'")
                         + from);
    std::printf("  the rest in %.1f s\n", t.elapsed() / 1000.0);
}

} // namespace Bench
