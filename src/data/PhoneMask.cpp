#include "PhoneMask.h"

#include <QList>

namespace {

bool isPlus(QChar c)
{
    return c == u'+' || c == QChar(0xFF0B);
}

// What may stand between the digits of one number as people write them.
bool isInside(QChar c)
{
    return c.isDigit() || isPlus(c) || c == u' ' || c == u'-' || c == u'.' || c == u'(' || c == u')' ||
           c == QChar(0x3000) || c == QChar(0xFF08) || c == QChar(0xFF09) || c == QChar(0xFF0D) || c == QChar(0x2014);
}

// How many leading digits of one number are its country prefix.
qsizetype countryDigits(const QString& text, qsizetype from, const QList<qsizetype>& digits)
{
    auto is = [&](qsizetype i, int v) { return i < digits.size() && text.at(digits.at(i)).digitValue() == v; };
    bool plus = false;
    for (qsizetype i = from; i < digits.first(); ++i)
        plus = plus || isPlus(text.at(i));
    if (plus) return is(0, 8) && is(1, 6) ? 2 : 0;
    if (is(0, 0) && is(1, 0) && is(2, 8) && is(3, 6)) return 4;
    // Without + or 00, a leading 86 is the prefix only where a mobile number follows it whole.
    if (is(0, 8) && is(1, 6) && is(2, 1) && digits.size() == 13) return 2;
    return 0;
}

// How many leading digits of a national number are a landline's area code written apart from the
// rest: 3-4 digits with the trunk 0 ("0571-", "(020)"), or 2-3 without it after a country prefix.
qsizetype areaDigits(const QString& text, const QList<qsizetype>& digits, qsizetype skip)
{
    qsizetype run = 1;
    while (skip + run < digits.size() && digits.at(skip + run) == digits.at(skip + run - 1) + 1)
        ++run;
    if (skip + run == digits.size()) return 0;
    const int first = text.at(digits.at(skip)).digitValue();
    if (first == 0 && (run == 3 || run == 4)) return run;
    if (skip > 0 && first > 1 && (run == 2 || run == 3)) return run;
    return 0;
}

void maskNumber(QString& text, qsizetype from, qsizetype to)
{
    QList<qsizetype> digits;
    for (qsizetype i = from; i < to; ++i)
        if (text.at(i).isDigit()) digits << i;
    if (digits.isEmpty()) return;
    qsizetype skip = countryDigits(text, from, digits);
    if (skip == digits.size()) return;
    skip += areaDigits(text, digits, skip);
    const qsizetype n = digits.size() - skip;
    if (n <= 4) return;
    const qsizetype first = n >= 8 ? n - 8 : 0;
    for (qsizetype k = first; k < n - 4; ++k)
        text[digits.at(skip + k)] = u'*';
}

} // namespace

namespace PhoneMask {

QString mask(const QString& text)
{
    QString s = text.trimmed();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= s.size(); ++i) {
        if (i < s.size() && isInside(s.at(i))) continue;
        maskNumber(s, start, i);
        start = i + 1;
    }
    return s;
}

} // namespace PhoneMask
