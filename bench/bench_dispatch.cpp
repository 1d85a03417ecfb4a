// Opens the two distribution-centre lists over 1,000,000 waybills (half of them on their way,
// with 3,000,000 tracking records) on SQLite and, when KARVEL_TEST_PG names a server, on
// PostgreSQL, as a user of one destination branch. Prints the time to the first rows on screen,
// and the time a selection change in the goods-tracking list takes to show the tracking records,
// against the same SQL run raw.
//
//   bench_dispatch [rows]        (default 1000000; tracking records: 6 per waybill on its way)

#include "BenchDatabases.h"
#include "TOrderHereForm.h"
#include "TZhuanxMin.h"
#include "TrackingPanel.h"
#include "data/Schema.h"
#include "logic/DispatchListQuery.h"
#include "logic/DispatchStore.h"
#include "session/TDBM.h"
#include "widgets/DataGrid.h"
#include "widgets/logic/PagedQueryModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// The fill sets the destination branch to '网点' || (x % 5), so this name is one of five values. It
// is both the user's department and the branch the list queries are built for.
const QString kBranch = QStringLiteral("网点3");
// Each list is opened this many times, and the medians are printed.
constexpr int kRuns = 5;
// Caps how many rows the selection walk in moveSelection visits.
constexpr int kSelections = 100;

