// Backup and restore each way between SQLite and PostgreSQL (KARVEL_TEST_PG names the server) over
// N waybills, 3N goods lines and 2N journal rows, against the floor of moving the same rows raw:
// INSERT ... SELECT between attached SQLite files, COPY on PostgreSQL. Prints rows per second, the
// ratio to the floor and the peak memory after each step (flat in N when memory does not grow with
// the rows).
//
//   bench_backup [waybills]      (default 1000000)

#include "BenchDatabases.h"
#include "backup/Backup.h"
#include "data/Database.h"
#include "data/PasswordHash.h"
#include "data/ReferenceData.h"
#include "data/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace {

QStringList g_created;
QString g_tmp;

long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

ConnectionString sqlite(const QString& path)
{
    ConnectionString cs;
    cs.provider = ConnectionString::SQLiteProvider;
    cs.dataSource = path;
    return cs;
}

std::unique_ptr<Database> newPg(const ConnectionString& server)
{
    const QString name = QStringLiteral("kbench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    Database::open(server)->execRaw(
        QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_CTYPE 'C.UTF-8' LC_COLLATE 'C.UTF-8'")
            .arg(name));
    g_created << name;
    ConnectionString cs = server;
    cs.catalog = name;
    auto db = Database::open(cs);
    // The floor's COPY of millions of rows runs longer than a client's command time-out.
    db->setCommandTimeout(0);
    return db;
}

void fill(Database& db, int n)
{
    const Database::Unbounded unbounded(db); // a loaded machine must not cut the fill short
    QElapsedTimer t;
    t.start();
    Schema::create(db);
    ReferenceData::seed(db, PasswordHash::hash(QStringLiteral("admin")));
    const QString series = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<%1) ");
    db.transaction([&] {
        db.execRaw(series.arg(n) +
                   QStringLiteral("INSERT INTO SaleOrder (运单号, 接单日期, 开单日期, 开单人, 起运站, 目的网点, 发货方, "
                                  "发货人手机, 收货方, 收货方地址, 总金额, 付款方式, 现付, 到付, 代收货款, 回扣, 备注, "
                                  "nowpay, topay, zxing) "
                                  "SELECT '000' || x, datetime('2020-01-01', '+' || (x/1000) || ' days', '+' || (x%86400) || ' seconds'), "
                                  "datetime('2020-01-01', '+' || (x/1000) || ' days'), '张三', '广州', '上海', "
                                  "'华丰物流/李四' || (x % 5000), '138' || x, '南方贸易有限公司', '上海市浦东新区张江路' || x || '号', "
                                  "165.5 + (x % 100) / 100.0, '到付', 0, 165.5, 1000, 12.3, "
                                  "CASE WHEN x % 3 = 0 THEN NULL ELSE '易碎，轻放' END, 0, 1, x % 3 FROM c"));
        db.execRaw(QStringLiteral("INSERT INTO SaleOrderDetail (orderid, 货物名称, 包装, 件数, 重量, 体积, 运费, 提货费, 货物保价) "
                                  "SELECT s.id, '货物' || n.k, '纸箱', '2', 0.5 * n.k, 1.25, 50.05, 5, 1000 "
                                  "FROM SaleOrder s CROSS JOIN (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3) n"));
        db.execRaw(QStringLiteral("INSERT INTO FinanceOut (FName, Fdate, FMoney, OMoney, PayFs, Freadme, FEmployee, Fuser, "
                                  "orderid, Toaddr) SELECT CASE n.k WHEN 1 THEN '到付收款' ELSE '中转费' END, s.接单日期, "
                                  "CASE n.k WHEN 1 THEN s.到付 ELSE 0 END, CASE n.k WHEN 2 THEN 80.25 ELSE 0 END, '现金', "
                                  "s.运单号, 'admin', 'admin', s.id, '上海' FROM SaleOrder s CROSS JOIN "
                                  "(SELECT 1 AS k UNION ALL SELECT 2) n"));
        db.exec("UPDATE bianhao SET tno=? WHERE BH='saleorder'", {n + 1});
    });
    std::printf("  data: %d waybills, %d lines, %d journal rows in %.1f s\n", n, 3 * n, 2 * n, t.elapsed() / 1000.0);
}

struct Figure
{
    const char* what;
    qint64 rows;
    double ms;
    double floorMs;
};

void print(const Figure& f)
{
    std::printf("  %-34s %9lld rows  %7.1f s  %9.0f rows/s   floor %7.1f s %9.0f rows/s   ratio %.2f   peak %ld MB\n",
                f.what, (long long)f.rows, f.ms / 1000.0, f.rows / (f.ms / 1000.0), f.floorMs / 1000.0,
                f.rows / (f.floorMs / 1000.0), f.ms / f.floorMs, peakKb() / 1024);
    std::fflush(stdout);
}

QStringList tableNames()
{
    QStringList out;
    for (const Schema::Table& t : Schema::tables()) out << t.name;
    return out;
}

