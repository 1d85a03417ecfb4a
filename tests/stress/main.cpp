// karvel-stress: several client processes on one database at once, through the same logic the
// windows call. Each scenario prints what it did and checks its invariants; the first broken one
// ends the run with exit code 1.
//
//   karvel-stress [--saves N] [--sqlite-procs N] [--pg-procs N] [--waybills N] [--money-procs N]
//                 [--kills N] [--outages N] [--gone-procs N] [--pg <connection>]
//                 [--ha-kills N] [--ha-switchovers N] [--ha-script <scripts/test-ha.sh>]
//                 [--only numbering|money|kill|gone|failover]
//
// PostgreSQL runs when --pg or KARVEL_TEST_PG names a server (KARVEL_REQUIRE_PG=1 makes its
// absence an error); SQLite always runs, on files in a temporary folder. The server-gone scenario
// stops and starts a server of its own, wherever PostgreSQL is installed. The failover scenario runs
// when --ha-script names scripts/test-ha.sh and Patroni is installed: it starts a cluster of its own
// (KARVEL_HA_PORT, default 25400), kills and switches its primary under saving clients, and stops it.
#include "accounts/logic/CollectionRefused.h"
#include "accounts/logic/CollectionStore.h"
#include "data/Database.h"
#include "data/Money.h"
#include "data/PasswordHash.h"
#include "data/ReferenceData.h"
#include "data/Schema.h"
#include "dispatch/logic/DispatchRefused.h"
#include "dispatch/logic/DispatchStore.h"
#include "waybills/logic/WaybillRefused.h"
#include "waybills/logic/WaybillStore.h"
#include "TestPgServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <cstdio>
#include <map>

namespace {

// Settings of one run, filled by main from its flags; each count sizes one scenario, and the
// defaults apply when a flag is not given.
struct Options
{
    // Waybills each child-save process saves in the numbering scenario, so one engine's run
    // expects procs times this many rows, e.g. 8 x 50 = 400 on PostgreSQL.
    int saves = 50;
    // Child processes of the numbering scenario on SQLite; pgProcs is the same count for
    // PostgreSQL.
    int sqliteProcs = 4;
    int pgProcs = 8;
    // Waybills the money scenario creates before its children start; they alternate between the
    // two payment terms, so half of them take each list of actions.
    int waybills = 50;
    // Child processes that all race on every action of every waybill in the money scenario.
    int moneyProcs = 8;
    // How many times the kill scenario starts a working child and kills it at a random moment.
    int kills = 10;
    // Server stops in the server-gone scenario; goneProcs is the number of clients saving through
    // them.
    int outages = 4;
    int goneProcs = 4;
    // Primary kills and switchovers of the failover scenario, run by turns; haProcs is the number
    // of clients saving through them.
    int haKills = 2;
    int haSwitchovers = 2;
    int haProcs = 4;
    // Path of scripts/test-ha.sh; when empty the failover scenario is skipped.
    QString haScript;
    // Connection string of a PostgreSQL server; empty runs the numbering, money and kill scenarios
    // on SQLite only.
    QString pg;
    // Name of the single scenario to run; empty runs all of them.
    QString only;
};

// Prints one line and flushes at once: children are read through pipes line by line, and a child
// ended by SIGKILL loses whatever stdio still holds.
void say(const QString& s)
{
    std::printf("%s\n", qPrintable(s));
    std::fflush(stdout);
}

// The cluster script of a running failover scenario: a broken run stops its cluster too.
QString g_haScript;

// Ends the whole run with exit code 1 after printing the reason, stopping the failover cluster
// first when one is running so it is not left behind.
[[noreturn]] void broken(const QString& what)
{
    say(QStringLiteral("BROKEN: ") + what);
    if (!g_haScript.isEmpty()) QProcess::execute(g_haScript, {QStringLiteral("stop")});
    std::exit(1);
}

// Checks one invariant; a false value ends the run through broken with the given text.
void expect(bool ok, const QString& what)
{
    if (!ok) broken(what);
}

// ---- databases ---------------------------------------------------------------------------------

QTemporaryDir& tempDir()
{
    // Created on first use and shared by every scenario: SQLite files, stop files; removed when
    // the program exits.
    static QTemporaryDir dir;
    return dir;
}

// Names of the databases created on the --pg server, so dropDatabases can remove them at the end
// or after a failure.
QStringList g_pgCreated;

// Makes a fresh database with the full schema and seeded reference data and returns how to reach
// it; on PostgreSQL the name is also recorded in g_pgCreated for dropping.
ConnectionString newDatabase(bool postgres, const Options& o)
{
    // A random name per call, so scenarios and engines never share data: "ks_" plus 16 hex digits
    // of a UUID, which is also a valid unquoted identifier in the SQL below.
    const QString name = QStringLiteral("ks_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    ConnectionString cs;
    if (postgres) {
        // PostgreSQL cannot create a database from a session inside it, so the statement goes
        // through the "postgres" catalog of the same server.
        cs = ConnectionString::parse(o.pg);
        ConnectionString adminCs = cs;
        adminCs.catalog = QStringLiteral("postgres");
        auto admin = Database::open(adminCs, QStringLiteral("admin"));
        // The encoding and locales are set explicitly; PostgreSQL only accepts locales that differ
        // from template1 when the template is template0.
        admin->execRaw(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_CTYPE 'C.UTF-8' "
                                      "LC_COLLATE 'C.UTF-8'")
                           .arg(name));
        // Recorded only after CREATE DATABASE succeeded, so dropDatabases never names a database
        // that was not made.
        g_pgCreated << name;
        cs.catalog = name;
    } else {
        // Each SQLite database is its own file in the temporary folder, gone when the folder is
        // removed.
        cs.provider = ConnectionString::SQLiteProvider;
        cs.dataSource = tempDir().filePath(name + QStringLiteral(".db"));
    }
    // The admin session of the PostgreSQL branch is already closed here; this connection builds
    // the schema and seeds the data with "admin" as the hashed password.
    auto db = Database::open(cs, QStringLiteral("init"));
    Schema::create(*db);
    ReferenceData::seed(*db, PasswordHash::hash(QStringLiteral("admin")));
    return cs;
}

// Drops every database this run created on the --pg server; called at the normal end, before the
// failover scenario and when a scenario throws.
void dropDatabases(const Options& o)
{
    // Nothing to do for SQLite-only runs, which also means no connection is attempted when o.pg is
    // empty.
    if (g_pgCreated.isEmpty()) return;
    ConnectionString adminCs = ConnectionString::parse(o.pg);
    adminCs.catalog = QStringLiteral("postgres");
    try {
        auto admin = Database::open(adminCs, QStringLiteral("drop"));
        // WITH (FORCE) ends any session still connected, such as one left by a killed child, which
        // would otherwise block the drop.
        for (const QString& n : g_pgCreated) admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(n));
    } catch (const DbError&) {
    }
}

// The first column of the first row as a 64-bit number, for COUNT(*) and the counter value; used
// by every check below.
qint64 count(Database& db, const QString& sql, const QVariantList& p = {}) { return db.value(sql, p).toLongLong(); }

// ---- what the children do ----------------------------------------------------------------------

