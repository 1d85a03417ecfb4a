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
#include "accounts/AccountWindows.h"
#include "app/TDBM.h"
#include "directories/DirectoryWindows.h"
#include "dispatch/DispatchWindows.h"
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

// The big tables' secondary indexes, as CREATE statements, dropped so the rows load fast.
QStringList dropIndexes(Database& db)
{
    QStringList made;
    QSqlQuery q = db.query(QStringLiteral(
        "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema() AND lower(tablename) IN "
        "('saleorder', 'saleorderdetail', 'financeout', 'zhuanxianorder', 'orderhere') AND indexname NOT LIKE '%pkey'"));
    QStringList names;
    while (q.next()) {
        names << q.value(0).toString();
        made << q.value(1).toString();
    }
    for (const QString& n : names) db.execRaw(QStringLiteral("DROP INDEX ") + n);
    return made;
}

void fillPg(Database& db, qint64 rows)
{
    const Database::Unbounded unbounded(db);
    Schema::create(db);
    const QStringList indexes = dropIndexes(db);
    db.exec("UPDATE schema_version SET version=4"); // the search indexes come from the upgrade step
    Bench::fillWaybills(db, rows);
    Bench::fillTheRest(db);
    QElapsedTimer t;
    t.start();
    Schema::upgrade(db, [&](const QString& what) {
        std::printf("    %7.1f s  %s\n", t.elapsed() / 1000.0, qPrintable(what));
        std::fflush(stdout);
    });
    std::printf("  upgrade step (short-term indexes over %lld waybills): %.1f s\n", rows, t.elapsed() / 1000.0);
    t.restart();
    db.execRaw("SET maintenance_work_mem = '256MB'");
    for (QString def : indexes) {
        def.replace(QStringLiteral("CREATE INDEX "), QStringLiteral("CREATE INDEX IF NOT EXISTS "));
        def.replace(QStringLiteral("CREATE UNIQUE INDEX "), QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS "));
        db.execRaw(def);
    }
    db.execRaw("VACUUM ANALYZE");
    std::printf("  the other indexes and ANALYZE: %.1f s\n", t.elapsed() / 1000.0);
    db.execRaw(QStringLiteral("CREATE TABLE bench_filled (rows BIGINT)"));
    db.exec("INSERT INTO bench_filled (rows) VALUES (?)", {rows});
}

// The kept PostgreSQL database of `rows` waybills, filled first when missing or unfinished.
std::unique_ptr<Database> keptPg(const Options& o)
{
    ConnectionString server = ConnectionString::parse(QString::fromLocal8Bit(qgetenv("KARVEL_TEST_PG")));
    server.catalog = QStringLiteral("postgres");
    const QString name = QStringLiteral("karvel_scale_%1").arg(o.rows);
    auto admin = Database::open(server, QStringLiteral("scale-admin"));
    ConnectionString cs = server;
    cs.catalog = name;
    if (!o.fresh && admin->value("SELECT 1 FROM pg_database WHERE datname=?", {name}).isValid()) {
        auto db = Database::open(cs, QStringLiteral("scale"));
        if (db->hasTable(QStringLiteral("bench_filled")) && db->value("SELECT rows FROM bench_filled").toLongLong() == o.rows) {
            std::printf("  reusing database %s\n", qPrintable(name));
            return db;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("scale"));
    admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
    // A UTF-8 LC_CTYPE, or Chinese text yields no trigrams.
    admin->execRaw(
        QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_CTYPE 'C.UTF-8' LC_COLLATE 'C.UTF-8'")
            .arg(name));
    auto db = Database::open(cs, QStringLiteral("scale"));
    fillPg(*db, o.rows);
    return db;
}

QString sqlitePath(const Options& o)
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("karvel_scale_%1.db").arg(o.rows));
}

