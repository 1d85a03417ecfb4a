// Opens the waybill list over 1,000,000 waybills (initial query and a "类似" search) on SQLite
// and, when KARVEL_TEST_PG names a server, on PostgreSQL. Prints the time to the first rows on
// screen and to the footer sum, against the same SQL run raw; then scrolls the whole list from
// top to bottom and prints the client's peak resident memory against reading the same pages raw.
//
//   bench_list [rows] [keep-all]   (default 1000000; keep-all: the grid keeps every page it
//                                   fetched, as it did before it dropped far ones, for comparison)

#include "BenchDatabases.h"
#include "widgets/DataGrid.h"
#include "widgets/logic/PagedQueryModel.h"
#include "widgets/logic/SearchCondition.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Selects every SaleOrder column plus payzt, a paid or unpaid label derived from ispay, which the
// grid shows as 付款状态.
const QString kHead =
    QStringLiteral("SELECT case ispay when 1 then '已付款' ELSE '未付款' END as payzt,* FROM SaleOrder");
// The fill sets the origin station to x % 8, so 网点3 matches one waybill in eight: 125,000 of
// 1,000,000.
const QString kBranch = QStringLiteral("网点3");
constexpr int kRuns = 5;

void fill(Database& db, int rows)
{
    const Database::Unbounded unbounded(db); // index upkeep makes a million inserts run long
    QElapsedTimer t;
    t.start();
    if (db.kind() == Dialect::Kind::SQLite) {
        // ispay = x % 2, so half the waybills show as paid.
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
        // Refreshes the statistics only for SaleOrder, the one table filled.
        db.execRaw(QStringLiteral("ANALYZE SaleOrder"));
    }
    std::printf("  filled %d waybills in %.1f s\n", rows, t.elapsed() / 1000.0);
}

