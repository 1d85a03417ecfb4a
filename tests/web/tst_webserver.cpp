#include "HostilePayloads.h"
#include "TestDb.h"
#include "WebFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

// karvel-web itself, through real sockets: hostile parameters, malformed and oversized requests,
// slow clients, the failure limit, the log, TLS. It must never crash, never answer 5xx with
// details, never send markup back, and keep serving.
namespace {

// The reply to one exchange, built by parse from whatever bytes came back.
struct Answer
{
    int status = 0; // 0: no status line came back
    QByteArray head; // status line and headers
    QByteArray body;
    // Every byte read, kept so checks can look for text anywhere, even past the first answer.
    QByteArray raw;
    int answers = 0; // status lines in everything read

    // Scans the head line by line and returns the value of the first header whose name matches
    // without regard to case. Trimming drops the \r that splitting on \n leaves, and an absent
    // header gives an empty value.
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Without a blank line after the headers, everything read counts as head and the body stays empty.
// The head is read as Latin-1 so that any byte maps to a character before the regex runs, and the
// status stays 0 unless the head starts with an HTTP/1.0 or 1.1 status line.
Answer parse(const QByteArray& raw)
{
    Answer a;
    a.raw = raw;
    a.answers = int(raw.count("HTTP/1.1 "));
    const int end = raw.indexOf("\r\n\r\n");
    a.head = end < 0 ? raw : raw.left(end);
    a.body = end < 0 ? QByteArray() : raw.mid(end + 4);
    static const QRegularExpression status(QStringLiteral("^HTTP/1\\.[01] (\\d{3})"));
    const auto m = status.match(QString::fromLatin1(a.head));
    if (m.hasMatch()) a.status = m.captured(1).toInt();
    return a;
}

// Sends `request` and reads until the server closes the connection or `waitMs` pass in silence.
Answer exchange(QTcpSocket& socket, const QByteArray& request, int waitMs = 3000)
{
    socket.write(request);
    socket.flush();
    QByteArray raw;
    QElapsedTimer t;
    t.start();
    // Reading stops after waitMs with nothing new or once the server closes. The 15-second cap
    // stops a server that trickles bytes from holding the test forever.
    while (t.elapsed() < 15000) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(waitMs)) break;
        raw += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState) break;
    }
    // Picks up bytes that arrived together with the close.
    raw += socket.readAll();
    return parse(raw);
}

// Each call uses a fresh connection. When the connection fails, the default Answer with status 0
// comes back, which the checks read as nothing returned.
Answer send(quint16 port, const QByteArray& request, int waitMs = 3000)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000)) return {};
    return exchange(socket, request, waitMs);
}

// Connection: close lets the server end the exchange at once instead of after a wait. The default
// client address stands for the client in every check that passes no address of its own.
QByteArray getRequest(const QByteArray& target, const QByteArray& client = "203.0.113.1")
{
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nX-Forwarded-For: " + client +
           "\r\nConnection: close\r\n\r\n";
}

// Both values are percent-encoded, so any payload arrives as one query value and cannot add its
// own & or = to the query.
QByteArray trackTarget(const QByteArray& path, const QByteArray& no, const QByteArray& tail)
{
    return path + "?no=" + QUrl::toPercentEncoding(QString::fromUtf8(no)) + "&tail=" +
           QUrl::toPercentEncoding(QString::fromUtf8(tail));
}

// Expected on every answer, refusals and 429 included.
void checkHeaders(const Answer& a)
{
    QVERIFY2(a.header("Content-Security-Policy").contains("default-src 'none'"), a.head.constData());
    QCOMPARE(a.header("X-Content-Type-Options"), QByteArray("nosniff"));
    QCOMPARE(a.header("Referrer-Policy"), QByteArray("no-referrer"));
    QVERIFY(!a.header("Cache-Control").isEmpty());
}

