#include "Money.h"

#include "DbError.h"

#include <QLocale>
#include <cmath>

Money Money::fromDouble(double value)
{
    return Money(qint64(std::llround(value * 100.0)));
}

namespace {
// Parses plain decimal text exactly into cents: digits, one '.', optional sign, no exponent.
bool parseDecimal(QString s, qint64* cents)
{
    s.remove(u',');
    s.remove(u' ');
    s.remove(QChar(0x00A0));
    if (s.isEmpty()) return false;
    bool negative = false;
    if (s.front() == u'-' || s.front() == u'+') {
        negative = s.front() == u'-';
        s.remove(0, 1);
    }
    const int dot = s.indexOf(u'.');
    const QString whole = dot < 0 ? s : s.left(dot);
    QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    if (whole.isEmpty() && frac.isEmpty()) return false;
    for (const QChar c : whole)
        if (!c.isDigit() || c.unicode() > 127) return false;
    for (const QChar c : frac)
        if (!c.isDigit() || c.unicode() > 127) return false;
    if (whole.size() > 15) return false;
    qint64 value = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
    // Round half away from zero on the third decimal.
    const int d1 = frac.size() > 0 ? frac[0].digitValue() : 0;
    const int d2 = frac.size() > 1 ? frac[1].digitValue() : 0;
    const int d3 = frac.size() > 2 ? frac[2].digitValue() : 0;
    value += d1 * 10 + d2 + (d3 >= 5 ? 1 : 0);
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
    qint64 cents = 0;
    // Full-width digits and separators typed with a Chinese input method count too.
    QString normalised = t;
    for (QChar& c : normalised) {
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) c = QChar(u'0' + (c.unicode() - 0xFF10));
        else if (c.unicode() == 0xFF0E) c = u'.';
        else if (c.unicode() == 0xFF0C) c = u',';
        else if (c.unicode() == 0xFF0D) c = u'-';
    }
    if (parseDecimal(normalised, &cents)) {
        *out = Money(cents);
        return true;
    }
    bool ok = false;
    const double d = QLocale::system().toDouble(normalised, &ok);
    if (ok && std::isfinite(d) && std::fabs(d) < 1e13) {
        *out = fromDouble(d);
        return true;
    }
    return false;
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
        return Money(v.toLongLong() * 100);
    default: {
        Money m;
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
        if (c % 10) s += QString::number(c % 10);
    }
    return m_cents < 0 ? u'-' + s : s;
}

QString Money::toDisplayText() const
{
    const qint64 a = m_cents < 0 ? -m_cents : m_cents;
    QString whole = QString::number(a / 100);
    for (int i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, u',');
    const QString s = whole + u'.' + QStringLiteral("%1").arg(a % 100, 2, 10, QChar(u'0'));
    return m_cents < 0 ? u'-' + s : s;
}