WaybillForm newForm(const QString& payTerms, int i)
{
    // One entry form as a clerk would fill it, with payment terms either "到付" (collected at the
    // destination, total 500) or the other terms (total 400); i only varies the shipper and
    // consignee text.
    WaybillForm f;
    f.origin = QStringLiteral("总部");
    f.destination = QStringLiteral("广州");
    f.acceptedAt = QDateTime::currentDateTime();
    f.createdAt = f.acceptedAt;
    f.issuer = QStringLiteral("压力测试");
    f.shipper = QStringLiteral("发货方%1").arg(i);
    f.shipperMobile = QStringLiteral("13800000001");
    f.consignee = QStringLiteral("收货方%1").arg(i);
    f.paymentType = payTerms;
    f.receiptCopies = QStringLiteral("1");
    f.deliveryMode = QStringLiteral("送货");
    f.rebateSettlement = QStringLiteral("未付");
    // The five pay fields differ by terms: "到付" puts the whole 500 in the second field, the other
    // terms split 300 and 100 into the first and third; both add 80 and 20 in the last two.
    if (payTerms == QStringLiteral("到付")) {
        f.total = QStringLiteral("500");
        f.pay = {QString(), QStringLiteral("500"), QString(), QStringLiteral("80"), QStringLiteral("20")};
    } else {
        f.total = QStringLiteral("400");
        f.pay = {QStringLiteral("300"), QString(), QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("20")};
    }
    // A single goods line whose amount equals the form's total.
    f.rows[0] = {QStringLiteral("机器"), QStringLiteral("木箱"), QStringLiteral("3"), QStringLiteral("1"),
                 QStringLiteral("2"),    f.total,               QString(),          QString(),
                 QString(),              QString(),             QString()};
    return f;
}

// Child mode "child-save": saves n new waybills in a row on one connection and reports "saved <n>
// failed <m>", which numbering reads as words 1 and 3.
int childSave(const ConnectionString& cs, int n)
{
    // Each child holds its own connection, so saves of different processes contend on the same
    // database and its number counter.
    auto db = Database::open(cs);
    WaybillStore store(*db);
    int saved = 0, failed = 0;
    for (int i = 0; i < n; ++i) {
        // A failed save is counted and printed but does not stop the loop or change the exit code;
        // the parent judges failures from the counts.
        try {
            store.save(newForm(QStringLiteral("现付"), i), WaybillStore::Mode::New, 0, QStringLiteral("压力测试"));
            ++saved;
        } catch (const std::exception& e) {
            ++failed;
            say(QStringLiteral("error %1").arg(QString::fromUtf8(e.what())));
        }
    }
    say(QStringLiteral("saved %1 failed %2").arg(saved).arg(failed));
    // Always exits with 0; finish would otherwise break the run before the counts are read.
    return 0;
}

// Actions on one waybill, in the order a clerk can do them.
enum Action { Prepaid, Receipt, Rebate, Goods, Dispatch, CarrierPay, Settle, ActionCount };
// Display names indexed by Action, used only in the money scenario's message for an action not
// done exactly once.
const char* kActionNames[] = {"现付收款", "回付收款", "回扣付款", "代收货款付款", "出货", "专线付款", "结单"};
// Journal rows one success writes.
const int kActionRows[] = {1, 1, 1, 1, 0, 1, 2};

// The actions one waybill takes, in the order a clerk can do them: dispatch before the carrier
// payment or the settlement. "到付" waybills take four actions, the others six.
QList<Action> actionsFor(bool collectAtDestination)
{
    if (collectAtDestination) return {Rebate, Goods, Dispatch, Settle};
    return {Prepaid, Receipt, Rebate, Goods, Dispatch, CarrierPay};
}

// Runs one action; true when it was done, false when refused because another got there first.
bool runAction(Database& db, Action a, qint64 id)
{
    // Built fresh for each action on the caller's connection; no state is kept between actions.
    CollectionStore cs(db);
    DispatchStore ds(db, QStringLiteral("压力测试"));
    // A collection always loads the current sheet and pays exactly its expected amount, so
    // whichever process gets there first completes it in full.
    auto collect = [&](CollectionKind k) {
        const CollectionSheet s = cs.load(k, id);
        return cs.collect(k, s, s.expected, {}, QStringLiteral("压力测试"), QDateTime::currentDateTime())
               == CollectionStore::Result::Done;
    };
    // The int value of the action is what children print and the parent groups by, so the enum
    // order must stay in step with kActionNames and kActionRows.
    switch (a) {
    case Prepaid: return collect(CollectionKind::Prepaid);
    case Receipt: return collect(CollectionKind::ReceiptReturned);
    case Rebate: return collect(CollectionKind::Rebate);
    case Goods: return collect(CollectionKind::GoodsMoney);
    // Dispatch hands the waybill to a carrier with a fixed fee and a carrier number made from the
    // waybill id.
    case Dispatch: {
        ConsignmentForm f;
        f.carrier = QStringLiteral("顺达专线");
        f.carrierNumber = QStringLiteral("ZX%1").arg(id);
        f.fee = QStringLiteral("300");
        f.date = QDateTime::currentDateTime();
        f.phone = QStringLiteral("020-1234567");
        return ds.dispatch(id, f, QStringLiteral("总部")) == DispatchStore::Outcome::Done;
    }
    case CarrierPay: return ds.pay(id) == DispatchStore::Outcome::Done;
    // Settlement at a fixed 20000 cents; its success writes two journal rows per kActionRows.
    case Settle: return ds.settle(id, Money::fromCents(20000)) == DispatchStore::Outcome::Done;
    // ActionCount is no action; it falls here and would be reported as "nothing".
    default: return false;
    }
}

// Child mode "child-money": every child runs every action of every waybill, so each action is
// raced by all children; one must succeed and the rest must be refused.
int childMoney(const ConnectionString& cs, const QList<qint64>& ids, quint32 seed)
{
    auto db = Database::open(cs);
    // Each child shuffles its own copy with its own seed, so children start at different waybills
    // and the races fall on different actions and orders.
    QList<qint64> order = ids;
    QRandomGenerator rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    for (qint64 id : order) {
        // The payment terms are read from the stored row, not from the waybill's position, so the
        // child needs only the ids.
        const bool cod = db->value(QStringLiteral("SELECT 付款方式 FROM SaleOrder WHERE id=?"), {id}).toString()
                         == QStringLiteral("到付");
        for (Action a : actionsFor(cod)) {
            // A refusal means another process already did it and ends the action; any other
            // exception is treated as an error a clerk retries, up to three attempts.
            for (int attempt = 1;; ++attempt) {
                try {
                    // Prints "done|nothing <id> <action>"; the parent counts done per (id, action)
                    // and requires no "nothing" at all, so losers must be refused by exception,
                    // not by a non-Done result.
                    say(QStringLiteral("%1 %2 %3").arg(runAction(*db, a, id) ? "done" : "nothing").arg(id).arg(int(a)));
                    break;
                } catch (const CollectionRefused&) {
                    say(QStringLiteral("refused %1 %2").arg(id).arg(int(a)));
                    break;
                } catch (const DispatchRefused&) {
                    say(QStringLiteral("refused %1 %2").arg(id).arg(int(a)));
                    break;
                } catch (const std::exception& e) {
                    // What a clerk sees as an error and tries again.
                    say(QStringLiteral("error %1 %2 %3").arg(id).arg(int(a)).arg(QString::fromUtf8(e.what()).simplified()));
                    // After the third error the action is left undone; the parent then finds it
                    // done zero times and breaks the run.
                    if (attempt == 3) break;
                }
            }
        }
    }
    // Exit code 0 even after errors, which the parent counts from the output.
    return 0;
}

