/*
 * Builds the SMS provider's GET requests, sends them and reads the answers. SmsSettings turns the
 * [Sms] keys into a base URL; the Sms helpers encode every query value in the configured charset
 * (GBK through ICU, otherwise UTF-8) and read status codes out of reply texts against the kCodes
 * table. HttpFetch makes one request through a shared QNetworkAccessManager, waits in a local
 * event loop and sorts the outcome into Answered, NotReached or NoAnswer. SmsGateway's send,
 * balance and changePassword only build a URL and hand it to HttpFetch.
 */
#include "SmsGateway.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <unicode/ucnv.h>

namespace {

bool isGbk(const QString& charset)
{
    // Blanks and case are ignored, so " gb2312" counts as GBK.
    const QString c = charset.trimmed().toUpper();
    return c == QLatin1String("GBK") || c == QLatin1String("GB2312") || c == QLatin1String("GB18030")
           || c == QLatin1String("CP936");
}

// GBK through ICU (Qt 6 core has no legacy codecs). Characters GBK lacks become "?".
QByteArray toGbk(const QString& text)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("GBK", &err);
    // Without a GBK converter the text goes out as UTF-8 instead.
    if (U_FAILURE(err)) return text.toUtf8();
    const auto* src = reinterpret_cast<const UChar*>(text.utf16());
    // Worst case: the converter's largest character size for every UTF-16 unit, plus one unit of
    // room.
    QByteArray out(ucnv_getMaxCharSize(cnv) * (text.size() + 1), Qt::Uninitialized);
    err = U_ZERO_ERROR;
    // n is the number of bytes actually written; the resize below drops the unused tail.
    const int32_t n = ucnv_fromUChars(cnv, out.data(), out.size(), src, text.size(), &err);
    ucnv_close(cnv);
    if (U_FAILURE(err)) return text.toUtf8();
    out.resize(n);
    return out;
}

QString fromGbk(const QByteArray& bytes)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("GBK", &err);
    if (U_FAILURE(err)) return QString::fromUtf8(bytes);
    // Room for one UTF-16 unit per input byte, plus one.
    QString out(bytes.size() + 1, Qt::Uninitialized);
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), out.size(), bytes.constData(),
                                    bytes.size(), &err);
    ucnv_close(cnv);
    if (U_FAILURE(err)) return QString::fromUtf8(bytes);
    out.resize(n);
    return out;
}

QNetworkAccessManager* manager()
{
    // The QPointer turns null if the manager is destroyed, so the next call makes a new one; it is
    // parented to the application object.
    static QPointer<QNetworkAccessManager> nam;
    if (!nam) nam = new QNetworkAccessManager(QCoreApplication::instance());
    return nam;
}

struct Code
{
    const char* code;
    const char* text;
};
// Searched in this order; the leading blanks are part of the texts.
const Code kCodes[] = {
    {"000", "成送成功！"},       {"-01", "当前账号余额不足！"},     {"-02", "当前用户ID错误！"},
    {"-03", " 当前密码错误！"},  {"-04", "参数不够或参数类型错误"}, {"-05", "手机号码格式不对！"},
    {"-06", " 短信内容编码不对！"}, {"-07", "短信内容含有敏感字符！"}, {"-08", " 无接收数据"},
    {"-09", "系统维护中.."},     {"-10", "手机号码数量超长！"},     {"-11", "短信内容超长"},
    {"-12", "其它错误！"},
};

} // namespace

SmsSettings SmsSettings::read(const std::function<QString(const QString& key)>& value)
{
    SmsSettings s;
    s.host = value(QStringLiteral("Sms/Host")).trimmed();
    bool ok = false;
    const int port = value(QStringLiteral("Sms/Port")).toInt(&ok);
    // Anything that does not parse as 1–65535, such as "" or "70000", keeps the default 8009.
    if (ok && port > 0 && port < 65536) s.port = port;
    const QString scheme = value(QStringLiteral("Sms/Scheme")).trimmed().toLower();
    // Only "https" overrides the default; any other text leaves "http".
    if (scheme == QLatin1String("https")) s.scheme = scheme;
    const int timeout = value(QStringLiteral("Sms/Timeout")).toInt(&ok);
    if (ok && timeout > 0) s.timeoutSeconds = timeout;
    // Every GBK alias is stored as "GBK"; any other charset, empty included, leaves "UTF-8".
    if (isGbk(value(QStringLiteral("Sms/Charset")).trimmed())) s.charset = QStringLiteral("GBK");
    s.hotline = value(QStringLiteral("Sms/Hotline")).trimmed();
    return s;
}

