// The waybill database at a firm's full size: N waybills with generated Chinese names, addresses
// and mobile numbers, 3N goods lines, 2N journal rows, carrier and tracking records. Prints
//  - for every list window of the client, opened by a branch clerk and by an administrator: the
//    time to the first rows on screen and to the footer sums, against the same SQL run raw;
//  - for "类似" searches of 1, 2, 3 and 8 characters on 发货方, 收货方 and the two address columns,
//    fixed ones and ones drawn at random from the generated text (seeded; the seed is printed):
//    the first rows on screen and the footer sums against the same SQL run raw (paged and unpaged)
//    and against the plain LIKE without any index (first page and SUM of a plain scan).
// The filled databases are kept for the next run (SQLite: karvel_scale_<N>.db in the temporary
// folder; PostgreSQL: database karvel_scale_<N>), since filling ten million waybills and building
// their indexes takes most of an hour; "fresh" fills them again. The fill loads the rows without
// their search indexes and times the upgrade step that builds them.
//
//   bench_scale [rows] [pg] [fresh] [fill] [windows|searches] [drop] [seed=N]   (default 1000000;
//        pg: PostgreSQL only; fill: fill the kept databases and stop; windows/searches: that part
//        only; drop: remove the kept databases afterwards; seed: the random terms of an earlier run)

#include "BenchDatabases.h"
#include "BenchFill.h"
#include "BenchKept.h"
#include "accounts/AccountWindows.h"
#include "directories/DirectoryWindows.h"
#include "dispatch/DispatchWindows.h"
#include "session/TDBM.h"
#include "statistics/StatisticsWindows.h"
#include "waybills/WaybillWindows.h"
#include "waybills/logic/OrderListQuery.h"
#include "widgets/DataGrid.h"
#include "widgets/ListWindow.h"
#include "widgets/WindowRegistry.h"
#include "widgets/logic/PagedQueryModel.h"
#include "widgets/logic/SearchCondition.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kRuns = 5;

struct Options
{
    qint64 rows = 1000000;
    bool pgOnly = false;
    bool fresh = false;
    bool drop = false;
    bool fillOnly = false;
    bool windows = true;
    bool searches = true;
    quint32 seed = QRandomGenerator::global()->generate();
};

double ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

double rawSums(Database& db, const ListQuery& q, const QStringList& fields)
{
    if (fields.isEmpty()) return 0;
    const SqlPart sql = q.sums(db.dialect(), fields);
    QElapsedTimer t;
    t.start();
    db.value(sql.sql, sql.params);
    return ms(t);
}

struct WindowFigure
{
    QList<double> rawPage, rawSum, rowSum, first, sums;
    int rows = 0;
    QString footer;
};

// Every list window the main window opens, as the given user: opened, first rows painted, footer
// sums shown, closed; five times each.
void listWindows(Database& db, bool admin)
{
    TDBM& dm = TDBM::dm();
    dm.UserName = QStringLiteral("张三");
    dm.Dept = QStringLiteral("网点3");
    dm.AdminUser = admin;
    dm.Finance = dm.oEdit = dm.oRepeal = dm.oMsg = dm.cEdit = dm.cDel = dm.zEdit = dm.zDel = true;
    std::printf("  list windows opened by %s (ms; median of %d)\n", admin ? "an administrator" : "a clerk of 网点3", kRuns);
    std::printf("    %-16s %6s | %9s %9s %9s | %9s %9s | %s\n", "window", "rows", "raw page", "raw sums", "row SUM",
                "first rows", "sums", "first/raw page, first<150ms, sums/row SUM");
    for (const QString& name : WindowRegistry::names()) {
        if (WindowRegistry::kind(name) != WindowRegistry::Kind::MdiChild) continue;
        WindowFigure f;
        bool list = false;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer t;
            t.start();
            QWidget* w = WindowRegistry::open(name);
            if (!w) break;
            w->resize(1200, 800);
            w->show();
            auto* grid = w->findChild<DataGrid*>();
            if (grid) grid->view()->viewport()->repaint();
            f.first << ms(t);
            // Asleep until the sums arrive: spinning would take a core from the server's scan.
            while (grid && grid->sumsPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            f.sums << ms(t);
            if (auto* lw = qobject_cast<ListWindow*>(w)) {
                list = true;
                const ListQuery& q = lw->currentQuery();
                const int page = grid->model()->pageSize();
                f.rawPage << Bench::rawFirstRows(db, q.page(db.dialect(), {}, q.limit > 0 ? qMin(page, q.limit) : page),
                                                 page);
                f.rawSum << rawSums(db, q, lw->spec().footerSums);
                // The plain SUM over the list's rows, where the sums are kept by the database.
                ListQuery rowsOnly = q;
                rowsOnly.kept = {};
                f.rowSum << rawSums(db, rowsOnly, lw->spec().footerSums);
                f.rows = grid->rowCount();
                f.footer = lw->spec().footerSums.isEmpty() ? QString() : grid->footerText(lw->spec().footerSums.first());
            } else if (grid) {
                f.rows = grid->rowCount();
            }
            delete w;
            QApplication::processEvents();
        }
        if (f.first.isEmpty()) continue;
        const double first = Bench::median(f.first), sums = Bench::median(f.sums);
        if (list) {
            const double rp = Bench::median(f.rawPage), rs = Bench::median(f.rawSum), rr = Bench::median(f.rowSum);
            std::printf("    %-16s %6d | %9.1f %9.1f %9.1f | %9.1f %9.1f | %.2f, %s, %.2f\n", qPrintable(name), f.rows, rp, rs,
                        rr, first, sums, first / rp, first < 150 ? "yes" : "NO", rr > 0 ? sums / rr : 0.0);
        } else {
            std::printf("    %-16s %6d | %9s %9s %9s | %9.1f %9.1f | (not a list; opening only), %s\n", qPrintable(name),
                        f.rows, "-", "-", "-", first, sums, first < 150 ? "yes" : "NO");
        }
        std::fflush(stdout);
    }
}

