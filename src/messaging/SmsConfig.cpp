/*
 * Reads and writes the SMS gateway settings and the two windows' accounts in SysInfo.ini. The file
 * is opened afresh in every call, so each request goes out with whatever the file holds at that
 * moment. Passwords are scrambled with TDBM on the way in and unscrambled on the way out.
 * problem() is checked before every account write, so a stored password always reads back as it
 * was typed.
 */
#include "SmsConfig.h"

#include "session/AppPaths.h"
#include "session/Scrambler.h"
#include "session/TDBM.h"

namespace SmsConfig {

SmsSettings settings()
{
    const auto ini = AppPaths::sysInfo();
    return SmsSettings::read([&](const QString& key) { return ini->value(key).toString(); });
}

bool save(const SmsSettings& s)
{
    const auto ini = AppPaths::sysInfo();
    for (const auto& [key, text] : s.entries()) ini->setValue(key, text);
    const bool ok = ini->sync();
    // Applied after every write, even when sync failed, because the file now holds scrambled
    // passwords.
    AppPaths::makePrivate(AppPaths::sysInfoIni());
    return ok;
}

SmsAccount account(const QString& idKey, const QString& passwordKey)
{
    const auto ini = AppPaths::sysInfo();
    SmsAccount a;
    a.id = ini->value(QStringLiteral("Default/") + idKey).toString();
    const QString scrambled = ini->value(QStringLiteral("Default/") + passwordKey).toString();
    // An absent or empty key gives an empty password without calling Decrypt.
    a.password = scrambled.isEmpty() ? QString() : TDBM::Decrypt(scrambled);
    return a;
}

QString problem(const SmsAccount& a)
{
    // Length is checked before characters, so an over-long password is reported by its length even
    // if it also holds characters the scrambler cannot keep.
    if (a.password.size() > Scrambler::kMaxKept)
        return QStringLiteral("密码过长（%1 个字符，最多 %2 个），无法保存。").arg(a.password.size()).arg(Scrambler::kMaxKept);
    if (const qsizetype at = Scrambler::firstUnkept(a.password); at >= 0)
        return QStringLiteral("密码中的字符“%1”无法保存：只能保存西文字符（不含汉字）。").arg(a.password.at(at));
    return {};
}

bool save(const SmsAccount& a, const QString& idKey, const QString& passwordKey)
{
    if (!problem(a).isEmpty()) return false;
    const auto ini = AppPaths::sysInfo();
    ini->setValue(QStringLiteral("Default/") + idKey, a.id);
    // An empty password is written as an empty value rather than scrambled, which is what
    // account() expects when it reads it back.
    ini->setValue(QStringLiteral("Default/") + passwordKey, a.password.isEmpty() ? QString() : TDBM::Encrypt(a.password));
    const bool ok = ini->sync();
    AppPaths::makePrivate(AppPaths::sysInfoIni());
    return ok;
}

bool configured()
{
    return !settings().host.isEmpty();
}

QString charset()
{
    return settings().charset;
}

GatewayReply send(const QString& account, const QString& password, const QStringList& to, const QString& content)
{
    return SmsGateway::send(settings(), account, password, to, content);
}

QString balance(const QString& account, const QString& password)
{
    return SmsGateway::balance(settings(), account, password).text;
}

QString changePassword(const QString& account, const QString& password, const QString& newPassword)
{
    return SmsGateway::changePassword(settings(), account, password, newPassword).text;
}

} // namespace SmsConfig