// Saves, modifies, cancels and collects until killed.
int childWork(const ConnectionString& cs, quint32 seed)
{
    // Child mode "child-work": runs forever and is only ever ended by the kill scenario's SIGKILL,
    // so it never returns.
    auto db = Database::open(cs);
    WaybillStore store(*db);
    CollectionStore collections(*db);
    QRandomGenerator rng(seed);
    // i numbers the forms and the remark and line names, so each modification writes different
    // text.
    for (int i = 0;; ++i) {
        // Picks the first waybill with id at or above a random value from 1 to 399; when none is
        // that high the query yields no value, toLongLong gives 0 and the action is skipped.
        const auto any = [&] {
            return db->value(db->dialect().limit(
                                 QStringLiteral("SELECT id FROM SaleOrder WHERE id>=? ORDER BY id"), 1),
                             {rng.bounded(1, 400)})
                .toLongLong();
        };
        try {
            // One of four operations per turn, chosen uniformly: new save, modify, cancel, prepaid
            // collection.
            switch (rng.bounded(4)) {
            case 0:
                store.save(newForm(QStringLiteral("现付"), i), WaybillStore::Mode::New, 0, QStringLiteral("压力测试"));
                break;
            case 1:
                // A modification adds a second goods line copied from the first, so the saved
                // waybill's line count changes on each modify and a killed save could leave a
                // half-written set of lines.
                if (const qint64 id = any()) {
                    WaybillForm f;
                    if (store.load(id, &f)) {
                        f.remark = QStringLiteral("改%1").arg(i);
                        // The copy is renamed with i so its text differs from the first line.
                        f.rows[1] = f.rows[0];
                        f.rows[1].name = QStringLiteral("第二行%1").arg(i);
                        store.save(f, WaybillStore::Mode::Modify, id, QStringLiteral("压力测试"));
                    }
                }
                break;
            case 2:
                if (const qint64 id = any())
                    store.cancel(id, QStringLiteral("压力测试退单"), QStringLiteral("压力测试"), QDateTime::currentDateTime());
                break;
            case 3:
                if (const qint64 id = any()) {
                    const CollectionSheet s = collections.load(CollectionKind::Prepaid, id);
                    collections.collect(CollectionKind::Prepaid, s, s.expected, {}, QStringLiteral("压力测试"),
                                        QDateTime::currentDateTime());
                }
                break;
            }
        } catch (const CollectionRefused&) {
        } catch (const WaybillRefused&) {
        } catch (const DbError&) {
            // a waybill cancelled between choosing and loading it
        }
    }
}

// Saves until `stopFile` appears, through every stop of the server; prints, at its end, what it
// was told was saved.
int childGone(const ConnectionString& cs, const QString& stopFile)
{
    // Child mode "child-gone": saves on one connection through every server stop, telling apart
    // acknowledged saves, refusals and commits with an unknown outcome.
    auto db = Database::open(cs);
    WaybillStore store(*db);
    QStringList acknowledged;
    // lost counts every refused save of either kind, unknown those refused during the commit, and
    // sinceLost the acknowledged saves after the last refusal; the parent requires sinceLost > 0,
    // i.e. the client worked again after the final outage.
    int lost = 0, sinceLost = 0, unknown = 0;
    // The stop file is checked before each save, so a save in progress always finishes before the
    // summary.
    for (int i = 0; !QFile::exists(stopFile); ++i) {
        try {
            // Only numbers the store returned are kept as acknowledged; the parent checks each of
            // them is stored.
            acknowledged << store.save(newForm(QStringLiteral("现付"), i), WaybillStore::Mode::New, 0,
                                       QStringLiteral("压力测试"))
                                .number;
            ++sinceLost;
        } catch (const DbError& e) {
            // Gone during the commit: said as unknown, the only way a save is stored unacknowledged.
            if (e.kind() == DbError::Kind::CommitUnknown) {
                ++unknown;
                ++lost;
                sinceLost = 0;
                QThread::msleep(20);
                continue;
            }
            // Only a lost connection carrying the expected message prefix counts as the server
            // going away; any other error is printed as "error", which the parent counts and
            // treats as a failure of the run.
            if (e.kind() != DbError::Kind::ConnectionLost || !e.message().startsWith(QStringLiteral("数据库连接已断开"))) {
                say(QStringLiteral("error ") + e.message().simplified());
                continue;
            }
            ++lost;
            sinceLost = 0;
            QThread::msleep(20); // a clerk reading the message
        }
    }
    // "summary <acknowledged> <lost> <sinceLost> <unknown>", read by serverGone as words 2, 3 and
    // 4, followed by one line of all acknowledged numbers.
    say(QStringLiteral("summary %1 %2 %3 %4").arg(acknowledged.size()).arg(lost).arg(sinceLost).arg(unknown));
    say(QStringLiteral("acknowledged ") + acknowledged.join(u','));
    return 0;
}