double sumsOnce(Database& db, const ListQuery& q)
{
    const SqlPart sql = q.sums(db.dialect(), {QStringLiteral("总金额")});
    QElapsedTimer t;
    t.start();
    db.value(sql.sql, sql.params);
    return ms(t);
}

void searches(Database& db, quint32 seed)
{
    DataGrid grid;
    grid.setColumns(OrderListQuery::columns());
    grid.setFooterSums({QStringLiteral("总金额")});
    grid.setRowNumbers(true);
    grid.resize(1200, 800);
    grid.show();
    QApplication::processEvents();
    const int page = grid.model()->pageSize();

    QList<Bench::Search> list = {
        {"发货方", "鸿"},       {"发货方", "华丰"},         {"发货方", "鸿运"},     {"发货方", "义乌鸿运"},
        {"发货方", "运五"},     {"发货方", "公司"},         {"发货方", "国我"},     {"收货方", "霞"},
        {"收货方", "王霞"},     {"收货方", "杭州华丰"},     {"发货方地址", "鄞"},   {"发货方地址", "鄞州"},
        {"发货方地址", "鄞州区华丰路"}, {"收货方地址", "厦"}, {"收货方地址", "州滨"}, {"收货方地址", "上城区"},
    };
    std::printf("  random terms drawn with seed %u (run again with seed=%u)\n", seed, seed);
    list += Bench::drawnTerms(db, seed, 10);
    const bool sqlite = db.kind() == Dialect::Kind::SQLite;
    std::printf("  类似 searches over the waybill list (ms; median of 3; \"plain\" is the LIKE without any index)\n");
    std::printf("    %-10s %-16s %5s | %8s %8s %8s %8s | %8s %8s %8s | %s\n", "column", "term", "rows", "plain pg",
                "raw page", "unpaged", "window", "sums", "raw sums", "plain sum",
                "window/raw page, page/unpaged, window/plain page, sums/plain sum (<=1.5)");
    for (const Bench::Search& s : list) {
        SearchSpec spec;
        spec.fields = {{s.column, s.column, true}};
        const SqlPart plainCond = SearchCondition::build(spec, 0, 0, s.term, db.dialect(), SearchCondition::TermUse::Frequent);
        ListQuery plain = OrderListQuery::search(true, {}, -1, 0, {}, db.dialect());
        plain.where.prepend(plainCond);

        QList<double> noIndex, rawPage, rawAll, window, sums;
        int found = 0;
        // The plain LIKE reads the whole table for a rare term: once is enough to show it.
        noIndex << Bench::rawFirstRows(db, plain.page(db.dialect(), {}, page), page);
        ListQuery q;
        for (int run = 0; run < 3; ++run) {
            // As the window does: the condition chosen for the term, then its first page and sums.
            // Each run supersedes the last one's sums, as the next search of a clerk does; the
            // last run waits for its own.
            QElapsedTimer t;
            t.start();
            q = OrderListQuery::search(true, {}, -1, 0, {}, db.dialect());
            q.where.prepend(SearchCondition::build(spec, 0, 0, s.term, db));
            grid.run(db, q);
            grid.view()->viewport()->repaint();
            window << ms(t);
            if (run == 2) {
                while (grid.sumsPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                sums << ms(t);
            }
            // The same SQL raw, paged and not, in turns so neither is timed on the other's cache.
            if (run % 2 == 0) {
                rawPage << Bench::rawFirstRows(db, q.page(db.dialect(), {}, page), page, &found);
                rawAll << Bench::rawFirstRows(db, q.full(db.dialect()), page);
            } else {
                rawAll << Bench::rawFirstRows(db, q.full(db.dialect()), page);
                rawPage << Bench::rawFirstRows(db, q.page(db.dialect(), {}, page), page, &found);
            }
        }
        const double rawSum = sumsOnce(db, q), plainSum = sumsOnce(db, plain);
        const double ni = Bench::median(noIndex), rp = Bench::median(rawPage), ra = Bench::median(rawAll),
                     w = Bench::median(window), su = Bench::median(sums);
        const char* how = q.where.first().sql == plainCond.sql ? "plain" : "index";
        std::printf("    %-10s %-16s %5d | %8.1f %8.1f %8.1f %8.1f | %8.1f %8.1f %8.1f | %.2f, %.2f, %.2f, %.2f %s (%s)%s\n",
                    qPrintable(s.column), qPrintable(u'"' + s.term + u'"'), found, ni, rp, ra, w, su, rawSum, plainSum,
                    w / rp, rp / ra, w / ni, su / plainSum, su <= 1.5 * plainSum ? "yes" : "NO", how,
                    sqlite && found < page && w > 30 ? "  rare term over 30 ms" : "");
        std::fflush(stdout);
    }
}

void measure(const char* label, std::unique_ptr<Database> db, const Options& o)
{
    const qint64 rows = o.rows;
    std::printf("%s, %lld waybills\n", label, rows);
    TDBM dm;
    dm.setDatabase(std::move(db));
    Database& d = dm.db();
    if (o.windows) {
        listWindows(d, false);
        listWindows(d, true);
    }
    if (o.searches) searches(d, o.seed);
    dm.releaseDatabase();
}

} // namespace

