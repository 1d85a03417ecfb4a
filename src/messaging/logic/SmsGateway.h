#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// Where the SMS provider's HTTP interface is. SmsConfig (beside the windows) keeps it in
// SysInfo.ini section [Sms].
struct SmsSettings
{
    QString host;
    int port = 8009;
    QString scheme = QStringLiteral("http");
    int timeoutSeconds = 30;
    QString charset = QStringLiteral("UTF-8"); // or "GBK"
    QString hotline;                            // the business hotline of the mode-1 consignee notice

    // Section [Sms] of SysInfo.ini as `value` reads it (a key such as "Sms/Host" to its text).
    static SmsSettings read(const std::function<QString(const QString& key)>& value);
    // The keys and texts that store these settings, in the same section.
    QList<QPair<QString, QString>> entries() const;
    QByteArray base() const; // "http://host:8009"
};

// A gateway account as the clerk typed it (the password already unscrambled).
struct SmsAccount
{
    QString id;
    QString password;
};

// What became of one request.
struct GatewayReply
{
    enum class Fate {
        Answered,   // status 200; `text` is the body
        NotReached, // no connection was made: the request never got to the gateway
        NoAnswer,   // the request went out but no proper answer came (time-out, connection
                    // dropped, another status): the gateway may have acted on it
    };
    Fate fate = Fate::NotReached;
    QString text;
};

namespace Sms {

// Whether `charset` names GBK or one of the names it goes by (GB2312, GB18030, CP936).
bool isGbk(const QString& charset);
// The status code a reply starts with ("000", "-05"): its first field, up to a comma, semicolon
// or blank. "-05,13900000000" is code -05.
QString statusCode(const QString& reply);
// The provider's reply as a status text: the text of its status code, or the reply as it is
// when it starts with no known code.
QString ChanagerBmsg(const QString& reply);
// Whether the gateway accepted a send: its status code is exactly "000".
bool accepted(const QString& reply);
// Whether the gateway said it did not send: its status code is one of its error codes.
bool refused(const QString& reply);
// The first character (a whole code point) of `text` that `charset` cannot carry, or empty.
// UTF-8 carries everything; GBK lacks emoji and many rare characters.
QString unencodable(const QString& text, const QString& charset);
// The status text of a balance reply: the balance itself, or the status text of an error code.
QString balanceText(const QString& reply);

// `value` in `charset` (UTF-8 or GBK), every byte but the unreserved ones percent-encoded.
QByteArray encodeValue(const QString& value, const QString& charset);
// Text in `charset` back to a string (replies of GBK providers).
QString decode(const QByteArray& bytes, const QString& charset);

// The request URLs, every value encoded in the settings' charset.
QByteArray sendUrl(const SmsSettings& s, const QString& account, const QString& password, const QStringList& to,
                   const QString& content);
QByteArray balanceUrl(const SmsSettings& s, const QString& account, const QString& password);
QByteArray passwordUrl(const SmsSettings& s, const QString& account, const QString& password,
                       const QString& newPassword);

} // namespace Sms

// One HTTP GET and what became of it. Runs a local event loop, so the calling window keeps painting.
GatewayReply HttpFetch(const QByteArray& url, int timeoutMs, const QString& charset = QStringLiteral("UTF-8"));
// The body of a status-200 answer, empty text for anything else (no connection, another status,
// time-out).
QString HttpGet(const QByteArray& url, int timeoutMs, const QString& charset = QStringLiteral("UTF-8"));

// The three requests of the gateway.
namespace SmsGateway {
GatewayReply send(const SmsSettings& settings, const QString& account, const QString& password, const QStringList& to,
                  const QString& content);
GatewayReply balance(const SmsSettings& settings, const QString& account, const QString& password);
GatewayReply changePassword(const SmsSettings& settings, const QString& account, const QString& password,
                            const QString& newPassword);
// Where a clerk sets the gateway up, said wherever a message cannot go without it.
QString whereToSetUp(); // "请由管理员在 系统管理 → 短信设置 中设置短信网关。"
} // namespace SmsGateway
