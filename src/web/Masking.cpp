/*
 * Masks names and mobile numbers for the public tracking result and compares typed mobile tails.
 * Names are masked per '/'-separated part, counted in code points. For mobiles only ASCII digits
 * are kept, so spaces and dashes vanish before masking.
 */
#include "Masking.h"

#include <QStringList>

namespace {

// Characters, not UTF-16 units: a name may hold characters outside the basic plane.
QString maskPart(const QString& text)
{
    const QList<uint> cps = text.trimmed().toUcs4();
    const qsizetype n = cps.size();
    auto chars = [&cps](qsizetype from, qsizetype count) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + from, count);
    };
    if (n == 0) return {};
    if (n == 1) return QStringLiteral("*");
    if (n == 2) return chars(0, 1) + u'*';
    if (n <= 4) return chars(0, 1) + u'*' + chars(n - 1, 1);
    // For 11 characters head is min(3, 3) = 3 and tail min(2, 2) = 2; for 5 characters both are 1,
    // giving the first character, two stars, then the last.
    const qsizetype head = std::min<qsizetype>(3, n / 3);
    const qsizetype tail = std::min<qsizetype>(2, n / 4);
    return chars(0, head) + QStringLiteral("**") + chars(n - tail, tail);
}

QString digitsOf(const QString& text)
{
    QString d;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') d += c;
    return d;
}

} // namespace

namespace Masking {

QString name(const QString& text)
{
    QStringList parts = text.split(u'/');
    for (QString& p : parts) p = maskPart(p);
    return parts.join(u'/');
}

QString mobile(const QString& text)
{
    const QString d = digitsOf(text);
    if (d.size() < 7) return d.isEmpty() ? QString() : QStringLiteral("****");
    return d.left(3) + QStringLiteral("****") + d.right(4);
}

QByteArray tail(const QString& mobile)
{
    const QString d = digitsOf(mobile);
    return d.size() < 4 ? QByteArray() : d.right(4).toLatin1();
}

bool sameTail(const QByteArray& typed, const QByteArray& stored)
{
    // A size other than four on either side sets diff at once. Missing bytes compare 0 against
    // 0xff, so an empty stored tail never matches, not even an empty typed one.
    unsigned diff = (typed.size() != 4) | (stored.size() != 4);
    for (int i = 0; i < 4; ++i) {
        const unsigned a = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0u;
        const unsigned b = i < stored.size() ? static_cast<unsigned char>(stored[i]) : 0xffu;
        diff |= a ^ b;
    }
    return diff == 0;
}

} // namespace Masking