QList<QPair<QString, QString>> SmsSettings::entries() const
{
    // Same keys read() looks for, so settings written here read back unchanged.
    return {{QStringLiteral("Sms/Host"), host.trimmed()},
            {QStringLiteral("Sms/Port"), QString::number(port)},
            {QStringLiteral("Sms/Scheme"), scheme},
            {QStringLiteral("Sms/Timeout"), QString::number(timeoutSeconds)},
            {QStringLiteral("Sms/Charset"), charset},
            {QStringLiteral("Sms/Hotline"), hotline.trimmed()}};
}

QByteArray SmsSettings::base() const
{
    QUrl u;
    u.setScheme(scheme);
    u.setHost(host);
    u.setPort(port);
    return u.toEncoded();
}

namespace Sms {

bool isGbk(const QString& charset)
{
    return ::isGbk(charset);
}

QString statusCode(const QString& reply)
{
    const QString t = reply.trimmed();
    qsizetype end = 0;
    while (end < t.size() && t.at(end) != u',' && t.at(end) != u';' && !t.at(end).isSpace()) ++end;
    return t.left(end);
}

QString ChanagerBmsg(const QString& reply)
{
    // By the code the reply starts with: a refusal may echo a number that holds "000".
    const QString code = statusCode(reply);
    // The first entry whose code equals the reply's code wins.
    for (const Code& c : kCodes)
        if (code == QLatin1String(c.code)) return QString::fromUtf8(c.text);
    return reply;
}

bool accepted(const QString& reply)
{
    return statusCode(reply) == QLatin1String("000");
}

bool refused(const QString& reply)
{
    const QString code = statusCode(reply);
    // A listed code other than "000" means refused; "000" and any unlisted code such as "abc" give
    // false.
    for (const Code& c : kCodes)
        if (code == QLatin1String(c.code)) return !accepted(reply);
    return false;
}

QString unencodable(const QString& text, const QString& charset)
{
    if (!isGbk(charset)) return {};
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("GBK", &err);
    if (U_FAILURE(err)) return {};
    // The stop callback makes an unmappable character an error instead of a substitute byte.
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    QString bad;
    // Big enough for the GBK bytes of one code point.
    char out[16];
    for (qsizetype i = 0; i < text.size() && bad.isEmpty();) {
        // A surrogate pair is tried as one code point; a high surrogate at the very end is tried
        // alone.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // Reset before each character so the state of the one before does not carry over.
        ucnv_resetFromUnicode(cnv);
        err = U_ZERO_ERROR;
        ucnv_fromUChars(cnv, out, sizeof out, reinterpret_cast<const UChar*>(text.utf16()) + i, int32_t(n), &err);
        if (U_FAILURE(err)) bad = text.mid(i, n);
        i += n;
    }
    ucnv_close(cnv);
    return bad;
}

QString balanceText(const QString& reply)
{
    // A balance such as "1000" holds "000" too: only a negative code is an error here.
    const QString t = reply.trimmed();
    if (t.startsWith(u'-')) return ChanagerBmsg(t);
    return t;
}

QByteArray encodeValue(const QString& value, const QString& charset)
{
    const QByteArray bytes = isGbk(charset) ? toGbk(value) : value.toUtf8();
    // Only letters, digits and "-._~" stay as they are: "a b" becomes "a%20b", and the commas
    // joining the numbers of `to` go out as %2C.
    return bytes.toPercentEncoding();
}

QString decode(const QByteArray& bytes, const QString& charset)
{
    if (isGbk(charset)) return fromGbk(bytes);
    return QString::fromUtf8(bytes);
}

QByteArray sendUrl(const SmsSettings& s, const QString& account, const QString& password, const QStringList& to,
                   const QString& content)
{
    return s.base() + "/sys_port/gateway/?id=" + encodeValue(account, s.charset) + "&pwd="
           + encodeValue(password, s.charset) + "&to=" + encodeValue(to.join(u','), s.charset)
           + "&content=" + encodeValue(content, s.charset) + "&time=";
}

QByteArray balanceUrl(const SmsSettings& s, const QString& account, const QString& password)
{
    return s.base() + "/webservice/public/remoney.asp?uid=" + encodeValue(account, s.charset) + "&pwd="
           + encodeValue(password, s.charset);
}

QByteArray passwordUrl(const SmsSettings& s, const QString& account, const QString& password,
                       const QString& newPassword)
{
    return s.base() + "/webservice/public/editpwd.asp?uid=" + encodeValue(account, s.charset) + "&pwd="
           + encodeValue(password, s.charset) + "&newpwd=" + encodeValue(newPassword, s.charset);
}

} // namespace Sms

