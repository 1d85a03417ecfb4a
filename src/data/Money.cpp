/*
 * Keeps amounts as whole cents and converts them to and from doubles, database values and text.
 * All text input goes through tryParse, which trims it, maps full-width characters to ASCII and
 * hands it to parseDecimal. parse and parseEntry add the error messages, and parseEntry also
 * refuses signs. Both text outputs format the absolute value and put the sign in front.
 */
#include "Money.h"

#include "DbError.h"

#include <QStringList>
#include <cmath>

Money Money::fromDouble(double value)
{
    // llround rounds halves away from zero: 0.125 becomes 12.5 and then 13 cents, and -0.125
    // becomes -13.
    return Money(qint64(std::llround(value * 100.0)));
}

namespace {
// Parses money text exactly into cents: an optional sign, digits (thousands commas only in groups
// of three), one '.', at most two decimals. Nothing else: a space inside ("1 50") or an exponent
// ("1e1") is a typing mistake, not a number.
bool parseDecimal(const QString& s, qint64* cents)
{
    int i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    // The dot is looked for only after the sign, and frac takes everything after the first dot, so
    // "1.2.3" fails the frac checks.
    const int dot = s.indexOf(u'.', i);
    const QString whole = s.mid(i, dot < 0 ? -1 : dot - i);
    const QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    // A bare sign or a lone "." has neither part. "5." (500 cents) and ".5" (50 cents) each have
    // one part and pass.
    if (whole.isEmpty() && frac.isEmpty()) return false;
    if (frac.size() > 2) return false;
    const auto digits = [](const QString& t) {
        for (const QChar c : t)
            if (c < u'0' || c > u'9') return false;
        return true;
    };
    if (!digits(frac)) return false;
    QString plain = whole;
    if (whole.contains(u',')) {
        const QStringList groups = whole.split(u',');
        // "1,234" joins to "1234", while "12,34" or ",123" fails on the length of a group.
        if (groups.first().isEmpty() || groups.first().size() > 3) return false;
        for (int g = 1; g < groups.size(); ++g)
            if (groups[g].size() != 3) return false;
        plain = groups.join(QString());
    }
    // Fifteen digits times 100 stays well inside qint64.
    if (!digits(plain) || plain.size() > 15) return false;
    qint64 value = plain.isEmpty() ? 0 : plain.toLongLong() * 100;
    // The decimals are place values: ".5" adds 50 cents and ".05" adds 5.
    if (frac.size() > 0) value += frac[0].digitValue() * 10;
    if (frac.size() > 1) value += frac[1].digitValue();
    *cents = negative ? -value : value;
    return true;
}
} // namespace

bool Money::tryParse(const QString& text, Money* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *out = Money();
        return true;
    }
    // Full-width digits and separators typed with a Chinese input method count too.
    QString normalised = t;
    for (QChar& c : normalised) {
        // Full-width digits sit at a fixed offset from ASCII, so U+FF10..U+FF19 map straight to
        // '0'..'9'.
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) c = QChar(u'0' + (c.unicode() - 0xFF10));
        else if (c.unicode() == 0xFF0E) c = u'.';
        else if (c.unicode() == 0xFF0C) c = u',';
        else if (c.unicode() == 0xFF0D) c = u'-';
    }
    qint64 cents = 0;
    if (!parseDecimal(normalised, &cents)) return false;
    *out = Money(cents);
    return true;
}

Money Money::parse(const QString& text, const QString& what)
{
    Money m;
    if (!tryParse(text, &m)) {
        const QString name = what.isEmpty() ? QStringLiteral("金额") : what;
        throw ConversionError(QStringLiteral("%1不是有效的数字：“%2”").arg(name, text.trimmed()));
    }
    return m;
}

Money Money::parseEntry(const QString& text, const QString& what)
{
    const Money m = parse(text, what);
    // The text is tested as well as the value because "-0" parses to zero cents and would pass the
    // value test alone.
    const QString t = text.trimmed();
    // Amounts are entered as they are; which way the money goes is the box's business, not a sign's.
    if (m.cents() < 0 || (t.startsWith(u'-') || t.startsWith(QChar(0xFF0D))))
        throw ConversionError(QStringLiteral("%1不能为负数：“%2”").arg(what, t));
    // parse() accepts a leading plus, so it is refused here separately.
    if (t.startsWith(u'+')) throw ConversionError(QStringLiteral("%1不是有效的数字：“%2”").arg(what, t));
    return m;
}

Money Money::fromVariant(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return Money();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(v.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Integer columns hold whole units, so 7 becomes 700 cents.
        return Money(v.toLongLong() * 100);
    default: {
        Money m;
        // Decimal or text values are read exactly when they parse; only what fails falls back to a
        // double.
        if (tryParse(v.toString(), &m)) return m;
        return fromDouble(v.toDouble());
    }
    }
}

QString Money::toPlainText() const
{
    const qint64 a = m_cents < 0 ? -m_cents : m_cents;
    QString s = QString::number(a / 100);
    const qint64 c = a % 100;
    if (c != 0) {
        s += u'.';
        s += QString::number(c / 10);
        // Trailing zero decimals are dropped: 12340 cents gives "123.4", 12305 gives "123.05" and
        // 12300 gives "123".
        if (c % 10) s += QString::number(c % 10);
    }
    return m_cents < 0 ? u'-' + s : s;
}

QString Money::toDisplayText() const
{
    const qint64 a = m_cents < 0 ? -m_cents : m_cents;
    QString whole = QString::number(a / 100);
    // Commas go in from the right, so an insert never shifts a later position: "1234567" becomes
    // "1234,567" and then "1,234,567".
    for (int i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, u',');
    const QString s = whole + u'.' + QStringLiteral("%1").arg(a % 100, 2, 10, QChar(u'0'));
    return m_cents < 0 ? u'-' + s : s;
}
