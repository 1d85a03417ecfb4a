// karvel-web under load: lookups by number and tail against a database of many waybills, with wrk
// at rising concurrency, each step beside the raw lookup SQL of the same run at the same
// concurrency (the floor: the lookup's own statements on as many connections, no HTTP), so that a
// busy machine slows both alike. Each step is measured twice: a new connection per lookup (a
// phone) and connections kept for many lookups (a proxy in front, --keep-alive). The waybills
// looked up are drawn at random each run; the seed is printed, and given back as the third
// argument the run repeats.
//
//   bench_web [rows=1000000] [sqlite|pg] [seed] [seconds per step=10] [soak minutes=0]
//
// KARVEL_WEB_SOAK_SECONDS=<n> (or the fifth argument, in minutes) then keeps the load on for that
// long, hostile clients from many addresses failing lookups among it, and prints the service's
// resident memory every minute. pg needs KARVEL_TEST_PG; the filled database is kept
// (karvel_web_<rows>) for the next run, as is the SQLite file when KARVEL_BENCH_DIR names a folder.
// Whatever goes wrong is printed where it happens, and the run ends with "FAILED" and exit code 1.
#include "BenchDatabases.h"
#include "BenchFill.h"
#include "BenchKept.h"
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
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

double percentile(std::vector<double>& v, double p)
{
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + qint64(i), v.end());
    return v[i];
}

struct Target
{
    QString number;
    QByteArray tail;
};

QStringList g_failures;

void fail(const QString& what)
{
    std::printf("  FAILED: %s\n", qPrintable(what));
    std::fflush(stdout);
    g_failures << what;
}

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

struct Result
{
    double perSecond = 0, p50 = 0, p99 = 0;
    long errors = 0; // socket errors and answers other than 2xx
    long requests = 0;
};

Result runWrk(quint16 port, const QString& script, int connections, int seconds)
{
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t%1").arg(std::min(2, connections)),
                                      QStringLiteral("-c%1").arg(connections), QStringLiteral("-d%1s").arg(seconds),
                                      QStringLiteral("--latency"), QStringLiteral("-s"), script,
                                      QStringLiteral("http://127.0.0.1:%1").arg(port)});
    if (!wrk.waitForStarted(10000)) {
        fail(QStringLiteral("wrk did not start (Debian package wrk)"));
        return {};
    }
    wrk.waitForFinished(seconds * 1000 + 60000);
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    Result r;
    static const QRegularExpression rps(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
    static const QRegularExpression total(QStringLiteral("(\\d+) requests in"));
    static const QRegularExpression p50(QStringLiteral("\\s50%\\s+([0-9.]+)(us|ms|s)"));
    static const QRegularExpression p99(QStringLiteral("\\s99%\\s+([0-9.]+)(us|ms|s)"));
    static const QRegularExpression non2xx(QStringLiteral("Non-2xx or 3xx responses:\\s+(\\d+)"));
    static const QRegularExpression socketErrors(QStringLiteral("Socket errors: connect (\\d+), read (\\d+), write (\\d+), timeout (\\d+)"));
    if (auto m = rps.match(out); m.hasMatch()) r.perSecond = m.captured(1).toDouble();
    if (auto m = total.match(out); m.hasMatch()) r.requests = m.captured(1).toLong();
    if (auto m = p50.match(out); m.hasMatch()) r.p50 = toMs(m.captured(1), m.captured(2));
    if (auto m = p99.match(out); m.hasMatch()) r.p99 = toMs(m.captured(1), m.captured(2));
    if (auto m = non2xx.match(out); m.hasMatch()) r.errors += m.captured(1).toLong();
    if (auto m = socketErrors.match(out); m.hasMatch())
        for (int i = 1; i <= 4; ++i) r.errors += m.captured(i).toLong();
    if (r.perSecond == 0) {
        std::printf("wrk said:\n%s\n%s\n", qPrintable(out), wrk.readAllStandardError().constData());
        fail(QStringLiteral("wrk measured nothing at %1 connections").arg(connections));
    }
    return r;
}

// One lookup's statements straight on `db`, as the service runs them for a waybill found.
void rawLookup(Database& db, const TrackingLookup::Statements& sql, const Target& x)
{
    const QList<QSqlRecord> live = db.rows(sql.live, {x.number});
    db.rows(sql.cancelled, {x.number});
    const qint64 id = live.isEmpty() ? 0 : live.first().value(0).toLongLong();
    db.rows(sql.goods, {id});
    db.rows(sql.records, {id});
    db.row(sql.carrier, {id});
}