QString HttpGet(const QByteArray& url, int timeoutMs, const QString& charset)
{
    return HttpFetch(url, timeoutMs, charset).text;
}

GatewayReply HttpFetch(const QByteArray& url, int timeoutMs, const QString& charset)
{
    // A URL that fails strict parsing or has no host returns the default reply, NotReached with
    // empty text, and no request is made.
    const QUrl u = QUrl::fromEncoded(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return {};
    QNetworkRequest req(u);
    // Redirects are not followed: a 3xx comes back without error but with a status other than 200,
    // so it counts as NoAnswer.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The transfer timeout catches a stalled transfer; the timer below caps the whole request at
    // the same number of milliseconds.
    req.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager()->get(req);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Aborting makes the reply finish with OperationCanceledError, which falls to the default
    // case, NoAnswer.
    QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply already finished has emitted its signal, so the loop would never be told to quit; it
    // is entered only while the reply is still running.
    if (!reply->isFinished()) loop.exec();
    GatewayReply out;
    switch (reply->error()) {
    case QNetworkReply::NoError:
        out.fate = GatewayReply::Fate::NoAnswer;
        // Without an error, only status 200 counts as an answer; its body is decoded in the
        // settings' charset.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            out.fate = GatewayReply::Fate::Answered;
            out.text = Sms::decode(reply->readAll(), charset);
        }
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
        // Nothing reached the gateway.
        out.fate = GatewayReply::Fate::NotReached;
        break;
    default:
        // Cut off after the request left (time-out, dropped connection, an error status): the
        // gateway may have sent the message all the same.
        out.fate = GatewayReply::Fate::NoAnswer;
        break;
    }
    // Deleted later rather than at once, as is usual for a QNetworkReply.
    reply->deleteLater();
    return out;
}

namespace SmsGateway {

namespace {
GatewayReply get(const SmsSettings& s, const QByteArray& url)
{
    // With no host, nothing is sent and the reply is NotReached.
    if (s.host.isEmpty()) return {};
    // Settings hold seconds and HttpFetch wants milliseconds: 30 becomes 30000.
    return HttpFetch(url, s.timeoutSeconds * 1000, s.charset);
}
} // namespace

GatewayReply send(const SmsSettings& s, const QString& account, const QString& password, const QStringList& to,
                  const QString& content)
{
    return get(s, Sms::sendUrl(s, account, password, to, content));
}

GatewayReply balance(const SmsSettings& s, const QString& account, const QString& password)
{
    return get(s, Sms::balanceUrl(s, account, password));
}

GatewayReply changePassword(const SmsSettings& s, const QString& account, const QString& password,
                            const QString& newPassword)
{
    return get(s, Sms::passwordUrl(s, account, password, newPassword));
}

QString whereToSetUp()
{
    return QStringLiteral("请由管理员在 系统管理 → 短信设置 中设置短信网关。");
}

} // namespace SmsGateway
