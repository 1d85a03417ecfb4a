// "类似" searches of 1, 2 and 3+ characters on the waybill list's name and address columns, over
// waybills with generated Chinese names, addresses and mobile numbers. Prints, per search, the
// time to the first rows on screen against the same SQL run raw (paged and unpaged) and against
// the plain LIKE without the short-term index; then the time of the upgrade step that builds the
// indexes over the filled table.
//
//   bench_search [rows] [pg]     (default 1000000; "pg": PostgreSQL only)

#include "BenchDatabases.h"
#include "waybills/logic/OrderListQuery.h"
#include "widgets/DataGrid.h"
#include "widgets/logic/PagedQueryModel.h"
#include "widgets/logic/SearchCondition.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr int kRuns = 3;

// One character of `pool` (or `width` characters of it) chosen by x, spread by the odd multiplier.
QString pick(const QString& pool, int width, qint64 mul)
{
    const int units = pool.size() / width;
    return QStringLiteral("substr('%1', CAST(1 + %2 * ((x * %3) % %4) AS INTEGER), %2)").arg(pool).arg(width).arg(mul).arg(units);
}

QString cat(const QStringList& parts)
{
    return parts.join(QStringLiteral(" || "));
}

void fill(Database& db, qint64 rows)
{
    const Database::Unbounded unbounded(db); // ten million rows in one statement run long
    const QString brand = QStringLiteral("华丰鸿运兴盛达宏泰新恒顺通源利德昌隆金瑞祥安康永嘉明远佳诚信和美立博捷晟鑫");
    const QString cities = QStringLiteral("杭州宁波温州义乌广州深圳东莞佛山上海苏州无锡南京成都重庆武汉长沙郑州西安昆明厦门");
    const QString trades = QStringLiteral("物流商贸电子服饰五金家具建材食品纺织机械");
    const QString districts = QStringLiteral("西湖滨江萧山余杭江干拱墅上城下城鄞州海曙");
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何林高罗");
    const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰涛明超秀霞平刚");
    const QString suffix = QStringLiteral("CASE x % 3 WHEN 0 THEN '有限公司' WHEN 1 THEN '商行' ELSE '经营部' END");
    const QString company =
        cat({pick(cities, 2, 7919), pick(brand, 1, 7925), pick(brand, 1, 104729), pick(trades, 2, 104733), suffix});
    const QString person = cat({pick(surnames, 1, 15485863), pick(given, 1, 32452843),
                                QStringLiteral("CASE x % 2 WHEN 0 THEN '' ELSE %1 END").arg(pick(given, 1, 49979687))});
    const QString consignee = QStringLiteral("CASE x % 4 WHEN 0 THEN %1 ELSE %2 END")
                                  .arg(person, cat({pick(cities, 2, 86028121), pick(brand, 1, 2750159),
                                                    pick(brand, 1, 7368787), pick(trades, 2, 1299709), suffix}));
    auto address = [&](qint64 a, qint64 b) {
        return cat({pick(cities, 2, a), pick(districts, 2, b), QStringLiteral("'区'"), pick(brand, 1, a + 2),
                    pick(brand, 1, b + 2), QStringLiteral("'路'"), QStringLiteral("CAST((x * %1) % 999 + 1 AS TEXT)").arg(a),
                    QStringLiteral("'号'")});
    };
    const bool pg = db.kind() == Dialect::Kind::PostgreSQL;
    auto mobile = [&](qint64 mul) {
        const QString digits = pg ? QStringLiteral("lpad(((x * %1) % 1000000000)::text, 9, '0')").arg(mul)
                                  : QStringLiteral("printf('%09d', (x * %1) % 1000000000)").arg(mul);
        return cat({QStringLiteral("'1'"), pick(QStringLiteral("3456789"), 1, mul + 2), digits});
    };
    const QString number = pg ? QStringLiteral("lpad(x::text, 9, '0')") : QStringLiteral("printf('%09d', x)");
    const QString date = pg ? QStringLiteral("TIMESTAMP '2016-01-01 08:00:00' + (x * interval '30 seconds')")
                            : QStringLiteral("datetime('2016-01-01 08:00:00', '+' || (x * 30) || ' seconds')");
    const QString select =
        QStringLiteral("SELECT %1, %2, '网点' || (x % 8), '网点' || (x % 5), %3, %4, %5, %6, %7, %8, "
                       "(x % 1000) + 0.5, '现付', '张三', x % 2")
            .arg(number, date, company, mobile(1000003), address(7919, 104729), consignee, mobile(999983),
                 address(1299709, 15485863));
    const QString insert = QStringLiteral("INSERT INTO SaleOrder (运单号, 接单日期, 起运站, 目的网点, 发货方, 发货人手机, "
                                          "发货方地址, 收货方, 收货人手机, 收货方地址, 总金额, 付款方式, 开单人, ispay) ");
    QElapsedTimer t;
    t.start();
    if (pg)
        db.execRaw(insert + select + QStringLiteral(" FROM generate_series(1::bigint, %1) AS x").arg(rows));
    else
        db.execRaw(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<%1) ").arg(rows)
                   + insert + select + QStringLiteral(" FROM c"));
    std::printf("  filled %lld waybills in %.1f s; e.g. %s | %s | %s\n", rows, t.elapsed() / 1000.0,
                qPrintable(db.value("SELECT 发货方 FROM SaleOrder WHERE id=1").toString()),
                qPrintable(db.value("SELECT 收货方 FROM SaleOrder WHERE id=4").toString()),
                qPrintable(db.value("SELECT 收货方地址 FROM SaleOrder WHERE id=1").toString()));
}