// The kept SQLite file of `rows` waybills, filled first when missing or unfinished. Its full-text
// indexes are built by the upgrade step after the rows are in, as on a firm's existing database.
std::unique_ptr<Database> keptSqlite(const Options& o)
{
    ConnectionString cs;
    cs.provider = ConnectionString::SQLiteProvider;
    cs.dataSource = sqlitePath(o);
    if (!o.fresh && QFile::exists(cs.dataSource)) {
        auto db = Database::open(cs, QStringLiteral("scale-sqlite"));
        if (db->hasTable(QStringLiteral("bench_filled")) && db->value("SELECT rows FROM bench_filled").toLongLong() == o.rows) {
            std::printf("  reusing database %s\n", qPrintable(cs.dataSource));
            return db;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("scale-sqlite"));
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(cs.dataSource + suffix);
    auto db = Database::open(cs, QStringLiteral("scale-sqlite"));
    const Database::Unbounded unbounded(*db);
    Schema::create(*db);
    db->execRaw("DROP TRIGGER saleorder_fts_ai");
    db->execRaw("DROP TRIGGER saleorder_fts_ad");
    db->execRaw("DROP TRIGGER saleorder_fts_au");
    db->execRaw("DROP TABLE saleorder_trgm");
    db->execRaw("DROP TABLE saleorder_grams");
    db->exec("UPDATE schema_version SET version=9");
    QElapsedTimer t;
    t.start();
    Bench::fillWaybills(*db, o.rows);
    Bench::fillTheRest(*db);
    std::printf("  filled %lld waybills in %.1f s\n", o.rows, t.elapsed() / 1000.0);
    t.restart();
    Schema::upgrade(*db, [&](const QString& what) {
        std::printf("    %7.1f s  %s\n", t.elapsed() / 1000.0, qPrintable(what));
        std::fflush(stdout);
    });
    std::printf("  upgrade step (full-text indexes over %lld waybills): %.1f s\n", o.rows, t.elapsed() / 1000.0);
    db->execRaw("ANALYZE");
    db->execRaw(QStringLiteral("CREATE TABLE bench_filled (rows BIGINT)"));
    db->exec("INSERT INTO bench_filled (rows) VALUES (?)", {o.rows});
    return db;
}

void dropKeptPg(const Options& o)
{
    ConnectionString server = ConnectionString::parse(QString::fromLocal8Bit(qgetenv("KARVEL_TEST_PG")));
    server.catalog = QStringLiteral("postgres");
    Database::open(server, QStringLiteral("scale-drop"))
        ->execRaw(QStringLiteral("DROP DATABASE IF EXISTS karvel_scale_%1").arg(o.rows));
}

struct WindowFigure
{
    QList<double> rawPage, rawSum, first, sums;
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
    std::printf("    %-16s %6s | %9s %9s | %9s %9s | %s\n", "window", "rows", "raw page", "raw sums", "first rows",
                "sums", "first/raw page, first<150ms");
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
            while (grid && grid->sumsPending()) QApplication::processEvents();
            f.sums << ms(t);
            if (auto* lw = qobject_cast<ListWindow*>(w)) {
                list = true;
                const ListQuery& q = lw->currentQuery();
                const int page = grid->model()->pageSize();
                f.rawPage << Bench::rawFirstRows(db, q.page(db.dialect(), {}, q.limit > 0 ? qMin(page, q.limit) : page),
                                                 page);
                f.rawSum << rawSums(db, q, lw->spec().footerSums);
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
            const double rp = Bench::median(f.rawPage), rs = Bench::median(f.rawSum);
            std::printf("    %-16s %6d | %9.1f %9.1f | %9.1f %9.1f | %.2f, %s\n", qPrintable(name), f.rows, rp, rs, first,
                        sums, first / rp, first < 150 ? "yes" : "NO");
        } else {
            std::printf("    %-16s %6d | %9s %9s | %9.1f %9.1f | (not a list; opening only), %s\n", qPrintable(name),
                        f.rows, "-", "-", first, sums, first < 150 ? "yes" : "NO");
        }
        std::fflush(stdout);
    }
}

double firstRows(Database& db, const SqlPart& sql, int rows, int* found = nullptr)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q = db.query(sql.sql, sql.params);
    const int columns = q.record().count();
    int n = 0;
    for (; n < rows && q.next(); ++n)
        for (int c = 0; c < columns; ++c) q.value(c);
    if (found) *found = n;
    return ms(t);
}

double sumsOnce(Database& db, const ListQuery& q)
{
    const SqlPart sql = q.sums(db.dialect(), {QStringLiteral("总金额")});
    QElapsedTimer t;
    t.start();
    db.value(sql.sql, sql.params);
    return ms(t);
}

struct Search
{
    QString column;
    QString term;
};