// Wall-clock milliseconds, so times printed by different children and by the parent compare
// directly.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Saves waybills and collects their prepaid freight until `stopFile` appears, through every failover,
// as a clerk at the entry window does: a refused save is tried again with the same key; after an
// unknown outcome the key is looked up first. Prints each return to work after failures as
// "back <first failure ms> <first success ms>", and at its end what it counted.
int childFailover(const ConnectionString& cs, const QString& stopFile, int child)
{
    // Opened lazily at the top of each turn; while opening fails it stays null and the next turn
    // tries again.
    std::unique_ptr<Database> db;
    // acknowledged includes saves found stored after an unknown outcome (landedUnknown); collected
    // and collectLanded likewise split collections done directly from those found done later.
    int acknowledged = 0, refused = 0, unknown = 0, landedUnknown = 0, collected = 0, collectUnknown = 0,
        collectLanded = 0;
    QStringList numbers;
    // Start of the current run of failures, 0 while working; lets each return to work be timed
    // from its first failure.
    qint64 failingSince = 0;
    // Records only the first failure of a run, so a run of failures from 1000 ms to a success at
    // 4200 ms prints "back 1000 4200".
    const auto failed = [&] {
        if (!failingSince) failingSince = nowMs();
        QThread::msleep(50); // a clerk reading the message
    };
    // Prints a "back" line only after failures, then starts over; the parent measures recovery
    // from these lines.
    const auto succeeded = [&] {
        if (failingSince) say(QStringLiteral("back %1 %2").arg(failingSince).arg(nowMs()));
        failingSince = 0;
    };
    // Whether the error means "try again" (connection) rather than a fault of the program.
    const auto transient = [](const DbError& e) { return e.kind() == DbError::Kind::ConnectionLost; };
    // i numbers the entries, not the attempts: it grows only when a new token starts an entry, so
    // retries of one entry keep the same shipper text.
    int i = 0;
    // Save key of the entry in progress; kept across failures and cleared only once the entry is
    // known stored.
    QString token;
    // Set after a save's commit outcome was unknown: the next turn asks whether the token landed
    // before saving again.
    bool lookUp = false;
    // Id of a saved waybill whose prepaid freight is still to collect; while set, it is handled
    // before any new save.
    qint64 toCollect = 0;
    // Set after a collection's commit outcome was unknown: the next turn reads the flag before
    // collecting again.
    bool collectLookUp = false;
    while (!QFile::exists(stopFile)) {
        try {
            if (!db) db = Database::open(cs);
            WaybillStore store(*db);
            // A pending collection comes first, so every third waybill is collected by the same
            // client that saved it and no other client races it.
            if (toCollect) {
                CollectionStore collections(*db);
                if (collectLookUp) {
                    // Landed or not: the row says. Asked again until it can be read.
                    const bool done =
                        db->value(QStringLiteral("SELECT nowpay FROM SaleOrder WHERE id=?"), {toCollect}).toInt() == 2;
                    // Cleared right after the read succeeds; if the read throws, the flag stays
                    // set and the question is asked on the next turn.
                    collectLookUp = false;
                    if (done) {
                        ++collectLanded;
                        toCollect = 0;
                        succeeded();
                        continue;
                    }
                }
                const CollectionSheet sheet = collections.load(CollectionKind::Prepaid, toCollect);
                // The inner catch only records an unknown commit and rethrows; counting the
                // failure and pausing stay in the outer handlers.
                try {
                    if (collections.collect(CollectionKind::Prepaid, sheet, sheet.expected, {}, QStringLiteral("压力测试"),
                                            QDateTime::currentDateTime()) == CollectionStore::Result::Done)
                        ++collected;
                } catch (const DbError& e) {
                    if (e.kind() == DbError::Kind::CommitUnknown) {
                        ++collectUnknown;
                        collectLookUp = true;
                    }
                    throw;
                }
                // Cleared only after collect returned without throwing, so any failure leaves the
                // collection pending for the next turn.
                toCollect = 0;
                succeeded();
                continue;
            }
            // A new entry gets a new UUID key; a retried entry keeps its key, so the store can
            // recognise a resubmission of the same form.
            if (token.isEmpty()) {
                token = QUuid::createUuid().toString(QUuid::WithoutBraces);
                ++i;
            }
            if (lookUp) {
                // Asked again until it can be known: saving first would find its own key taken.
                const auto landed = store.findSaved(token);
                lookUp = false;
                if (landed) {
                    ++landedUnknown;
                    ++acknowledged;
                    numbers << landed->number;
                    token.clear();
                    succeeded();
                    continue;
                }
            }
            WaybillForm f = newForm(QStringLiteral("现付"), i);
            // The shipper text is unique per client and entry ("发货方<child>-<i>"), so the parent
            // can find an entry stored twice by grouping on it.
            f.shipper = QStringLiteral("发货方%1-%2").arg(child).arg(i);
            f.saveToken = token;
            try {
                const WaybillStore::Saved saved = store.save(f, WaybillStore::Mode::New, 0, QStringLiteral("压力测试"));
                ++acknowledged;
                numbers << saved.number;
                token.clear();
                // Every third entry (i = 3, 6, 9, ...) queues its prepaid collection for the next
                // turns.
                if (i % 3 == 0) toCollect = saved.id;
                succeeded();
            } catch (const DbError& e) {
                if (e.kind() == DbError::Kind::CommitUnknown) {
                    ++unknown;
                    lookUp = true;
                }
                // Rethrown so the outer handler counts and pauses; lookUp already marks the token
                // to be checked next turn.
                throw;
            }
        } catch (const CollectionRefused&) {
            // Only this client collects its own waybills: refused means an earlier attempt landed.
            ++collectLanded;
            // The waybill is already collected, so it is counted as landed and no lookup is needed
            // any more.
            toCollect = 0;
            collectLookUp = false;
            succeeded();
        } catch (const DbError& e) {
            // An unknown outcome is not counted as a refusal: it has its own counters and is
            // resolved by a lookup on the next turn.
            if (e.kind() == DbError::Kind::CommitUnknown) {
                failed();
                continue;
            }
            // A lost connection is expected during failover, but must carry the switching message
            // prefix; anything printed as "error" here is counted by the parent as a failure of
            // the run.
            if (!transient(e)) say(QStringLiteral("error ") + e.message().simplified());
            else if (!e.message().startsWith(QStringLiteral("数据库服务器正在切换")))
                say(QStringLiteral("error not said as switching: ") + e.message().simplified());
            // Counted as refused when the connection could not be opened or was lost.
            if (!db || e.kind() == DbError::Kind::ConnectionLost) ++refused;
            failed();
        } catch (const std::exception& e) {
            // Any other exception is printed as an error, which the parent then treats as a broken
            // run.
            say(QStringLiteral("error ") + QString::fromUtf8(e.what()).simplified());
            failed();
        }
    }
    // "summary" with the seven counters in the order the parent reads as words 1 to 7, followed by
    // one line of every acknowledged number.
    say(QStringLiteral("summary %1 %2 %3 %4 %5 %6 %7").arg(acknowledged).arg(refused).arg(unknown).arg(landedUnknown)
            .arg(collected).arg(collectUnknown).arg(collectLanded));
    say(QStringLiteral("acknowledged ") + numbers.join(u','));
    return 0;
}

// ---- the scenarios -----------------------------------------------------------------------------

QList<QProcess*> spawn(const QList<QStringList>& argLists)
{
    // Starts this same executable once per argument list; the first argument selects a child mode
    // in main.
    QList<QProcess*> procs;
    for (const QStringList& args : argLists) {
        auto* p = new QProcess;
        // Children's stderr goes straight to the terminal while stdout stays captured for the
        // parent to parse.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // start does not wait; the QProcess objects are owned by the caller until finish deletes
        // them.
        p->start(QCoreApplication::applicationFilePath(), args);
        procs << p;
    }
    return procs;
}

// Waits for each child in turn with no time limit, requires a normal exit with code 0, and returns
// all their stdout lines, empty ones removed.
QStringList finish(const QList<QProcess*>& procs)
{
    QStringList lines;
    for (QProcess* p : procs) {
        p->waitForFinished(-1);
        expect(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
               QStringLiteral("a child process failed (exit %1)").arg(p->exitCode()));
        // The output is read only after the process ended, so lines of different children never
        // interleave within the returned list.
        lines += QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        delete p;
    }
    return lines;
}

