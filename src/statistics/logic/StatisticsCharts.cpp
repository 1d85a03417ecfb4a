/*
 * Reads the chart figures as grouped rows. Every query shares the date range and the contains-name
 * filter on 发货方, and read turns each row into a Point in the order the SQL returns. countAxis
 * picks a count axis from the largest value shown.
 */
#include "StatisticsCharts.h"

#include "data/Database.h"

namespace StatisticsCharts {

namespace {
// %1 key expression, %2 amount column, %3 source, %4 name condition.
const char* const kGrouped = "SELECT %1, COUNT(*), SUM(%2) FROM %3 "
                             "WHERE 接单日期 >= ? AND 接单日期 < ? AND %4 GROUP BY %1 ORDER BY %1";

// The filter is escaped and wrapped in % on both sides, so the name matches anywhere in 发货方.
QVariantList rangeParams(const QDate& from, const QDate& to, const QString& name)
{
    // The end day counts whole, as in the reports.
    return {from.startOfDay(), to.addDays(1).startOfDay(), QStringLiteral("%") + escapeLike(name) + QStringLiteral("%")};
}

QList<Point> read(Database& db, const QString& sql, const QVariantList& params)
{
    QList<Point> out;
    QSqlQuery q = db.query(sql, params);
    while (q.next()) {
        Point p;
        p.key = q.value(0).toString().trimmed();
        p.count = q.value(1).toLongLong();
        p.amount = Money::fromVariant(q.value(2));
        out << p;
    }
    return out;
}
} // namespace

// The dialect's date key gives day or month text of 接单日期. QString::arg with several arguments
// replaces every %1, so the same key feeds both GROUP BY and ORDER BY, and points come out in date
// order.
QList<Point> volume(Database& db, const QDate& from, const QDate& to, const QString& name, Period period)
{
    const Dialect& d = db.dialect();
    const QString key = d.dateKey(QStringLiteral("接单日期"), period == Period::Month);
    const QString sql = QString::fromUtf8(kGrouped).arg(key, QStringLiteral("总金额"), QStringLiteral("OrderMoney"),
                                                        d.like(QStringLiteral("发货方")));
    return read(db, sql, rangeParams(from, to, name));
}

// The same monthly grouping, summing 利润 from OrderDetailMoney instead of 总金额.
QList<Point> profitByMonth(Database& db, const QDate& from, const QDate& to, const QString& name)
{
    const Dialect& d = db.dialect();
    const QString key = d.dateKey(QStringLiteral("接单日期"), true);
    const QString sql = QString::fromUtf8(kGrouped).arg(key, QStringLiteral("利润"), QStringLiteral("OrderDetailMoney"),
                                                        d.like(QStringLiteral("发货方")));
    return read(db, sql, rangeParams(from, to, name));
}

QList<Point> topCustomers(Database& db, const QDate& from, const QDate& to, const QString& name, int n)
{
    const Dialect& d = db.dialect();
    // Ties on the sum fall back to shipper order so the list is stable; the dialect's limit keeps
    // the first n rows.
    const QString sql = d.limit(QStringLiteral("SELECT 发货方, COUNT(*), SUM(总金额) FROM OrderMoney "
                                               "WHERE 接单日期 >= ? AND 接单日期 < ? AND %1 "
                                               "GROUP BY 发货方 ORDER BY SUM(总金额) DESC, 发货方")
                                    .arg(d.like(QStringLiteral("发货方"))),
                                n);
    return read(db, sql, rangeParams(from, to, name));
}

CountAxis countAxis(qint64 largest)
{
    // At most five intervals: the smallest step of 1, 2 or 5 times a power of ten that covers it.
    qint64 base = 1;
    // For largest 7, step 1 needs 7 intervals and step 2 needs 4, giving top 8 with 5 ticks. For
    // largest 23, steps 1 and 2 need too many intervals and step 5 gives top 25 with 6 ticks. Zero
    // or negative counts give top 1 with 2 ticks.
    for (;;) {
        for (const qint64 f : {1, 2, 5}) {
            const qint64 step = base * f;
            const qint64 intervals = qMax<qint64>(1, (qMax<qint64>(largest, 0) + step - 1) / step);
            if (intervals <= 5) return {step * intervals, int(intervals) + 1};
        }
        base *= 10;
    }
}

} // namespace StatisticsCharts