// A plain answer: no inner error, nothing of the inside (but what the request itself sent), no markup
// sent back.
void checkPlain(const Answer& a, const QString& sent = {})
{
    // 503 is the only 5xx answer allowed.
    QVERIFY2(a.status < 500 || a.status == 503, a.head.constData());
    for (const char* word : {"SaleOrder", "SELECT", "sqlite", "QPSQL", "/tmp/", "exception", "what()"})
        if (!sent.contains(QString::fromLatin1(word), Qt::CaseInsensitive)) QVERIFY2(!a.body.contains(word), word);
    QVERIFY(!a.body.contains("<script"));
    QVERIFY(!a.body.contains("<img"));
}

// A running karvel-web and everything it logged.
class Server
{
public:
    // Listening on port 0 lets the system choose a free port, which is then read from the
    // "listening on" line the server writes to stderr, for http or https. Polling runs every 500
    // ms for up to 20 s and stops early if the process has exited, in which case its output is
    // logged.
    bool start(const QStringList& extra)
    {
        m_process.setProgram(QStringLiteral(KARVEL_WEB_BINARY));
        m_process.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + extra);
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start();
        if (!m_process.waitForStarted(10000)) return false;
        static const QRegularExpression listening(QStringLiteral("listening on https?://127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            m_process.waitForReadyRead(500);
            m_log += m_process.readAllStandardError();
            const auto m = listening.match(QString::fromUtf8(m_log));
            if (m.hasMatch()) {
                port = quint16(m.captured(1).toUInt());
                return true;
            }
            if (m_process.state() == QProcess::NotRunning) break;
        }
        qWarning("karvel-web did not start: %s", m_log.constData());
        return false;
    }
    // m_log keeps everything since start, so callers compare its length before and after to see
    // new lines.
    QByteArray log()
    {
        m_process.waitForReadyRead(200);
        m_log += m_process.readAllStandardError();
        return m_log;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Stops it as systemd does; true when it ended cleanly.
    bool stop()
    {
        // A server already gone counts as not stopped cleanly.
        if (m_process.state() != QProcess::Running) return false;
        // On Unix QProcess::terminate sends SIGTERM. A server still running after 15 s is killed
        // and reported as unclean.
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished();
            return false;
        }
        // Collects the last log lines before the exit code is read.
        log();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    // Kills a server that a failed check left running, so no child process outlives the test.
    ~Server()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // 0 until start has read the port.
    quint16 port = 0;

private:
    QProcess m_process;
    QByteArray m_log;
};

} // namespace

class TestWebServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<Database> m_db;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<Server> m_kept; // keeps connections for several requests
    QString m_connection;           // what both servers connect with
    // Number of the seeded waybill, drawn from the counter because the fixture entry gives none.
    QString m_number;
    QString m_role; // PostgreSQL: the read-only role the server logs in as
    // Counter behind nextClient.
    int m_client = 0;

    // A client address of its own (through the trusted proxy header) for each check, so one
    // check's failed lookups do not limit the next.
    QByteArray nextClient()
    {
        // Addresses take the form 10.a.b.1 with b below 250; for example, m_client = 251 gives
        // 10.1.1.1.
        ++m_client;
        return "10." + QByteArray::number(m_client / 250) + "." + QByteArray::number(m_client % 250) + ".1";
    }

    // A lookup that finds the waybill, as a request of its own.
    QByteArray hiddenRequest() const
    {
        // Tail 8000 matches the consignee mobile, so the lookup succeeds. Without Connection:
        // close, an answer to it would show the stage "dispatched", which is what the keep-alive
        // and smuggling checks look for.
        return "GET " + trackTarget("/api/track", m_number.toUtf8(), "8000") + " HTTP/1.1\r\nHost: x\r\n\r\n";
    }

    // Uses the form page at /, which makes no lookup, from an address of its own.
    void checkAlive()
    {
        QVERIFY(m_server->running());
        const Answer a = send(m_server->port, getRequest("/", "192.0.2.1"));
        QCOMPARE(a.status, 200);
    }

