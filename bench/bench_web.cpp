// karvel-web under load: lookups by number and tail against a database of many waybills, with wrk
// at rising concurrency, against the raw lookup SQL of the same run (the floor: the same four
// statements on one connection, no HTTP). The waybills looked up are drawn at random each run;
// the seed is printed, and given back as the third argument the run repeats.
//
//   bench_web [rows=1000000] [sqlite|pg] [seed] [seconds per step=10] [soak minutes=0]
//
// pg needs KARVEL_TEST_PG; the filled database is kept (karvel_web_<rows>) for the next run, as
// is the SQLite file when KARVEL_BENCH_DIR names a folder for it.
#include "BenchDatabases.h"
#include "BenchFill.h"
#include "data/Schema.h"
#include "web/Masking.h"
#include "web/TrackingLookup.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

struct Target
{
    QString number;
    QByteArray tail;
};

// Resident memory of a process in kB.
long rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double toMs(const QString& value, const QString& unit)
{
    const double v = value.toDouble();
    if (unit == u"us") return v / 1000.0;
    if (unit == u"s") return v * 1000.0;
    return v;
}

struct WrkResult
{
    double perSecond = 0, p50 = 0, p99 = 0;
    long errors = 0;
};

WrkResult runWrk(quint16 port, const QString& script, int connections, int seconds)
{
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t%1").arg(std::min(2, connections)),
                                      QStringLiteral("-c%1").arg(connections), QStringLiteral("-d%1s").arg(seconds),
                                      QStringLiteral("--latency"), QStringLiteral("-s"), script,
                                      QStringLiteral("http://127.0.0.1:%1").arg(port)});
    wrk.waitForFinished(seconds * 1000 + 60000);
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    WrkResult r;
    static const QRegularExpression rps(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
    static const QRegularExpression p50(QStringLiteral("\\s50%\\s+([0-9.]+)(us|ms|s)"));
    static const QRegularExpression p99(QStringLiteral("\\s99%\\s+([0-9.]+)(us|ms|s)"));
    static const QRegularExpression non2xx(QStringLiteral("Non-2xx or 3xx responses:\\s+(\\d+)"));
    static const QRegularExpression socketErrors(QStringLiteral("Socket errors: connect (\\d+), read (\\d+), write (\\d+), timeout (\\d+)"));
    if (auto m = rps.match(out); m.hasMatch()) r.perSecond = m.captured(1).toDouble();
    if (auto m = p50.match(out); m.hasMatch()) r.p50 = toMs(m.captured(1), m.captured(2));
    if (auto m = p99.match(out); m.hasMatch()) r.p99 = toMs(m.captured(1), m.captured(2));
    if (auto m = non2xx.match(out); m.hasMatch()) r.errors += m.captured(1).toLong();
    if (auto m = socketErrors.match(out); m.hasMatch())
        for (int i = 1; i <= 4; ++i) r.errors += m.captured(i).toLong();
    if (r.perSecond == 0) std::printf("wrk said:\n%s\n%s\n", qPrintable(out), wrk.readAllStandardError().constData());
    return r;
}

} // namespace