// Concurrent saves must each take a distinct number from the shared counter, with no save failing,
// none lost, no gap and no waybill without lines.
void numbering(bool pg, const Options& o)
{
    // Process count depends on the engine: SQLite serialises writers, so fewer processes are
    // started for it.
    const int procs = pg ? o.pgProcs : o.sqliteProcs;
    const ConnectionString cs = newDatabase(pg, o);
    auto db = Database::open(cs, QStringLiteral("check"));
    // The counter row as it stands after seeding, so the check below compares how far it moved,
    // not its absolute value.
    const qint64 before = count(*db, QStringLiteral("SELECT tno FROM bianhao WHERE BH='saleorder'"));
    QElapsedTimer t;
    t.start();
    QList<QStringList> args;
    // Every child gets the same connection string and save count.
    for (int i = 0; i < procs; ++i) args << QStringList{QStringLiteral("child-save"), cs.toString(), QString::number(o.saves)};
    int saved = 0, failed = 0;
    for (const QString& l : finish(spawn(args))) {
        const QStringList w = l.split(u' ');
        // "saved N failed M": word 1 is saved, word 3 is failed; any other line is echoed as child
        // output.
        if (w.value(0) == QLatin1String("saved")) saved += w.value(1).toInt(), failed += w.value(3).toInt();
        else say(QStringLiteral("  child: ") + l);
    }
    const qint64 rows = count(*db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder"));
    const qint64 distinct = count(*db, QStringLiteral("SELECT COUNT(DISTINCT 运单号) FROM SaleOrder"));
    const qint64 after = count(*db, QStringLiteral("SELECT tno FROM bianhao WHERE BH='saleorder'"));
    say(QStringLiteral("numbering %1: %2 processes x %3 saves in %4 s: %5 saved, %6 failed, %7 rows, %8 distinct numbers, "
                       "counter moved %9")
            .arg(pg ? "postgres" : "sqlite")
            .arg(procs).arg(o.saves).arg(t.elapsed() / 1000.0, 0, 'f', 1)
            .arg(saved).arg(failed).arg(rows).arg(distinct).arg(after - before));
    // With 8 processes and 50 saves the checks require 400 saved, 400 rows, 400 distinct numbers
    // and the counter moved by 400.
    expect(failed == 0, QStringLiteral("saves failed"));
    expect(saved == procs * o.saves && rows == saved, QStringLiteral("saved waybills missing"));
    expect(distinct == rows, QStringLiteral("duplicate waybill numbers"));
    expect(after - before == rows, QStringLiteral("counter differs from the number of waybills"));
    // Every waybill must have at least one row in SaleOrderDetail.
    expect(count(*db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder s WHERE NOT EXISTS (SELECT 1 FROM SaleOrderDetail d "
                                     "WHERE d.orderid=s.id)")) == 0,
           QStringLiteral("waybill without its lines"));
}

// Once-only money: every action on every waybill must be done exactly once although all children
// attempt all of them, with the journal holding exactly the rows those successes write.
void money(bool pg, const Options& o)
{
    const ConnectionString cs = newDatabase(pg, o);
    auto db = Database::open(cs, QStringLiteral("check"));
    WaybillStore store(*db);
    QList<qint64> ids;
    QStringList idText;
    // Even positions get "到付" terms, odd ones the other terms; the check below relies on this
    // alternation through indexOf.
    for (int i = 0; i < o.waybills; ++i) {
        ids << store.save(newForm(i % 2 ? QStringLiteral("现付") : QStringLiteral("到付"), i), WaybillStore::Mode::New, 0,
                          QStringLiteral("压力测试"))
                   .id;
        idText << QString::number(ids.last());
    }
    QElapsedTimer t;
    t.start();
    QList<QStringList> args;
    // Seeds 1000, 1001, ... give each child its own shuffled order.
    for (int i = 0; i < o.moneyProcs; ++i)
        args << QStringList{QStringLiteral("child-money"), cs.toString(), idText.join(u','), QString::number(1000 + i)};
    // Times each (waybill id, action) was reported done across all children.
    std::map<std::pair<qint64, int>, int> done;
    int refused = 0, errors = 0, nothing = 0;
    for (const QString& l : finish(spawn(args))) {
        const QStringList w = l.split(u' ');
        // Lines "done <id> <action>" are grouped by id and action; "refused" and "nothing" are
        // only counted; anything else is an error line.
        if (w.value(0) == QLatin1String("done")) ++done[{w.value(1).toLongLong(), w.value(2).toInt()}];
        else if (w.value(0) == QLatin1String("refused")) ++refused;
        else if (w.value(0) == QLatin1String("nothing")) ++nothing;
        else {
            ++errors;
            if (errors <= 5) say(QStringLiteral("  child: ") + l);
        }
    }
    qint64 expectedRows = 0, actions = 0;
    for (qint64 id : ids) {
        // Position parity recovers the payment terms: even positions were saved as "到付", matching
        // actionsFor(true).
        const bool cod = ids.indexOf(id) % 2 == 0;
        for (Action a : actionsFor(cod)) {
            const int n = done[{id, int(a)}];
            expect(n == 1, QStringLiteral("waybill %1, %2: done %3 times").arg(id).arg(QString::fromUtf8(kActionNames[a])).arg(n));
            // Expected journal rows, e.g. 50 waybills: 25 x 5 for the six-action list plus 25 x 4
            // for the four-action list = 225.
            expectedRows += kActionRows[a];
            ++actions;
        }
    }
    const qint64 journal = count(*db, QStringLiteral("SELECT COUNT(*) FROM FinanceOut"));
    // A pair of waybill id and journal entry name appearing more than once means an action's
    // journal row was written twice.
    const qint64 twice = count(*db, QStringLiteral("SELECT COUNT(*) FROM (SELECT orderid, FName FROM FinanceOut GROUP BY "
                                                   "orderid, FName HAVING COUNT(*)>1) x"));
    say(QStringLiteral("once-only money %1: %2 processes on %3 waybills in %4 s: %5 actions done once each, %6 refused, "
                       "%7 errors, %8 journal rows")
            .arg(pg ? "postgres" : "sqlite").arg(o.moneyProcs).arg(o.waybills).arg(t.elapsed() / 1000.0, 0, 'f', 1)
            .arg(actions).arg(refused).arg(errors).arg(journal));
    // A child that ran an action that returned without doing it and without a refusal breaks the
    // run.
    expect(nothing == 0, QStringLiteral("%1 actions did nothing").arg(nothing));
    expect(twice == 0, QStringLiteral("journal rows written twice"));
    expect(journal == expectedRows, QStringLiteral("%1 journal rows, %2 expected").arg(journal).arg(expectedRows));
    // Flags: everything collected, paid and handed over.
    expect(count(*db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder WHERE huikou<>2 OR DaiShou<>2 OR zxpay<>4 OR zxing<>1 "
                                     "OR (付款方式='现付' AND (nowpay<>2 OR bakpay<>2)) OR (付款方式='到付' AND (topay<>2 "
                                     "OR ispay<>1))")) == 0,
           QStringLiteral("flags not moved"));
    // One consignment row and one dispatch tracking row per waybill, so a dispatch done twice
    // would show as extra rows.
    expect(count(*db, QStringLiteral("SELECT COUNT(*) FROM ZhuanXianOrder")) == o.waybills,
           QStringLiteral("consignments written more than once"));
    expect(count(*db, QStringLiteral("SELECT COUNT(*) FROM OrderHere")) == o.waybills,
           QStringLiteral("dispatch tracking written more than once"));
}