// The offscreen platform warns on every window shown; the figures are the output.
static void quietPlatform(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (msg.contains(QLatin1String("propagateSizeHints"))) return;
    std::fprintf(stderr, "%s%s\n", type >= QtCriticalMsg ? "error: " : "", qPrintable(msg));
}

static int runBench(int argc, char** argv)
{
    qInstallMessageHandler(quietPlatform);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home; // the windows' settings files land here, not beside the binary
    qputenv("KARVEL_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == u"pg") o.pgOnly = true;
        else if (a == u"fresh") o.fresh = true;
        else if (a == u"drop") o.drop = true;
        else if (a == u"fill") o.fillOnly = true;
        else if (a == u"windows") o.searches = false;
        else if (a == u"searches") o.windows = false;
        else if (a.startsWith(u"seed=")) o.seed = a.mid(5).toUInt();
        else o.rows = a.toLongLong();
    }
    registerWaybillWindows(&TDBM::current);
    registerDispatchWindows(&TDBM::current);
    registerAccountWindows(&TDBM::current);
    registerDirectoryWindows(&TDBM::current);
    registerStatisticsWindows(&TDBM::current);
    WindowRegistry::MdiHost host;
    host.find = [](const QString&) -> QWidget* { return nullptr; };
    host.add = [](QWidget* w) { w->show(); };
    WindowRegistry::setMdiHost(host);

    if (!o.pgOnly) {
        std::printf("SQLite\n");
        auto db = Bench::keptSqlite(o.rows, o.fresh);
        if (!o.fillOnly) measure("SQLite", std::move(db), o);
        else db.reset();
        if (o.drop) QFile::remove(Bench::sqlitePath(o.rows));
    }
    if (qEnvironmentVariableIsEmpty("KARVEL_TEST_PG")) {
        std::printf("PostgreSQL: skipped (set KARVEL_TEST_PG)\n");
        return 0;
    }
    std::printf("PostgreSQL\n");
    auto pg = Bench::keptPg(o.rows, o.fresh);
    if (!o.fillOnly) measure("PostgreSQL", std::move(pg), o);
    if (o.drop) Bench::dropKeptPg(o.rows);
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