static int runBench(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const bool pg = argc > 2 && QByteArray(argv[2]) == "pg";
    const quint32 seed = argc > 3 && *argv[3] ? QByteArray(argv[3]).toUInt() : QRandomGenerator::system()->generate();
    const int seconds = argc > 4 ? QByteArray(argv[4]).toInt() : 10;
    const int soakMinutes = argc > 5 ? QByteArray(argv[5]).toInt() : 0;
    std::printf("bench_web: %lld waybills on %s, seed %u, %d s per step\n", rows, pg ? "PostgreSQL" : "SQLite", seed, seconds);
    std::fflush(stdout);

    QTemporaryDir dir;
    ConnectionString cs;
    if (pg) {
        cs = ConnectionString::parse(QString::fromLocal8Bit(qgetenv("KARVEL_TEST_PG")));
        if (!cs.kind()) {
            std::printf("set KARVEL_TEST_PG\n");
            return 2;
        }
        const QString name = QStringLiteral("karvel_web_%1").arg(rows);
        ConnectionString admin = cs;
        admin.catalog = QStringLiteral("postgres");
        auto a = Database::open(admin);
        if (!a->value(QStringLiteral("SELECT 1 FROM pg_database WHERE datname=?"), {name}).isValid())
            a->execRaw(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_CTYPE 'C.UTF-8' LC_COLLATE 'C.UTF-8'").arg(name));
        cs.catalog = name;
    } else {
        // KARVEL_BENCH_DIR keeps the filled file there for the next run.
        const QString keep = QString::fromLocal8Bit(qgetenv("KARVEL_BENCH_DIR"));
        cs.provider = ConnectionString::SQLiteProvider;
        cs.dataSource = keep.isEmpty() ? dir.filePath(QStringLiteral("KAVO.db"))
                                       : keep + QStringLiteral("/karvel_web_%1.db").arg(rows);
    }
    {
        auto db = Database::open(cs);
        if (!db->hasTable(QStringLiteral("SaleOrder"))) {
            Schema::create(*db);
            Bench::fillWaybills(*db, rows);
            Bench::fillTheRest(*db);
            db->execRaw(QStringLiteral("ANALYZE"));
        } else {
            std::printf("  reusing the filled database %s\n", qPrintable(pg ? cs.catalog : cs.dataSource));
        }
    }

    // The waybills to look up, drawn at random, with their consignees' tails.
    QRandomGenerator random(seed);
    auto db = Database::open(cs);
    const qint64 maxId = db->value(QStringLiteral("SELECT MAX(id) FROM SaleOrder")).toLongLong();
    QList<Target> targets;
    while (targets.size() < 2000) {
        const QSqlRecord r = db->row(QStringLiteral("SELECT 运单号, 收货人手机 FROM SaleOrder WHERE id=?"),
                                     {qint64(random.bounded(quint64(maxId))) + 1});
        if (r.isEmpty()) continue;
        targets.append({r.value(0).toString(), Masking::tail(r.value(1).toString())});
    }

    // The floor: the lookup's statements straight on one connection, same targets.
    {
        TrackingLookup lookup(*db);
        for (int i = 0; i < 200; ++i) lookup.find(targets.at(i).number, targets.at(i).tail); // warm
    }
    const QString candidates = db->dialect().limit(
        QStringLiteral("SELECT * FROM (SELECT id, 0 AS cancelled, 运单号, 起运站, 目的网点, 发货方, 发货人手机, 收货方, 收货人手机, "
                       "接单日期, zxing, 到付, topay FROM SaleOrder WHERE 运单号=? UNION ALL SELECT id, 1, 运单号, 起运站, "
                       "目的网点, 发货方, 发货人手机, 收货方, 收货人手机, 接单日期, zxing, 到付, topay FROM RepealOrder "
                       "WHERE 运单号=?) c ORDER BY cancelled, id DESC"),
        TrackingLookup::kMaxCandidates);
    QList<double> rawMs, logicMs;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        for (const Target& x : targets) {
            const QSqlRecord r = db->row(candidates, {x.number, x.number});
            const qint64 id = r.value(0).toLongLong();
            db->rows(QStringLiteral("SELECT 货物名称, 件数 FROM SaleOrderDetail WHERE orderid=? ORDER BY id"), {id});
            db->rows(QStringLiteral("SELECT hdate, here FROM OrderHere WHERE orderid=? ORDER BY hdate DESC, id DESC"), {id});
            db->row(QStringLiteral("SELECT 承运方, 承运单号, 查货电话 FROM ZhuanXianOrder WHERE orderid=?"), {id});
        }
        rawMs << t.nsecsElapsed() / 1e6 / targets.size();
        t.restart();
        TrackingLookup lookup(*db);
        int found = 0;
        for (const Target& x : targets) found += lookup.find(x.number, x.tail) ? 1 : 0;
        logicMs << t.nsecsElapsed() / 1e6 / targets.size();
        if (found != targets.size()) std::printf("  only %d of %lld found!\n", found, qint64(targets.size()));
    }
    const double floorMs = median(rawMs);
    std::printf("raw lookup SQL, one connection: %.3f ms a lookup (%.0f/s); TrackingLookup %.3f ms (x%.2f)\n", floorMs,
                1000.0 / floorMs, median(logicMs), median(logicMs) / floorMs);
    db.reset();

    // The wrk script: each request one of the targets, at random (seeded per wrk thread).
    const QString script = dir.filePath(QStringLiteral("lookups.lua"));
    {
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        QByteArray lua = "local paths = {\n";
        for (const Target& x : targets)
            lua += "  \"/api/track?no=" + QUrl::toPercentEncoding(x.number) + "&tail=" + x.tail + "\",\n";
        lua += "}\nlocal n = 0\nfunction setup(thread) n = n + 1; thread:set(\"id\", n) end\n"
               "function init(args) math.randomseed(" + QByteArray::number(seed) + " + id) end\n"
               "function request() return wrk.format(\"GET\", paths[math.random(#paths)]) end\n";
        f.write(lua);
    }

    // The log (one line per request) goes to a file, where the chosen port is read from.
    const QString log = dir.filePath(QStringLiteral("karvel-web.log"));
    QProcess server;
    server.setProgram(QStringLiteral(KARVEL_WEB_BINARY));
    server.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--connection"),
                         cs.toString(), QStringLiteral("--threads"), QStringLiteral("64"),
                         QStringLiteral("--failures-per-minute"), QStringLiteral("100000")});
    server.setStandardErrorFile(log);
    server.start();
    if (!server.waitForStarted()) return 1;
    quint16 port = 0;
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 300 && port == 0 && server.state() == QProcess::Running; ++i) {
        QThread::msleep(100);
        QFile f(log);
        if (f.open(QIODevice::ReadOnly))
            if (const auto m = listening.match(QString::fromUtf8(f.readAll())); m.hasMatch()) port = quint16(m.captured(1).toUInt());
    }
    if (port == 0) {
        std::printf("karvel-web did not start\n");
        return 1;
    }
    const long rssStart = rssKb(server.processId());
    std::printf("karvel-web: 64 threads, resident %ld kB at start\n", rssStart);
    // Every worker opens its own database connection on its first request: warm them all first.
    runWrk(port, script, 64, 5);
    std::printf("%12s %12s %10s %10s %10s %12s %8s\n", "connections", "lookups/s", "p50 ms", "p99 ms", "x floor", "resident kB", "errors");
    for (int c : {1, 4, 16, 64}) {
        const WrkResult r = runWrk(port, script, c, seconds);
        std::printf("%12d %12.0f %10.2f %10.2f %10.2f %12ld %8ld\n", c, r.perSecond, r.p50, r.p99, r.p50 / floorMs,
                    rssKb(server.processId()), r.errors);
        std::fflush(stdout);
    }
    if (soakMinutes > 0) {
        std::printf("soak: %d minutes at 16 connections, resident memory each minute\n", soakMinutes);
        for (int m = 0; m < soakMinutes; ++m) {
            const WrkResult r = runWrk(port, script, 16, 60);
            std::printf("  minute %3d: %8.0f lookups/s, p99 %.2f ms, resident %ld kB\n", m + 1, r.perSecond, r.p99,
                        rssKb(server.processId()));
            std::fflush(stdout);
        }
    }
    server.terminate();
    server.waitForFinished(15000);
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