// Resident memory in MB from /proc/self/status: "VmHWM" (peak) or "VmRSS" (now).
double residentMb(const char* field)
{
    // Reads Linux's per-process status file and returns -1 when it cannot be opened or the field
    // is missing.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// Starts a new peak: VmHWM falls back to what is resident now.
void resetPeak()
{
    // If the file cannot be opened nothing is reset, and the next peak still includes earlier use.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

struct Case
{
    const char* name;
    ListQuery query;
};


// Times a single-value statement such as the footer SUM; the value itself is discarded.
double rawValue(Database& db, const SqlPart& sql)
{
    QElapsedTimer t;
    t.start();
    db.value(sql.sql, sql.params);
    return t.nsecsElapsed() / 1e6;
}

void runBackend(const char* label, Database& db, int rows, bool keepAll)
{
    std::printf("%s\n", label);
    fill(db, rows);

    // The first 200 waybills of the branch, paged on id.
    ListQuery initial;
    initial.head = kHead;
    initial.where = {{QStringLiteral("起运站=?"), {kBranch}}};
    initial.keyColumn = QStringLiteral("id");
    initial.limit = 200;

    SearchSpec spec;
    spec.fields = SearchSpec::itemsAsColumns({QStringLiteral("发货方")});
    // Starts from the initial query, lifts the 200 cap (limit 0) and puts the search condition for
    // 发货方12 in front of the branch filter.
    ListQuery search = initial;
    search.limit = 0;
    search.where.prepend(SearchCondition::build(spec, 0, 0, QStringLiteral("发货方12"), db.dialect()));

    DataGrid grid;
    grid.setColumns({GridColumn::centred("运单号"), GridColumn::date("接单日期"), GridColumn::text("发货方"),
                     GridColumn::text("发货人手机"), GridColumn::text("收货方"), GridColumn::money("总金额"),
                     GridColumn::text("付款状态", "payzt")});
    // The 总金额 footer is filled apart from the rows, which is why sumsPending is polled below.
    grid.setFooterSums({QStringLiteral("总金额")});
    grid.setRowNumbers(true);
    grid.resize(1200, 800);
    grid.show();
    QApplication::processEvents();

    for (const Case& c : {Case{"initial query (top 200 of the branch)", initial}, Case{"类似 search", search}}) {
        // The raw reads take as many rows as the grid's page size, so both sides fetch the same
        // amount.
        const int page = grid.model()->pageSize();
        QList<double> rawAll, rawPage, rawSum, winFirst, winSum;
        for (int run = 0; run < kRuns; ++run) {
            rawAll << Bench::rawFirstRows(db, c.query.full(db.dialect()), page);
            // Uses the smaller of page and limit when a limit is set, otherwise the page. For
            // example, limit 200 with a page of 100 gives 100, and limit 0 gives 100.
            rawPage << Bench::rawFirstRows(
                db, c.query.page(db.dialect(), {}, qMin(page, c.query.limit > 0 ? c.query.limit : page)), page);
            rawSum << rawValue(db, c.query.sums(db.dialect(), {QStringLiteral("总金额")}));

            QElapsedTimer t;
            t.start();
            // The same grid runs each query again, and the repaint makes the first rows drawn
            // before the clock is read.
            grid.run(db, c.query);
            grid.view()->viewport()->repaint();
            winFirst << t.nsecsElapsed() / 1e6;
            while (grid.sumsPending())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents); // spinning would take a core from the sum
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
        // Compares the footer time with a raw page plus a raw SUM, the two reads the footer needs.
        std::printf(
            "    window, footer sum shown:      %8.1f ms  (ratio to raw page + SUM %.2f, to raw unpaged + SUM %.2f)\n",
            ws, ws / (rp + rs), ws / (ra + rs));
        std::printf("    first rows under 150 ms: %s\n", wf < 150 ? "yes" : "NO");
    }

    // Every waybill, newest first, scrolled from the top to the bottom as a clerk drags the bar.
    ListQuery everything;
    // No filter and no limit, so every waybill is listed.
    everything.head = kHead;
    everything.keyColumn = QStringLiteral("id");
    // Empties the grid and lets it settle before the baseline memory is read.
    grid.clear();
    QApplication::processEvents();
    const double before = residentMb("VmRSS");

    resetPeak();
    QElapsedTimer t;
    t.start();
    int rawRows = 0;
    {
        // Raw keyset paging: each page starts after the id of the previous page's last row. Every
        // column is read so the raw side pays the same value conversions as the grid. A page
        // shorter than the page size ends the loop; if rows is an exact multiple of it, one last
        // empty page is read.
        QVariant last;
        for (;;) {
            const SqlPart sql = everything.page(db.dialect(), last, grid.model()->pageSize());
            QSqlQuery q = db.query(sql.sql, sql.params);
            const int columns = q.record().count();
            int n = 0;
            while (q.next()) {
                for (int c = 0; c < columns; ++c)
                    q.value(c);
                last = q.value(QStringLiteral("id"));
                ++n;
            }
            rawRows += n;
            if (n < grid.model()->pageSize()) break;
        }
    }
    const double rawMs = t.elapsed(), rawPeak = residentMb("VmHWM");

    resetPeak();
    t.restart();
    // keep-all lifts the number of held pages to the int maximum; otherwise the model's default
    // applies.
    grid.model()->setKeptPages(keepAll ? std::numeric_limits<int>::max() : PagedQueryModel::kKeptPages);
    grid.run(db, everything);
    QScrollBar* bar = grid.view()->verticalScrollBar();
    int stuck = 0;
    // Stops once nothing more can be fetched, or after three rounds in a row without new rows, so
    // a view that stops fetching cannot loop forever.
    while (grid.model()->canFetchMore() && stuck < 3) {
        const int was = grid.model()->rowCount();
        // The view fetches the next page when the bar reaches the bottom.
        bar->setValue(bar->maximum() - 1);
        // Stepping back one first makes this a real change even when the bar is already at its
        // maximum.
        bar->setValue(bar->maximum());
        grid.view()->viewport()->repaint();
        QApplication::processEvents();
        stuck = grid.model()->rowCount() == was ? stuck + 1 : 0;
    }
    const double gridMs = t.elapsed(), gridPeak = residentMb("VmHWM");
    // And back to the top, through pages dropped on the way down.
    t.restart();
    // Moves up a twentieth of the range per step. Integer division can leave a remainder above 0:
    // a maximum of 1010 ends at 1010 − 20 × 50 = 10.
    for (int step = 0; step < 20; ++step) {
        bar->setValue(bar->maximum() - (step + 1) * (bar->maximum() / 20));
        grid.view()->viewport()->repaint();
        QApplication::processEvents();
    }
    const double upMs = t.elapsed(), upPeak = residentMb("VmHWM");
    // rowCount is how many rows the list spans; rowsHeld is how many the model still keeps in
    // memory.
    std::printf("  scrolling all %d waybills top to bottom (%d rows shown, %d held%s):\n", rawRows, grid.rowCount(),
                grid.model()->rowsHeld(), keepAll ? ", every page kept" : "");
    std::printf("    resident before:                %8.1f MB\n", before);
    std::printf("    raw keyset pages, peak:         %8.1f MB  (%.1f s)\n", rawPeak, rawMs / 1000);
    std::printf("    grid scrolled down, peak:       %8.1f MB  (%.1f s; %.2f x raw peak, +%.1f MB over raw)\n", gridPeak,
                gridMs / 1000, gridPeak / rawPeak, gridPeak - rawPeak);
    std::printf("    grid back up in 20 jumps, peak: %8.1f MB  (%.1f s)\n", upPeak, upMs / 1000);
    // Judges the higher of the two grid peaks against the 300 MB goal.
    std::printf("    under 300 MB resident: %s\n", qMax(gridPeak, upPeak) < 300 ? "yes" : "NO");
    grid.clear();
}

} // namespace

static int runBench(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Line buffering makes each result line appear as soon as it is printed, even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    // Only the exact second argument keep-all turns page keeping on.
    const bool keepAll = argc > 2 && QString::fromLocal8Bit(argv[2]) == u"keep-all";

    Bench::onEachBackend(QStringLiteral("bench_list"), [&](const char* label, Database& db) { runBackend(label, db, rows, keepAll); });
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