// The floor at `threads` concurrent lookups: each thread on its own connection, for `seconds`.
Result rawAtConcurrency(const ConnectionString& cs, const QList<Target>& targets, int threads, int seconds, quint32 seed)
{
    std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
    std::atomic<bool> failed{false};
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                auto db = Database::open(cs, QStringLiteral("bench-web-raw-%1").arg(t));
                const TrackingLookup::Statements sql = TrackingLookup::statements(db->dialect());
                QRandomGenerator random(seed + quint32(t));
                QElapsedTimer clock;
                clock.start();
                while (clock.elapsed() < seconds * 1000) {
                    const qint64 before = clock.nsecsElapsed();
                    rawLookup(*db, sql, targets.at(int(random.bounded(quint32(targets.size())))));
                    latencies[size_t(t)].push_back((clock.nsecsElapsed() - before) / 1e6);
                }
            } catch (const std::exception& e) {
                std::printf("  raw lookup: %s\n", e.what());
                failed = true;
            }
        });
    }
    for (auto& w : workers) w.join();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    if (failed) fail(QStringLiteral("the raw lookup SQL failed at %1 connections").arg(threads));
    Result r;
    r.requests = long(all.size());
    r.perSecond = double(all.size()) / elapsed;
    r.p50 = percentile(all, 0.50);
    r.p99 = percentile(all, 0.99);
    return r;
}

QByteArray luaPaths(const QList<Target>& targets)
{
    QByteArray lua = "local paths = {\n";
    for (const Target& x : targets)
        lua += "  \"/api/track?no=" + QUrl::toPercentEncoding(x.number) + "&tail=" + x.tail + "\",\n";
    return lua + "}\nlocal n = 0\nfunction setup(thread) n = n + 1; thread:set(\"id\", n) end\n";
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) fail(QStringLiteral("cannot write ") + path);
}

} // namespace

