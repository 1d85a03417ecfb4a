/*
 * Checks the public waybill tracking over a real database, both through TrackingLookup directly
 * and through TrackingService::handle fed with hand-built WebRequest values. One shared database
 * is filled once in initTestCase with two waybills and serves the rows that only read. Rows that
 * write call fresh(), which points m_db at a private database. service() builds a TrackingService
 * whose database factory and clock read the m_db and m_now fields through this, so a row steers
 * both by assigning fields. init and cleanup put m_db, the clock and the private database back
 * between rows.
 */
#include "HostilePayloads.h"
#include "TestDb.h"
#include "WebFixture.h"
#include "session/CompanyProfile.h"
#include "web/TrackingLookup.h"
#include "web/TrackingService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The tracking service over a real database, on each engine: what a waybill's holder sees at each
// step of its road, that nobody else learns anything, and that no request gets more than a plain
// refusal.
namespace {

// Fixed moments for dispatch, records and arrival. journey compares record times against them, and
// its newest-first check needs kOnTheWay to come after kDispatched.
const QDateTime kDispatched(QDate(2026, 12, 2), QTime(8, 0));
const QDateTime kOnTheWay(QDate(2026, 12, 3), QTime(14, 30));
const QDateTime kArrived(QDate(2026, 12, 4), QTime(10, 15));

// Every request from this helper carries the same default client address, so failed lookups from
// different calls add up in one limiter entry; failureLimit passes another address to show that
// the count is kept per client.
WebRequest get(const QByteArray& path, const QList<std::pair<QByteArray, QByteArray>>& query,
               const QString& client = QStringLiteral("198.51.100.7"))
{
    return {"GET", path, query, client};
}

// What every answer must carry, whatever it says.
void checkHeaders(const WebResponse& r)
{
    // The first 200 bytes of the body are the failure message, so a failing row shows which answer
    // lacked the policy.
    QVERIFY2(r.header("Content-Security-Policy").contains("default-src 'none'"), r.body.left(200).constData());
    QCOMPARE(r.header("X-Content-Type-Options"), QByteArray("nosniff"));
    QCOMPARE(r.header("Referrer-Policy"), QByteArray("no-referrer"));
    QVERIFY(!r.header("Cache-Control").isEmpty());
    QVERIFY(r.contentType.endsWith("charset=utf-8"));
}

// Nothing of the inside of the service in an answer (but what the request itself sent).
void checkNoInternals(const QByteArray& body, const QString& sent = {})
{
    // A word the request itself sent is skipped, because an answer that echoes a payload
    // containing "SELECT" tells nothing about the service. The skip test ignores case, but the
    // body search does not.
    for (const char* word : {"SaleOrder", "SELECT", "sqlite", "SQLite", "QPSQL", "postgres", "/tmp/", "/var/", "ERROR:",
                             "syntax", "DbError"})
        if (!sent.contains(QString::fromLatin1(word), Qt::CaseInsensitive)) QVERIFY2(!body.contains(word), word);
}

} // namespace

// Each private slot is a QtTest row or row set. Rows that only read reuse m_shared, and rows that
// write call fresh() first.
class TestWebTracking : public QObject
{
    Q_OBJECT

    // Checks that only read share one database (a fresh one per row is slow on PostgreSQL); those
    // that write get their own through fresh().
    std::unique_ptr<Database> m_shared;
    WaybillStore::Saved m_sharedWaybill; // entered with the fixture's defaults
    // The private database of the current writing row. It is dropped in cleanup so the next row
    // never sees its waybills.
    std::unique_ptr<Database> m_own;
    // What the service's factory lambda returns. It points at m_shared unless fresh() redirects
    // it, and a service already built follows a later change because it captures this, not the
    // pointer.
    Database* m_db = nullptr;
    // Fake clock read by every service built here. Raising it by 6000 is the wait in failureLimit
    // that gets one more lookup through.
    qint64 m_now = 0;

