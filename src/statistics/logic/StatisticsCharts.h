#pragma once

#include "data/Money.h"

#include <QDate>
#include <QList>
#include <QString>

class Database;

// The figures behind the statistics charts, grouped by the database: a chart over a million
// waybills reads a few hundred rows, never the waybills themselves. Same date range and name
// filter as the report beside the chart.
namespace StatisticsCharts {

struct Point
{
    QString key;    // "yyyy-MM-dd", "yyyy-MM" or a shipper
    qint64 count = 0; // waybills
    Money amount;   // 总金额, or 利润 for the profit chart
};

enum class Period { Day, Month };

// Waybills and their amount per day or month of 接单日期.
QList<Point> volume(Database& db, const QDate& from, const QDate& to, const QString& name, Period period);
// Profit (总金额 - 承运费 - 回扣) per month.
QList<Point> profitByMonth(Database& db, const QDate& from, const QDate& to, const QString& name);
// The shippers with the largest amount, largest first.
QList<Point> topCustomers(Database& db, const QDate& from, const QDate& to, const QString& name, int n = 10);

// A value axis for counts: from 0 to `top`, its ticks on whole numbers (1, 2 or 5 times a
// power of ten apart), so a count never reads as "0, 0, 1, 1, 1".
struct CountAxis
{
    qint64 top = 1;
    int ticks = 2; // tick marks including 0 and top
};
CountAxis countAxis(qint64 largest);

} // namespace StatisticsCharts
