/*
 * Hashes and checks passwords with libsodium's crypto_pwhash string functions, initialising the
 * library once before either call.
 */
#include "PasswordHash.h"

#include "DbError.h"

#include <sodium.h>

namespace {
void ensureSodium()
{
    // The static runs sodium_init on the first call only. If that failed, every later call throws
    // again.
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw DbError(QStringLiteral("无法初始化密码库"));
}
} // namespace

namespace PasswordHash {

QString hash(const QString& password)
{
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Interactive limits: a login stays well under a second on a clerk's machine.
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw DbError(QStringLiteral("内存不足，无法计算密码摘要"));
    // libsodium writes a NUL-terminated ASCII string, so Latin-1 reads it unchanged.
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored)
{
    return stored.startsWith(QStringLiteral("$argon2id$")) || stored.startsWith(QStringLiteral("$argon2i$"));
}

bool verify(const QString& stored, const QString& password)
{
    ensureSodium();
    // A stored value that is not an argon2 string fails here without reaching libsodium.
    if (!isHash(stored)) return false;
    const QByteArray s = stored.toLatin1();
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(s.constData(), pw.constData(), static_cast<unsigned long long>(pw.size())) == 0;
}

} // namespace PasswordHash
