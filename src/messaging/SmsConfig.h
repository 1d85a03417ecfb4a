#pragma once

#include "logic/SmsGateway.h"

#include <QString>
#include <QStringList>

// The gateway settings and the windows' accounts as SysInfo.ini keeps them, the passwords scrambled
// like the connection file's. Read at each use, so a firm (or a test) can point the client at
// another gateway without a restart; the requests below go out with the settings of the moment.
namespace SmsConfig {

// Section [Sms].
SmsSettings settings();
// Writes section [Sms]; false when SysInfo.ini could not be written.
bool save(const SmsSettings& s);

// Keys of section [Default]: ("MsgID", "MsgPW") for tracking messages, ("MUID", "MUPW") for bulk.
SmsAccount account(const QString& idKey, const QString& passwordKey);
// Why the password cannot be stored as it is (the scrambler keeps up to 126 characters of
// codes 1 to 254: no Chinese), or empty when it can.
QString problem(const SmsAccount& a);
// Writes both keys; false when SysInfo.ini could not be written or the password cannot be
// stored (then nothing is written: a stored password reads back exactly as typed, or not at all).
bool save(const SmsAccount& a, const QString& idKey, const QString& passwordKey);

// Whether a gateway host is set at all.
bool configured();
// The charset the gateway is set to take ("UTF-8" or "GBK").
QString charset();

GatewayReply send(const QString& account, const QString& password, const QStringList& to, const QString& content);
// The balance as a status text.
QString balance(const QString& account, const QString& password);
QString changePassword(const QString& account, const QString& password, const QString& newPassword);

} // namespace SmsConfig