    // The profile row gives the company name and phone that foundAnswer expects on the page.
    // storedMarkupEscaped overwrites that row with UPDATE, so the row must already exist.
    static void addProfile(Database& db)
    {
        CompanyProfile p;
        p.CompanyName = QStringLiteral("华运物流");
        p.CTel = QStringLiteral("400-800-1234");
        p.save(db);
    }
    // Must come before any waybill is entered, because it replaces m_db. Any earlier private
    // database is released by the assignment.
    void fresh()
    {
        m_own = TestDb::fresh();
        addProfile(*m_own);
        m_db = m_own.get();
    }

    // The first option is the number of failed lookups allowed per minute. The default of 10 is
    // the limit failureLimit counts against, and hostileParameters raises it so its many 404s
    // never turn into 429.
    TrackingService service(int failuresPerMinute = 10)
    {
        return TrackingService([this]() -> Database& { return *m_db; }, {failuresPerMinute, 1000, false},
                               [this] { return m_now; });
    }

private slots:
    // Two waybills go into the shared database: one with the fixture defaults (kept in
    // m_sharedWaybill) and one numbered HZ-1001, which the notFound rows look for.
    void initTestCase()
    {
        m_shared = TestDb::fresh();
        addProfile(*m_shared);
        m_sharedWaybill = WebFixture::enter(*m_shared);
        WebFixture::Entry e;
        e.number = QStringLiteral("HZ-1001");
        WebFixture::enter(*m_shared, e);
    }
    void cleanupTestCase() { m_shared.reset(); }
    // A previous row may have left m_db on its private database, so each row starts back on the
    // shared one with the clock at zero.
    void init()
    {
        m_db = m_shared.get();
        m_now = 0;
    }
    // m_own is released after the row so its database does not outlive it.
    void cleanup()
    {
        Clock::reset();
        m_own.reset();
    }

    // A waybill along its road, as its consignee sees it at each step.
    void journey()
    {
        // Writes dispatch, record and arrival data, so it needs a private database.
        fresh();
        const auto saved = WebFixture::enter(*m_db);
        TrackingLookup lookup(*m_db);

        // "8000" is the tail of the consignee's mobile. The masked mobile keeps the first three
        // and the last four digits, and the masked names star out the middle.
        auto j = lookup.find(saved.number, "8000");
        QVERIFY(j);
        QCOMPARE(j->stage, Journey::Stage::Created);
        QCOMPARE(j->origin, QStringLiteral("杭州"));
        QCOMPARE(j->destination, QStringLiteral("广州"));
        QCOMPARE(j->consignee, QStringLiteral("王*霞"));
        QCOMPARE(j->consigneeMobile, QStringLiteral("138****8000"));
        QCOMPARE(j->shipper, QStringLiteral("杭州华**公司"));
        QCOMPARE(j->shipperMobile, QStringLiteral("139****1234"));
        QCOMPARE(j->goods.size(), 2);
        QCOMPARE(j->goods.at(0).name, QStringLiteral("棉布"));
        QCOMPARE(j->goods.at(0).pieces, QStringLiteral("12"));
        QVERIFY(!j->dispatched);
        QVERIFY(j->records.isEmpty());
        QVERIFY(j->dueOnDelivery);
        // 50000 cents is the amount foundAnswer expects to see as ¥500.00 on the page and as
        // "500.00" in the JSON.
        QCOMPARE(j->dueOnDelivery->cents(), 50000);

        // Dispatch adds a record of its own, which is why one manual record below gives two
        // records.
        WebFixture::dispatch(*m_db, saved.id, kDispatched);
        WebFixture::record(*m_db, saved.id, QStringLiteral("已到长沙中转"), kOnTheWay);
        j = lookup.find(saved.number, "8000");
        QCOMPARE(j->stage, Journey::Stage::Dispatched);
        QVERIFY(j->dispatched);
        QCOMPARE(j->carrier, QStringLiteral("顺达专线"));
        QCOMPARE(j->carrierNumber, QStringLiteral("SD-778812"));
        QCOMPARE(j->carrierPhone, QStringLiteral("020-86001234"));
        QCOMPARE(j->records.size(), 2);
        QCOMPARE(j->records.at(0).text, QStringLiteral("已到长沙中转")); // newest first
        QCOMPARE(j->records.at(0).time, kOnTheWay);
        // The dispatch record begins with the origin and the carrier's number.
        QVERIFY(j->records.at(1).text.startsWith(QStringLiteral("杭州发出_单号:SD-778812")));
        QVERIFY(j->dueOnDelivery); // still collected on delivery

        // Arrival adds a third record, which then comes first.
        WebFixture::arrive(*m_db, saved.id, kArrived);
        j = lookup.find(saved.number, "8000");
        QCOMPARE(j->stage, Journey::Stage::Arrived);
        QCOMPARE(j->records.size(), 3);
        QCOMPARE(j->records.at(0).text, QStringLiteral("货物已到达!"));

        // Once the 到付 is collected nothing is due any more.
        m_db->exec(QStringLiteral("UPDATE SaleOrder SET topay=2 WHERE id=?"), {saved.id});
        // After the amount is marked collected, the same lookup reports nothing due.
        QVERIFY(!lookup.find(saved.number, "8000")->dueOnDelivery);

        // The shipper finds it with the tail of the shipper's mobile.
        QCOMPARE(lookup.find(saved.number, "1234")->number, saved.number);
    }