private slots:
    void initTestCase()
    {
        m_db = TestDb::fresh();
        // The dispatch gives the waybill the stage "dispatched", which the API answers report.
        const auto saved = WebFixture::enter(*m_db);
        WebFixture::dispatch(*m_db, saved.id, QDateTime(QDate(2026, 12, 2), QTime(8, 0)));
        m_number = saved.number;
        ConnectionString cs = TestDb::lastConnection();
        if (TestDb::backend() == TestDb::Backend::PostgreSQL) {
            // The role the README gives the service: it must be all the server needs.
            m_role = QStringLiteral("kw_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            // The role name takes 12 hex digits of a fresh UUID, so separate runs do not collide.
            // The role is read-only by default and can only connect, use the public schema and
            // select from the listed tables.
            for (const QString& sql :
                 {QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'web-test'"),
                  QStringLiteral("ALTER ROLE %1 SET default_transaction_read_only = on"),
                  QStringLiteral("GRANT CONNECT ON DATABASE %2 TO %1"), QStringLiteral("GRANT USAGE ON SCHEMA public TO %1"),
                  QStringLiteral("GRANT SELECT ON saleorder, saleorderdetail, repealorder, zhuanxianorder, orderhere, "
                                 "companyinfo TO %1")})
                m_db->execRaw(QString(sql).replace(QStringLiteral("%1"), m_role).replace(QStringLiteral("%2"), cs.catalog));
            cs.user = m_role;
            cs.password = QStringLiteral("web-test");
        }
        // The server reaches the same database the fixture wrote to, under the read-only role when
        // PostgreSQL is used.
        m_connection = cs.toString();
        m_server = std::make_unique<Server>();
        // The trusted proxy lets forwarded addresses count, the one-second read timeout drives
        // slowClient, and four threads let other clients be served while one waits.
        QVERIFY(m_server->start({QStringLiteral("--connection"), m_connection,
                                 QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1"),
                                 QStringLiteral("--read-timeout"), QStringLiteral("1"),
                                 QStringLiteral("--threads"), QStringLiteral("4")}));
    }
    void cleanupTestCase()
    {
        // The kept server is stopped first; each stop must end in a clean exit.
        if (m_kept) QVERIFY(m_kept->stop());
        m_kept.reset();
        QVERIFY(m_server->stop());
        m_server.reset();
        if (!m_role.isEmpty()) {
            // DROP OWNED BY also revokes the grants made to the role, which must go before DROP
            // ROLE can succeed.
            m_db->execRaw(QStringLiteral("DROP OWNED BY ") + m_role);
            m_db->execRaw(QStringLiteral("DROP ROLE ") + m_role);
        }
        m_db.reset();
    }

    void pages()
    {
        const Answer form = send(m_server->port, getRequest("/"));
        QCOMPARE(form.status, 200);
        checkHeaders(form);
        QVERIFY(form.body.contains("<form method=\"get\" action=\"/track\">"));

        // Tail 8000 matches the consignee mobile. The page shows the carrier number in full and
        // the consignee name masked.
        const Answer found = send(m_server->port, getRequest(trackTarget("/track", m_number.toUtf8(), "8000")));
        QCOMPARE(found.status, 200);
        checkHeaders(found);
        QCOMPARE(found.header("Cache-Control"), QByteArray("no-store"));
        QVERIFY(found.header("Content-Type").startsWith("text/html"));
        QVERIFY(found.body.contains("SD-778812"));
        QVERIFY(QString::fromUtf8(found.body).contains(QStringLiteral("王*霞")));

        // Tail 1234 matches the shipper mobile, so either party's tail finds the waybill.
        const Answer api = send(m_server->port, getRequest(trackTarget("/api/track", m_number.toUtf8(), "1234")));
        QCOMPARE(api.status, 200);
        QVERIFY(api.header("Content-Type").startsWith("application/json"));
        QVERIFY(api.body.contains("\"stage\":\"dispatched\""));

        // HEAD: the headers of GET, no body.
        const Answer head = send(m_server->port, "HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QCOMPARE(head.status, 200);
        checkHeaders(head);
        QVERIFY(head.body.isEmpty());
    }

    void hostileParameters_data()
    {
        HostilePayloads::add();
        HostilePayloads::addMarkup();
    }
    // Each payload goes into the number, the tail and both, on the HTML and the JSON path: six
    // requests, each from a new client. Otherwise the failed lookups would reach the limit, and
    // 429 is not among the allowed statuses.
    void hostileParameters()
    {
        QFETCH(QString, payload);
        const QByteArray bytes = payload.toUtf8();
        for (const QByteArray& path : {QByteArray("/track"), QByteArray("/api/track")})
            for (const auto& [no, tail] : {std::pair{bytes, QByteArray("8000")}, std::pair{m_number.toUtf8(), bytes},
                                           std::pair{bytes, bytes}}) {
                const Answer a = send(m_server->port, getRequest(trackTarget(path, no, tail), nextClient()));
                QVERIFY2(a.status == 400 || a.status == 404 || a.status == 414, a.head.constData());
                checkHeaders(a);
                checkPlain(a, payload);
            }
        // A header value no client sends, through the headers the server reads.
        const QByteArray header = QByteArray(bytes).replace('\r', ' ').replace('\n', ' ').replace('\0', ' ');
        const Answer a = send(m_server->port, "GET / HTTP/1.1\r\nHost: " + header.left(4000) +
                                                  "\r\nX-Forwarded-For: " + header.left(4000) +
                                                  "\r\nConnection: close\r\n\r\n");
        QVERIFY(a.status == 200 || a.status == 400);
        checkPlain(a, payload);
    }

    // Requests no browser sends. Each gets a plain refusal or a closed connection, and the server
    // goes on serving.
    void malformedRequests_data()
    {
        // The explicit length keeps the bytes after the embedded NUL, since a plain literal would
        // stop at it.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("statuses"); // what may come back; 0: nothing, connection closed
        const QList<int> refused{0, 400};
        QTest::newRow("garbage") << QByteArray("GARBAGE\r\n\r\n") << refused;
        QTest::newRow("method alone") << QByteArray("GET\r\n\r\n") << refused;
        QTest::newRow("HTTP/9.9") << QByteArray("GET / HTTP/9.9\r\nHost: x\r\n\r\n") << refused;
        QTest::newRow("NUL in the line") << QByteArray("GET /\0track HTTP/1.1\r\nHost: x\r\n\r\n", 34) << QList<int>{0, 400, 404};
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost x\r\nBroken\r\n\r\n") << QList<int>{0, 200, 400};
        QTest::newRow("bad percent escapes") << QByteArray("GET /track?no=%ZZ%&tail=%8%00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                                             << QList<int>{400};
        QTest::newRow("20,000-byte target") << "GET /track?no=" + QByteArray(20000, 'A') + " HTTP/1.1\r\nHost: x\r\n\r\n"
                                            << QList<int>{0, 400, 414};
        QTest::newRow("100 kB header") << "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(100000, 'b') + "\r\n\r\n"
                                       << refused;
        QByteArray many = "GET / HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < 5000; ++i) many += "X-" + QByteArray::number(i) + ": y\r\n";
        QTest::newRow("5,000 headers") << many + "\r\n" << QList<int>{0, 200, 400, 431};
        // Only four body bytes follow a Content-Length of one billion, so an answer must come
        // without waiting for the rest.
        QTest::newRow("POST with a huge body") << QByteArray("POST /track HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\nno=1")
                                               << QList<int>{0, 405, 413};
        // The chunk size, hexadecimal as chunked encoding requires, announces far more bytes than
        // follow.
        QTest::newRow("chunked POST") << QByteArray("POST /api/track HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\nabc")
                                      << QList<int>{0, 405, 413};
        QTest::newRow("PUT") << QByteArray("PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n") << QList<int>{405};
        QTest::newRow("TRACE") << QByteArray("TRACE / HTTP/1.1\r\nHost: x\r\n\r\n") << QList<int>{405};
        QTest::newRow("CONNECT") << QByteArray("CONNECT example.com:443 HTTP/1.1\r\nHost: example.com\r\n\r\n") << QList<int>{0, 400, 405};
        QTest::newRow("lower-case method") << QByteArray("get / HTTP/1.1\r\nHost: x\r\n\r\n") << refused;
        QTest::newRow("absolute target") << QByteArray("GET http://evil.example/track HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                                         << QList<int>{0, 400, 404};
        QTest::newRow("dot-dot path") << QByteArray("GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                                      << QList<int>{400, 404};
        // HTTP/1.0 does not require a Host header, so this request must be served.
        QTest::newRow("HTTP/1.0 without host") << QByteArray("GET / HTTP/1.0\r\n\r\n") << QList<int>{200};
    }
    // Rows without Connection: close end after three seconds of silence or when the server closes.
    // Headers and body are checked only when a status came back, and checkAlive shows the server
    // still serves afterwards.
    void malformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, statuses);
        const Answer a = send(m_server->port, request);
        QVERIFY2(statuses.contains(a.status), a.head.left(300).constData());
        QVERIFY(a.answers <= 1);
        if (a.status != 0) {
            checkHeaders(a);
            checkPlain(a);
        }
        checkAlive();
    }

    // A GET that brings a body hides a second request in it: it must never be answered.
    void noSmuggling()
    {
        // The Content-Length equals the size of the hidden request, so the hidden request is
        // exactly the body. A server that ignored the length would answer it as a second request
        // and send the stage "dispatched".
        const QByteArray hidden = "GET " + trackTarget("/api/track", m_number.toUtf8(), "8000") + " HTTP/1.1\r\nHost: x\r\n\r\n";
        const Answer a = send(m_server->port, "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                  QByteArray::number(hidden.size()) + "\r\n\r\n" + hidden);
        QVERIFY(a.answers <= 1);
        QVERIFY(a.status == 0 || a.status == 400);
        QVERIFY(!a.raw.contains("dispatched"));
        checkAlive();
    }

    // With connections kept for several requests, a request whose bytes are not all read (a body, an
    // unparsable request) ends its connection after the answer: what the client sends next, even
    // well after the answer, is never taken for a request. Lookups in a row share one connection.
    void keptConnections_data()
    {
        // The first three rows with a body announce a length but send no body, so the hidden
        // request sent next would fill it. The lookup row uses a tail that matches neither mobile.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("closes");
        const QByteArray hiddenSize = QByteArray::number(hiddenRequest().size());
        QTest::newRow("GET with a body") << "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: " + hiddenSize + "\r\n\r\n" << true;
        QTest::newRow("HEAD with a body") << "HEAD / HTTP/1.1\r\nHost: x\r\nContent-Length: " + hiddenSize + "\r\n\r\n" << true;
        QTest::newRow("chunked GET") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n") << true;
        QTest::newRow("POST with a body") << "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + hiddenSize + "\r\n\r\n" << true;
        QTest::newRow("unparsable") << QByteArray("GARBAGE\r\n\r\n") << true;
        QTest::newRow("lookup") << "GET " + trackTarget("/api/track", m_number.toUtf8(), "0000") + " HTTP/1.1\r\nHost: x\r\n\r\n" << false;
    }
    void keptConnections()
    {
        QFETCH(QByteArray, first);
        QFETCH(bool, closes);
        // Started on the first row and shared by the rest. Its failure limit is raised to 1000 so
        // the lookups of these rows are never limited.
        if (!m_kept) {
            m_kept = std::make_unique<Server>();
            QVERIFY(m_kept->start({QStringLiteral("--connection"), m_connection, QStringLiteral("--keep-alive"),
                                   QStringLiteral("100"), QStringLiteral("--threads"), QStringLiteral("2"),
                                   QStringLiteral("--failures-per-minute"), QStringLiteral("1000")}));
        }
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_kept->port);
        QVERIFY(socket.waitForConnected(5000));
        // Waits only one second of silence, since a kept connection stays open after the answer.
        const Answer a = exchange(socket, first, 1000);
        QCOMPARE(a.answers, 1);
        QVERIFY(a.status >= 200);
        checkHeaders(a);
        // The next request comes in its own segment, once the answer is out.
        const Answer b = exchange(socket, hiddenRequest(), 1000);
        // A closing answer must say Connection: close, and the follow-up must get no answer at
        // all. Otherwise the same connection answers the lookup.
        if (closes) {
            QCOMPARE(a.header("Connection").toLower(), QByteArray("close"));
            QCOMPARE(b.answers, 0);
            QVERIFY(!b.raw.contains("dispatched"));
        } else {
            QCOMPARE(b.status, 200);
            QVERIFY(b.body.contains("\"stage\":\"dispatched\""));
        }
        QVERIFY(m_kept->running());
    }

    // A client that sends half a request and waits is cut off, and others are served meanwhile.
    void slowClient()
    {
        // The header line is left unfinished so the server keeps waiting for the rest of the
        // request.
        QTcpSocket slow;
        slow.connectToHost(QStringLiteral("127.0.0.1"), m_server->port);
        QVERIFY(slow.waitForConnected(5000));
        slow.write("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ");
        slow.flush();
        checkAlive();
        QElapsedTimer t;
        t.start();
        while (slow.state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000) slow.waitForReadyRead(200);
        QCOMPARE(slow.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(t.elapsed() < 5000);
    }

    void failureLimit()
    {
        // Ten wrong tails, 7300 to 7309, from one client each get 404. The eleventh lookup gets
        // 429 even with the right tail and on the API path, so the limit follows the client across
        // both paths. Another address is still served.
        const QByteArray client = "203.0.113.77";
        for (int i = 0; i < 10; ++i)
            QCOMPARE(send(m_server->port, getRequest(trackTarget("/track", m_number.toUtf8(), QByteArray::number(7300 + i)), client)).status, 404);
        const Answer limited = send(m_server->port, getRequest(trackTarget("/api/track", m_number.toUtf8(), "8000"), client));
        QCOMPARE(limited.status, 429);
        QVERIFY(limited.header("Retry-After").toInt() > 0);
        checkHeaders(limited);
        QCOMPARE(send(m_server->port, getRequest(trackTarget("/track", m_number.toUtf8(), "8000"), "203.0.113.78")).status, 200);
    }

    // One line per request, and never a tail typed into it.
    void logLines()
    {
        // Counts the lines logged so far, sends three failing lookups from an address of its own,
        // then polls the log for up to 5 s until the three new lines are there.
        const QByteArray before = m_server->log();
        const int lines = int(before.count('\n'));
        for (int i = 0; i < 3; ++i)
            send(m_server->port, getRequest(trackTarget("/track", m_number.toUtf8(), "7391"), "192.0.2.44"));
        QElapsedTimer t;
        t.start();
        QByteArray log = m_server->log();
        while (log.count('\n') < lines + 3 && t.elapsed() < 5000) log = m_server->log();
        const QByteArray added = log.mid(before.size());
        QCOMPARE(int(added.count('\n')), 3);
        // The whole log is searched, so tails typed by earlier checks must be absent as well.
        QVERIFY(!log.contains("7391"));
        QVERIFY(!log.contains("8000"));
        QVERIFY(!log.contains("tail="));
        // A log line holds the method, the path without its query, the status and a word for the
        // outcome.
        QVERIFY(added.contains(" GET /track 404 not-found "));
    }

    // With a certificate and key it speaks HTTPS itself, and says so to browsers.
    void tls()
    {
        // TLS does not depend on the database, so it runs with SQLite only.
        if (TestDb::backend() != TestDb::Backend::SQLite) QSKIP("once is enough");
        if (!QSslSocket::supportsSsl()) QSKIP("Qt has no TLS backend here");
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // A one-day self-signed certificate with an unencrypted key; peer verification is off
        // below because nothing signs it.
        openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                                  cert, "-days", "1", "-subj", "/CN=localhost"});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        Server server;
        QVERIFY(server.start({QStringLiteral("--connection"), TestDb::lastConnection().toString(),
                              QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key}));
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port);
        QVERIFY2(socket.waitForEncrypted(10000), qPrintable(socket.errorString()));
        const Answer a = exchange(socket, getRequest(trackTarget("/track", m_number.toUtf8(), "8000")));
        QCOMPARE(a.status, 200);
        QVERIFY(a.header("Strict-Transport-Security").startsWith("max-age="));
        // Plain HTTP on the TLS port gets no page.
        QVERIFY(!send(server.port, getRequest("/")).body.contains("<form"));
        QVERIFY(server.stop());
    }
};

KARVEL_DB_TEST_MAIN(TestWebServer)
#include "tst_webserver.moc"