// SQLite to SQLite, raw: the rows of every table of `from` inserted into the same, empty tables.
double sqliteCopyFloor(const QString& from, const QString& to)
{
    {
        auto db = Database::open(sqlite(to));
        Schema::create(*db);
        db->execRaw(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    auto db = Database::open(sqlite(to));
    db->execRaw(QStringLiteral("ATTACH DATABASE '%1' AS src").arg(from));
    QElapsedTimer t;
    t.start();
    db->execRaw(QStringLiteral("BEGIN"));
    for (const QString& name : tableNames()) {
        db->execRaw(QStringLiteral("DELETE FROM main.%1").arg(name));
        db->execRaw(QStringLiteral("INSERT INTO main.%1 SELECT * FROM src.%1").arg(name));
    }
    db->execRaw(QStringLiteral("COMMIT"));
    return t.elapsed();
}

// PostgreSQL: COPY every table out to files, and in again into the same, empty tables.
double pgCopyOut(Database& db)
{
    QElapsedTimer t;
    t.start();
    for (const QString& name : tableNames())
        db.execRaw(QStringLiteral("COPY %1 TO '%2/%1.copy'").arg(name, g_tmp));
    return t.elapsed();
}

double pgCopyIn(Database& db)
{
    QElapsedTimer t;
    t.start();
    db.transaction([&] {
        for (const QString& name : tableNames()) {
            db.execRaw(QStringLiteral("DELETE FROM %1").arg(name));
            db.execRaw(QStringLiteral("COPY %1 FROM '%2/%1.copy'").arg(name, g_tmp));
        }
    });
    return t.elapsed();
}

} // namespace

static int runBench(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    const ConnectionString server = ConnectionString::parse(qEnvironmentVariable("KARVEL_TEST_PG"));
    if (server.dataSource.isEmpty()) {
        std::fprintf(stderr, "KARVEL_TEST_PG names no PostgreSQL server\n");
        return 2;
    }
    QTemporaryDir dir;
    // COPY files are written by the server: a folder it may write in.
    g_tmp = QStringLiteral("/tmp/kbench-copy-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(g_tmp);
    QFile::setPermissions(g_tmp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    std::printf("bench_backup: %d waybills\n", n);
    bool failed = false;
    try {
        const QString src = dir.filePath("source.db");
        {
            auto db = Database::open(sqlite(src));
            fill(*db, n);
        }
        std::printf("  start peak %ld MB\n", peakKb() / 1024);

        // SQLite -> backup file
        auto lite = Database::open(sqlite(src));
        QElapsedTimer t;
        t.start();
        const Backup::Manifest a = Backup::backup(*lite, dir.filePath("a.bak"));
        const double backupLite = t.elapsed();
        const double floorBackupLite = sqliteCopyFloor(src, dir.filePath("floor1.db"));
        print({"backup   SQLite -> file", a.totalRows(), backupLite, floorBackupLite});

        // backup file -> PostgreSQL (new database, tables made by the restore)
        auto pg = newPg(server);
        t.restart();
        Backup::restore(dir.filePath("a.bak"), *pg, false);
        const double restorePg = t.elapsed();
        const double outPg = pgCopyOut(*pg);
        auto pgFloor = newPg(server);
        Schema::create(*pgFloor);
        const double inPg = pgCopyIn(*pgFloor);
        print({"restore  file -> PostgreSQL", a.totalRows(), restorePg, inPg});

        // PostgreSQL -> backup file: ours and the floor in turns, three times, medians; the COPY
        // above read the restored rows once first. Timed once each, a moment of load on this
        // shared machine decided the ratio.
        Q_UNUSED(outPg);
        QList<double> ours, floors;
        Backup::Manifest b;
        for (int run = 0; run < 3; ++run) {
            QFile::remove(dir.filePath("b.bak"));
            t.restart();
            b = Backup::backup(*pg, dir.filePath("b.bak"));
            ours << t.elapsed();
            floors << pgCopyOut(*pg);
        }
        std::sort(ours.begin(), ours.end());
        std::sort(floors.begin(), floors.end());
        print({"backup   PostgreSQL -> file (median of 3)", b.totalRows(), ours.at(1), floors.at(1)});

        // backup file -> SQLite (new file, tables made by the restore)
        auto lite2 = Database::open(sqlite(dir.filePath("back.db")));
        t.restart();
        Backup::restore(dir.filePath("b.bak"), *lite2, false);
        const double restoreLite = t.elapsed();
        const double floorRestoreLite = sqliteCopyFloor(dir.filePath("b.bak"), dir.filePath("floor2.db"));
        print({"restore  file -> SQLite", b.totalRows(), restoreLite, floorRestoreLite});
        pg.reset();
        pgFloor.reset();
    } catch (const DbError& e) {
        std::printf("FAILED: %s\n", qPrintable(e.message()));
        failed = true;
    }
    {
        auto admin = Database::open(server);
        for (const QString& name : g_created) admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }
    QDir(g_tmp).removeRecursively();
    return failed ? 1 : 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