// Terms nobody chose: pieces of 1, 2, 3 and 8 characters of the text of random waybills.
QList<Search> drawnTerms(Database& db, quint32 seed, int count)
{
    QRandomGenerator random(seed);
    const QStringList columns = Schema::shortTermColumns();
    const qint64 last = db.value("SELECT MAX(id) FROM SaleOrder").toLongLong();
    QList<Search> out;
    for (int tries = 0; out.size() < count && tries < count * 20; ++tries) {
        const QString column = columns.at(random.bounded(int(columns.size())));
        const QString text = db.value(QStringLiteral("SELECT %1 FROM SaleOrder WHERE id = ?").arg(column),
                                      {random.bounded(last) + 1})
                                 .toString();
        static const int lengths[] = {1, 2, 3, 8};
        const int length = lengths[random.bounded(4)];
        if (text.size() < length) continue;
        out.append({column, text.mid(random.bounded(int(text.size()) - length + 1), length)});
    }
    return out;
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

    QList<Search> list = {
        {"发货方", "鸿"},       {"发货方", "华丰"},         {"发货方", "鸿运"},     {"发货方", "义乌鸿运"},
        {"发货方", "运五"},     {"发货方", "公司"},         {"发货方", "国我"},     {"收货方", "霞"},
        {"收货方", "王霞"},     {"收货方", "杭州华丰"},     {"发货方地址", "鄞"},   {"发货方地址", "鄞州"},
        {"发货方地址", "鄞州区华丰路"}, {"收货方地址", "厦"}, {"收货方地址", "州滨"}, {"收货方地址", "上城区"},
    };
    std::printf("  random terms drawn with seed %u (run again with seed=%u)\n", seed, seed);
    list += drawnTerms(db, seed, 10);
    const bool sqlite = db.kind() == Dialect::Kind::SQLite;
    std::printf("  类似 searches over the waybill list (ms; median of 3; \"plain\" is the LIKE without any index)\n");
    std::printf("    %-10s %-16s %5s | %8s %8s %8s %8s | %8s %8s %8s | %s\n", "column", "term", "rows", "plain pg",
                "raw page", "unpaged", "window", "sums", "raw sums", "plain sum",
                "window/raw page, page/unpaged, window/plain page, sums/plain sum (<=1.5)");
    for (const Search& s : list) {
        SearchSpec spec;
        spec.fields = {{s.column, s.column, true}};
        const SqlPart plainCond = SearchCondition::build(spec, 0, 0, s.term, db.dialect(), SearchCondition::TermUse::Frequent);
        ListQuery plain = OrderListQuery::search(true, {}, -1, 0, {}, db.dialect());
        plain.where.prepend(plainCond);

        QList<double> noIndex, rawPage, rawAll, window, sums;
        int found = 0;
        // The plain LIKE reads the whole table for a rare term: once is enough to show it.
        noIndex << firstRows(db, plain.page(db.dialect(), {}, page), page);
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
                while (grid.sumsPending()) QApplication::processEvents();
                sums << ms(t);
            }
            // The same SQL raw, paged and not, in turns so neither is timed on the other's cache.
            if (run % 2 == 0) {
                rawPage << firstRows(db, q.page(db.dialect(), {}, page), page, &found);
                rawAll << firstRows(db, q.full(db.dialect()), page);
            } else {
                rawAll << firstRows(db, q.full(db.dialect()), page);
                rawPage << firstRows(db, q.page(db.dialect(), {}, page), page, &found);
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
    registerWaybillWindows();
    registerDispatchWindows();
    registerAccountWindows();
    registerDirectoryWindows();
    registerStatisticsWindows();
    WindowRegistry::MdiHost host;
    host.find = [](const QString&) -> QWidget* { return nullptr; };
    host.add = [](QWidget* w) { w->show(); };
    WindowRegistry::setMdiHost(host);

    if (!o.pgOnly) {
        std::printf("SQLite\n");
        auto db = keptSqlite(o);
        if (!o.fillOnly) measure("SQLite", std::move(db), o);
        else db.reset();
        if (o.drop) QFile::remove(sqlitePath(o));
    }
    if (qEnvironmentVariableIsEmpty("KARVEL_TEST_PG")) {
        std::printf("PostgreSQL: skipped (set KARVEL_TEST_PG)\n");
        return 0;
    }
    std::printf("PostgreSQL\n");
    auto pg = keptPg(o);
    if (!o.fillOnly) measure("PostgreSQL", std::move(pg), o);
    if (o.drop) dropKeptPg(o);
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
