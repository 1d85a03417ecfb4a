#include "Scrambler.h"

#include <QRandomGenerator>

namespace Scrambler {

namespace {
// The stored text holds at most 255 characters: the seed pair, 126 pairs and one cut digit.
constexpr int kMaxLength = 255;

QString hexPair(int v)
{
    return QStringLiteral("%1").arg(v, 2, 16, QChar(u'0')).toUpper();
}
} // namespace

namespace {
QString chain(const QString& src, const QString& key, qsizetype maxLength)
{
    if (src.isEmpty() || key.isEmpty()) return {};
    int a = int(QRandomGenerator::global()->bounded(256));
    QString out = hexPair(a);
    int j = 0;
    for (const QChar c : src) {
        a = ((int(c.unicode()) + a) % 255) ^ int(key.at(j).unicode());
        j = (j + 1) % key.size();
        out += hexPair(a & 0xFFFF);
        if (out.size() >= maxLength) break;
    }
    return out.left(maxLength);
}
} // namespace

QString encrypt(const QString& src, const QString& key)
{
    return chain(src, key, kMaxLength);
}

QString encryptWhole(const QString& src, const QString& key)
{
    return chain(src, key, 2 + 2 * src.size());
}

QString decrypt(const QString& src, const QString& key)
{
    if (src.isEmpty() || key.isEmpty()) return {};
    bool ok = false;
    int prev = src.left(2).toInt(&ok, 16);
    if (!ok) return {};
    QString out;
    int j = 0;
    // Pairs at (1-based) positions 3, 5, ... while the pair starts before the last character.
    for (int pos = 2; pos + 1 < src.size(); pos += 2) {
        const int x = src.mid(pos, 2).toInt(&ok, 16);
        if (!ok) return {};
        const int v = x ^ int(key.at(j).unicode());
        j = (j + 1) % key.size();
        const int code = v > prev ? v - prev : v - prev + 255;
        out += QChar(char16_t(code & 0xFFFF));
        prev = x;
    }
    return out;
}

qsizetype firstUnkept(const QString& src)
{
    // Each character is chained modulo 255: codes 0 and 255 come back as each other, and
    // anything above 255 loses its high bits.
    for (qsizetype i = 0; i < src.size(); ++i)
        if (src.at(i).unicode() == 0 || src.at(i).unicode() > 254) return i;
    return -1;
}

} // namespace Scrambler