// Sorts its own copy and returns the middle element; with five runs that is index 2. The list must
// not be empty.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// The list must not be empty.
double maximum(const QList<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

void fill(Database& db, int rows)
{
    const Database::Unbounded unbounded(db); // a loaded machine must not cut the fill short
    QElapsedTimer t;
    t.start();
    if (db.kind() == Dialect::Kind::SQLite) {
        // zxing = x % 2 marks every second waybill as on its way. 到付 and topay are filled for
        // every waybill.
        db.execRaw(
            QStringLiteral(
                "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<%1) "
                "INSERT INTO SaleOrder (运单号, 接单日期, 起运站, 目的网点, 发货方, 发货人手机, 发货方地址, 收货方, "
                "收货人手机, 收货方地址, 总金额, 付款方式, 到付, topay, 开单人, zxing) "
                "SELECT printf('%09d', x), '2024-01-01 10:00:00', '网点' || (x % 8), '网点' || (x % 5), "
                "'发货方' || (x % 5000), '138' || printf('%08d', x), '地址' || (x % 300), '收货方' || (x % 7000), "
                "'139' || printf('%08d', x), '收货地址' || (x % 900), (x % 1000) + 0.5, '到付', (x % 1000) + 0.5, "
                "1, '张三', x % 2 FROM c")
                .arg(rows));
        // Gives a carrier record only to waybills on their way. The carrier is one of 50 names and
        // the carrier number is 'ZX' followed by the waybill id.
        db.execRaw(QStringLiteral("INSERT INTO ZhuanXianOrder (orderid, 承运方, 承运单号, 承运费, 查货电话, 操作员) "
                                  "SELECT id, '专线' || (id % 50), 'ZX' || id, 100, '0571-' || (id % 9999), '张三' "
                                  "FROM SaleOrder WHERE zxing=1"));
        // Joins each waybill on its way with k = 1..6, giving six tracking records per waybill:
        // 1,000,000 waybills make 500,000 on the way and 3,000,000 records. The date text runs
        // from 2024-01-01 to 2024-01-06, and issend alternates with n % 2.
        db.execRaw(QStringLiteral(
            "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM k WHERE n<6) "
            "INSERT INTO OrderHere (orderid, hdate, huser, here, readme, issend) "
            "SELECT s.id, '2024-01-0' || k.n || ' 10:00:00', '张三', '网点' || k.n || '_单号:ZX' || s.id, '', k.n % 2 "
            "FROM SaleOrder s, k WHERE s.zxing=1"));
        // Refreshes the statistics after three bulk inserts so the list queries are planned for
        // the real sizes.
        db.execRaw(QStringLiteral("ANALYZE"));
    } else {
        db.execRaw(
            QStringLiteral(
                "INSERT INTO SaleOrder (运单号, 接单日期, 起运站, 目的网点, 发货方, 发货人手机, 发货方地址, 收货方, "
                "收货人手机, 收货方地址, 总金额, 付款方式, 到付, topay, 开单人, zxing) "
                "SELECT lpad(x::text, 9, '0'), TIMESTAMP '2024-01-01 10:00:00', '网点' || (x % 8), "
                "'网点' || (x % 5), '发货方' || (x % 5000), '138' || lpad(x::text, 8, '0'), '地址' || (x % 300), "
                "'收货方' || (x % 7000), '139' || lpad(x::text, 8, '0'), '收货地址' || (x % 900), "
                "(x % 1000) + 0.5, '到付', (x % 1000) + 0.5, 1, '张三', x % 2 "
                "FROM generate_series(1, %1) AS x")
                .arg(rows));
        db.execRaw(QStringLiteral("INSERT INTO ZhuanXianOrder (orderid, 承运方, 承运单号, 承运费, 查货电话, 操作员) "
                                  "SELECT id, '专线' || (id % 50), 'ZX' || id, 100, '0571-' || (id % 9999), '张三' "
                                  "FROM SaleOrder WHERE zxing=1"));
        // Here the dates are the start timestamp plus k days, so they run from the 2nd to the 7th.
        db.execRaw(QStringLiteral(
            "INSERT INTO OrderHere (orderid, hdate, huser, here, readme, issend) "
            "SELECT s.id, TIMESTAMP '2024-01-01 10:00:00' + k * INTERVAL '1 day', '张三', "
            "'网点' || k || '_单号:ZX' || s.id, '', k % 2 FROM SaleOrder s CROSS JOIN generate_series(1, 6) AS k "
            "WHERE s.zxing=1"));
        db.execRaw(QStringLiteral("ANALYZE"));
    }
    // Counts the tracking records back from the table instead of computing them from rows.
    const int tracking = db.value(QStringLiteral("SELECT COUNT(*) FROM OrderHere")).toInt();
    std::printf("  filled %d waybills and %d tracking records in %.1f s\n", rows, tracking, t.elapsed() / 1000.0);
}


// List is a window type built from the session that exposes grid(). Each run times the raw first
// page, the raw unpaged query and a freshly opened window, so all three see the same data.
template <typename List> void openList(const char* name, Database& db, DispatchListQuery::Stage stage)
{
    const ListQuery query = DispatchListQuery::query(stage, false, kBranch);
    QList<double> rawPage, rawAll, first, sums;
    int shown = 0;
    QString footer;
    for (int run = 0; run < kRuns; ++run) {
        // The page query starts from an empty last key, which gives the first page of 200.
        rawPage << Bench::rawFirstRows(db, query.page(db.dialect(), {}, 200), 200);
        rawAll << Bench::rawFirstRows(db, query.full(db.dialect()), 200);
        QElapsedTimer t;
        t.start();
        // The clock runs from constructing the window, so the time includes the window's own query
        // as well as its layout.
        auto* w = new List(TDBM::dm().session());
        w->resize(1400, 900);
        w->show();
        // Forces a synchronous paint so the first rows are actually drawn before the clock is
        // read.
        w->grid()->view()->viewport()->repaint();
        first << t.nsecsElapsed() / 1e6;
        while (w->grid()->sumsPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents); // spinning would take a core from the sum
        sums << t.nsecsElapsed() / 1e6;
        // The row count and footer come from the last run; every run opens the same data.
        shown = w->grid()->rowCount();
        footer = w->grid()->footerText(QStringLiteral("总金额"));
        // The window is destroyed each run, so the next run opens a new one rather than reusing
        // loaded rows.
        delete w;
    }
    const double rp = median(rawPage), ra = median(rawAll), f = median(first), s = median(sums);
    std::printf("  %s: %d rows on screen, footer %s\n", name, shown, qPrintable(footer));
    std::printf("    raw page SQL, first 200 rows:     %8.1f ms\n", rp);
    std::printf("    raw unpaged SQL, first 200 rows:  %8.1f ms\n", ra);
    std::printf("    window, first rows shown:         %8.1f ms  (ratio to raw page %.2f, to raw unpaged %.2f)\n", f,
                f / rp, f / ra);
    std::printf("    window, footer sum shown:         %8.1f ms\n", s);
    // Judges the median time to first rows against a 150 ms goal.
    std::printf("    first rows under 150 ms: %s\n", f < 150 ? "yes" : "NO");
}

void moveSelection(Database& db)
{
    TOrderHereForm w(TDBM::dm().session());
    w.resize(1400, 900);
    w.show();
    // Lets the window load and show its first rows before the grid is asked for its row count and
    // ids.
    QApplication::processEvents();
    QTableView* view = w.grid()->view();
    // The walk needs at least one row on screen.
    const int rows = std::min(kSelections, w.grid()->rowCount());
    QList<double> window, raw;
    int records = 0;
    for (int i = 1; i <= rows; ++i) {
        // With 100 rows, i = 1..99 visits rows 1 to 99 and i = 100 lands on row 0.
        const int row = i % rows; // ends on row 0, so every step is a change
        const qint64 id = w.grid()->value(row, QStringLiteral("id")).toLongLong();
        // Times the raw tracking query for the waybill before the selection moves, reading up to
        // 1,000 rows.
        raw << Bench::rawFirstRows(db, DispatchStore::trackingQuery(id).full(db.dialect()), 1000);
        QElapsedTimer t;
        t.start();
        // The timed span covers the selection change and a synchronous repaint of the tracking
        // records view, so the records must be on screen when it ends.
        view->setCurrentIndex(view->model()->index(row, 0));
        w.tracking()->records()->view()->viewport()->repaint();
        window << t.nsecsElapsed() / 1e6;
        // Adds up the records shown over all steps for the summary line.
        records += w.tracking()->records()->rowCount();
    }
    const double r = median(raw), m = median(window);
    std::printf("  goods-tracking list, selection moved through %d waybills (%d tracking records shown):\n", rows,
                records);
    std::printf("    raw tracking SQL:                 %8.2f ms median\n", r);
    std::printf("    window, records shown:            %8.2f ms median, %.2f ms max  (ratio to raw %.2f)\n", m,
                maximum(window), m / r);
    // Judges the worst step, not the median, against the 30 ms goal.
    std::printf("    selection change under 30 ms: %s\n", maximum(window) < 30 ? "yes" : "NO");
}

// Fills through the owned Database before handing it to TDBM, so the data exists before any window
// opens.
void runBackend(const char* label, std::unique_ptr<Database> owned, int rows)
{
    std::printf("%s\n", label);
    fill(*owned, rows);
    // The user name and department are set before any window is built, so the windows open as a
    // user of kBranch.
    TDBM dm;
    dm.setDatabase(std::move(owned));
    dm.UserName = QStringLiteral("张三");
    dm.Dept = kBranch;
    Database& db = dm.db();
    // Opens the pending list first, then the on-the-way list, then walks the selection in the
    // tracking list.
    openList<TZhuanxMin>("pending-dispatch list (zxing 0, branch)", db, DispatchListQuery::Stage::Waiting);
    openList<TOrderHereForm>("goods-tracking list (zxing 1, branch, first waybill's records)", db,
                             DispatchListQuery::Stage::OnTheWay);
    moveSelection(db);
}

} // namespace

