/*
 * Seeds a test database with sample data. setCompany rewrites the company name, address and phone
 * on every companyinfo row. add inserts one SaleOrder row, then its goods lines into
 * SaleOrderDetail, which are linked by the id that the order insert returns.
 */
#pragma once

#include "data/Database.h"

#include <QDateTime>
#include <QStringList>

// Stored waybills for report tests and benchmarks.
namespace SampleWaybills {

inline void setCompany(Database& db)
{
    db.exec(QStringLiteral("UPDATE companyinfo SET CompanyName=?, CAddress=?, CTel=?"),
            {QStringLiteral("顺达物流有限公司"), QStringLiteral("广州市白云区机场路88号"), QStringLiteral("020-86001234")});
}

// A waybill with `lines` goods lines; returns its id.
inline qint64 add(Database& db, const QString& number, int lines, int isprint = 0)
{
    // Amounts, parties and remarks are the same on every call. Only the number, the sender name
    // and isprint vary; the sender name gets the number's last two characters appended, so
    // "000123" yields a sender ending in "23".
    const qint64 id = db.insert(
        QStringLiteral("INSERT INTO SaleOrder (运单号, 接单日期, 开单日期, 开单人, 起运站, 目的网点, 发货方, 发货人手机, 发货方地址, "
                       "收货方, 收货人手机, 收货方地址, 总金额, 付款方式, 现付, 到付, 回付, 回单份数, 送货方式, 代收货款, 回扣, "
                       "回扣结算, 备注, isprint) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        {number, QDateTime(QDate(2024, 5, 6), QTime(9, 30)), QDateTime(QDate(2024, 5, 6), QTime(9, 35)), QStringLiteral("张三"),
         QStringLiteral("广州"), QStringLiteral("北京"), QStringLiteral("华美服装厂") + number.right(2), QStringLiteral("13800138000"),
         QStringLiteral("广州市番禺区市桥街1号"), QStringLiteral("北方商贸公司"), QStringLiteral("13900139000"),
         QStringLiteral("北京市朝阳区建国路100号"), 350.5, QStringLiteral("现付"), 200.5, 150, 0, 2, QStringLiteral("送货上门"),
         1000, 20, QStringLiteral("现结"), QStringLiteral("易碎品，轻拿轻放"), isprint});
    static const QStringList goods = {"纯棉T恤", "牛仔裤", "羽绒服", "运动鞋", "围巾"};
    for (int i = 0; i < lines; ++i)
        db.exec(QStringLiteral("INSERT INTO SaleOrderDetail (orderid, 货物名称, 包装, 件数, 重量, 体积, 运费, 提货费, 送货费, 其它费, "
                               "保险费, 货物保价) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"),
                {id, goods[i % goods.size()] + (i >= goods.size() ? QString::number(i) : QString()), QStringLiteral("纸箱"),
                 QString::number(10 + i), 25.5 + i, 0.8, 100 + i * 10, 10, 15, 0, 5, 2000});
    return id;
}

} // namespace SampleWaybills
