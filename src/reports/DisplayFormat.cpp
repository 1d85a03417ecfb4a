/*
 * Turns numbers and date-times into text the way report templates spell their display formats. A
 * number goes one of two ways. A format containing '%' is scanned as printf-like specs with
 * literal text between them; anything else is a picture that is split into sections, tokenized,
 * measured into a Layout and rendered place by place. Both paths round through fixedDigits, which
 * works on decimal digit strings instead of binary arithmetic, so half-way cases round away from
 * zero. Dates go through dateTimeWith, which reads runs of the same letter and calls itself for
 * the compound codes 'c', 't' and the long 'd' forms, stopping after two levels.
 */
#include "DisplayFormat.h"

#include <QStringList>
#include <cmath>

namespace DisplayFormat {

namespace {

constexpr int kMaxDecimals = 18; // what a template may ask for; more would only print noise
constexpr int kMaxWidth = 255;

// Unsigned digits of a rounded value, split at the decimal point. The sign is handled separately
// by each caller.
struct Fixed
{
    QString whole; // no leading zeros; "0" for zero
    QString frac;  // exactly the decimals asked for
    bool isZero() const
    {
        for (QChar c : whole + frac)
            if (c != u'0') return false;
        return true;
    }
};

// |v| rounded half away from zero at `decimals` places. The value is first cut to the 15
// significant digits a double holds, so 2.675 rounds to 2.68 and 0.1 + 0.2 prints 0.30.
Fixed fixedDigits(double v, int decimals)
{
    // The sign is dropped here; callers add '-' themselves, and only when the rounded digits are
    // not all zero.
    v = std::fabs(v);
    decimals = qBound(0, decimals, kMaxDecimals);
    if (v == 0) return {QStringLiteral("0"), QString(decimals, u'0')};
    // Fifteen significant digits in scientific form. For 2.675 this gives "2.67500000000000e+00",
    // which becomes digits "267500000000000" with point = 1.
    const QString e = QString::number(v, 'e', 14);
    const int ePos = e.indexOf(u'e');
    QString digits = e.left(ePos);
    digits.remove(u'.');
    int point = e.mid(ePos + 1).toInt() + 1; // digits before the decimal point
    // For values below 1 the digits are shifted behind zeros. For example, 0.004 has an exponent
    // of -3, so point = -2; three zeros are prepended and point becomes 1, giving "000400…".
    if (point <= 0) {
        digits.prepend(QString(1 - point, u'0'));
        point = 1;
    }
    // Pads with zeros so that the digit just past the kept ones always exists for the rounding
    // test, even at 18 decimals.
    if (digits.size() < point + decimals + 1) digits += QString(point + decimals + 1 - digits.size(), u'0');
    // Keeps the integer digits plus the requested decimals. The next digit decides the rounding:
    // "267" followed by '5' becomes "268".
    QString keep = digits.left(point + decimals);
    // Carries leftwards through nines. For example, 9.996 at 2 decimals has keep "999" followed by
    // '6', which becomes "000", then "1000" with point = 2, giving whole "10" and frac "00".
    if (digits[point + decimals] >= u'5') {
        int i = keep.size() - 1;
        for (; i >= 0; --i) {
            if (keep[i] == u'9') keep[i] = u'0';
            else {
                keep[i] = QChar(keep[i].unicode() + 1);
                break;
            }
        }
        if (i < 0) {
            keep.prepend(u'1');
            ++point;
        }
    }
    Fixed f{keep.left(point), keep.mid(point)};
    // Strips the leading zeros left over from the shift but always keeps at least one digit, so a
    // value below 1 yields whole "0".
    int lead = 0;
    while (lead < f.whole.size() - 1 && f.whole[lead] == u'0') ++lead;
    f.whole = f.whole.mid(lead);
    return f;
}

// Inserts a comma before each digit whose distance from the end is a multiple of three. For
// example, "1234567" has commas before indices 1 and 4, giving "1,234,567". Any non-digit in the
// input also counts as a position.
QString grouped(const QString& whole)
{
    QString out;
    for (int i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += u',';
        out += whole[i];
    }
    return out;
}

// Fixed-point text with an optional thousands separator. For example, -0.001 at 2 decimals prints
// "0.00", not "-0.00".
QString fixedText(double v, int decimals, bool group)
{
    const Fixed f = fixedDigits(v, decimals);
    QString s = group ? grouped(f.whole) : f.whole;
    if (!f.frac.isEmpty()) s += u'.' + f.frac;
    // A value that rounds to zero prints without a sign.
    if (v < 0 && !f.isZero()) s.prepend(u'-');
    return s;
}

// "1.23E+003": mantissa of `digits` significant digits, exponent signed with three digits.
QString scientific(double v, int digits)
{
    // The mantissa carries `digits` significant digits, so one place before the point and digits −
    // 1 after it. The exponent is always padded to three digits and always signed.
    digits = qBound(1, digits, kMaxDecimals);
    QString s = QString::number(std::fabs(v), 'e', digits - 1);
    const int ePos = s.indexOf(u'e');
    const int exp = s.mid(ePos + 1).toInt();
    QString out = s.left(ePos) + (exp < 0 ? QStringLiteral("E-") : QStringLiteral("E+"))
                  + QStringLiteral("%1").arg(std::abs(exp), 3, 10, QLatin1Char('0'));
    if (v < 0) out.prepend(u'-');
    return out;
}

// Qt's shortest 'g' form with up to `digits` significant digits. Only the exponent letter is
// changed, to upper case.
QString general(double v, int digits)
{
    QString s = QString::number(v, 'g', qBound(1, digits, kMaxDecimals));
    s.replace(u'e', u'E');
    return s;
}

// Only used for values that are not finite. Any non-NaN value gets "INF" with its sign.
QString special(double v)
{
    if (std::isnan(v)) return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// ---- pictures

struct Token
{
    // Picture elements. A '0' always prints a digit, a '#' prints only what the value needs, and
    // Comma merely switches grouping on. An exponent token exists only where 'E' or 'e' is
    // directly followed by '+' or '-'.
    enum Kind { Literal, Zero, Hash, Point, Comma, Exponent } kind;
    QString text; // literal text; exponent: "E+", "e-", ...
};

// Splits one picture section into tokens. Any character outside the picture's own set becomes a
// one-character literal.
QList<Token> tokenize(const QString& s)
{
    QList<Token> out;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // A quote opens a literal that runs to the matching quote, or to the end of the section
        // when that quote is missing. The quotes themselves are dropped.
        if (c == u'"' || c == u'\'') {
            const int e = s.indexOf(c, i + 1);
            out.append({Token::Literal, s.mid(i + 1, (e < 0 ? s.size() : e) - i - 1)});
            i = e < 0 ? s.size() : e;
        } else if (c == u'0') out.append(Token{Token::Zero, {}});
        else if (c == u'#') out.append(Token{Token::Hash, {}});
        else if (c == u'.') out.append(Token{Token::Point, {}});
        else if (c == u',') out.append(Token{Token::Comma, {}});
        else if ((c == u'E' || c == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
            // The token keeps its letter and sign as written ("e-", "E+"), and the index skips the
            // sign.
            out.append({Token::Exponent, s.mid(i, 2)});
            ++i;
        } else out.append({Token::Literal, QString(c)});
    }
    return out;
}

// Splits a picture at semicolons that are outside quotes, so '"a;b"' stays in one section. The
// quote characters stay in the section text for tokenize to read.
QStringList sections(const QString& picture)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : picture) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            out << cur;
            cur.clear();
            continue;
        }
        // The quote characters and every other non-separator character are copied into the current
        // section.
        cur += c;
    }
    out << cur;
    return out;
}

