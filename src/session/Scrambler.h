#pragma once

#include <QString>

// The reversible scrambler of the connection file and the stored SMS passwords: a random seed
// byte, then each character chained with the previous output byte and xored with the key.
namespace Scrambler {
QString encrypt(const QString& src, const QString& key);
// The same chaining without the cut: the connection file of a cluster names several servers and
// needs more than 126 characters. Texts that fit come out as encrypt() makes them.
QString encryptWhole(const QString& src, const QString& key);
QString decrypt(const QString& src, const QString& key);
// The position of the first character the scrambler cannot bring back unchanged (codes 1 to 254
// survive), or -1 when every character can be kept.
qsizetype firstUnkept(const QString& src);
// Longest text the scrambler stores whole (its output holds 255 characters: the seed and one
// pair per character).
inline constexpr int kMaxKept = 126;
} // namespace Scrambler
