/*
 * Serves the public tracking pages and API. handle() routes by method and path, and track()
 * decodes and checks the two query parameters and asks the FailureLimiter. It then runs a
 * TrackingLookup on the database from m_db and records a failure only when nothing matched. Every
 * answer is built by html() or json(), which add the security headers through secure(). firm()
 * caches the firm's name and hotline for a minute under its own mutex, and clientKey() turns a
 * peer address into the limiter's key.
 */
#include "TrackingService.h"

#include "TrackingLookup.h"
#include "data/Database.h"
#include "session/CompanyProfile.h"

#include <QElapsedTimer>
#include <QStringDecoder>

namespace {

const QString kInvalidText = QStringLiteral("请求包含无效字符");
const QString kRepeated = QStringLiteral("请求参数重复");
const QString kNumberMissing = QStringLiteral("请输入运单号");
const QString kNumberInvalid = QStringLiteral("运单号格式不正确");
const QString kTailInvalid = QStringLiteral("请输入收货人或发货人手机号码的后四位数字");
const QString kLimited = QStringLiteral("查询失败次数过多，请 %1 秒后再试");
const QString kUnavailable = QStringLiteral("查询服务暂时不可用，请稍后再试");
const QString kNoPage = QStringLiteral("页面不存在");
const QString kMethod = QStringLiteral("不支持的请求方法");
const QString kBadRequest = QStringLiteral("无法处理的请求");

constexpr int kMaxNumberLength = 40;
// The firm's name and hotline are read again at most this often.
constexpr qint64 kFirmMaxAgeMs = 60000;

// A parameter's value: absent, one valid value, or refused (repeated, not UTF-8).
struct Param
{
    bool present = false;
    QString value;
    QString problem;
};

// A second occurrence of the key refuses the request, even when both values are valid. Each value
// gets its own stateless decoder, so an error is judged for that value alone. NFKC turns
// full-width １２３４ into 1234 before trimming, and an absent parameter comes back not present with
// an empty value.
Param param(const WebRequest& r, const char* name)
{
    Param p;
    for (const auto& [key, value] : r.query) {
        if (key != name) continue;
        if (p.present) return {true, {}, kRepeated};
        p.present = true;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        p.value = utf8.decode(value);
        if (utf8.hasError()) return {true, {}, kInvalidText};
    }
    // Full-width digits and letters typed on a phone count as the ordinary ones.
    p.value = p.value.normalized(QString::NormalizationForm_KC).trimmed();
    return p;
}

// Refuses control, format, unassigned, line-separator and paragraph-separator characters.
// Categories are read per UTF-16 unit, so any character outside the basic plane, held as a
// surrogate pair, is refused as well.
bool printable(const QString& s)
{
    for (const QChar c : s) {
        const auto cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Other_Surrogate ||
            cat == QChar::Other_NotAssigned || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

// ASCII digits only; full-width digits have already become ASCII in param().
bool fourDigits(const QString& s)
{
    if (s.size() != 4) return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

} // namespace

const QString TrackingService::kNotFound = QStringLiteral("未找到该运单，请核对运单号和手机尾号");

QByteArray WebResponse::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

TrackingService::TrackingService(DatabaseSource db, Options options, FailureLimiter::Clock clock, ErrorLog log)
    : m_db(std::move(db)), m_options(options), m_log(std::move(log)),
      m_limiter(options.failuresPerMinute, options.maxClients, clock), m_clock(std::move(clock))
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

// A negative m_firmLoadedAt means never loaded. Loaded at 10000 ms, the firm is served from the
// cache up to 69999 ms and read again at 70000. The database is read outside the lock, so several
// requests may load at once, and the last to finish wins.
TrackingPages::Firm TrackingService::firm()
{
    const qint64 now = m_clock();
    {
        std::lock_guard lock(m_firmMutex);
        if (m_firmLoadedAt >= 0 && now - m_firmLoadedAt < kFirmMaxAgeMs) return m_firm;
    }
    TrackingPages::Firm f;
    try {
        const CompanyProfile p = CompanyProfile::load(m_db());
        f = {p.CompanyName.trimmed(), p.CTel.trimmed()};
    } catch (const std::exception& e) {
        // The pages still work without the firm's name; the next request tries again.
        if (m_log) m_log(QStringLiteral("company profile: ") + QString::fromUtf8(e.what()));
        // The cached firm is returned unchanged; its fields are empty if nothing has loaded yet.
        std::lock_guard lock(m_firmMutex);
        return m_firm;
    }
    std::lock_guard lock(m_firmMutex);
    m_firm = f;
    m_firmLoadedAt = now;
    return f;
}

void TrackingService::secure(WebResponse& r, bool store) const
{
    r.addHeader("Content-Security-Policy", TrackingPages::contentSecurityPolicy());
    r.addHeader("X-Content-Type-Options", "nosniff");
    r.addHeader("Referrer-Policy", "no-referrer");
    r.addHeader("X-Frame-Options", "DENY");
    r.addHeader("Cross-Origin-Resource-Policy", "same-origin");
    // Results hold personal data and a tail typed into the address: no cache keeps them.
    r.addHeader("Cache-Control", store ? QByteArray("no-cache") : QByteArray("no-store"));
    if (m_options.https) r.addHeader("Strict-Transport-Security", "max-age=31536000");
}

WebResponse TrackingService::html(int status, const QByteArray& body, const QByteArray& outcome) const
{
    WebResponse r{status, "text/html; charset=utf-8", body, {}, outcome};
    // Every page and JSON answer is sent no-store; only handle() loosens this, for the blank form.
    secure(r, false);
    return r;
}

WebResponse TrackingService::json(int status, const QByteArray& body, const QByteArray& outcome) const
{
    WebResponse r{status, "application/json; charset=utf-8", body, {}, outcome};
    secure(r, false);
    return r;
}

WebResponse TrackingService::refused(int status)
{
    // Anything below 400 is raised to 400. 404, 405 and 5xx each get their own message and
    // everything else the generic one, and 405 also lists the allowed methods.
    if (status < 400) status = 400;
    const QString message = status == 404 ? kNoPage : status == 405 ? kMethod : status >= 500 ? kUnavailable : kBadRequest;
    WebResponse r = html(status, TrackingPages::errorPage(firm(), message), "refused");
    if (status == 405) r.addHeader("Allow", "GET, HEAD");
    return r;
}

WebResponse TrackingService::handle(const WebRequest& request)
{
    if (request.method != "GET" && request.method != "HEAD") {
        WebResponse r = refused(405);
        r.outcome = "method";
        return r;
    }
    if (request.path == "/") {
        WebResponse r = html(200, TrackingPages::page(firm(), {}, {}, nullptr), "form");
        // The blank form holds no lookup result, so its no-store is swapped for no-cache, which
        // lets a browser keep it while revalidating.
        r.headers.removeIf([](const auto& h) { return h.first == "Cache-Control"; });
        r.addHeader("Cache-Control", "no-cache");
        return r;
    }
    if (request.path == "/track") return track(request, false);
    if (request.path == "/api/track") return track(request, true);
    WebResponse r = refused(404);
    r.outcome = "no-page";
    return r;
}

WebResponse TrackingService::track(const WebRequest& request, bool api)
{
    const Param no = param(request, "no");
    const Param tail = param(request, "tail");

    auto invalid = [&](const QString& message, const QString& number) {
        return api ? json(400, TrackingPages::jsonError(QStringLiteral("invalid"), message), "invalid")
                   : html(400, TrackingPages::page(firm(), number, message, nullptr), "invalid");
    };
    if (!no.problem.isEmpty()) return invalid(no.problem, {});
    if (!tail.problem.isEmpty()) return invalid(tail.problem, {});
    const bool numberOk = no.value.size() <= kMaxNumberLength && printable(no.value);
    // What is refilled into the form is only ever a number that passed the checks.
    const QString refill = numberOk ? no.value : QString();
    // A plain /track with neither parameter shows the empty form with status 200. The API has no
    // such case and reports the number as missing.
    if (!api && !no.present && !tail.present) return html(200, TrackingPages::page(firm(), {}, {}, nullptr), "form");
    // Checks run number first, then tail, so a request with only a tail gets the missing-number
    // message.
    if (no.value.isEmpty()) return invalid(kNumberMissing, {});
    if (!numberOk) return invalid(kNumberInvalid, {});
    if (!fourDigits(tail.value)) return invalid(kTailInvalid, refill);

    // The limiter is consulted only for well-formed requests: malformed ones return earlier and
    // neither wait nor count as failures.
    if (const int wait = m_limiter.retryAfter(request.client); wait > 0) {
        const QString message = kLimited.arg(wait);
        WebResponse r = api ? json(429, TrackingPages::jsonError(QStringLiteral("rate_limited"), message, wait), "limited")
                            : html(429, TrackingPages::page(firm(), refill, message, nullptr), "limited");
        r.addHeader("Retry-After", QByteArray::number(wait));
        return r;
    }

    std::optional<Journey> journey;
    try {
        journey = TrackingLookup(m_db()).find(no.value, tail.value.toLatin1());
    } catch (const std::exception& e) {
        // A database error answers 503 with Retry-After 30 and records no failure against the
        // client.
        if (m_log) m_log(QStringLiteral("lookup: ") + QString::fromUtf8(e.what()));
        WebResponse r = api ? json(503, TrackingPages::jsonError(QStringLiteral("unavailable"), kUnavailable), "error")
                            : html(503, TrackingPages::page(firm(), refill, kUnavailable, nullptr), "error");
        r.addHeader("Retry-After", "30");
        return r;
    }
    if (!journey) {
        // Only a miss spends the client's credit; a found waybill neither spends nor restores any.
        m_limiter.recordFailure(request.client);
        return api ? json(404, TrackingPages::jsonError(QStringLiteral("not_found"), kNotFound), "not-found")
                   : html(404, TrackingPages::page(firm(), refill, kNotFound, nullptr), "not-found");
    }
    return api ? json(200, TrackingPages::json(*journey), "found")
               : html(200, TrackingPages::page(firm(), refill, {}, &*journey), "found");
}

QString TrackingService::clientKey(const QString& peer, const QByteArray& forwardedFor,
                                   const QList<QHostAddress>& trustedProxies)
{
    QHostAddress address(peer);
    auto trusted = [&](const QHostAddress& a) {
        for (const QHostAddress& t : trustedProxies)
            if (t.isEqual(a, QHostAddress::TolerantConversion)) return true;
        return false;
    };
    // X-Forwarded-For is believed only when the direct peer is a listed proxy. An unparsable last
    // entry leaves the peer address in place.
    if (!address.isNull() && trusted(address) && !forwardedFor.isEmpty()) {
        // The proxy appends the address it saw: only the last entry is its word, the others the client's.
        const QHostAddress forwarded(QString::fromLatin1(forwardedFor.split(',').last().trimmed()));
        if (!forwarded.isNull()) address = forwarded;
    }
    // A peer that is no address at all is used as text, cut to 64 characters so the key stays
    // bounded.
    if (address.isNull()) return peer.left(64);
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4) return QHostAddress(ip4).toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // The low 64 bits are cleared, so every address of one /64 network shares a bucket:
    // 2001:db8:1:2:abcd::9 becomes 2001:db8:1:2::/64.
    for (int i = 8; i < 16; ++i) bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}
