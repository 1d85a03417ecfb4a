#pragma once

#include "data/Database.h"
#include "data/Schema.h"
#include "widgets/logic/ListQuery.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <QList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

// The databases a benchmark runs on: a fresh SQLite file, then, when KARVEL_TEST_PG names a
// server, a fresh UTF-8 PostgreSQL database made for the run and dropped after it.
namespace Bench {

// Runs a benchmark's body. A failure says so on standard output after the figures printed so far, and
// makes the exit status non-zero, instead of aborting with what was printed still buffered.
inline int guarded(const std::function<int()>& body)
{
    try {
        const int status = body();
        std::fflush(stdout);
        return status;
    } catch (const DbError& e) {
        std::fflush(stdout);
        std::printf("FAILED: %s\n", qPrintable(e.message()));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::printf("FAILED: %s\n", e.what());
    }
    std::fflush(stdout);
    return 1;
}

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

inline void onEachBackend(const QString& name, const std::function<void(const char* label, Database& db)>& run,
                          bool sqlite = true)
{
    QTemporaryDir dir;
    if (sqlite) {
        ConnectionString cs;
        cs.provider = ConnectionString::SQLiteProvider;
        cs.dataSource = dir.filePath(name + QStringLiteral(".db"));
        auto db = Database::open(cs, name + QStringLiteral("-sqlite"));
        Schema::create(*db);
        run("SQLite", *db);
    }
    const QString pg = QString::fromLocal8Bit(qgetenv("KARVEL_TEST_PG"));
    if (pg.isEmpty()) {
        std::printf("PostgreSQL: skipped (set KARVEL_TEST_PG)\n");
        return;
    }
    ConnectionString server = ConnectionString::parse(pg);
    server.catalog = QStringLiteral("postgres");
    const QString database = QStringLiteral("karvel_") + name;
    auto admin = Database::open(server, name + QStringLiteral("-admin"));
    admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS ") + database);
    // A UTF-8 LC_CTYPE, or Chinese text yields no trigrams.
    admin->execRaw(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_CTYPE 'C.UTF-8' "
                                  "LC_COLLATE 'C.UTF-8'")
                       .arg(database));
    {
        ConnectionString cs = server;
        cs.catalog = database;
        auto db = Database::open(cs, name + QStringLiteral("-pg"));
        Schema::create(*db);
        run("PostgreSQL", *db);
    }
    admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS ") + database);
}

// The statement run raw: prepared, executed, the first `rows` rows read column by column (ms).
inline double rawFirstRows(Database& db, const SqlPart& sql, int rows, int* found = nullptr)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q = db.query(sql.sql, sql.params);
    const int columns = q.record().count();
    int n = 0;
    for (; n < rows && q.next(); ++n) {
        for (int c = 0; c < columns; ++c)
            q.value(c);
    }
    if (found) *found = n;
    return t.nsecsElapsed() / 1e6;
}

} // namespace Bench
