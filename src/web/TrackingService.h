#pragma once

#include "FailureLimiter.h"
#include "TrackingPages.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <mutex>
#include <utility>

class Database;

// A request as the HTTP layer hands it over: its query already split and percent-decoded, but
// not checked in any way.
struct WebRequest
{
    QByteArray method;
    QByteArray path; // without the query
    QList<std::pair<QByteArray, QByteArray>> query;
    QString client; // whom the failure limit counts (clientKey())
};

struct WebResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // What became of the request, for the log line: never a value of the request.
    QByteArray outcome;

    QByteArray header(const QByteArray& name) const;
    void addHeader(const QByteArray& name, const QByteArray& value) { headers.emplace_back(name, value); }
};

// The tracking service without its sockets: GET / (form), GET /track (page), GET /api/track (JSON).
// Every request is taken as hostile: parameters are checked before anything is looked up, failed
// lookups are limited per client, and no answer tells what went wrong inside (that goes to the
// error log instead). Safe to call from several threads, each with its own database connection.
class TrackingService
{
public:
    struct Options
    {
        int failuresPerMinute = 10;
        int maxClients = 10000; // addresses the failure limit keeps at most
        bool https = false;     // answers carry Strict-Transport-Security
    };
    // The calling thread's connection; may throw DbError.
    using DatabaseSource = std::function<Database&()>;
    using ErrorLog = std::function<void(const QString&)>;

    TrackingService(DatabaseSource db, Options options, FailureLimiter::Clock clock = {}, ErrorLog log = {});

    WebResponse handle(const WebRequest& request);
    // The answer to a request the HTTP library refused before it reached handle() (malformed,
    // too long): a plain page with the usual headers.
    WebResponse refused(int status);

    // The address a request's failures are counted under: the peer, or, when the peer is one of
    // `trustedProxies`, the last address its X-Forwarded-For names. IPv6 clients count by their
    // /64, which one household or server usually holds whole.
    static QString clientKey(const QString& peer, const QByteArray& forwardedFor,
                             const QList<QHostAddress>& trustedProxies);

    static const QString kNotFound;

    FailureLimiter& limiter() { return m_limiter; }

private:
    TrackingPages::Firm firm();
    WebResponse track(const WebRequest& request, bool api);
    void secure(WebResponse& r, bool store) const;
    WebResponse html(int status, const QByteArray& body, const QByteArray& outcome) const;
    WebResponse json(int status, const QByteArray& body, const QByteArray& outcome) const;

    DatabaseSource m_db;
    Options m_options;
    ErrorLog m_log;
    FailureLimiter m_limiter;
    FailureLimiter::Clock m_clock;

    std::mutex m_firmMutex;
    TrackingPages::Firm m_firm;
    qint64 m_firmLoadedAt = -1;
};
