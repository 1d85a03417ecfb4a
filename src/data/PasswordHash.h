#pragma once

#include <QString>

// Stored passwords: argon2id hashes in libsodium's string form.
namespace PasswordHash {
QString hash(const QString& password);
bool isHash(const QString& stored);
// True when `password` matches the stored hash.
bool verify(const QString& stored, const QString& password);
} // namespace PasswordHash
