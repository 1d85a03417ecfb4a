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
    QByteArray base() const; // "http://host:8009"
};

// The stored gateway account of one window: the account as typed, the password scrambled.
struct SmsAccount
{
    QString id;
    QString password;

    // Keys of section [Default]: ("MsgID", "MsgPW") for tracking messages, ("MUID", "MUPW") for bulk.
    static SmsAccount load(const QString& idKey, const QString& passwordKey);
    // Writes both keys; false when SysInfo.ini could not be written.
    bool save(const QString& idKey, const QString& passwordKey) const;
};

namespace Sms {

// The provider's reply as a status text: the first code found in the reply, in table order,
// decides; a reply holding none is shown as it is.
QString ChanagerBmsg(const QString& reply);
// Whether the gateway accepted a send (its reply carries "000", the same rule the status text uses).
bool accepted(const QString& reply);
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

// One HTTP GET: the body of a status-200 answer, empty text for anything else (no connection,
// another status, time-out). Runs a local event loop, so the calling window keeps painting.
QString HttpGet(const QByteArray& url, int timeoutMs, const QString& charset = QStringLiteral("UTF-8"));

// The three requests of the gateway with the settings read at each call.
namespace SmsGateway {
QString send(const QString& account, const QString& password, const QStringList& to, const QString& content);
QString balance(const QString& account, const QString& password);
QString changePassword(const QString& account, const QString& password, const QString& newPassword);
// Whether a gateway host is set at all.
bool configured();
} // namespace SmsGateway
