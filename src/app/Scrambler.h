#pragma once

#include <QString>

// The reversible scrambler of the connection file and the stored SMS passwords: a random seed
// byte, then each character chained with the previous output byte and xored with the key.
namespace Scrambler {
QString encrypt(const QString& src, const QString& key);
QString decrypt(const QString& src, const QString& key);
} // namespace Scrambler