// Invariants that must hold however a working child was ended; shared by the kill and failover
// scenarios, with counterStart the counter value after seeding.
void checkInvariants(Database& db, bool sqlite, qint64 counterStart)
{
    // On SQLite the file itself is checked too; a damaged file reports something other than "ok".
    if (sqlite) {
        const QString ok = db.value(QStringLiteral("PRAGMA integrity_check")).toString();
        expect(ok == QLatin1String("ok"), QStringLiteral("integrity_check: ") + ok);
    }
    expect(count(db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder s WHERE NOT EXISTS (SELECT 1 FROM SaleOrderDetail d "
                                    "WHERE d.orderid=s.id)")) == 0,
           QStringLiteral("a waybill without its lines"));
    // Lines may belong to a waybill in RepealOrder; only lines whose id is in neither table count
    // as orphans.
    expect(count(db, QStringLiteral("SELECT COUNT(*) FROM SaleOrderDetail d WHERE NOT EXISTS (SELECT 1 FROM SaleOrder s "
                                    "WHERE s.id=d.orderid) AND NOT EXISTS (SELECT 1 FROM RepealOrder r WHERE r.id=d.orderid)"))
               == 0,
           QStringLiteral("a goods line without its waybill"));
    // An id must be in at most one of SaleOrder and RepealOrder.
    expect(count(db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder s JOIN RepealOrder r ON r.id=s.id")) == 0,
           QStringLiteral("a waybill both in SaleOrder and RepealOrder"));
    // Every prepaid collection has its flag and its journal row, and only one.
    expect(count(db, QStringLiteral("SELECT COUNT(*) FROM FinanceOut f WHERE FName='订单现付收款' AND NOT EXISTS (SELECT 1 "
                                    "FROM SaleOrder s WHERE s.id=f.orderid AND s.nowpay=2) AND NOT EXISTS (SELECT 1 FROM "
                                    "RepealOrder r WHERE r.id=f.orderid AND r.nowpay=2)")) == 0,
           QStringLiteral("a journal row without its flag"));
    expect(count(db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder s WHERE s.nowpay=2 AND NOT EXISTS (SELECT 1 FROM "
                                    "FinanceOut f WHERE f.orderid=s.id AND f.FName='订单现付收款')")) == 0,
           QStringLiteral("a flag without its journal row"));
    expect(count(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT orderid FROM FinanceOut GROUP BY orderid, FName "
                                    "HAVING COUNT(*)>1) x")) == 0,
           QStringLiteral("a journal row written twice"));
    // Waybills in both tables count, since their numbers were taken from the counter either way.
    const qint64 numbered = count(db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder"))
                            + count(db, QStringLiteral("SELECT COUNT(*) FROM RepealOrder"));
    // The counter must have moved by exactly that many, so a killed or failed save never takes a
    // number without storing its waybill.
    expect(count(db, QStringLiteral("SELECT tno FROM bianhao WHERE BH='saleorder'")) - counterStart == numbered,
           QStringLiteral("the counter differs from the number of waybills"));
}

// Kills a working child at random points, again and again on one database, and checks after each
// kill that nothing half-done was left.
void killMidAction(bool pg, const Options& o)
{
    const ConnectionString cs = newDatabase(pg, o);
    auto db = Database::open(cs, QStringLiteral("check"));
    // Counter value after seeding, the base of the counter check in checkInvariants.
    const qint64 start = count(*db, QStringLiteral("SELECT tno FROM bianhao WHERE BH='saleorder'"));
    // Fixed seed: the same waits and child seeds on every run, so a broken case can be repeated.
    QRandomGenerator rng(42);
    QElapsedTimer t;
    t.start();
    // One child at a time: the database outlives each kill and collects the work of all of them.
    for (int k = 0; k < o.kills; ++k) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("child-work"), cs.toString(), QString::number(rng.generate())});
        expect(p.waitForStarted(), QStringLiteral("child did not start"));
        // Start-up takes some of the time; the rest falls on random points of the work.
        QThread::msleep(rng.bounded(50, 600));
        // If the child ended before the kill, it died of an exception childWork does not catch,
        // which this scenario treats as broken.
        expect(p.state() == QProcess::Running, QStringLiteral("the working child ended by itself"));
        p.kill(); // SIGKILL
        p.waitForFinished(-1);
        // Checked right after each kill, while the database holds exactly what the killed process
        // left.
        checkInvariants(*db, !pg, start);
    }
    say(QStringLiteral("kill mid-action %1: %2 kills in %3 s, %4 waybills, %5 cancelled, %6 journal rows; integrity and "
                       "invariants held after each")
            .arg(pg ? "postgres" : "sqlite").arg(o.kills).arg(t.elapsed() / 1000.0, 0, 'f', 1)
            .arg(count(*db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder")))
            .arg(count(*db, QStringLiteral("SELECT COUNT(*) FROM RepealOrder")))
            .arg(count(*db, QStringLiteral("SELECT COUNT(*) FROM FinanceOut"))));
}

// Stops and restarts a PostgreSQL server of its own under saving clients, and checks that
// acknowledged saves survive and that no save was stored behind a plain refusal.
void serverGone(const Options& o)
{
    // Without PostgreSQL installed the scenario is skipped, unless KARVEL_REQUIRE_PG is set, which
    // turns the absence into a broken run.
    if (!TestPgServer::installed()) {
        expect(!qEnvironmentVariableIntValue("KARVEL_REQUIRE_PG"), QStringLiteral("PostgreSQL is not installed"));
        say(QStringLiteral("server gone: skipped, PostgreSQL is not installed"));
        return;
    }
    // The server this scenario stops and starts; it is separate from the --pg server.
    TestPgServer server;
    expect(server.start(), server.error());
    const ConnectionString cs = server.connection();
    qint64 start = 0;
    {
        // The schema goes into the server's own database; nothing is recorded in g_pgCreated, so
        // dropDatabases never touches it.
        auto db = Database::open(cs, QStringLiteral("init-gone"));
        Schema::create(*db);
        ReferenceData::seed(*db, PasswordHash::hash(QStringLiteral("admin")));
        // Counter value after seeding, the base of the counter check at the end.
        start = count(*db, QStringLiteral("SELECT tno FROM bianhao WHERE BH='saleorder'"));
    }
    // Children end when this file exists; it is created only after the last outage and a second of
    // work after it.
    const QString stopFile = tempDir().filePath(QStringLiteral("stop-gone"));
    QElapsedTimer t;
    t.start();
    QList<QStringList> args;
    for (int i = 0; i < o.goneProcs; ++i) args << QStringList{QStringLiteral("child-gone"), cs.toString(), stopFile};
    const QList<QProcess*> procs = spawn(args);
    // One second for the children to connect and start saving before the first stop.
    QThread::msleep(1000);
    QRandomGenerator rng(7);
    for (int k = 0; k < o.outages; ++k) {
        // Told to go (sessions ended, then the server stops) and gone at once, as in a crash, by turns.
        expect(server.halt(k % 2 ? QStringLiteral("immediate") : QStringLiteral("fast")), server.error());
        // Down for 200 to 999 ms, then up again for 300 to 999 ms before the next stop; seed 7
        // makes the pauses repeatable.
        QThread::msleep(rng.bounded(200, 1000));
        expect(server.resume(), server.error());
        QThread::msleep(rng.bounded(300, 1000));
    }
    // A final second of working server, so each client can meet the check that it saved after the
    // last outage.
    QThread::msleep(1000);
    QFile stop(stopFile);
    expect(stop.open(QIODevice::WriteOnly), QStringLiteral("cannot write ") + stopFile);
    stop.close();

    QSet<QString> acknowledged;
    int children = 0, lost = 0, errors = 0, unknown = 0;
    // Each child prints a summary line and a line of acknowledged numbers; any other line, such as
    // "error", counts as an error.
    for (const QString& l : finish(procs)) {
        const QStringList w = l.split(u' ');
        if (w.value(0) == QLatin1String("summary")) {
            ++children;
            // Summary words: 2 is refusals, 3 saves after the last refusal, 4 refusals with an
            // unknown outcome.
            lost += w.value(2).toInt();
            unknown += w.value(4).toInt();
            expect(w.value(2).toInt() > 0, QStringLiteral("a client never saw the server gone"));
            expect(w.value(3).toInt() > 0, QStringLiteral("a client saved nothing after the server came back"));
        } else if (w.value(0) == QLatin1String("acknowledged")) {
            for (const QString& n : w.value(1).split(u',', Qt::SkipEmptyParts)) acknowledged.insert(n);
        } else {
            ++errors;
            if (errors <= 5) say(QStringLiteral("  child: ") + l);
        }
    }
    // Every child must have reached its summary, i.e. left its loop through the stop file.
    expect(children == o.goneProcs, QStringLiteral("a client ended without its summary"));
    auto db = Database::open(cs, QStringLiteral("check-gone"));
    QSet<QString> stored;
    // Every stored number, to check each acknowledged number is among them.
    for (const QSqlRecord& r : db->rows(QStringLiteral("SELECT 运单号 FROM SaleOrder"))) stored.insert(r.value(0).toString());
    const qint64 rows = count(*db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder"));
    int missing = 0;
    for (const QString& n : acknowledged) missing += stored.contains(n) ? 0 : 1;
    say(QStringLiteral("server gone postgres: %1 stops with %2 clients saving in %3 s: %4 saves acknowledged, %5 refused "
                       "as connection lost, %6 other errors, %7 waybills stored (%8 stored whose acknowledgement was "
                       "lost), %9 acknowledged missing")
            .arg(o.outages).arg(o.goneProcs).arg(t.elapsed() / 1000.0, 0, 'f', 1).arg(acknowledged.size()).arg(lost)
            .arg(errors).arg(rows).arg(rows - acknowledged.size()).arg(missing));
    say(QStringLiteral("  of the refusals %1 said the outcome was unknown (lost during the commit)").arg(unknown));
    expect(errors == 0, QStringLiteral("errors other than the lost connection"));
    expect(missing == 0, QStringLiteral("acknowledged saves missing"));
    // Only commits with an unknown outcome may be stored without being acknowledged: e.g. 1200
    // rows, 1197 acknowledged and 5 unknown passes, while 6 unacknowledged rows would break the
    // run.
    expect(rows - acknowledged.size() <= unknown,
           QStringLiteral("a save stored although the client was told it was not done"));
    // The set holds distinct numbers, so a smaller set than the row count means a number stored
    // twice.
    expect(stored.size() == rows, QStringLiteral("duplicate waybill numbers"));
    expect(count(*db, QStringLiteral("SELECT tno FROM bianhao WHERE BH='saleorder'")) - start == rows,
           QStringLiteral("the counter differs from the number of waybills"));
    expect(count(*db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder s WHERE NOT EXISTS (SELECT 1 FROM SaleOrderDetail d "
                                     "WHERE d.orderid=s.id)")) == 0,
           QStringLiteral("a waybill without its lines"));
}

// Runs scripts/test-ha.sh; its output, or the run ends broken.
QString ha(const Options& o, const QStringList& args, int timeoutMs = 180000)
{
    // Runs the cluster script and waits for it, by default up to 180 s; a failure to start, a
    // timeout or a nonzero exit ends the run through broken.
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(o.haScript, args);
    expect(p.waitForStarted(), QStringLiteral("cannot run ") + o.haScript);
    expect(p.waitForFinished(timeoutMs), QStringLiteral("test-ha.sh %1 did not finish").arg(args.join(u' ')));
    expect(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
           QStringLiteral("test-ha.sh %1 failed").arg(args.join(u' ')));
    // The script's stdout, trimmed; for "start" it is the connection string of the cluster.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Runs Patroni failovers under saving and collecting clients and checks that none of their
// acknowledged work is lost or done twice and how long each client takes to work again; Options is
// a copy, so setting o.pg here leaves the caller's server untouched.
void failover(Options o)
{
    // Both the script and the Patroni and etcd executables are needed; without them the scenario
    // is skipped, not failed.
    if (o.haScript.isEmpty()) {
        say(QStringLiteral("failover: skipped, no --ha-script"));
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("patroni")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("etcd")).isEmpty()) {
        say(QStringLiteral("failover: skipped, Patroni or etcd is not installed"));
        return;
    }
    // Not inside the temporary folder: as root the servers run as "postgres", which cannot enter it.
    if (qEnvironmentVariableIsEmpty("KARVEL_HA_DIR"))
        qputenv("KARVEL_HA_DIR", QDir::temp().filePath(QStringLiteral("karvel-ha-stress-%1").arg(QCoreApplication::applicationPid())).toUtf8());
    QElapsedTimer total;
    total.start();
    // Set before the cluster starts, so any broken check from here on also stops the cluster.
    g_haScript = o.haScript;
    // The cluster's connection string becomes this copy's pg, so newDatabase creates the test
    // database on the cluster; starting may take up to 300 s.
    o.pg = ha(o, {QStringLiteral("start"), QStringLiteral("2")}, 300000);
    // Also puts the name into g_pgCreated, which is cleared at the end because the database goes
    // away with the cluster.
    const ConnectionString cs = newDatabase(true, o);
    qint64 start = 0;
    {
        auto db = Database::open(cs, QStringLiteral("init-failover"));
        start = count(*db, QStringLiteral("SELECT tno FROM bianhao WHERE BH='saleorder'"));
    }
    const QString stopFile = tempDir().filePath(QStringLiteral("stop-failover"));
    QList<QStringList> args;
    for (int i = 0; i < o.haProcs; ++i)
        args << QStringList{QStringLiteral("child-failover"), cs.toString(), stopFile, QString::number(i)};
    const QList<QProcess*> procs = spawn(args);
    // Two seconds of normal work before the first event, so each client has something
    // acknowledged.
    QThread::msleep(2000);
    // One timestamp per event, kill or switchover, taken just before it starts.
    QList<qint64> kills; // when each primary went away
    const int events = o.haKills + o.haSwitchovers;
    for (int k = 0; k < events; ++k) {
        // Kills and switchovers by turns while both are left.
        const bool kill = k % 2 == 0 ? k / 2 < o.haKills : (k + 1) / 2 > o.haSwitchovers;
        kills << nowMs();
        if (kill) {
            // After a kill the script waits up to 60 s for a new primary, then brings the old node
            // back.
            ha(o, {QStringLiteral("kill-primary")});
            // The clients find the new primary while the old one is still down; then it comes back.
            ha(o, {QStringLiteral("primary"), QStringLiteral("60")});
            ha(o, {QStringLiteral("revive")});
        } else {
            ha(o, {QStringLiteral("switchover")});
        }
        // The next event starts only when the cluster is healthy again, plus half a second.
        ha(o, {QStringLiteral("wait-healthy"), QStringLiteral("120")});
        QThread::msleep(500);
    }
    // Creating the stop file ends every client at its next loop check.
    QFile stop(stopFile);
    expect(stop.open(QIODevice::WriteOnly), QStringLiteral("cannot write ") + stopFile);
    stop.close();

    QSet<QString> acknowledged;
    QList<QPair<qint64, qint64>> backs;
    int children = 0, errors = 0;
    qint64 acked = 0, refused = 0, unknown = 0, landed = 0, collected = 0, collectUnknown = 0, collectLanded = 0;
    QList<QList<QPair<qint64, qint64>>> perChild;
    // Read per child rather than through finish, because the "back" lines must stay grouped by the
    // client that printed them.
    for (QProcess* p : procs) {
        QList<QPair<qint64, qint64>> mine;
        p->waitForFinished(-1);
        expect(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, QStringLiteral("a client failed"));
        // Summary words 1 to 7 are the seven counters in childFailover's order; "back" lines hold
        // the start of a run of failures and the time of the next success.
        for (const QString& l : QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList w = l.split(u' ');
            if (w.value(0) == QLatin1String("summary")) {
                ++children;
                acked += w.value(1).toLongLong();
                refused += w.value(2).toLongLong();
                unknown += w.value(3).toLongLong();
                landed += w.value(4).toLongLong();
                collected += w.value(5).toLongLong();
                collectUnknown += w.value(6).toLongLong();
                collectLanded += w.value(7).toLongLong();
            } else if (w.value(0) == QLatin1String("acknowledged")) {
                for (const QString& n : w.value(1).split(u',', Qt::SkipEmptyParts)) acknowledged.insert(n);
            } else if (w.value(0) == QLatin1String("back")) {
                mine << qMakePair(w.value(1).toLongLong(), w.value(2).toLongLong());
            } else {
                ++errors;
                if (errors <= 5) say(QStringLiteral("  client: ") + l);
            }
        }
        perChild << mine;
        delete p;
    }
    // Every client must have printed its summary, so all counters are complete.
    expect(children == o.haProcs, QStringLiteral("a client ended without its summary"));

    // For each event and client: the first return to work whose failures began after the event.
    QList<qint64> waits;
    // Each event is paired with each client, so 4 events and 4 clients give 16 waits.
    for (qint64 at : kills) {
        for (const auto& mine : perChild) {
            qint64 wait = -1;
            for (const auto& b : mine)
                if (b.first >= at - 100 && b.second > at) {
                    wait = b.second - at;
                    break;
                }
            // A client that saw no failure at all (its connection was between statements) lost no time.
            waits << qMax<qint64>(wait, 0);
        }
    }
    // The median is the middle element after sorting: with 16 waits, index 8.
    std::sort(waits.begin(), waits.end());
    const qint64 median = waits.isEmpty() ? 0 : waits[waits.size() / 2];
    const qint64 worst = waits.isEmpty() ? 0 : waits.last();

    auto db = Database::open(cs, QStringLiteral("check-failover"));
    QSet<QString> stored;
    for (const QSqlRecord& r : db->rows(QStringLiteral("SELECT 运单号 FROM SaleOrder"))) stored.insert(r.value(0).toString());
    const qint64 rows = count(*db, QStringLiteral("SELECT COUNT(*) FROM SaleOrder"));
    // Shippers are unique per client and entry, so any shipper on more than one row is an entry
    // stored twice.
    const qint64 twice = count(*db, QStringLiteral("SELECT COUNT(*) FROM (SELECT 发货方 FROM SaleOrder GROUP BY 发货方 "
                                                   "HAVING COUNT(*)>1) x"));
    int missing = 0;
    for (const QString& n : acknowledged) missing += stored.contains(n) ? 0 : 1;
    // Only prepaid collection journal rows, which childFailover alone writes in this database.
    const qint64 journal = count(*db, QStringLiteral("SELECT COUNT(*) FROM FinanceOut WHERE FName='订单现付收款'"));
    say(QStringLiteral("failover: %1 kills and %2 switchovers with %3 clients in %4 s: %5 saves acknowledged, %6 stored "
                       "(%7 whose outcome was unknown and found stored), %8 refused while switching, %9 unknown; "
                       "%10 stored twice, %11 acknowledged missing; %12 collections done (%13 unknown, %14 found done), "
                       "%15 journal rows; back to saving after each event: median %16 s, worst %17 s")
            .arg(o.haKills).arg(o.haSwitchovers).arg(o.haProcs).arg(total.elapsed() / 1000.0, 0, 'f', 1).arg(acked)
            .arg(rows).arg(landed).arg(refused).arg(unknown).arg(twice).arg(missing).arg(collected + collectLanded)
            .arg(collectUnknown).arg(collectLanded).arg(journal).arg(median / 1000.0, 0, 'f', 1)
            .arg(worst / 1000.0, 0, 'f', 1));
    expect(errors == 0, QStringLiteral("errors other than the switching server"));
    expect(missing == 0, QStringLiteral("acknowledged saves missing"));
    // The set of acknowledged numbers must be as large as the sum of the counters, so no number
    // was acknowledged to two entries.
    expect(acknowledged.size() == acked, QStringLiteral("a number acknowledged twice"));
    expect(twice == 0, QStringLiteral("an entry stored twice"));
    expect(stored.size() == rows, QStringLiteral("duplicate waybill numbers"));
    // Each prepaid collection is counted once, either as done or as found done after an unknown
    // outcome, and must match one journal row.
    expect(journal == collected + collectLanded, QStringLiteral("collections acknowledged differ from the journal"));
    // The worst wait over all events and clients may not pass 30 s.
    expect(worst <= 30000, QStringLiteral("a client took longer than 30 s to save again"));
    checkInvariants(*db, false, start);
    // Every node back, the old primaries as standbys.
    ha(o, {QStringLiteral("wait-healthy"), QStringLiteral("60")});
    say(ha(o, {QStringLiteral("status")}));
    // Statistics asked to read from a standby get one while one is up.
    if (Database::libpqCanPreferStandby()) {
        ConnectionString reading = cs;
        reading.preferStandbyReads = true;
        auto standby = Database::open(reading, QStringLiteral("reads-failover"), Database::Target::PreferStandby);
        expect(standby->value(QStringLiteral("SELECT pg_is_in_recovery()")).toBool(),
               QStringLiteral("a connection that prefers a standby reached the primary"));
    }
    // The check connection is closed before the cluster is stopped.
    db.reset();
    // The test database goes away with the cluster, so its name must not reach dropDatabases,
    // which uses the caller's pg.
    g_pgCreated.clear();
    QProcess::execute(o.haScript, {QStringLiteral("stop")});
    // Cleared after stopping, so a later broken check does not stop the cluster again.
    g_haScript.clear();
}

} // namespace

// The same executable is both the test driver and its children: a first argument naming a child
// mode runs only that child and returns its exit code.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.value(1) == QLatin1String("child-save")) return childSave(ConnectionString::parse(a.value(2)), a.value(3).toInt());
    if (a.value(1) == QLatin1String("child-money")) {
        QList<qint64> ids;
        // The ids arrive as one comma-joined argument, as money builds it.
        for (const QString& s : a.value(3).split(u',')) ids << s.toLongLong();
        return childMoney(ConnectionString::parse(a.value(2)), ids, a.value(4).toUInt());
    }
    if (a.value(1) == QLatin1String("child-work")) return childWork(ConnectionString::parse(a.value(2)), a.value(3).toUInt());
    if (a.value(1) == QLatin1String("child-gone")) return childGone(ConnectionString::parse(a.value(2)), a.value(3));
    if (a.value(1) == QLatin1String("child-failover"))
        return childFailover(ConnectionString::parse(a.value(2)), a.value(3), a.value(4).toInt());

    Options o;
    o.pg = qEnvironmentVariable("KARVEL_TEST_PG");
    // Each flag takes the next argument as its value; a flag at the end gets an empty value, which
    // toInt reads as 0.
    for (int i = 1; i < a.size(); ++i) {
        const QString k = a[i];
        const QString v = a.value(++i);
        // --pg overrides KARVEL_TEST_PG read just above.
        if (k == QLatin1String("--saves")) o.saves = v.toInt();
        else if (k == QLatin1String("--sqlite-procs")) o.sqliteProcs = v.toInt();
        else if (k == QLatin1String("--pg-procs")) o.pgProcs = v.toInt();
        else if (k == QLatin1String("--waybills")) o.waybills = v.toInt();
        else if (k == QLatin1String("--money-procs")) o.moneyProcs = v.toInt();
        else if (k == QLatin1String("--kills")) o.kills = v.toInt();
        else if (k == QLatin1String("--outages")) o.outages = v.toInt();
        else if (k == QLatin1String("--gone-procs")) o.goneProcs = v.toInt();
        else if (k == QLatin1String("--pg")) o.pg = v;
        else if (k == QLatin1String("--ha-kills")) o.haKills = v.toInt();
        else if (k == QLatin1String("--ha-switchovers")) o.haSwitchovers = v.toInt();
        else if (k == QLatin1String("--ha-procs")) o.haProcs = v.toInt();
        else if (k == QLatin1String("--ha-script")) o.haScript = v;
        else if (k == QLatin1String("--only")) o.only = v;
        else {
            // An unknown flag ends the run with exit code 2, which is distinct from a broken
            // invariant's 1.
            say(QStringLiteral("unknown argument ") + k);
            return 2;
        }
    }
    if (o.pg.isEmpty() && qEnvironmentVariableIntValue("KARVEL_REQUIRE_PG")) broken(QStringLiteral("no PostgreSQL server"));
    // SQLite always runs; PostgreSQL runs too when a server is named.
    QList<bool> engines = {false};
    if (!o.pg.isEmpty()) engines << true;
    try {
        for (bool pg : engines) {
            if (o.only.isEmpty() || o.only == QLatin1String("numbering")) numbering(pg, o);
            if (o.only.isEmpty() || o.only == QLatin1String("money")) money(pg, o);
            if (o.only.isEmpty() || o.only == QLatin1String("kill")) killMidAction(pg, o);
        }
        // Server-gone and failover use servers of their own, so they run once, outside the engine
        // loop.
        if (o.only.isEmpty() || o.only == QLatin1String("gone")) serverGone(o);
        if (o.only.isEmpty() || o.only == QLatin1String("failover")) {
            // Databases of the --pg server are dropped here and the list emptied, since failover's
            // newDatabase adds a name on the cluster.
            dropDatabases(o);
            g_pgCreated.clear();
            failover(o);
        }
    } catch (const std::exception& e) {
        // A scenario's exception still drops the created databases before the run ends as broken.
        dropDatabases(o);
        broken(QString::fromUtf8(e.what()));
    }
    // The last cleanup of a run in which every scenario held.
    dropDatabases(o);
    say(QStringLiteral("all scenarios held"));
    return 0;
}
