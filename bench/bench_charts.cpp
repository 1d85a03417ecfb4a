// The statistics charts over many waybills (default 1,000,000) on SQLite and, when
// KARVEL_TEST_PG names a server, on PostgreSQL: each chart's grouped query as the window runs it,
// against the floor of the same SQL run raw, and against fetching the rows into the program.
//
//   bench_charts [rows]

#include "BenchDatabases.h"
#include "statistics/logic/StatisticsCharts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Runs f three times and returns the middle of the three sorted times in milliseconds, so a single
// cold or disturbed run does not decide the figure.
double ms(const std::function<void()>& f)
{
    QList<double> runs;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        runs << t.nsecsElapsed() / 1e6;
    }
    std::sort(runs.begin(), runs.end());
    return runs.at(1);
}

void fill(Database& db, int rows)
{
    const Database::Unbounded unbounded(db); // a loaded machine must not cut the fill short
    QElapsedTimer t;
    t.start();
    // Two years of waybills, 5,000 shippers, a carrier fee on every third.
    if (db.kind() == Dialect::Kind::SQLite) {
        // Counts x from 1 to rows and derives every column from x: the date steps x % 730 days and
        // x % 600 minutes past 2025-01-01, the shipper is one of 5,000 names, and the amount is (x
        // % 1000) + 0.5. For example, x = 1234 gives 504 days, 34 minutes, shipper 发货方1234 and
        // amount 234.5.
        db.execRaw(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<%1) "
                                  "INSERT INTO SaleOrder (运单号, 接单日期, 发货方, 总金额, 回扣) "
                                  "SELECT printf('%09d', x), datetime('2025-01-01', '+' || (x % 730) || ' days', "
                                  "'+' || (x % 600) || ' minutes'), '发货方' || (x % 5000), (x % 1000) + 0.5, x % 7 FROM c")
                       .arg(rows));
        // Picks waybills by their table id rather than by x, so it must run after the SaleOrder
        // insert has assigned the ids.
        db.execRaw(QStringLiteral("INSERT INTO ZhuanXianOrder (orderid, 承运费) SELECT id, 100 FROM SaleOrder WHERE id % 3 = 0"));
    } else {
        // Builds the same rows as the SQLite branch, with generate_series, lpad and interval
        // arithmetic in place of the recursive CTE, printf and datetime.
        db.execRaw(QStringLiteral("INSERT INTO SaleOrder (运单号, 接单日期, 发货方, 总金额, 回扣) "
                                  "SELECT lpad(x::text, 9, '0'), TIMESTAMP '2025-01-01' + (x % 730) * INTERVAL '1 day' "
                                  "+ (x % 600) * INTERVAL '1 minute', '发货方' || (x % 5000), (x % 1000) + 0.5, x % 7 "
                                  "FROM generate_series(1, %1) AS x")
                       .arg(rows));
        db.execRaw(QStringLiteral("INSERT INTO ZhuanXianOrder (orderid, 承运费) SELECT id, 100 FROM SaleOrder WHERE id % 3 = 0"));
        // Refreshes the planner statistics so the grouped queries are planned for the filled
        // tables.
        db.execRaw(QStringLiteral("ANALYZE"));
    }
    std::printf("  filled %d waybills in %.1f s\n", rows, t.elapsed() / 1000.0);
}

void run(const char* label, Database& db, int rows)
{
    std::printf("%s\n", label);
    fill(db, rows);
    // Covers 2025 only, which is roughly half of the two years of waybills the fill spreads over.
    const QDate from(2025, 1, 1), to(2025, 12, 31);
    const Dialect& d = db.dialect();
    // Fills the where clause's placeholders in order. The upper bound is the start of the day
    // after to, so the half-open range still takes every time on December 31.
    const QVariantList params{from.startOfDay(), to.addDays(1).startOfDay(), QStringLiteral("%%")};
    // Times a statement with the shared parameters, stepping through every result row without
    // reading any value. This gives the floor that each chart is compared against.
    auto raw = [&](const QString& sql) {
        return ms([&] {
            QSqlQuery q = db.query(sql, params);
            while (q.next()) {
            }
        });
    };
    // Every raw statement shares this filter: the date range plus the shipper condition that the
    // dialect's like builds.
    const QString where = QStringLiteral(" WHERE 接单日期 >= ? AND 接单日期 < ? AND ") + d.like(QStringLiteral("发货方"));
    struct Case
    {
        const char* name;
        std::function<void()> chart;
        QString sql;
    };
    // Builds the grouping key expressions through the dialect: false gives the day key and true
    // gives the month key.
    const QString day = d.dateKey(QStringLiteral("接单日期"), false);
    const QString month = d.dateKey(QStringLiteral("接单日期"), true);
    // Pairs each chart call with a grouped statement on the same views and filter. The top-ten
    // statement gets its row cap through the dialect's limit.
    const QList<Case> cases{
        {"volume per day", [&] { StatisticsCharts::volume(db, from, to, {}, StatisticsCharts::Period::Day); },
         QStringLiteral("SELECT %1, COUNT(*), SUM(总金额) FROM OrderMoney%2 GROUP BY %1").arg(day, where)},
        {"volume per month", [&] { StatisticsCharts::volume(db, from, to, {}, StatisticsCharts::Period::Month); },
         QStringLiteral("SELECT %1, COUNT(*), SUM(总金额) FROM OrderMoney%2 GROUP BY %1").arg(month, where)},
        {"profit per month", [&] { StatisticsCharts::profitByMonth(db, from, to, {}); },
         QStringLiteral("SELECT %1, COUNT(*), SUM(利润) FROM OrderDetailMoney%2 GROUP BY %1").arg(month, where)},
        {"top ten customers", [&] { StatisticsCharts::topCustomers(db, from, to, {}, 10); },
         d.limit(QStringLiteral("SELECT 发货方, COUNT(*), SUM(总金额) FROM OrderMoney%1 GROUP BY 发货方 "
                                "ORDER BY SUM(总金额) DESC").arg(where), 10)},
    };
    for (const Case& c : cases) {
        // Each chart is timed before its raw statement. The ratio reads as chart over floor: for
        // example, 12 ms against 8 ms prints 1.50.
        const double chart = ms(c.chart);
        const double floor = raw(c.sql);
        std::printf("  %-18s chart %8.1f ms   raw SQL %8.1f ms   ratio %.2f\n", c.name, chart, floor, chart / floor);
    }
    // Reads the date and amount of every waybill in the range, which is what grouping inside the
    // program would first have to fetch.
    const double fetchAll = raw(QStringLiteral("SELECT 接单日期, 总金额 FROM OrderMoney") + where);
    std::printf("  (fetching the year's rows into the program instead: %.1f ms)\n", fetchAll);
}

} // namespace

static int runBench(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Takes the row count from the first argument. toInt yields 0 for text that is not a number.
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    Bench::onEachBackend(QStringLiteral("bench_charts"), [&](const char* label, Database& db) { run(label, db, rows); });
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