struct Layout
{
    // intPlaces and fracPlaces count the '0' and '#' places on each side of the point. minInt
    // counts the integer places from the leftmost integer '0' to the point. minFrac is the
    // position of the last '0' after the point. expDigits counts the '0's after the exponent
    // marker.
    int intPlaces = 0, minInt = 0, fracPlaces = 0, minFrac = 0, expDigits = 0;
    // anyPlace records whether the section has any digit place. Without one, an exponent token is
    // read as literal text.
    bool group = false, scientific = false, anyPlace = false;
};

// Measures a section. For example, "#,##0.0#" gives intPlaces 4, minInt 1, fracPlaces 2, minFrac 1
// and group true.
Layout analyse(const QList<Token>& tokens)
{
    Layout l;
    bool afterPoint = false, inExp = false;
    int leftmostZero = -1;
    for (const Token& t : tokens) {
        // The places right after the first exponent marker belong to the exponent. Only '0's add
        // to its minimum width; a '#' there adds nothing. The first other token ends the exponent.
        if (inExp) {
            if (t.kind == Token::Zero || t.kind == Token::Hash) {
                if (t.kind == Token::Zero) ++l.expDigits;
                continue;
            }
            inExp = false;
        }
        switch (t.kind) {
        case Token::Zero:
        case Token::Hash:
            l.anyPlace = true;
            if (afterPoint) {
                ++l.fracPlaces;
                if (t.kind == Token::Zero) l.minFrac = l.fracPlaces;
            } else {
                if (t.kind == Token::Zero && leftmostZero < 0) leftmostZero = l.intPlaces;
                ++l.intPlaces;
            }
            break;
        case Token::Point: afterPoint = true; break;
        case Token::Comma: l.group = true; break;
        case Token::Exponent:
            // Only the first exponent marker that follows a digit place makes the layout
            // scientific. Later markers are treated as literals by render.
            if (l.anyPlace && !l.scientific) {
                l.scientific = true;
                inExp = true;
            }
            break;
        default: break;
        }
    }
    // With "##00", leftmostZero is 2 and intPlaces is 4, so at least two integer digits are
    // printed.
    if (leftmostZero >= 0) l.minInt = l.intPlaces - leftmostZero;
    return l;
}

