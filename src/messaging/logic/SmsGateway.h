#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Where the SMS provider's HTTP interface is, read from SysInfo.ini section [Sms] at each use, so
// a firm (or a test) can point the client at another gateway without a restart.
struct SmsSettings
{
    QString host;
    int port = 8009;
    QString scheme = QStringLiteral("http");
    int timeoutSeconds = 30;
    QString charset = QStringLiteral("UTF-8"); // or "GBK"
    QString hotline;                            // the business hotline of the mode-1 consignee notice

    static SmsSettings load();
    // Writes section [Sms]; false when SysInfo.ini could not be written.
    bool save() const;
    QByteArray base() const; // "http://host:8009"
};

// The stored gateway account of one window: the account as typed, the password scrambled.
struct SmsAccount
{
    QString id;
    QString password;

    // Keys of section [Default]: ("MsgID", "MsgPW") for tracking messages, ("MUID", "MUPW") for bulk.
    static SmsAccount load(const QString& idKey, const QString& passwordKey);
    // Why the password cannot be stored as it is (the scrambler keeps up to 126 characters of
    // codes 1 to 254: no Chinese), or empty when it can.
    QString problem() const;
    // Writes both keys; false when SysInfo.ini could not be written or the password cannot be
    // stored (then nothing is written: a stored password reads back exactly as typed, or not at all).
    bool save(const QString& idKey, const QString& passwordKey) const;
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

// The three requests of the gateway with the settings read at each call.
namespace SmsGateway {
GatewayReply send(const QString& account, const QString& password, const QStringList& to, const QString& content);
// The charset the gateway is set to take ("UTF-8" or "GBK").
QString charset();
QString balance(const QString& account, const QString& password);
// The balance request with settings not yet stored (the settings window's test).
GatewayReply balance(const SmsSettings& settings, const QString& account, const QString& password);
QString changePassword(const QString& account, const QString& password, const QString& newPassword);
// Whether a gateway host is set at all.
bool configured();
// Where a clerk sets the gateway up, said wherever a message cannot go without it.
QString whereToSetUp(); // "请由管理员在 系统管理 → 短信设置 中设置短信网关。"
} // namespace SmsGateway