    // Cancelling writes a single record built from the reason plus a suffix, and drops the amount
    // due on delivery.
    void cancelled()
    {
        fresh();
        const auto saved = WebFixture::enter(*m_db);
        WaybillStore(*m_db).cancel(saved.id, QStringLiteral("客户改期"), QStringLiteral("张三"), kOnTheWay);
        const auto j = TrackingLookup(*m_db).find(saved.number, "8000");
        QVERIFY(j);
        QCOMPARE(j->stage, Journey::Stage::Cancelled);
        QVERIFY(!j->dueOnDelivery);
        QCOMPARE(j->records.size(), 1);
        QCOMPARE(j->records.at(0).text, QStringLiteral("客户改期_退单"));
    }

    // Two waybills typed with the same number: each holder finds only their own.
    void sharedNumber()
    {
        // b copies a and changes only the consignee and the two mobiles. So tail 5555 can only
        // match b, and 7777 matches neither.
        fresh();
        WebFixture::Entry a;
        a.number = QStringLiteral("HZ-1001");
        WebFixture::Entry b = a;
        b.consignee = QStringLiteral("李大庆");
        b.consigneeMobile = QStringLiteral("13700005555");
        b.shipperMobile = QStringLiteral("13600006666");
        WebFixture::enter(*m_db, a);
        WebFixture::enter(*m_db, b);
        TrackingLookup lookup(*m_db);
        QCOMPARE(lookup.find(a.number, "8000")->consignee, QStringLiteral("王*霞"));
        QCOMPARE(lookup.find(a.number, "5555")->consignee, QStringLiteral("李*庆"));
        QVERIFY(!lookup.find(a.number, "7777"));
    }

