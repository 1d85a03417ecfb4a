/*
 * Keeps large PostgreSQL and SQLite databases of a given waybill count between runs, and counts
 * one as finished only when its bench_filled table holds that count. keptPg and keptSqlite reuse
 * such a database and bring its schema up to date through catchUp, or else drop it and fill it
 * again. A fill creates the schema, takes out indexes and triggers so the bulk inserts from
 * BenchFill run fast, and winds schema_version back so Schema::upgrade rebuilds the later steps
 * over the loaded rows. drawnTerms then samples search terms from the filled text.
 */
#pragma once

#include "BenchFill.h"
#include "data/Database.h"
#include "data/Schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>
#include <memory>

// The large databases kept between runs of the benchmarks that need them (filling ten million
// waybills takes most of an hour), and search terms drawn from their text.
namespace Bench {

// The big tables' secondary indexes, as CREATE statements, dropped so the rows load fast.
inline QStringList dropIndexes(Database& db)
{
    QStringList made;
    // Reads PostgreSQL's catalogue, so this works only on that backend; excluding names ending in
    // pkey keeps the primary keys in place. All names are gathered before any DROP runs.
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

// The bench_filled mark is written last, so a fill cut short leaves no mark and the next keptPg
// call rebuilds from scratch.
inline void fillPg(Database& db, qint64 rows)
{
    const Database::Unbounded unbounded(db);
    Schema::create(db);
    const QStringList indexes = dropIndexes(db);
    // The search indexes and the list sums' triggers come from the upgrade steps, after the rows.
    for (const char* t : {"saleorder", "zhuanxianorder"})
        for (const char* suffix : {"_totals", "_totals_truncated"})
            db.execRaw(QStringLiteral("DROP TRIGGER %1%2 ON %1").arg(QLatin1String(t), QLatin1String(suffix)));
    // With version 4 recorded, the upgrade below runs every step after 4 over rows already loaded,
    // the timing a firm's existing database would see.
    db.exec("UPDATE schema_version SET version=4");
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
    // A larger maintenance_work_mem lets PostgreSQL build each index in memory rather than in
    // sorted runs on disk.
    db.execRaw("SET maintenance_work_mem = '256MB'");
    // IF NOT EXISTS skips an index of the same name that the upgrade steps have already created,
    // instead of failing on it.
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

// A kept database filled by an older build gets the schema steps added since.
inline void catchUp(Database& db)
{
    const Database::Unbounded unbounded(db);
    QElapsedTimer t;
    t.start();
    // The total is printed only when upgrade reports more than zero steps applied, so a database
    // already current stays quiet.
    if (Schema::upgrade(db, [&](const QString& what) {
            std::printf("    %7.1f s  %s\n", t.elapsed() / 1000.0, qPrintable(what));
            std::fflush(stdout);
        }) > 0)
        std::printf("  brought up to the current schema in %.1f s\n", t.elapsed() / 1000.0);
}

// The kept PostgreSQL database of `rows` waybills, filled first when missing or unfinished.
inline std::unique_ptr<Database> keptPg(qint64 rows, bool fresh)
{
    ConnectionString server = ConnectionString::parse(QString::fromLocal8Bit(qgetenv("KARVEL_TEST_PG")));
    server.catalog = QStringLiteral("postgres");
    const QString name = QStringLiteral("karvel_scale_%1").arg(rows);
    auto admin = Database::open(server, QStringLiteral("scale-admin"));
    ConnectionString cs = server;
    cs.catalog = name;
    // With fresh set, or with no database of this name, the reuse check is skipped. Otherwise the
    // database counts only if its mark matches `rows` exactly, so a database of another size is
    // rebuilt.
    if (!fresh && admin->value("SELECT 1 FROM pg_database WHERE datname=?", {name}).isValid()) {
        auto db = Database::open(cs, QStringLiteral("scale"));
        if (db->hasTable(QStringLiteral("bench_filled")) && db->value("SELECT rows FROM bench_filled").toLongLong() == rows) {
            std::printf("  reusing database %s\n", qPrintable(name));
            catchUp(*db);
            return db;
        }
    }
    // Releases the connection name that the reuse check may have registered, before the same name
    // is opened on the new database.
    QSqlDatabase::removeDatabase(QStringLiteral("scale"));
    admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
    // A UTF-8 LC_CTYPE, or Chinese text yields no trigrams.
    admin->execRaw(
        QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_CTYPE 'C.UTF-8' LC_COLLATE 'C.UTF-8'")
            .arg(name));
    auto db = Database::open(cs, QStringLiteral("scale"));
    fillPg(*db, rows);
    return db;
}

inline QString sqlitePath(qint64 rows)
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("karvel_scale_%1.db").arg(rows));
}

// The kept SQLite file of `rows` waybills, filled first when missing or unfinished. Its full-text
// indexes are built by the upgrade step after the rows are in, as on a firm's existing database.
inline std::unique_ptr<Database> keptSqlite(qint64 rows, bool fresh)
{
    ConnectionString cs;
    cs.provider = ConnectionString::SQLiteProvider;
    cs.dataSource = sqlitePath(rows);
    if (!fresh && QFile::exists(cs.dataSource)) {
        auto db = Database::open(cs, QStringLiteral("scale-sqlite"));
        if (db->hasTable(QStringLiteral("bench_filled")) && db->value("SELECT rows FROM bench_filled").toLongLong() == rows) {
            std::printf("  reusing database %s\n", qPrintable(cs.dataSource));
            catchUp(*db);
            return db;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("scale-sqlite"));
    // The -wal and -shm companions go too, so no journal left from an old file is replayed into
    // the new one.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(cs.dataSource + suffix);
    auto db = Database::open(cs, QStringLiteral("scale-sqlite"));
    const Database::Unbounded unbounded(*db);
    Schema::create(*db);
    // Without these triggers and full-text tables the inserts skip per-row indexing. Version 9
    // makes the upgrade below recreate them over the finished rows.
    db->execRaw("DROP TRIGGER saleorder_fts_ai");
    db->execRaw("DROP TRIGGER saleorder_fts_ad");
    db->execRaw("DROP TRIGGER saleorder_fts_au");
    db->execRaw("DROP TABLE saleorder_trgm");
    db->execRaw("DROP TABLE saleorder_grams");
    db->exec("UPDATE schema_version SET version=9");
    QElapsedTimer t;
    t.start();
    Bench::fillWaybills(*db, rows);
    Bench::fillTheRest(*db);
    std::printf("  filled %lld waybills in %.1f s\n", rows, t.elapsed() / 1000.0);
    t.restart();
    Schema::upgrade(*db, [&](const QString& what) {
        std::printf("    %7.1f s  %s\n", t.elapsed() / 1000.0, qPrintable(what));
        std::fflush(stdout);
    });
    std::printf("  upgrade step (full-text indexes over %lld waybills): %.1f s\n", rows, t.elapsed() / 1000.0);
    db->execRaw("ANALYZE");
    db->execRaw(QStringLiteral("CREATE TABLE bench_filled (rows BIGINT)"));
    db->exec("INSERT INTO bench_filled (rows) VALUES (?)", {rows});
    return db;
}

// Drops the database under the same karvel_scale_<rows> name that keptPg uses, so the next keptPg
// call fills it anew.
inline void dropKeptPg(qint64 rows)
{
    ConnectionString server = ConnectionString::parse(QString::fromLocal8Bit(qgetenv("KARVEL_TEST_PG")));
    server.catalog = QStringLiteral("postgres");
    Database::open(server, QStringLiteral("scale-drop"))
        ->execRaw(QStringLiteral("DROP DATABASE IF EXISTS karvel_scale_%1").arg(rows));
}

// A SaleOrder column and a piece of its text to search for there.
struct Search
{
    QString column;
    QString term;
};

// Terms nobody chose: pieces of 1, 2, 3 and 8 characters of the text of random waybills.
inline QList<Search> drawnTerms(Database& db, quint32 seed, int count)
{
    QRandomGenerator random(seed);
    const QStringList columns = Schema::shortTermColumns();
    // Ids are drawn from 1..MAX(id). A row whose text is shorter than the chosen length is
    // skipped, and the tries stop at twenty per wanted term, so fewer than `count` terms can come
    // back.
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
        // The start is uniform over every position where the piece fits: for 5 characters and
        // length 3, bounded(3) picks 0, 1 or 2.
        out.append({column, text.mid(random.bounded(int(text.size()) - length + 1), length)});
    }
    return out;
}

} // namespace Bench
