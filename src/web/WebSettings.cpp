/*
 * Turns karvel-web's command line, and optionally the [web] section of a settings file it names,
 * into a WebSettings. parse() gathers every setting as text, file first and command line over it,
 * then checks each through number() or parseListen() against its range, and writes the result only
 * when all of them pass.
 */
#include "WebSettings.h"

#include "session/IniFile.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

bool number(const QString& text, int min, int max, int* out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < min || v > max) return false;
    *out = v;
    return true;
}

} // namespace

bool WebSettings::parseListen(const QString& text, QString* host, int* port)
{
    const QString t = text.trimmed();
    // The last colon splits host from port, so an IPv6 address keeps its own colons: "[::1]:8080"
    // gives host "[::1]" here and port text "8080".
    const int colon = t.lastIndexOf(u':');
    if (colon < 0) return false;
    QString h = t.left(colon);
    // Brackets go only when both are there, so "[::1]" becomes "::1".
    if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
    // An empty host, as in ":8080", means every IPv4 address.
    if (h.isEmpty()) h = QStringLiteral("0.0.0.0");
    // Only a literal address or the word localhost passes; other host names are refused.
    if (QHostAddress(h).isNull() && h != u"localhost") return false;
    int p = 0;
    // Port 0 is allowed; host and port are written only after both parts pass.
    if (!number(t.mid(colon + 1), 0, 65535, &p)) return false;
    *host = h;
    *port = p;
    return true;
}

bool WebSettings::parse(const QStringList& arguments, WebSettings* out, QString* error, bool* help)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Karvel tracking service: consignees and shippers follow their goods."));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Settings file (section [web])."), QStringLiteral("file"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address and port, e.g. 127.0.0.1:8080."), QStringLiteral("address:port"));
    const QCommandLineOption connection(QStringLiteral("connection"), QStringLiteral("Database connection string."), QStringLiteral("text"));
    const QCommandLineOption cert(QStringLiteral("tls-cert"), QStringLiteral("TLS certificate chain (PEM)."), QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("tls-key"), QStringLiteral("TLS private key (PEM)."), QStringLiteral("file"));
    const QCommandLineOption proxies(QStringLiteral("trusted-proxy"), QStringLiteral("Reverse proxy whose X-Forwarded-For is believed (repeatable)."), QStringLiteral("address"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Connections served at once."), QStringLiteral("n"));
    const QCommandLineOption failures(QStringLiteral("failures-per-minute"), QStringLiteral("Failed lookups allowed per client and minute."), QStringLiteral("n"));
    const QCommandLineOption timeout(QStringLiteral("read-timeout"), QStringLiteral("Seconds a request may take to arrive."), QStringLiteral("s"));
    const QCommandLineOption keepAlive(QStringLiteral("keep-alive"), QStringLiteral("Requests one connection may carry (1; more behind a proxy that keeps its connections)."), QStringLiteral("n"));
    parser.addOptions({config, listen, connection, cert, key, proxies, threads, failures, timeout, keepAlive});
    const QCommandLineOption helpOption = parser.addHelpOption();
    // Cleared up front, so a caller reading it after any false return sees true only for --help.
    if (help) *help = false;
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // --help also ends parsing with false, the usage text taking the error's place.
    if (parser.isSet(helpOption)) {
        if (help) *help = true;
        *error = parser.helpText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return false;
    }

    // The settings gather in a local copy, so *out stays untouched whenever parsing fails.
    WebSettings s;
    // Each setting from the command line, else the file, else the default.
    QString listenText, threadsText, failuresText, timeoutText, keepAliveText;
    QStringList proxyTexts;
    if (parser.isSet(config)) {
        const QString path = parser.value(config);
        // A named file that cannot be read is an error, not a fall back to defaults.
        if (!QFileInfo(path).isReadable()) {
            *error = QStringLiteral("cannot read settings file ") + path;
            return false;
        }
        const IniFile ini(path);
        // Each key is read as web/<name> and trimmed; a missing key yields empty text, which the
        // checks below treat as not given.
        auto v = [&ini](const char* k) { return ini.value(QStringLiteral("web/") + QString::fromLatin1(k)).toString().trimmed(); };
        listenText = v("listen");
        s.connection = v("connection");
        s.tlsCertificate = v("tls_cert");
        s.tlsKey = v("tls_key");
        threadsText = v("threads");
        failuresText = v("failures_per_minute");
        timeoutText = v("read_timeout");
        keepAliveText = v("keep_alive");
        // The file lists proxies in one comma-separated value; empty pieces between commas are
        // dropped.
        proxyTexts = v("trusted_proxies").split(u',', Qt::SkipEmptyParts);
    }
    // A command-line option replaces the file's value only when it is present, trimmed like the
    // file's.
    auto take = [&parser](const QCommandLineOption& o, QString& into) {
        if (parser.isSet(o)) into = parser.value(o).trimmed();
    };
    take(listen, listenText);
    take(connection, s.connection);
    take(cert, s.tlsCertificate);
    take(key, s.tlsKey);
    take(threads, threadsText);
    take(failures, failuresText);
    take(timeout, timeoutText);
    take(keepAlive, keepAliveText);
    // Repeated --trusted-proxy options replace the file's proxy list as a whole rather than adding
    // to it.
    if (parser.isSet(proxies)) proxyTexts = parser.values(proxies);

    // Empty text means neither source gave the setting, so the default from WebSettings stays; a
    // value that is given but bad stops parsing, quoted in the error.
    if (!listenText.isEmpty() && !parseListen(listenText, &s.host, &s.port)) {
        *error = QStringLiteral("invalid listen address: ") + listenText;
        return false;
    }
    if (!threadsText.isEmpty() && !number(threadsText, 1, 1024, &s.threads)) {
        *error = QStringLiteral("invalid thread count: ") + threadsText;
        return false;
    }
    if (!failuresText.isEmpty() && !number(failuresText, 1, 100000, &s.failuresPerMinute)) {
        *error = QStringLiteral("invalid failures per minute: ") + failuresText;
        return false;
    }
    if (!timeoutText.isEmpty() && !number(timeoutText, 1, 300, &s.readTimeoutSeconds)) {
        *error = QStringLiteral("invalid read timeout: ") + timeoutText;
        return false;
    }
    if (!keepAliveText.isEmpty() && !number(keepAliveText, 1, 1000, &s.keepAlive)) {
        *error = QStringLiteral("invalid requests per connection: ") + keepAliveText;
        return false;
    }
    // Every proxy must be a literal address; one bad entry fails the whole parse.
    for (const QString& p : proxyTexts) {
        const QHostAddress a(p.trimmed());
        if (a.isNull()) {
            *error = QStringLiteral("invalid proxy address: ") + p;
            return false;
        }
        s.trustedProxies.append(a);
    }
    // The connection has no default: without it from either source, parsing fails.
    if (s.connection.isEmpty()) {
        *error = QStringLiteral("no database connection given (--connection or connection= in the settings file)");
        return false;
    }
    // A certificate without a key, or the reverse, is refused; both empty leaves tls() false.
    if (s.tlsCertificate.isEmpty() != s.tlsKey.isEmpty()) {
        *error = QStringLiteral("TLS needs both a certificate and a key");
        return false;
    }
    *out = s;
    return true;
}
