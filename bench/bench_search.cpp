// "类似" searches of 1, 2, 3 and 8 characters on 发货方, 收货方 and the two address columns of the
// kept large databases (see BenchKept.h), without any window: fixed terms and terms drawn at random
// from the generated text (seeded; the seed is printed). For each term, the condition the list's
// search bar chooses for it (Database-aware SearchCondition::build(), timed with its frequency probe)
// and:
//  - its first page (100 rows) against the same page with the plain LIKE and no index (today's
//    plan) and against the same query unpaged;
//  - its footer sum (SUM of 总金额 over every match) against the plain-scan SUM of the same rows.
// Targets: first rows of a rare term within 30 ms on SQLite; the page no slower than the unpaged
// query; sums at most 1.5 times the plain-scan SUM.
//
//   bench_search [rows] [pg] [fresh] [seed=N]   (default 1000000; pg: PostgreSQL only)

#include "BenchDatabases.h"
#include "BenchKept.h"
#include "waybills/logic/OrderListQuery.h"
#include "widgets/logic/SearchCondition.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

namespace {

constexpr int kPage = 100;

double ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

double sumOf(Database& db, const ListQuery& q, qint64* count = nullptr)
{
    SqlPart sql = q.sums(db.dialect(), {QStringLiteral("总金额")});
    sql.sql.replace(QStringLiteral("SELECT SUM(t.总金额) FROM"), QStringLiteral("SELECT SUM(t.总金额), COUNT(*) FROM"));
    QElapsedTimer t;
    t.start();
    const QSqlRecord r = db.row(sql.sql, sql.params);
    if (count) *count = r.value(1).toLongLong();
    return ms(t);
}

void searches(const char* label, Database& db, quint32 seed)
{
    std::printf("%s: random terms drawn with seed %u (run again with seed=%u)\n", label, seed, seed);
    QList<Bench::Search> list = {
        {"发货方", "鸿"},       {"发货方", "华丰"},         {"发货方", "鸿运"},     {"发货方", "义乌鸿运"},
        {"发货方", "运五"},     {"发货方", "公司"},         {"发货方", "国我"},     {"发货方", "的"},
        {"收货方", "霞"},       {"收货方", "王霞"},         {"收货方", "杭州华丰"}, {"发货方地址", "鄞"},
        {"发货方地址", "鄞州"}, {"发货方地址", "鄞州区华丰路"}, {"收货方地址", "厦"}, {"收货方地址", "州滨"},
        {"收货方地址", "上城区"},
    };
    list += Bench::drawnTerms(db, seed, 12);
    std::printf("  (ms; median of 3 for pages, sums once; first = the probe that picks the plan + the page)\n");
    std::printf("    %-10s %-18s %8s %5s | %8s %6s %8s %8s %8s | %8s %8s | %s\n", "column", "term", "matches", "plan",
                "first", "probe", "page", "plain pg", "unpaged", "sum", "scan sum",
                "first/plain page, page/unpaged, sum/scan sum (<=1.5)");
    const bool sqlite = db.kind() == Dialect::Kind::SQLite;
    for (const Bench::Search& s : list) {
        SearchSpec spec;
        spec.fields = {{s.column, s.column, true}};
        const SqlPart plainCond =
            SearchCondition::build(spec, 0, 0, s.term, db.dialect(), SearchCondition::TermUse::Frequent);
        ListQuery plain = OrderListQuery::search(true, {}, -1, 0, {}, db.dialect());
        plain.where.prepend(plainCond);
        const double plainPage = Bench::rawFirstRows(db, plain.page(db.dialect(), {}, kPage), kPage);
        QList<double> first, probe, page, unpaged;
        ListQuery q;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            q = OrderListQuery::search(true, {}, -1, 0, {}, db.dialect());
            q.where.prepend(SearchCondition::build(spec, 0, 0, s.term, db));
            probe << ms(t);
            page << Bench::rawFirstRows(db, q.page(db.dialect(), {}, kPage), kPage);
            first << ms(t);
            unpaged << Bench::rawFirstRows(db, q.full(db.dialect()), kPage);
        }
        qint64 matches = 0;
        const double sum = sumOf(db, q, &matches), scanSum = sumOf(db, plain);
        const double f = Bench::median(first), u = Bench::median(unpaged), p = Bench::median(page),
                     pr = Bench::median(probe);
        const bool viaIndex = q.where.first().sql != plainCond.sql;
        const char* target = "";
        if (sqlite && viaIndex && f > 30) target = "  through the index over 30 ms";
        std::printf("    %-10s %-18s %8lld %5s | %8.1f %6.1f %8.1f %8.1f %8.1f | %8.1f %8.1f | %.2f, %.2f, %.2f %s%s\n",
                    qPrintable(s.column), qPrintable(u'"' + s.term + u'"'), matches, viaIndex ? "index" : "scan", f, pr,
                    p, plainPage, u, sum, scanSum, f / plainPage, p / u, sum / scanSum,
                    sum <= 1.5 * scanSum ? "yes" : "NO", target);
        std::fflush(stdout);
    }
}

} // namespace

static int runBench(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qint64 rows = 1000000;
    bool pgOnly = false, fresh = false;
    quint32 seed = QRandomGenerator::global()->generate();
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == u"pg") pgOnly = true;
        else if (a == u"fresh") fresh = true;
        else if (a.startsWith(u"seed=")) seed = a.mid(5).toUInt();
        else rows = a.toLongLong();
    }
    if (!pgOnly) {
        std::printf("SQLite, %lld waybills\n", rows);
        auto db = Bench::keptSqlite(rows, fresh);
        searches("SQLite", *db, seed);
    }
    if (qEnvironmentVariableIsEmpty("KARVEL_TEST_PG")) {
        std::printf("PostgreSQL: skipped (set KARVEL_TEST_PG)\n");
        return 0;
    }
    std::printf("PostgreSQL, %lld waybills\n", rows);
    auto pg = Bench::keptPg(rows, fresh);
    searches("PostgreSQL", *pg, seed);
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
