#pragma once

#include <QString>
#include <QVariant>
#include <compare>

// An amount in cents. Arithmetic and comparisons are exact; text goes in and out with the
// locale's rules.
class Money
{
public:
    constexpr Money() = default;
    static constexpr Money fromCents(qint64 cents) { return Money(cents); }
    // Rounds to the nearest cent.
    static Money fromDouble(double value);
    // Empty text is 0. Digits, one decimal point and at most two decimals, thousands commas and
    // full-width digits ("1,234.50", "1234.5", "-3"). Throws ConversionError naming `what` on
    // anything else.
    static Money parse(const QString& text, const QString& what = {});
    // What a clerk types into a money box: digits, one decimal point, at most two decimals and
    // thousands commas only. A sign ("+5", "-200") throws ConversionError naming `what`.
    static Money parseEntry(const QString& text, const QString& what);
    // As parse(), but returns false instead of throwing.
    static bool tryParse(const QString& text, Money* out);
    // A value read from the database (number, decimal text, or null = 0).
    static Money fromVariant(const QVariant& v);

    constexpr qint64 cents() const { return m_cents; }
    double toDouble() const { return double(m_cents) / 100.0; }
    // What to bind for a money column.
    QVariant toVariant() const { return toDouble(); }
    bool isZero() const { return m_cents == 0; }

    // "1234.5" style: as few decimals as needed, no separators (for edit boxes).
    QString toPlainText() const;
    // "1,234.50": two decimals and thousands separators (for grids).
    QString toDisplayText() const;

    constexpr Money operator+(Money o) const { return Money(m_cents + o.m_cents); }
    constexpr Money operator-(Money o) const { return Money(m_cents - o.m_cents); }
    constexpr Money operator-() const { return Money(-m_cents); }
    Money& operator+=(Money o)
    {
        m_cents += o.m_cents;
        return *this;
    }
    Money& operator-=(Money o)
    {
        m_cents -= o.m_cents;
        return *this;
    }
    constexpr auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(qint64 cents) : m_cents(cents) {}
    qint64 m_cents = 0;
};