static int runBench(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const bool pg = argc > 2 && QByteArray(argv[2]) == "pg";
    const quint32 seed = argc > 3 && *argv[3] ? QByteArray(argv[3]).toUInt() : QRandomGenerator::system()->generate();
    const int seconds = argc > 4 ? std::max(1, QByteArray(argv[4]).toInt()) : 10;
    int soakSeconds = argc > 5 ? QByteArray(argv[5]).toInt() * 60 : 0;
    if (qEnvironmentVariableIsSet("KARVEL_WEB_SOAK_SECONDS")) soakSeconds = qEnvironmentVariableIntValue("KARVEL_WEB_SOAK_SECONDS");
    std::printf("bench_web: %lld waybills on %s, seed %u, %d s per step\n", rows, pg ? "PostgreSQL" : "SQLite", seed, seconds);
    std::fflush(stdout);

    QTemporaryDir dir;
    ConnectionString cs;
    if (pg) {
        cs = ConnectionString::parse(QString::fromLocal8Bit(qgetenv("KARVEL_TEST_PG")));
        if (!cs.kind()) {
            std::printf("set KARVEL_TEST_PG\nbench_web FAILED\n");
            return 2;
        }
        // The kept database of bench_scale and bench_search: filling ten million waybills once is enough.
        try {
            cs.catalog = Bench::keptPg(rows, false)->connectionString().catalog;
        } catch (const std::exception& e) {
            std::printf("  filling the database: %s\nbench_web FAILED\n", e.what());
            return 1;
        }
    } else {
        // KARVEL_BENCH_DIR keeps the filled file there for the next run.
        const QString keep = QString::fromLocal8Bit(qgetenv("KARVEL_BENCH_DIR"));
        cs.provider = ConnectionString::SQLiteProvider;
        cs.dataSource = keep.isEmpty() ? dir.filePath(QStringLiteral("KAVO.db"))
                                       : keep + QStringLiteral("/karvel_web_%1.db").arg(rows);
    }
    try {
        auto db = Database::open(cs);
        if (!db->hasTable(QStringLiteral("SaleOrder"))) {
            Schema::create(*db);
            Bench::fillWaybills(*db, rows);
            Bench::fillTheRest(*db);
            // Filling and its statistics run as long as they take: the time-out is for clients.
            const Database::Unbounded unbounded(*db);
            db->execRaw(QStringLiteral("ANALYZE"));
        } else {
            std::printf("  reusing the filled database %s\n", qPrintable(pg ? cs.catalog : cs.dataSource));
        }
    } catch (const std::exception& e) {
        std::printf("  filling the database: %s\nbench_web FAILED\n", e.what());
        return 1;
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

    // The floor on one connection, and what TrackingLookup adds to it.
    const TrackingLookup::Statements sql = TrackingLookup::statements(db->dialect());
    {
        TrackingLookup lookup(*db);
        for (int i = 0; i < 200; ++i) lookup.find(targets.at(i).number, targets.at(i).tail); // warm
    }
    QList<double> rawMs, logicMs;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        for (const Target& x : targets) rawLookup(*db, sql, x);
        rawMs << t.nsecsElapsed() / 1e6 / targets.size();
        t.restart();
        TrackingLookup lookup(*db);
        int found = 0;
        for (const Target& x : targets) found += lookup.find(x.number, x.tail) ? 1 : 0;
        logicMs << t.nsecsElapsed() / 1e6 / targets.size();
        if (found != targets.size()) fail(QStringLiteral("only %1 of %2 waybills found").arg(found).arg(targets.size()));
    }
    const double floorMs = median(rawMs);
    std::printf("raw lookup SQL, one connection: %.3f ms a lookup (%.0f/s); TrackingLookup %.3f ms (x%.2f)\n", floorMs,
                1000.0 / floorMs, median(logicMs), median(logicMs) / floorMs);
    db.reset();

    // wrk scripts: each request one of the targets at random (seeded per wrk thread), on a new
    // connection each ("Connection: close") or on kept connections; the soak's also sends one
    // request in ten from a random address for a number that does not exist.
    const QByteArray paths = luaPaths(targets);
    const QByteArray seeding = "function init(args) math.randomseed(" + QByteArray::number(seed) + " + id) end\n";
    const QString perLookup = dir.filePath(QStringLiteral("per-lookup.lua"));
    const QString kept = dir.filePath(QStringLiteral("kept.lua"));
    const QString soak = dir.filePath(QStringLiteral("soak.lua"));
    writeFile(perLookup, paths + seeding +
                             "local close = {[\"Connection\"] = \"close\"}\n"
                             "function request() return wrk.format(\"GET\", paths[math.random(#paths)], close) end\n");
    writeFile(kept, paths + seeding + "function request() return wrk.format(\"GET\", paths[math.random(#paths)]) end\n");
    writeFile(soak, paths + seeding +
                        "function request()\n"
                        "  if math.random(10) == 1 then\n"
                        "    local from = math.random(1, 223) .. \".\" .. math.random(0, 255) .. \".\" .. math.random(0, 255) .. \".\" .. math.random(1, 254)\n"
                        "    return wrk.format(\"GET\", \"/api/track?no=NX\" .. math.random(1, 999999999) .. \"&tail=1234\",\n"
                        "                      {[\"Connection\"] = \"close\", [\"X-Forwarded-For\"] = from})\n"
                        "  end\n"
                        "  return wrk.format(\"GET\", paths[math.random(#paths)], {[\"Connection\"] = \"close\"})\n"
                        "end\n");

    // The service as installed, but with a worker per connection of the largest step and
    // connections kept for many lookups when the client keeps them; the failure limit as shipped,
    // counting the addresses the proxy (wrk, on 127.0.0.1) names. Its log (one line per request)
    // goes to a file, where the chosen port is read from.
    const QString log = dir.filePath(QStringLiteral("karvel-web.log"));
    QProcess server;
    server.setProgram(QStringLiteral(KARVEL_WEB_BINARY));
    server.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--connection"),
                         cs.toString(), QStringLiteral("--threads"), QStringLiteral("64"), QStringLiteral("--keep-alive"),
                         QStringLiteral("100"), QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")});
    server.setStandardErrorFile(log);
    server.start();
    if (!server.waitForStarted()) {
        std::printf("karvel-web did not start\nbench_web FAILED\n");
        return 1;
    }
    quint16 port = 0;
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 300 && port == 0 && server.state() == QProcess::Running; ++i) {
        QThread::msleep(100);
        QFile f(log);
        if (f.open(QIODevice::ReadOnly))
            if (const auto m = listening.match(QString::fromUtf8(f.read(4096))); m.hasMatch()) port = quint16(m.captured(1).toUInt());
    }
    if (port == 0) {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        std::printf("karvel-web did not start:\n%s\nbench_web FAILED\n", f.read(4096).constData());
        return 1;
    }
    auto serverAlive = [&] {
        if (server.state() == QProcess::Running) return true;
        fail(QStringLiteral("karvel-web stopped (exit code %1)").arg(server.exitCode()));
        return false;
    };
    std::printf("karvel-web: 64 threads, resident %ld kB at start\n", rssKb(server.processId()));
    // Every worker opens its own database connection on its first request: warm them all first.
    runWrk(port, kept, 64, 5);

    std::printf("%5s %-10s %10s %8s %8s | %10s %8s %8s | %9s %9s %10s %7s\n", "conns", "http", "lookups/s", "p50 ms",
                "p99 ms", "raw SQL/s", "p50 ms", "p99 ms", "x raw/s", "p99 x raw", "RSS kB", "errors");
    QStringList met;
    for (int c : {1, 4, 16, 64}) {
        if (!serverAlive()) break;
        const Result raw = rawAtConcurrency(cs, targets, c, seconds, seed);
        for (const auto& [mode, script] : {std::pair{"per lookup", perLookup}, std::pair{"kept", kept}}) {
            const Result r = runWrk(port, script, c, seconds);
            std::printf("%5d %-10s %10.0f %8.2f %8.2f | %10.0f %8.2f %8.2f | %9.2f %9.2f %10ld %7ld\n", c, mode,
                        r.perSecond, r.p50, r.p99, raw.perSecond, raw.p50, raw.p99,
                        raw.perSecond > 0 ? r.perSecond / raw.perSecond : 0.0, raw.p99 > 0 ? r.p99 / raw.p99 : 0.0,
                        rssKb(server.processId()), r.errors);
            std::fflush(stdout);
            if (r.errors > 0) fail(QStringLiteral("%1 failed requests at %2 connections (%3)").arg(r.errors).arg(c).arg(mode));
            if (r.perSecond >= 2000 && r.p99 <= 50) met << QStringLiteral("%1 connections %2").arg(c).arg(mode);
        }
    }
    std::printf("2,000 lookups/s with p99 <= 50 ms: %s\n",
                met.isEmpty() ? "not reached at any step" : qPrintable(QStringLiteral("reached at ") + met.join(u", ")));
    std::printf("  (load average now %s)\n", [] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().left(20) : QByteArray("?");
    }().constData());

    if (soakSeconds > 0 && serverAlive()) {
        std::printf("soak: %d s at 16 connections, a new one per lookup, one request in ten a failing lookup from a "
                    "random address; resident memory each minute\n", soakSeconds);
        std::fflush(stdout);
        QList<long> series;
        for (int done = 0; done < soakSeconds && serverAlive();) {
            const int step = std::min(60, soakSeconds - done);
            const Result r = runWrk(port, soak, 16, step);
            done += step;
            series << rssKb(server.processId());
            // The failing tenth answers 404 (or 429): those are the hostile requests, not errors.
            std::printf("  %5d s: %8.0f requests/s, p99 %7.2f ms, %5.1f%% not found or limited, resident %ld kB\n", done,
                        r.perSecond, r.p99, r.requests ? 100.0 * double(r.errors) / double(r.requests) : 0.0,
                        series.last());
            std::fflush(stdout);
        }
        if (series.size() >= 3) {
            // The first minute fills the caches and the failure limit; after it memory must stay flat.
            const long settled = series.at(1), last = series.last();
            const long peak = *std::max_element(series.begin() + 1, series.end());
            std::printf("  resident after the first minute %ld kB, at the end %ld kB, at most %ld kB (%+.1f%%)\n", settled,
                        last, peak, 100.0 * double(last - settled) / double(settled));
            if (last > settled + settled / 10) fail(QStringLiteral("resident memory grew by more than 10% under load"));
        }
    }
    server.terminate();
    if (!server.waitForFinished(15000)) server.kill();
    if (!g_failures.isEmpty()) {
        std::printf("bench_web FAILED: %s\n", qPrintable(g_failures.join(QStringLiteral("; "))));
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
