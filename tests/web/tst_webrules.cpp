/*
 * Table-driven Qt Test checks on the helpers of the tracking service that need neither database
 * nor socket: Masking, FailureLimiter, TrackingService::clientKey, WebSettings::parse and the
 * TrackingPages output. Each `_data` slot adds rows that the slot of the same name fetches by
 * column name, so a row added to a table is checked by the existing comparison. The limiter checks
 * drive time through a lambda over a local counter, so no check waits. Settings are parsed from a
 * built argument list plus, when a row has one, an ini file written to a temporary directory.
 */
#include "web/FailureLimiter.h"
#include "web/Masking.h"
#include "web/TrackingPages.h"
#include "web/TrackingService.h"
#include "web/WebSettings.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// The rules of the tracking service that need no database: masking, tails, the failure limit,
// whose address counts, settings, and that pages escape what they show.
class TestWebRules : public QObject
{
    Q_OBJECT

private slots:
    // The rows fix how many characters stay and how many stars replace the rest, and the star
    // count does not follow the hidden length. Four characters keep first and last with one star;
    // five keep first and last with two stars; an eleven-character company keeps its first three
    // and last two with two stars. Parts on either side of a slash are masked on their own. A
    // character outside the basic plane is one surrogate pair and stays whole, and a blank name
    // gives a null string.
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("masked");
        QTest::newRow("three") << QStringLiteral("王小霞") << QStringLiteral("王*霞");
        QTest::newRow("two") << QStringLiteral("王霞") << QStringLiteral("王*");
        QTest::newRow("one") << QStringLiteral("王") << QStringLiteral("*");
        QTest::newRow("four") << QStringLiteral("欧阳娜娜") << QStringLiteral("欧*娜");
        QTest::newRow("five") << QStringLiteral("华丰物流行") << QStringLiteral("华**行");
        QTest::newRow("company") << QStringLiteral("杭州华丰纺织品有限公司") << QStringLiteral("杭州华**公司");
        QTest::newRow("company and contact") << QStringLiteral("华丰物流/王小霞") << QStringLiteral("华*流/王*霞");
        QTest::newRow("outside the basic plane") << QStringLiteral("𠀀小五") << QStringLiteral("𠀀*五");
        QTest::newRow("blank") << QStringLiteral("  ") << QString();
        QTest::newRow("latin") << QStringLiteral("Smith") << QStringLiteral("S**h");
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, masked);
        QCOMPARE(Masking::name(name), masked);
    }

    // Masking drops spaces and dashes before it keeps the first three and last four digits around
    // four stars. A number too short for that becomes four stars alone, yet its tail is kept once
    // it has four digits: 12345 gives the tail 2345, while 800 gives no tail at all.
    void mobiles_data()
    {
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<QString>("masked");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("mobile") << QStringLiteral("13812348000") << QStringLiteral("138****8000") << QByteArray("8000");
        QTest::newRow("spaced") << QStringLiteral("138 1234-8000") << QStringLiteral("138****8000") << QByteArray("8000");
        QTest::newRow("short") << QStringLiteral("12345") << QStringLiteral("****") << QByteArray("2345");
        QTest::newRow("three digits") << QStringLiteral("800") << QStringLiteral("****") << QByteArray();
        QTest::newRow("empty") << QString() << QString() << QByteArray();
    }
    void mobiles()
    {
        QFETCH(QString, mobile);
        QFETCH(QString, masked);
        QFETCH(QByteArray, tail);
        QCOMPARE(Masking::mobile(mobile), masked);
        QCOMPARE(Masking::tail(mobile), tail);
    }

    // A match needs both tails of the same length and equal byte for byte, so a longer or shorter
    // typed tail fails even when one is a prefix of the other.
    void sameTail_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << QByteArray("8000") << QByteArray("8000") << true;
        QTest::newRow("last digit") << QByteArray("8001") << QByteArray("8000") << false;
        QTest::newRow("first digit") << QByteArray("9000") << QByteArray("8000") << false;
        // A waybill without a mobile must not be found by any tail, "0000" included.
        QTest::newRow("no mobile, zeros") << QByteArray("0000") << QByteArray() << false;
        // Four NUL bytes must not match an empty stored tail either.
        QTest::newRow("NUL bytes, no mobile") << QByteArray(4, '\0') << QByteArray() << false;
        QTest::newRow("typed too short") << QByteArray("800") << QByteArray("8000") << false;
        QTest::newRow("typed too long") << QByteArray("80000") << QByteArray("8000") << false;
    }
    void sameTail()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, stored);
        QFETCH(bool, same);
        QCOMPARE(Masking::sameTail(typed, stored), same);
    }

    // The clock counts milliseconds. The numbers fit ten tries refilled over a minute, one every
    // 6000 ms. After ten failures at 1000 the next try is 6000 ms away, shown as 6 seconds.
    // Another address keeps all its tries.
    void limiter()
    {
        qint64 now = 1000;
        FailureLimiter limiter(10, 100, [&now] { return now; });
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(limiter.retryAfter(QStringLiteral("1.2.3.4")), 0);
            limiter.recordFailure(QStringLiteral("1.2.3.4"));
        }
        // Ten failures use every try; one more comes back after six seconds.
        QCOMPARE(limiter.retryAfter(QStringLiteral("1.2.3.4")), 6);
        QCOMPARE(limiter.retryAfter(QStringLiteral("5.6.7.8")), 0);
        // 4000 ms later, 2000 ms remain, shown as 2 seconds.
        now += 4000;
        QCOMPARE(limiter.retryAfter(QStringLiteral("1.2.3.4")), 2);
        // At 6000 ms one try is back, and spending it limits the address again at once.
        now += 2000;
        QCOMPARE(limiter.retryAfter(QStringLiteral("1.2.3.4")), 0);
        limiter.recordFailure(QStringLiteral("1.2.3.4"));
        QVERIFY(limiter.retryAfter(QStringLiteral("1.2.3.4")) > 0);
        // A quiet minute restores every try.
        now += 60000;
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(limiter.retryAfter(QStringLiteral("1.2.3.4")), 0);
            limiter.recordFailure(QStringLiteral("1.2.3.4"));
        }
        QVERIFY(limiter.retryAfter(QStringLiteral("1.2.3.4")) > 0);
    }

    // However many addresses fail, the table stays within its capacity and still holds the
    // addresses failing now.
    void limiterBounded()
    {
        qint64 now = 0;
        // One try per address and a table of 100 entries. Each of the 5000 addresses fails once,
        // one millisecond after the last, and the size is checked after every insert, not only at
        // the end.
        FailureLimiter limiter(1, 100, [&now] { return now; });
        for (int i = 0; i < 5000; ++i) {
            now += 1;
            limiter.recordFailure(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
            QVERIFY(limiter.size() <= 100);
        }
        // For i = 4999: 4999 / 256 = 19 and 4999 % 256 = 135.
        QVERIFY(limiter.retryAfter(QStringLiteral("10.0.19.135")) > 0); // the last one, i = 4999
        QCOMPARE(limiter.retryAfter(QStringLiteral("10.0.0.0")), 0);    // made room for the others
    }

    void clientKey_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QByteArray>("forwarded");
        QTest::addColumn<QString>("key");
        QTest::newRow("direct") << QStringLiteral("203.0.113.5") << QByteArray() << QStringLiteral("203.0.113.5");
        QTest::newRow("forwarded by a stranger") << QStringLiteral("203.0.113.5") << QByteArray("198.51.100.1")
                                                 << QStringLiteral("203.0.113.5");
        QTest::newRow("forwarded by the proxy") << QStringLiteral("127.0.0.1") << QByteArray("1.1.1.1, 198.51.100.1")
                                                << QStringLiteral("198.51.100.1");
        QTest::newRow("proxy forwards garbage") << QStringLiteral("127.0.0.1") << QByteArray("<script>")
                                                << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6 by /64") << QStringLiteral("2001:db8:1:2:aaaa::1") << QByteArray()
                                     << QStringLiteral("2001:db8:1:2::/64");
        QTest::newRow("IPv4 in IPv6") << QStringLiteral("::ffff:203.0.113.5") << QByteArray()
                                      << QStringLiteral("203.0.113.5");
    }
    void clientKey()
    {
        QFETCH(QString, peer);
        QFETCH(QByteArray, forwarded);
        QFETCH(QString, key);
        QCOMPARE(TrackingService::clientKey(peer, forwarded, {QHostAddress(QStringLiteral("127.0.0.1"))}), key);
    }

    void settings_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("listen"); // host:port when ok
        QTest::addColumn<QString>("connection");
        QTest::addColumn<int>("keepAlive"); // requests per connection when ok
        const QString cs = QStringLiteral("Provider=SQLite;Data Source=/srv/k.db");
        QTest::newRow("command line") << QStringList{"--listen", "127.0.0.1:8081", "--connection", cs} << QString()
                                      << true << QStringLiteral("127.0.0.1:8081") << cs << 1;
        QTest::newRow("IPv6") << QStringList{"--listen", "[::1]:9000", "--connection", cs} << QString() << true
                              << QStringLiteral("::1:9000") << cs << 1;
        QTest::newRow("ini") << QStringList{} << QStringLiteral("[web]\nlisten=0.0.0.0:80\nconnection=%1\n").arg(cs)
                             << true << QStringLiteral("0.0.0.0:80") << cs << 1;
        QTest::newRow("command line wins") << QStringList{"--listen", "127.0.0.1:1"}
                                           << QStringLiteral("[web]\nlisten=0.0.0.0:80\nconnection=%1\n").arg(cs)
                                           << true << QStringLiteral("127.0.0.1:1") << cs << 1;
        QTest::newRow("no connection") << QStringList{"--listen", "127.0.0.1:8081"} << QString() << false << QString()
                                       << QString() << 1;
        QTest::newRow("bad port") << QStringList{"--listen", "127.0.0.1:99999", "--connection", cs} << QString()
                                  << false << QString() << QString() << 1;
        QTest::newRow("host name") << QStringList{"--listen", "evil.example:80", "--connection", cs} << QString()
                                   << false << QString() << QString() << 1;
        QTest::newRow("certificate without key") << QStringList{"--connection", cs, "--tls-cert", "/x.pem"}
                                                 << QString() << false << QString() << QString() << 1;
        QTest::newRow("bad proxy") << QStringList{"--connection", cs, "--trusted-proxy", "proxy"} << QString() << false
                                   << QString() << QString() << 1;
        QTest::newRow("keep-alive") << QStringList{"--connection", cs, "--keep-alive", "100"} << QString() << true
                                    << QStringLiteral("127.0.0.1:8080") << cs << 100;
        QTest::newRow("keep-alive from the ini") << QStringList{} << QStringLiteral("[web]\nconnection=%1\nkeep_alive=50\n").arg(cs)
                                                 << true << QStringLiteral("127.0.0.1:8080") << cs << 50;
        QTest::newRow("keep-alive 0") << QStringList{"--connection", cs, "--keep-alive", "0"} << QString() << false
                                      << QString() << QString() << 1;
        QTest::newRow("keep-alive unbounded") << QStringList{"--connection", cs, "--keep-alive", "100000"} << QString()
                                              << false << QString() << QString() << 1;
    }
    // The first argument stands for the program name, and --config comes before the row's
    // arguments, so a command-line value given after it can override the ini. On failure only a
    // non-empty error is required; the fields are not compared.
    void settings()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, ini);
        QFETCH(bool, ok);
        QFETCH(QString, listen);
        QFETCH(QString, connection);
        QFETCH(int, keepAlive);
        QTemporaryDir dir;
        QStringList args{QStringLiteral("karvel-web")};
        if (!ini.isEmpty()) {
            QFile f(dir.filePath(QStringLiteral("karvel-web.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini.toUtf8());
            f.close();
            args << QStringLiteral("--config") << f.fileName();
        }
        args << arguments;
        WebSettings s;
        QString error;
        QCOMPARE(WebSettings::parse(args, &s, &error), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        // Host and port are joined with a colon, so an IPv6 host reads as ::1:9000.
        QCOMPARE(s.host + u':' + QString::number(s.port), listen);
        QCOMPARE(s.connection, connection);
        QCOMPARE(s.keepAlive, keepAlive);
    }

    // Every text of a journey may have been typed by anyone: none of it reaches the page as markup,
    // and the JSON gives it back unchanged.
    void pagesEscape()
    {
        // The text holds a script element, a quote and angle bracket that would close an
        // attribute, an img element with an event handler, and an entity that is already escaped.
        const QString evil = QStringLiteral("<script>alert('x')</script>\"><img src=x onerror=alert(1)>&amp;");
        Journey j;
        j.number = evil;
        j.origin = j.destination = j.shipper = j.consignee = evil;
        j.shipperMobile = j.consigneeMobile = evil;
        j.goods = {{evil, evil}};
        j.records = {{QDateTime(QDate(2026, 12, 1), QTime(9, 0)), evil}};
        j.dispatched = true;
        j.carrier = j.carrierNumber = j.carrierPhone = evil;
        const TrackingPages::Firm firm{evil, evil};
        for (const QByteArray& page :
             {TrackingPages::page(firm, evil, evil, &j), TrackingPages::errorPage(firm, evil)}) {
            QVERIFY(!page.contains("<script"));
            QVERIFY(!page.contains("<img"));
            // This proves the quote and angle brackets are escaped and not stripped.
            QVERIFY(page.contains("&quot;&gt;&lt;img"));
            // Apostrophes are escaped as well, since the quoted x must not appear as typed.
            QVERIFY(!page.contains("'x'"));
            QVERIFY(page.contains("&lt;script&gt;"));
        }
        // Escaping belongs to HTML only: the JSON must return the text byte for byte, so the page
        // escaping cannot be applied before the JSON is built.
        const QJsonObject o = QJsonDocument::fromJson(TrackingPages::json(j)).object();
        QCOMPARE(o.value(QStringLiteral("number")).toString(), evil);
        QCOMPARE(o.value(QStringLiteral("records")).toArray().first().toObject().value(QStringLiteral("text")).toString(), evil);
    }

    // The stylesheet is allowed by its hash: the policy must name the hash of what the page holds.
    void styleAllowedByHash()
    {
        // 7 is the length of "<style>", so the hash covers exactly the bytes between the tags. Any
        // change to the stylesheet changes the hash, and the policy must change with it.
        const QByteArray page = TrackingPages::page({}, {}, {}, nullptr);
        const int from = page.indexOf("<style>") + 7;
        const QByteArray style = page.mid(from, page.indexOf("</style>") - from);
        const QByteArray hash = QCryptographicHash::hash(style, QCryptographicHash::Sha256).toBase64();
        QVERIFY(TrackingPages::contentSecurityPolicy().contains("'sha256-" + hash + "'"));
        QVERIFY(TrackingPages::contentSecurityPolicy().contains("default-src 'none'"));
        // A CSP hash source does not cover style attributes, so the page must carry none.
        QVERIFY(!page.contains("style=\""));
        QVERIFY(!page.contains("<script"));
    }
};

QTEST_GUILESS_MAIN(TestWebRules)
#include "tst_webrules.moc"