// Fills the tokens' places with the value's digits. `minus` prints a '-' before everything else;
// the value's own sign is otherwise ignored.
QString render(const QList<Token>& tokens, const Layout& l, double value, bool minus)
{
    QString whole, frac, expText;
    if (l.scientific) {
        // One digit before the point (or none when the picture has no integer places).
        int exp = 0;
        double m = std::fabs(value);
        if (m != 0) {
            exp = int(std::floor(std::log10(m)));
            // A picture with no integer places shows a mantissa below 1. For example, 1234 with
            // ".00E+00" uses exponent 4 and mantissa 0.1234, giving ".12E+4".
            if (l.intPlaces == 0) ++exp;
            m /= std::pow(10.0, exp);
        }
        // The mantissa is rounded to the picture's fraction places. That rounding can push it to a
        // whole of 10, which the check below catches.
        Fixed f = fixedDigits(m, l.fracPlaces);
        if (f.whole.size() > qMax(1, l.intPlaces) && m != 0) { // 9.99 rounded up to 10.0
            ++exp;
            f = fixedDigits(m / 10, l.fracPlaces);
        }
        whole = f.whole;
        frac = f.frac;
        // The exponent is zero-padded to the number of '0's after the marker. For example,
        // exponent 3 with "E+00" becomes "+03".
        expText = QString::number(std::abs(exp)).rightJustified(l.expDigits, u'0');
        if (exp < 0) expText.prepend(u'-');
        else expText.prepend(u'+');
    } else {
        const Fixed f = fixedDigits(value, l.fracPlaces);
        whole = f.whole;
        frac = f.frac;
    }
    // A whole part of "0" is emptied so that "#.##" prints 0.5 as ".5". The minimum integer places
    // then add back as many zeros as the picture demands.
    if (whole == QLatin1String("0")) whole.clear();
    if (whole.size() < l.minInt) whole = whole.rightJustified(l.minInt, u'0');
    // Grouping is applied to the digits themselves. Commas in the picture print nothing, so
    // "#,##0" still yields "1,234,567" for 1234567, because the extra characters flow out at the
    // first place.
    if (l.group) whole = grouped(whole);
    while (frac.size() > l.minFrac && frac.endsWith(u'0')) frac.chop(1);

    QString out = minus ? QStringLiteral("-") : QString();
    // excess is how many more characters the whole part has than the picture has integer places.
    // It is negative when the picture offers more places than there are digits.
    const int excess = int(whole.size()) - l.intPlaces;
    int intSeen = 0, fracSeen = 0;
    bool afterPoint = false, inExp = false, expDone = false;
    for (const Token& t : tokens) {
        if (inExp) {
            if (t.kind == Token::Zero || t.kind == Token::Hash) continue;
            inExp = false;
        }
        switch (t.kind) {
        case Token::Literal: out += t.text; break;
        case Token::Comma: break;
        case Token::Point:
            if (afterPoint) break;
            afterPoint = true;
            // When there are no integer places, the whole part (normally empty) is written where
            // the point is.
            if (l.intPlaces == 0) out += whole;
            // The point appears only when fraction digits remain after trimming, so 2 with "0.##"
            // prints "2".
            if (!frac.isEmpty()) out += u'.';
            break;
        case Token::Zero:
        case Token::Hash:
            if (afterPoint) {
                if (fracSeen < frac.size()) out += frac[fracSeen];
                ++fracSeen;
            } else {
                // The first integer place takes all surplus characters. With "00" and whole
                // "1234", j = 0 prints "123" and j = 1 prints "4". With "#,##0" and whole "5",
                // only the last place prints.
                const int j = intSeen++;
                if (j == 0) out += whole.left(qMax(0, excess + 1));
                else if (excess + j >= 0) out += whole[excess + j];
            }
            break;
        case Token::Exponent:
            if (l.scientific && !expDone) {
                expDone = true;
                inExp = true;
                QString e = expText;
                // A '-' marker prints no sign for a positive exponent, while '+' always does. The
                // marker's letter case is copied as written.
                if (t.text[1] == u'-' && e.startsWith(u'+')) e.remove(0, 1);
                out += t.text[0] + e;
            } else out += t.text;
            break;
        }
    }
    // A section without a point and without integer places, such as ".#" stripped of its point,
    // still prints the whole part at the end.
    if (!afterPoint && l.intPlaces == 0 && l.anyPlace) out += whole;
    return out;
}