// The PostgreSQL indexes that make inserting slow are dropped before filling and built again by
// the upgrade step, which is timed.
void dropSearchIndexes(Database& db)
{
    if (db.kind() != Dialect::Kind::PostgreSQL) return;
    for (const char* i : {"ix_saleorder_no_trgm", "ix_saleorder_shipper_trgm", "ix_saleorder_consignee_trgm",
                          "ix_saleorder_shipper_grams", "ix_saleorder_consignee_grams", "ix_saleorder_shipper_addr_grams",
                          "ix_saleorder_consignee_addr_grams"})
        db.execRaw(QStringLiteral("DROP INDEX IF EXISTS ") + QString::fromLatin1(i));
    db.exec("UPDATE schema_version SET version=4");
}

void upgradeTimed(Database& db)
{
    const Database::Unbounded unbounded(db); // ANALYZE of ten million rows runs long
    QElapsedTimer t;
    t.start();
    Schema::upgrade(db, [&](const QString& what) {
        std::printf("    %7.1f s  %s\n", t.elapsed() / 1000.0, qPrintable(what));
        std::fflush(stdout);
    });
    if (db.kind() == Dialect::Kind::PostgreSQL) db.execRaw("ANALYZE SaleOrder");
    std::printf("  upgrade step (short-term indexes), trigram indexes and ANALYZE: %.1f s\n", t.elapsed() / 1000.0);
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
    return t.nsecsElapsed() / 1e6;
}

void runBackend(const char* label, Database& db, qint64 rows)
{
    std::printf("%s\n", label);
    dropSearchIndexes(db);
    fill(db, rows);
    upgradeTimed(db);

    DataGrid grid;
    grid.setColumns(OrderListQuery::columns());
    grid.setFooterSums({QStringLiteral("总金额")});
    grid.setRowNumbers(true);
    grid.resize(1200, 800);
    grid.show();
    QApplication::processEvents();
    const int page = grid.model()->pageSize();

    struct Search
    {
        QString column;
        QString term;
    };
    const QList<Search> searches = {
        {"发货方", "鸿"},     {"发货方", "鸿运"},     {"发货方", "义乌鸿运"}, {"发货方", "运五"},
        {"收货方", "霞"},     {"收货方", "王霞"},     {"收货方", "杭州华丰"}, {"发货方地址", "鄞"},
        {"发货方地址", "鄞州"}, {"发货方地址", "鄞州区华丰路"}, {"收货方地址", "厦"}, {"收货方地址", "州滨"},
        {"收货方地址", "上城区"},
    };
    const QStringList fields = {QStringLiteral("发货方"), QStringLiteral("发货人手机"), QStringLiteral("运单号"),
                                QStringLiteral("收货方"), QStringLiteral("收货人手机"), QStringLiteral("收货方地址")};
    std::printf("  %-10s %-14s %7s | %9s %9s %9s | %9s %9s | %s\n", "column", "term", "rows", "no index",
                "raw page", "unpaged", "window", "sums", "window/raw page, page/unpaged, window<300ms");
    for (const Search& s : searches) {
        SearchSpec spec;
        spec.fields = {{s.column, s.column}};
        const SqlPart plainCond = SearchCondition::build(spec, 0, 0, s.term, db.dialect());
        const int field = fields.indexOf(s.column);
        ListQuery q;
        if (field >= 0) {
            q = OrderListQuery::search(true, {}, field, 0, s.term, db.dialect());
        } else {
            // 发货方地址 is not in the waybill list's chooser: the same query with the indexed condition.
            q = OrderListQuery::search(true, {}, 0, 0, s.term, db.dialect());
            spec.fields.first().shortTermIndex = true;
            q.where.first() = SearchCondition::build(spec, 0, 0, s.term, db.dialect());
        }
        ListQuery plain = q;
        plain.where.first() = plainCond;

        QList<double> noIndex, rawPage, rawAll, window, sums;
        int found = 0;
        for (int run = 0; run < kRuns; ++run) {
            noIndex << firstRows(db, plain.page(db.dialect(), {}, page), page);
            rawPage << firstRows(db, q.page(db.dialect(), {}, page), page, &found);
            rawAll << firstRows(db, q.full(db.dialect()), page);
            QElapsedTimer t;
            t.start();
            grid.run(db, q);
            grid.view()->viewport()->repaint();
            window << t.nsecsElapsed() / 1e6;
            while (grid.sumsPending()) QApplication::processEvents();
            sums << t.nsecsElapsed() / 1e6;
        }
        const double ni = Bench::median(noIndex), rp = Bench::median(rawPage), ra = Bench::median(rawAll),
                     w = Bench::median(window), su = Bench::median(sums);
        std::printf("  %-10s %-14s %7d | %9.1f %9.1f %9.1f | %9.1f %9.1f | %.2f, %.2f, %s\n", qPrintable(s.column),
                    qPrintable(s.term), found, ni, rp, ra, w, su, w / rp, rp / ra, w < 300 ? "yes" : "NO");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1000000;
    const bool pgOnly = argc > 2 && QString::fromLocal8Bit(argv[2]) == u"pg";
    Bench::onEachBackend(
        QStringLiteral("bench_search"), [&](const char* label, Database& db) { runBackend(label, db, rows); }, !pgOnly);
    return 0;
}
