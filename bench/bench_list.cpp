// Opens the waybill list over 1,000,000 waybills (initial query and a "类似" search) on SQLite
// and, when KARVEL_TEST_PG names a server, on PostgreSQL. Prints the time to the first rows on
// screen and to the footer sum, against the same SQL run raw.
//
//   bench_list [rows]        (default 1000000)

#include "BenchDatabases.h"
#include "widgets/DataGrid.h"
#include "widgets/logic/PagedQueryModel.h"
#include "widgets/logic/SearchCondition.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

const QString kHead =
    QStringLiteral("SELECT case ispay when 1 then '已付款' ELSE '未付款' END as payzt,* FROM SaleOrder");
const QString kBranch = QStringLiteral("网点3");
constexpr int kRuns = 5;

void fill(Database& db, int rows)
{
    QElapsedTimer t;
    t.start();
    if (db.kind() == Dialect::Kind::SQLite) {
        db.execRaw(
            QStringLiteral(
                "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<%1) "
                "INSERT INTO SaleOrder (运单号, 接单日期, 起运站, 目的网点, 发货方, 发货人手机, 发货方地址, 收货方, "
                "收货人手机, 收货方地址, 总金额, 付款方式, 开单人, ispay) "
                "SELECT printf('%09d', x), '2024-01-01 10:00:00', '网点' || (x % 8), '网点' || (x % 5), "
                "'发货方' || (x % 5000), '138' || printf('%08d', x), '地址' || (x % 300), '收货方' || (x % 7000), "
                "'139' || printf('%08d', x), '收货地址' || (x % 900), (x % 1000) + 0.5, '现付', '张三', x % 2 FROM c")
                .arg(rows));
    } else {
        db.execRaw(
            QStringLiteral(
                "INSERT INTO SaleOrder (运单号, 接单日期, 起运站, 目的网点, 发货方, 发货人手机, 发货方地址, 收货方, "
                "收货人手机, 收货方地址, 总金额, 付款方式, 开单人, ispay) "
                "SELECT lpad(x::text, 9, '0'), TIMESTAMP '2024-01-01 10:00:00', '网点' || (x % 8), '网点' || (x % 5), "
                "'发货方' || (x % 5000), '138' || lpad(x::text, 8, '0'), '地址' || (x % 300), '收货方' || (x % 7000), "
                "'139' || lpad(x::text, 8, '0'), '收货地址' || (x % 900), (x % 1000) + 0.5, '现付', '张三', x % 2 "
                "FROM generate_series(1, %1) AS x")
                .arg(rows));
        db.execRaw(QStringLiteral("ANALYZE SaleOrder"));
    }
    std::printf("  filled %d waybills in %.1f s\n", rows, t.elapsed() / 1000.0);
}

struct Case
{
    const char* name;
    ListQuery query;
};

// The statement as the list would run it without paging: all rows, then the sum.
double rawFirstRows(Database& db, const SqlPart& sql, int rows)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q = db.query(sql.sql, sql.params);
    const int columns = q.record().count();
    for (int i = 0; i < rows && q.next(); ++i) {
        for (int c = 0; c < columns; ++c)
            q.value(c);
    }
    return t.nsecsElapsed() / 1e6;
}

double rawValue(Database& db, const SqlPart& sql)
{
    QElapsedTimer t;
    t.start();
    db.value(sql.sql, sql.params);
    return t.nsecsElapsed() / 1e6;
}

void runBackend(const char* label, Database& db, int rows)
{
    std::printf("%s\n", label);
    fill(db, rows);

    ListQuery initial;
    initial.head = kHead;
    initial.where = {{QStringLiteral("起运站=?"), {kBranch}}};
    initial.keyColumn = QStringLiteral("id");
    initial.limit = 200;

    SearchSpec spec;
    spec.fields = SearchSpec::itemsAsColumns({QStringLiteral("发货方")});
    ListQuery search = initial;
    search.limit = 0;
    search.where.prepend(SearchCondition::build(spec, 0, 0, QStringLiteral("发货方12"), db.dialect()));

    DataGrid grid;
    grid.setColumns({GridColumn::centred("运单号"), GridColumn::date("接单日期"), GridColumn::text("发货方"),
                     GridColumn::text("发货人手机"), GridColumn::text("收货方"), GridColumn::money("总金额"),
                     GridColumn::text("付款状态", "payzt")});
    grid.setFooterSums({QStringLiteral("总金额")});
    grid.setRowNumbers(true);
    grid.resize(1200, 800);
    grid.show();
    QApplication::processEvents();

    for (const Case& c : {Case{"initial query (top 200 of the branch)", initial}, Case{"类似 search", search}}) {
        const int page = grid.model()->pageSize();
        QList<double> rawAll, rawPage, rawSum, winFirst, winSum;
        for (int run = 0; run < kRuns; ++run) {
            rawAll << rawFirstRows(db, c.query.full(db.dialect()), page);
            rawPage << rawFirstRows(
                db, c.query.page(db.dialect(), {}, qMin(page, c.query.limit > 0 ? c.query.limit : page)), page);
            rawSum << rawValue(db, c.query.sums(db.dialect(), {QStringLiteral("总金额")}));

            QElapsedTimer t;
            t.start();
            grid.run(db, c.query);
            grid.view()->viewport()->repaint();
            winFirst << t.nsecsElapsed() / 1e6;
            while (grid.sumsPending())
                QApplication::processEvents();
            winSum << t.nsecsElapsed() / 1e6;
        }
        const double ra = Bench::median(rawAll), rp = Bench::median(rawPage), rs = Bench::median(rawSum), wf = Bench::median(winFirst),
                     ws = Bench::median(winSum);
        std::printf("  %s: %d rows on screen, footer %s\n", c.name, grid.rowCount(),
                    qPrintable(grid.footerText(QStringLiteral("总金额"))));
        std::printf("    raw unpaged SQL, first %d rows: %8.1f ms\n", page, ra);
        std::printf("    raw page SQL, first rows:      %8.1f ms\n", rp);
        std::printf("    raw SUM:                       %8.1f ms\n", rs);
        std::printf("    window, first rows shown:      %8.1f ms  (ratio to raw page %.2f, to raw unpaged %.2f)\n", wf,
                    wf / rp, wf / ra);
        std::printf(
            "    window, footer sum shown:      %8.1f ms  (ratio to raw page + SUM %.2f, to raw unpaged + SUM %.2f)\n",
            ws, ws / (rp + rs), ws / (ra + rs));
        std::printf("    first rows under 150 ms: %s\n", wf < 150 ? "yes" : "NO");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;

    Bench::onEachBackend(QStringLiteral("bench_list"), [&](const char* label, Database& db) { runBackend(label, db, rows); });
    return 0;
}