// ---- dates

const char* const kShortDays[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
const char* const kLongDays[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
const char* const kLongMonths[] = {"一月", "二月", "三月", "四月", "五月", "六月",
                                   "七月", "八月", "九月", "十月", "十一月", "十二月"};

// Two-digit zero-padded number, so 7 becomes "07".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Case-insensitive match of `what` at position `at`. A match that would run past the end fails,
// because mid returns fewer characters.
bool startsWithCI(const QString& s, int at, QLatin1StringView what)
{
    return s.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// Any am/pm, a/p or ampm marker outside quotes switches the whole format to 12-hour clock hours,
// wherever in the format the marker appears.
bool hasAmPm(const QString& f)
{
    QChar quote;
    for (int i = 0; i < f.size(); ++i) {
        if (!quote.isNull()) {
            if (f[i] == quote) quote = QChar();
            continue;
        }
        if (f[i] == u'"' || f[i] == u'\'') quote = f[i];
        else if (startsWithCI(f, i, QLatin1StringView("am/pm")) || startsWithCI(f, i, QLatin1StringView("a/p"))
                 || startsWithCI(f, i, QLatin1StringView("ampm")))
            return true;
    }
    return false;
}

// dateTimeWith calls itself for compound letters, so it is declared before dateTime, which is
// defined outside this namespace.
QString dateTimeWith(const QDateTime& dt, const QString& f, int depth);

} // namespace

// Scans the format, copying text and expanding each '%' spec into the value's text. Every spec
// formats the same value. For example, "￥%2.2n元" applied to 1234.5 gives "￥1,234.50元".
QString numberSpec(double v, const QString& f)
{
    QString out;
    for (int i = 0; i < f.size(); ++i) {
        if (f[i] != u'%') {
            out += f[i];
            continue;
        }
        // "%%" prints one percent sign and consumes both characters.
        if (i + 1 < f.size() && f[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // j walks the spec after '%' and k probes for a leading argument index. Digits not
        // followed by ':' are read again below as the width.
        int j = i + 1;
        int k = j;
        while (k < f.size() && f[k].isDigit()) ++k;
        if (k > j && k < f.size() && f[k] == u':') j = k + 1; // argument index: there is one value
        const bool left = j < f.size() && f[j] == u'-';
        if (left) ++j;
        int width = 0;
        while (j < f.size() && f[j].isDigit()) width = qMin(kMaxWidth, width * 10 + f[j++].digitValue());
        int prec = -1;
        if (j < f.size() && f[j] == u'.') {
            prec = 0;
            ++j;
            while (j < f.size() && f[j].isDigit()) prec = qMin(kMaxDecimals, prec * 10 + f[j++].digitValue());
        }
        // A spec cut off by the end of the format is copied as written, from its '%' onward.
        if (j >= f.size()) {
            out += f.mid(i);
            break;
        }
        QString s;
        // Type letters are matched regardless of case: "%N" works like "%n".
        const QChar t = f[j].toLower();
        // NaN and infinities print as "NAN", "INF" or "-INF" before the type letter is examined.
        if (!std::isfinite(v)) {
            s = special(v);
        } else if (t == u'd' || t == u'u') {
            // Rounds half away from zero to an integer, so 2.5 prints "3" and -2.5 prints "-3".
            // Precision is a minimum digit count: "%.4d" of 7 prints "0007".
            const Fixed n = fixedDigits(v, 0);
            s = n.whole;
            if (prec > s.size()) s = s.rightJustified(prec, u'0');
            if (v < 0 && !n.isZero()) s.prepend(u'-');
        } else if (t == u'x') {
            const double r = std::round(v);
            // A negative value prints as the hexadecimal of its 64-bit two's complement.
            // Magnitudes of 9.2e18 or more print "0".
            s = std::fabs(r) < 9.2e18 ? QString::number(quint64(qint64(r)), 16).toUpper() : QStringLiteral("0");
            if (prec > s.size()) s = s.rightJustified(prec, u'0');
        } else if (t == u'f') {
            s = fixedText(v, prec < 0 ? 2 : prec, false);
        } else if (t == u'n') {
            s = fixedText(v, prec < 0 ? 2 : prec, true);
        } else if (t == u'm') {
            // Currency form: the sign goes after the currency mark ("￥-5.00"), because fixedText
            // adds it to the digits.
            s = QStringLiteral("￥") + fixedText(v, prec < 0 ? 2 : prec, true);
        } else if (t == u'e') {
            s = scientific(v, prec < 0 ? 15 : prec);
        } else if (t == u'g') {
            s = general(v, prec < 0 ? 15 : prec);
        } else if (t == u's') {
            // "%s" prints the 'g' form at 15 digits, and a precision cuts it to that many
            // characters.
            s = general(v, 15);
            if (prec >= 0) s = s.left(prec);
        } else {
            out += f.mid(i, j - i + 1); // not a spec: kept as written
            i = j;
            continue;
        }
        // Width pads with spaces to the right by default, or to the left with "-". Text longer
        // than the width is never cut.
        if (s.size() < width) s = left ? s.leftJustified(width) : s.rightJustified(width);
        out += s;
        i = j;
    }
    return out;
}

// Chooses a section and renders it. The negative section is used only when present and non-empty,
// and the zero section only when the value rounds to zero at the chosen section's fraction places.
QString numberPicture(double v, const QString& picture)
{
    if (!std::isfinite(v)) return special(v);
    const QStringList secs = sections(picture);
    int sec = 0;
    // The negative section prints the magnitude without a sign, so a picture such as "0.00;(0.00)"
    // shows -3 as "(3.00)".
    if (v < 0 && secs.size() > 1 && !secs[1].isEmpty()) sec = 1;
    const QList<Token> tokens = tokenize(secs[sec]);
    const Layout l = analyse(tokens);
    // A scientific section counts only an exact 0 as zero. Otherwise rounding decides: 0.004 with
    // "0.00" counts as zero.
    const bool zero = l.scientific ? v == 0 : fixedDigits(v, l.fracPlaces).isZero();
    if (zero && secs.size() > 2 && !secs[2].isEmpty()) {
        const QList<Token> z = tokenize(secs[2]);
        // The zero section gets 0 so that its places show zeros, and it never shows a sign.
        return render(z, analyse(z), 0, false);
    }
    // The negative section carries its own sign, as does a value that rounds to zero.
    return render(tokens, l, v, v < 0 && sec == 0 && !zero);
}

// Any '%' anywhere sends the whole format down the spec path, even one inside quotes.
QString number(double value, const QString& format)
{
    if (format.contains(u'%')) return numberSpec(value, format);
    return numberPicture(value, format);
}

namespace {

// Reads the format one run of identical letters at a time, compared case-insensitively. Quoted
// text is copied and any letter without a meaning is copied as it stands. depth limits the
// compound codes' nesting to two levels.
QString dateTimeWith(const QDateTime& dt, const QString& f, int depth)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Decided once for the whole format, so "hh:nn am/pm" prints 13:05 as "01:05 PM".
    const bool twelve = hasAmPm(f);
    QString out;
    QChar last; // the last specifier letter: "m" right after "h" means minutes
    for (int i = 0; i < f.size();) {
        const QChar c = f[i];
        const QChar lc = c.toLower();
        // A quoted literal is copied without its quotes. An unclosed quote takes the rest of the
        // format.
        if (c == u'"' || c == u'\'') {
            const int e = f.indexOf(c, i + 1);
            out += f.mid(i + 1, (e < 0 ? f.size() : e) - i - 1);
            i = e < 0 ? f.size() : e + 1;
            continue;
        }
        if (lc == u'a') {
            const int h = t.hour();
            if (startsWithCI(f, i, QLatin1StringView("am/pm"))) {
                // The am and pm texts are copied from the format itself, so "AM/PM" prints
                // "AM"/"PM" and "am/pm" prints "am"/"pm".
                const QString am = f.mid(i, 2), pm = f.mid(i + 3, 2);
                out += h < 12 ? am : pm;
                i += 5;
                continue;
            }
            if (startsWithCI(f, i, QLatin1StringView("a/p"))) {
                // "a/p" prints a single letter in the case the format used.
                out += h < 12 ? f[i] : f[i + 2];
                i += 3;
                continue;
            }
            if (startsWithCI(f, i, QLatin1StringView("ampm"))) {
                out += h < 12 ? QStringLiteral("上午") : QStringLiteral("下午");
                i += 4;
                continue;
            }
        }
        // n is the length of the run. For example, in "yyyy-mm" the 'y' run has n = 4.
        int n = 1;
        while (i + n < f.size() && f[i + n].toLower() == lc) ++n;
        bool spec = true;
        // One or two 'y' give the last two digits of the year; three or more give a four-digit
        // year.
        if (lc == u'y') out += n <= 2 ? two(d.year() % 100) : QString::number(d.year()).rightJustified(4, u'0');
        else if (lc == u'm') {
            // "m" or "mm" right after an hour specifier means minutes, since literals such as ':'
            // do not change `last`. Otherwise one to four or more 'm' give the month as a number,
            // a padded number, a number with a suffix or a long name.
            if (n <= 2 && last == u'h') out += n == 2 ? two(t.minute()) : QString::number(t.minute());
            else if (n == 1) out += QString::number(d.month());
            else if (n == 2) out += two(d.month());
            else if (n == 3) out += QString::number(d.month()) + QStringLiteral("月");
            else out += QString::fromUtf8(kLongMonths[d.month() - 1]);
        } else if (lc == u'd') {
            // One to four 'd' give day, padded day, short weekday and long weekday. Five 'd' give
            // the ISO-style date, and six or more give the long date, both through recursion.
            if (n == 1) out += QString::number(d.day());
            else if (n == 2) out += two(d.day());
            else if (n == 3) out += QString::fromUtf8(kShortDays[d.dayOfWeek() - 1]);
            else if (n == 4) out += QString::fromUtf8(kLongDays[d.dayOfWeek() - 1]);
            else if (depth < 2) out += dateTimeWith(dt, n == 5 ? QStringLiteral("yyyy-mm-dd") : QStringLiteral("yyyy'年'm'月'd'日'"), depth + 1);
        } else if (lc == u'h') {
            int h = t.hour();
            // On the 12-hour clock, 0 and 12 both print as 12, and 13 prints as 1.
            if (twelve) h = h % 12 == 0 ? 12 : h % 12;
            out += n >= 2 ? two(h) : QString::number(h);
        } else if (lc == u'n') out += n >= 2 ? two(t.minute()) : QString::number(t.minute());
        else if (lc == u's') out += n >= 2 ? two(t.second()) : QString::number(t.second());
        else if (lc == u'z') out += n >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0')) : QString::number(t.msec());
        else if (lc == u't' && depth < 2) out += dateTimeWith(dt, n >= 2 ? QStringLiteral("hh:nn:ss") : QStringLiteral("hh:nn"), depth + 1);
        else if (lc == u'c' && depth < 2) {
            // 'c' prints the date and adds the time only when the time is not midnight.
            out += dateTimeWith(dt, QStringLiteral("yyyy-mm-dd"), depth + 1);
            if (t != QTime(0, 0)) out += u' ' + dateTimeWith(dt, QStringLiteral("hh:nn:ss"), depth + 1);
            // Only one letter is consumed, so each 'c' in a run expands separately.
            n = 1;
        } else {
            // Unknown letters, digits and punctuation are copied as the whole run, and they leave
            // `last` unchanged.
            spec = false;
            out += f.mid(i, n);
        }
        if (spec) last = lc;
        i += n;
    }
    return out;
}

} // namespace

// Public entry point; the nesting depth starts at 0.
QString dateTime(const QDateTime& value, const QString& format)
{
    return dateTimeWith(value, format, 0);
}

} // namespace DisplayFormat
