// karvel-web: consignees and shippers follow their goods in a browser. The HTTP library parses
// and bounds every request; what is answered is decided by TrackingService alone.
#include "data/Database.h"
#include "web/TrackingService.h"
#include "web/WebSettings.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

namespace {

ConnectionString g_connection;
std::atomic<int> g_connectionCount{0};

// Statements bound to one thread's connection: each worker opens its own on first use.
Database& threadDatabase()
{
    thread_local std::unique_ptr<Database> db;
    if (!db) {
        // The page only reads: on a cluster it may leave the primary to the clerks.
        db = Database::open(g_connection, QStringLiteral("karvel-web-%1").arg(g_connectionCount.fetch_add(1)),
                            g_connection.preferStandbyReads ? Database::Target::PreferStandby
                                                            : Database::Target::Primary);
        // A lookup that takes seconds is stuck: its client has long given up.
        if (db->kind() != Dialect::Kind::SQLite) db->setCommandTimeout(10);
    }
    return *db;
}

// What the log line of the request being answered on this thread says; a request the library
// refused before routing has none.
thread_local QByteArray t_outcome;
thread_local QElapsedTimer t_started;
// A HEAD request answered as GET (applyAndClose()) is still logged as HEAD.
thread_local bool t_headAsGet = false;

void logLine(const QByteArray& text)
{
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

// Request text in the log: printable ASCII without spaces, bounded, so no request can forge a log
// line or shift its fields; "-" where the library refused the request before reading it.
QByteArray loggable(const std::string& s)
{
    QByteArray out;
    for (size_t i = 0; i < s.size() && out.size() < 200; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        out += (c > 0x20 && c < 0x7f) ? char(c) : '?';
    }
    return out.isEmpty() ? QByteArray("-") : out;
}

void apply(const WebResponse& from, httplib::Response& to)
{
    to.status = from.status;
    for (const auto& [name, value] : from.headers) to.set_header(name.constData(), value.toStdString());
    to.set_content(from.body.toStdString(), from.contentType.constData());
}

// An answer after which the connection must end: the request brought bytes this service never
// reads (a body), or the library could not parse it, so what follows on the connection is no
// request. The library ends a connection only when writing a body fails: the body goes out whole
// through a provider that then declines to go on. A HEAD answer has no body, so it is sent as the
// GET answer it describes: the connection ends after it anyway.
void applyAndClose(const WebResponse& from, const httplib::Request& req, httplib::Response& to)
{
    to.status = from.status;
    to.headers.clear();
    for (const auto& [name, value] : from.headers) to.set_header(name.constData(), value.toStdString());
    to.set_header("Connection", "close");
    if (req.method == "HEAD") {
        const_cast<httplib::Request&>(req).method = "GET";
        t_headAsGet = true;
    }
    auto body = std::make_shared<const std::string>(from.body.toStdString());
    to.body.clear();
    to.set_content_provider(body->size(), from.contentType.constData(),
                            [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                sink.write(body->data() + offset, std::min(length, body->size() - offset));
                                return false;
                            });
}

} // namespace

int main(int argc, char** argv)
{
    // Every lookup allocates and frees a few hundred kB (SQLite's page caches, the answer): with the
    // allocator's default trimming, each worker gave that memory back to the system and faulted it in
    // again on the next request, and each give-back stopped both cores to flush their TLBs (a third
    // of the time under load). The memory stays with the process instead, bounded by the workers.
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // Without TZ the C library checks the zone file on disk at every local time it converts (a
    // lookup converts a dozen dates); named once, it reads the file once.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");

    // Termination signals are taken by one thread, set up below, never by a worker.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    WebSettings settings;
    QString error;
    bool help = false;
    if (!WebSettings::parse(app.arguments(), &settings, &error, &help)) {
        std::fprintf(help ? stdout : stderr, "%s\n", qPrintable(help ? error : QStringLiteral("karvel-web: ") + error));
        return help ? 0 : 2;
    }

    g_connection = ConnectionString::parse(settings.connection);
    if (!g_connection.kind()) {
        logLine("karvel-web: unknown database provider in the connection string");
        return 2;
    }
    // The clients write the embedded file; this service only ever reads it (WAL lets it).
    g_connection.readOnly = g_connection.kind() == Dialect::Kind::SQLite;
    try {
        auto probe = Database::open(g_connection, QStringLiteral("karvel-web-probe"));
        probe->value(QStringLiteral("SELECT COUNT(*) FROM SaleOrder WHERE 1=0"));
    } catch (const DbError& e) {
        logLine("karvel-web: cannot read the database: " + e.message().toUtf8());
        return 1;
    }

    std::unique_ptr<httplib::Server> server;
    if (settings.tls())
        server = std::make_unique<httplib::SSLServer>(settings.tlsCertificate.toLocal8Bit().constData(),
                                                      settings.tlsKey.toLocal8Bit().constData());
    else
        server = std::make_unique<httplib::Server>();
    if (!server->is_valid()) {
        logLine("karvel-web: cannot load the TLS certificate or key");
        return 1;
    }

    TrackingService service(threadDatabase,
                            {settings.failuresPerMinute, settings.maxClients, settings.tls()}, {},
                            [](const QString& text) { logLine("karvel-web: error: " + text.toUtf8()); });

    const int threads = settings.threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    server->set_read_timeout(settings.readTimeoutSeconds, 0);
    server->set_write_timeout(5, 0);
    // A connection holds its worker while open: by default it carries one request (a page is one
    // request anyway), more only where settings say so (behind a proxy that keeps its connections).
    // A connection that stays idle longer than it takes a request to arrive is closed.
    server->set_keep_alive_max_count(size_t(settings.keepAlive));
    server->set_keep_alive_timeout(std::min(2, settings.readTimeoutSeconds));
    server->set_payload_max_length(1024);
    server->set_tcp_nodelay(true);

    const QList<QHostAddress> proxies = settings.trustedProxies;
    server->set_pre_routing_handler([&service, proxies](const httplib::Request& req, httplib::Response& res) {
        t_started.start();
        WebRequest request;
        request.method = QByteArray::fromStdString(req.method);
        request.path = QByteArray::fromStdString(req.path);
        for (const auto& [name, value] : req.params)
            request.query.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        const size_t forwarded = req.get_header_value_count("X-Forwarded-For");
        request.client = TrackingService::clientKey(
            QString::fromStdString(req.remote_addr),
            forwarded ? QByteArray::fromStdString(req.get_header_value("X-Forwarded-For", forwarded - 1)) : QByteArray(),
            proxies);
        // A body is never read: a GET that brings one is refused.
        const bool body = req.has_header("Transfer-Encoding") ||
                          (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
        const WebResponse answer = body && (request.method == "GET" || request.method == "HEAD") ? service.refused(400)
                                                                                                   : service.handle(request);
        if (body)
            applyAndClose(answer, req, res);
        else
            apply(answer, res);
        t_outcome = answer.outcome;
        return httplib::Server::HandlerResponse::Handled;
    });
    // What the library refused by itself (malformed, too long) gets the usual page and headers.
    const httplib::Server::HandlerWithResponse refused = [&service](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
        applyAndClose(service.refused(res.status), req, res);
        return httplib::Server::HandlerResponse::Handled;
    };
    server->set_error_handler(refused);
    // The library would put the exception's text into a header: only the log may see it.
    server->set_exception_handler([&service](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        QByteArray what = "unknown";
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        logLine("karvel-web: error: " + what);
        res.headers.clear();
        apply(service.refused(500), res);
        t_outcome = "error";
    });
    // One line per request: never its query, which holds the tail.
    server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
        const QByteArray outcome = t_outcome.isEmpty() ? QByteArray("refused") : t_outcome;
        const qint64 ms = t_started.isValid() ? t_started.elapsed() : 0;
        logLine(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1() + ' ' + loggable(req.remote_addr) + ' ' +
                (t_headAsGet ? QByteArray("HEAD") : loggable(req.method)) + ' ' + loggable(req.path) + ' ' + QByteArray::number(res.status) + ' ' +
                outcome + ' ' + QByteArray::number(qulonglong(res.body.empty() ? res.content_length_ : res.body.size())) + "B " + QByteArray::number(ms) + "ms");
        t_outcome.clear();
        t_started.invalidate();
        t_headAsGet = false;
    });

    // The listening socket: the library listens with a backlog of 5, too few for bursts of new
    // connections (each carries one request), and lets other processes share its port.
    std::atomic<int> listening{-1};
    server->set_socket_options([&listening](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        int none = -1;
        listening.compare_exchange_strong(none, sock);
    });

    const std::string host = settings.host.toStdString();
    int port = settings.port;
    if (port == 0) {
        port = server->bind_to_any_port(host);
        if (port < 0) port = 0;
    } else if (!server->bind_to_port(host, port)) {
        port = 0;
    }
    if (port == 0) {
        logLine("karvel-web: cannot listen on " + settings.host.toUtf8() + ':' + QByteArray::number(settings.port));
        return 1;
    }
    if (listening >= 0) ::listen(listening, SOMAXCONN);
    const QString shown = settings.host.contains(u':') ? u'[' + settings.host + u']' : settings.host;
    logLine(QStringLiteral("karvel-web: listening on %1://%2:%3").arg(settings.tls() ? u"https" : u"http", shown).arg(port).toUtf8());

    std::thread([&stopSignals, &server] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server->stop();
    }).detach();
    const bool ok = server->listen_after_bind();
    logLine("karvel-web: stopped");
    return ok ? 0 : 1;
}