    // An empty number means the shared HZ-1001. The lower-case row shows that the number must
    // match case exactly, and the "%" row shows that it is not taken as a pattern.
    void notFound_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("wrong tail") << QString() << QByteArray("8001");
        QTest::newRow("unknown number") << QStringLiteral("999999") << QByteArray("8000");
        QTest::newRow("number in other case") << QStringLiteral("hz-1001") << QByteArray("8000");
        QTest::newRow("number as a pattern") << QStringLiteral("%") << QByteArray("8000");
    }
    void notFound()
    {
        QFETCH(QString, number);
        QFETCH(QByteArray, tail);
        // Runs on the shared database, since init left m_db there.
        QVERIFY(!TrackingLookup(*m_db).find(number.isEmpty() ? QStringLiteral("HZ-1001") : number, tail));
    }

    // Unknown number and wrong tail: the very same answer, byte for byte, page and JSON.
    void sameAnswerForUnknownAndWrongTail()
    {
        // Renames its waybill, so it works on a private database.
        fresh();
        WebFixture::Entry e;
        e.number = QStringLiteral("HZ-2001");
        const auto saved = WebFixture::enter(*m_db, e);
        // One service serves both paths. Its four failed lookups stay under the default limit of
        // 10, so no 429 gets in the way of the comparison.
        auto s = service();
        for (const QByteArray& path : {QByteArray("/track"), QByteArray("/api/track")}) {
            const WebResponse wrongTail = s.handle(get(path, {{"no", "HZ-2001"}, {"tail", "8001"}}));
            // Renaming the waybill turns the same request into an unknown-number lookup with
            // everything else equal. The number is set back before the next path so both passes
            // start alike.
            m_db->exec(QStringLiteral("UPDATE SaleOrder SET 运单号='HZ-2002' WHERE id=?"), {saved.id});
            const WebResponse unknown = s.handle(get(path, {{"no", "HZ-2001"}, {"tail", "8000"}}));
            m_db->exec(QStringLiteral("UPDATE SaleOrder SET 运单号='HZ-2001' WHERE id=?"), {saved.id});
            QCOMPARE(wrongTail.status, 404);
            QCOMPARE(unknown.status, wrongTail.status);
            QCOMPARE(unknown.body, wrongTail.body);
            // Headers are compared too, so Cache-Control and the rest cannot tell the two cases
            // apart.
            QCOMPARE(unknown.headers, wrongTail.headers);
            QVERIFY(QString::fromUtf8(unknown.body).contains(TrackingService::kNotFound));
        }
    }

    // What the found page and document show, and what they never show.
    void foundAnswer()
    {
        // Dispatched before the lookup, so the carrier block and one record appear.
        fresh();
        const auto saved = WebFixture::enter(*m_db);
        WebFixture::dispatch(*m_db, saved.id, kDispatched);
        auto s = service();
        const WebResponse page = s.handle(get("/track", {{"no", saved.number.toUtf8()}, {"tail", "8000"}}));
        QCOMPARE(page.status, 200);
        checkHeaders(page);
        QCOMPARE(page.header("Cache-Control"), QByteArray("no-store"));
        const QString html = QString::fromUtf8(page.body);
        for (const QString& shown : {QStringLiteral("华运物流"), QStringLiteral("400-800-1234"), QStringLiteral("王*霞"),
                                     QStringLiteral("138****8000"), QStringLiteral("顺达专线"), QStringLiteral("SD-778812"),
                                     QStringLiteral("020-86001234"), QStringLiteral("¥500.00"), QStringLiteral("已发货")})
            QVERIFY2(html.contains(shown), qPrintable(shown));
        // Unmasked fixture values and fields kept inside the company, none of which may reach the
        // page.
        for (const QString& hidden : {QStringLiteral("王小霞"), QStringLiteral("13812348000"), QStringLiteral("李四"),
                                      QStringLiteral("内部备注")})
            QVERIFY2(!html.contains(hidden), qPrintable(hidden));
        // The typed tail must not be echoed back into the form.
        QVERIFY(!page.body.contains("value=\"8000\""));

        // The shipper's tail works on the JSON path too, so each party can use either address.
        const WebResponse api = s.handle(get("/api/track", {{"no", saved.number.toUtf8()}, {"tail", "1234"}}));
        QCOMPARE(api.status, 200);
        checkHeaders(api);
        QVERIFY(api.contentType.startsWith("application/json"));
        const QJsonObject o = QJsonDocument::fromJson(api.body).object();
        QCOMPARE(o.value(QStringLiteral("stage")).toString(), QStringLiteral("dispatched"));
        QCOMPARE(o.value(QStringLiteral("dueOnDelivery")).toString(), QStringLiteral("500.00"));
        QCOMPARE(o.value(QStringLiteral("carrier")).toObject().value(QStringLiteral("number")).toString(),
                 QStringLiteral("SD-778812"));
        // Only the dispatch record exists at this point.
        QCOMPARE(o.value(QStringLiteral("records")).toArray().size(), 1);
        QCOMPARE(o.value(QStringLiteral("consignee")).toObject().value(QStringLiteral("mobile")).toString(),
                 QStringLiteral("138****8000"));
    }

    // A clerk can type markup into any box; the page shows it as text.
    void storedMarkupEscaped()
    {
        // Puts markup into the consignee, the goods, a record and the company profile, so every
        // place the page prints stored text is covered.
        fresh();
        const QString evil = QStringLiteral("<script>alert(1)</script>");
        WebFixture::Entry e;
        e.consignee = evil;
        e.goods = QStringLiteral("\"><img src=x onerror=alert(1)>");
        const auto saved = WebFixture::enter(*m_db, e);
        WebFixture::record(*m_db, saved.id, QStringLiteral("</li><script>alert(2)</script>"), kOnTheWay);
        m_db->exec(QStringLiteral("UPDATE companyinfo SET CompanyName=?, CTel=?"), {evil, evil});
        auto s = service();
        const WebResponse r = s.handle(get("/track", {{"no", saved.number.toUtf8()}, {"tail", "8000"}}));
        QCOMPARE(r.status, 200);
        QVERIFY(!r.body.contains("<script"));
        QVERIFY(!r.body.contains("<img"));
        // The record text must appear as entities, not be dropped, so escaping keeps what the
        // clerk typed.
        QVERIFY(r.body.contains("&lt;/li&gt;&lt;script&gt;alert(2)"));
    }

    // Hostile text through each parameter, on each address: a plain answer, never an inner error
    // and never the text back as markup. Nothing in the database changes.
    void hostileParameters_data()
    {
        // Supplies the payload column, first the general rows and then the markup rows.
        HostilePayloads::add();
        HostilePayloads::addMarkup();
    }
    void hostileParameters()
    {
        QFETCH(QString, payload);
        // The shared waybill is only read here. The row count is compared before and after to show
        // that nothing was written.
        const auto& saved = m_sharedWaybill;
        const qint64 before = m_db->value(QStringLiteral("SELECT COUNT(*) FROM SaleOrder")).toLongLong();
        auto s = service(1000000);
        const QByteArray bytes = payload.toUtf8();
        // The five shapes put the payload into the number, into the tail, into both, into the
        // number with no tail, and into a parameter name.
        const QList<QList<std::pair<QByteArray, QByteArray>>> queries = {
            {{"no", bytes}, {"tail", "8000"}},
            {{"no", saved.number.toUtf8()}, {"tail", bytes}},
            {{"no", bytes}, {"tail", bytes}},
            {{"no", bytes}},
            {{bytes, bytes}},
        };
        for (const QByteArray& path : {QByteArray("/"), QByteArray("/track"), QByteArray("/api/track")})
            for (const auto& query : queries) {
                const WebResponse r = s.handle(get(path, query));
                // Any of found, malformed or not found is accepted, since which one a payload
                // earns depends on its text.
                QVERIFY2(r.status == 200 || r.status == 400 || r.status == 404, QByteArray::number(r.status).constData());
                checkHeaders(r);
                checkNoInternals(r.body, payload);
                // Only answers that are not JSON are searched for tags, since the check is about
                // markup on a page.
                if (!r.contentType.startsWith("application/json")) {
                    QVERIFY(!r.body.contains("<script"));
                    QVERIFY(!r.body.contains("<img"));
                }
            }
        QCOMPARE(m_db->value(QStringLiteral("SELECT COUNT(*) FROM SaleOrder")).toLongLong(), before);
    }

    // 405 is for methods other than those in the Allow header, 404 for paths the service does not
    // serve, and 400 for repeated, malformed, overlong or missing parameters. The "number of 41"
    // row is one character longer than the service accepts.
    void refusedRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QList<QByteArray>>("query"); // name, value, name, value, ...
        QTest::addColumn<int>("status");
        QTest::newRow("POST") << QByteArray("POST") << QByteArray("/track") << QList<QByteArray>{} << 405;
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("/") << QList<QByteArray>{} << 405;
        QTest::newRow("OPTIONS") << QByteArray("OPTIONS") << QByteArray("/api/track") << QList<QByteArray>{} << 405;
        QTest::newRow("other page") << QByteArray("GET") << QByteArray("/admin") << QList<QByteArray>{} << 404;
        QTest::newRow("dot dot") << QByteArray("GET") << QByteArray("/../etc/passwd") << QList<QByteArray>{} << 404;
        QTest::newRow("repeated number") << QByteArray("GET") << QByteArray("/track")
                                         << QList<QByteArray>{"no", "1", "no", "2", "tail", "8000"} << 400;
        QTest::newRow("repeated tail") << QByteArray("GET") << QByteArray("/api/track")
                                       << QList<QByteArray>{"no", "1", "tail", "8000", "tail", "8001"} << 400;
        QTest::newRow("invalid UTF-8") << QByteArray("GET") << QByteArray("/track")
                                       << QList<QByteArray>{"no", "\xff\xfe\xc3", "tail", "8000"} << 400;
        QTest::newRow("overlong UTF-8 slash") << QByteArray("GET") << QByteArray("/track")
                                              << QList<QByteArray>{"no", "\xc0\xaf", "tail", "8000"} << 400;
        QTest::newRow("NUL in number") << QByteArray("GET") << QByteArray("/track")
                                       << QList<QByteArray>{"no", QByteArray("1\0002", 3), "tail", "8000"} << 400;
        QTest::newRow("number of 41") << QByteArray("GET") << QByteArray("/api/track")
                                      << QList<QByteArray>{"no", QByteArray(41, '1'), "tail", "8000"} << 400;
        QTest::newRow("tail of 3") << QByteArray("GET") << QByteArray("/track")
                                   << QList<QByteArray>{"no", "1", "tail", "800"} << 400;
        QTest::newRow("tail of letters") << QByteArray("GET") << QByteArray("/track")
                                         << QList<QByteArray>{"no", "1", "tail", "abcd"} << 400;
        QTest::newRow("tail in Arabic digits") << QByteArray("GET") << QByteArray("/track")
                                               << QList<QByteArray>{"no", "1", "tail", "٨٠٠٠"} << 400;
        QTest::newRow("no tail") << QByteArray("GET") << QByteArray("/api/track") << QList<QByteArray>{"no", "1"} << 400;
    }
    void refusedRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QList<QByteArray>, query);
        QFETCH(int, status);
        WebRequest request{method, path, {}, QStringLiteral("198.51.100.7")};
        // The list is read as name/value pairs, and a lone last name would be ignored.
        for (int i = 0; i + 1 < query.size(); i += 2) request.query.emplace_back(query.at(i), query.at(i + 1));
        auto s = service();
        const WebResponse r = s.handle(request);
        QCOMPARE(r.status, status);
        checkHeaders(r);
        checkNoInternals(r.body);
        // Only 405 answers are expected to name the allowed methods.
        if (status == 405) QCOMPARE(r.header("Allow"), QByteArray("GET, HEAD"));
        // Refusals are no failed lookups: they tell nothing about any waybill.
        QCOMPARE(s.limiter().size(), 0);
    }

    // Full-width digits typed on a phone are digits.
    void fullWidthTail()
    {
        // The tail is given in full-width digits for the shared waybill's consignee mobile.
        const auto& saved = m_sharedWaybill;
        auto s = service();
        QCOMPARE(s.handle(get("/track", {{"no", saved.number.toUtf8()}, {"tail", "８０００"}})).status, 200);
    }

    // Ten failed lookups a minute from one address, then 429 with Retry-After, even for the right
    // tail; other addresses go on; a wait earns one more try.
    void failureLimit()
    {
        // Ten wrong tails, 1000 to 1009, from the default client, each a counted failure at the
        // limit of 10.
        const auto& saved = m_sharedWaybill;
        auto s = service(10);
        const QByteArray no = saved.number.toUtf8();
        for (int i = 0; i < 10; ++i)
            QCOMPARE(s.handle(get("/track", {{"no", no}, {"tail", QByteArray::number(1000 + i)}})).status, 404);
        for (const QByteArray& path : {QByteArray("/track"), QByteArray("/api/track")}) {
            // The limiter applies across both paths, so even the right tail is refused with 429
            // and none of the waybill's data.
            const WebResponse limited = s.handle(get(path, {{"no", no}, {"tail", "8000"}}));
            QCOMPARE(limited.status, 429);
            // After advancing m_now by 6000 below, exactly one more lookup goes through.
            QCOMPARE(limited.header("Retry-After"), QByteArray("6"));
            checkHeaders(limited);
            QVERIFY(!limited.body.contains("王*霞"));
        }
        // A different client address has its own count and is served at once.
        QCOMPARE(s.handle(get("/track", {{"no", no}, {"tail", "8000"}}, QStringLiteral("203.0.113.9"))).status, 200);
        m_now += 6000;
        QCOMPARE(s.handle(get("/track", {{"no", no}, {"tail", "8000"}})).status, 200);
        // Found lookups cost nothing: the next one still goes through.
        QCOMPARE(s.handle(get("/track", {{"no", no}, {"tail", "8000"}})).status, 200);
    }

    // A database that fails says nothing of itself to the client, only to the log.
    void databaseFailure()
    {
        // The factory throws DbError on every call. The fourth argument collects log lines so the
        // test can show the message reached the log and not the client.
        QStringList logged;
        TrackingService s(
            []() -> Database& {
                throw DbError(QStringLiteral("ERROR: relation \"SaleOrder\" does not exist at /var/lib/karvel/KAVO.db"));
            },
            {}, [] { return qint64(0); }, [&logged](const QString& text) { logged << text; });
        for (const QByteArray& path : {QByteArray("/"), QByteArray("/track"), QByteArray("/api/track")}) {
            const WebResponse r = s.handle(get(path, {{"no", "000001"}, {"tail", "8000"}}));
            // The start page may still answer 200, while the lookup paths must end in 503.
            QVERIFY(r.status == 200 || r.status == 503);
            checkHeaders(r);
            checkNoInternals(r.body);
        }
        QVERIFY(!logged.isEmpty());
        QVERIFY(logged.join(u'\n').contains(QStringLiteral("does not exist")));
    }

    // The service reads the embedded file read-only while a client writes it: it sees each new
    // record, and cannot write itself.
    void readOnlyBesideWriter()
    {
        // Only the SQLite backend opens the file read-only beside a writing connection.
        if (TestDb::backend() != TestDb::Backend::SQLite) QSKIP("the embedded database only");
        fresh();
        const auto saved = WebFixture::enter(*m_db);
        ConnectionString cs = TestDb::lastConnection();
        cs.readOnly = true;
        // A second connection to the same database opened with readOnly set, and used only for
        // reading.
        auto reader = Database::open(cs);
        TrackingLookup lookup(*reader);
        QCOMPARE(lookup.find(saved.number, "8000")->records.size(), 0);
        WebFixture::dispatch(*m_db, saved.id, kDispatched);
        // The reader sees the writer's dispatch record without being reopened.
        QCOMPARE(lookup.find(saved.number, "8000")->records.size(), 1);
        QCOMPARE(lookup.find(saved.number, "8000")->stage, Journey::Stage::Dispatched);
        QVERIFY_THROWS_EXCEPTION(DbError, reader->exec(QStringLiteral("DELETE FROM OrderHere")));
        // The refused delete left the writer's row in place.
        QCOMPARE(m_db->value(QStringLiteral("SELECT COUNT(*) FROM OrderHere")).toInt(), 1);
    }
};

KARVEL_DB_TEST_MAIN(TestWebTracking)
#include "tst_webtracking.moc"