static int runBench(int argc, char** argv)
{
    // Keeps a platform the caller has already chosen; otherwise the windows render offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Column widths and splitter positions go to a throw-away folder.
    QTemporaryDir config;
    // The folder lives until runBench returns, so saved settings outlast every window.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;

    // Holds the SQLite file. The Database moves into runBackend and is destroyed there, before
    // this folder goes away.
    QTemporaryDir dir;
    {
        ConnectionString cs;
        cs.provider = ConnectionString::SQLiteProvider;
        cs.dataSource = dir.filePath(QStringLiteral("bench.db"));
        auto db = Database::open(cs, QStringLiteral("bench-sqlite"));
        Schema::create(*db);
        runBackend("SQLite", std::move(db), rows);
    }

    const QString pg = QString::fromLocal8Bit(qgetenv("KARVEL_TEST_PG"));
    if (pg.isEmpty()) {
        std::printf("PostgreSQL: skipped (set KARVEL_TEST_PG)\n");
        return 0;
    }
    // The fixed name is dropped and created afresh each run, so earlier data never carries over.
    const QString name = QStringLiteral("karvel_bench_dispatch");
    ConnectionString server = ConnectionString::parse(pg);
    {
        // Administration runs through the postgres catalog, because PostgreSQL cannot drop the
        // database a connection is using.
        server.catalog = QStringLiteral("postgres");
        auto admin = Database::open(server, QStringLiteral("bench-admin"));
        admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
        // PostgreSQL requires template0 when the encoding or locale may differ from template1's.
        admin->execRaw(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_CTYPE 'C.UTF-8' "
                                      "LC_COLLATE 'C.UTF-8'")
                           .arg(name));
    }
    {
        // The same server settings now point at the new database.
        server.catalog = name;
        auto db = Database::open(server, QStringLiteral("bench-pg"));
        Schema::create(*db);
        runBackend("PostgreSQL", std::move(db), rows);
    }
    {
        // Drops the database through a new admin connection once the benchmark connection has
        // closed inside runBackend.
        server.catalog = QStringLiteral("postgres");
        auto admin = Database::open(server, QStringLiteral("bench-admin2"));
        admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
    }
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
