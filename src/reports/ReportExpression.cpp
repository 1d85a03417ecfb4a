/*
 * Parses, evaluates and prints the expressions written inside [...] in memo text. Parser is a
 * recursive-descent reader that turns one expression into an ExprNode tree, and compileText cuts a
 * memo's text into literal and expression segments, parsing each expression once. evaluate walks a
 * tree and asks an ExprContext for fields, variables and aggregate results. toNumber, plainText,
 * format and chineseMoney turn the values into text for the page. forEachAggregate and
 * usesVariable scan compiled trees, and a text that fails to parse is kept as a broken segment
 * rather than thrown.
 */
#include "ReportExpression.h"

#include "DisplayFormat.h"

#include "data/Database.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <functional>

namespace ReportExpression {

namespace {

// Grammar, from loosest to tightest binding: or, and, one comparison, + -, * / div mod, unary -
// and not, then primaries. Each level calls the next, so "not a = b" reads as (not a) = b.
class Parser
{
public:
    explicit Parser(const QString& s) : m_s(s) {}

    // Fails when the tree is null, an error was recorded, or text is left over. For example "1 2"
    // stops after 1, so the whole text is reported as not understood.
    ExprPtr parseAll(QString* error)
    {
        ExprPtr e = parseOr();
        skipWs();
        if (!m_error.isEmpty() || m_p < m_s.size() || !e) {
            if (error)
                *error = m_error.isEmpty() ? QStringLiteral("无法理解的表达式：%1").arg(m_s) : m_error;
            return nullptr;
        }
        return e;
    }

private:
    void skipWs()
    {
        while (m_p < m_s.size() && m_s[m_p].isSpace()) ++m_p;
    }
    // Symbol match is exact and case-sensitive. It skips whitespace first, so operators may have
    // spaces around them.
    bool peek(const QString& t)
    {
        skipWs();
        return m_s.mid(m_p, t.size()) == t;
    }
    // Keywords match in any case but only as whole words, so "OR" is an operator while "oreo" is
    // an identifier and is left alone.
    bool peekWord(const QString& w)
    {
        skipWs();
        if (m_s.mid(m_p, w.size()).compare(w, Qt::CaseInsensitive) != 0) return false;
        const int e = m_p + w.size();
        return e >= m_s.size() || !isIdentChar(m_s[e]);
    }
    bool take(const QString& t)
    {
        if (!peek(t)) return false;
        m_p += t.size();
        return true;
    }
    bool takeWord(const QString& w)
    {
        if (!peekWord(w)) return false;
        m_p += w.size();
        return true;
    }
    static bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
    static bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#'); }
    // Only the first error is kept. Later failures while unwinding return null without overwriting
    // the message that says where parsing first went wrong.
    ExprPtr fail(const QString& why)
    {
        if (m_error.isEmpty()) m_error = why;
        return nullptr;
    }
    // Parsing, evaluating and freeing an expression all walk it on the stack: nesting and operator
    // chains far beyond any template's are refused, not followed to a stack overflow.
    static constexpr int kMaxNesting = 100;
    static constexpr int kMaxOperators = 1000;
    // Counts every binary node in the whole expression, not per level. b may be null here; the
    // calling level or the first recorded error then rejects the result.
    ExprPtr bin(const QString& op, ExprPtr a, ExprPtr b)
    {
        if (++m_operators > kMaxOperators) return fail(QStringLiteral("表达式太长（超过 %1 个运算）").arg(kMaxOperators));
        auto n = std::make_shared<ExprNode>();
        n->kind = ExprNode::Binary;
        n->op = op;
        n->args = {a, b};
        return n;
    }

    ExprPtr parseOr()
    {
        ExprPtr a = parseAnd();
        while (a && takeWord(QStringLiteral("or"))) a = bin(QStringLiteral("or"), a, parseAnd());
        return a;
    }
    ExprPtr parseAnd()
    {
        ExprPtr a = parseCmp();
        while (a && takeWord(QStringLiteral("and"))) a = bin(QStringLiteral("and"), a, parseCmp());
        return a;
    }
    // Takes at most one comparison. Two-character operators are tried first so "<=" is not read as
    // "<" followed by "=". In "1 < 2 < 3" the second "<" is left over and the parse fails.
    ExprPtr parseCmp()
    {
        ExprPtr a = parseAdd();
        if (!a) return a;
        for (const char* op : {"<>", "<=", ">=", "=", "<", ">"}) {
            if (take(QString::fromLatin1(op))) {
                ExprPtr b = parseAdd();
                if (!b) return fail(QStringLiteral("比较缺少右边的值"));
                return bin(QString::fromLatin1(op), a, b);
            }
        }
        return a;
    }
    ExprPtr parseAdd()
    {
        ExprPtr a = parseMul();
        while (a) {
            if (take(QStringLiteral("+"))) a = bin(QStringLiteral("+"), a, parseMul());
            else if (take(QStringLiteral("-"))) a = bin(QStringLiteral("-"), a, parseMul());
            else break;
            // bin returns null once the operator limit is hit, and args[1] is null when the right
            // operand is missing. Either case ends the chain with an error.
            if (!a || !a->args[1]) return fail(QStringLiteral("运算缺少右边的值"));
        }
        return a;
    }
    ExprPtr parseMul()
    {
        ExprPtr a = parseUnary();
        while (a) {
            if (take(QStringLiteral("*"))) a = bin(QStringLiteral("*"), a, parseUnary());
            else if (take(QStringLiteral("/"))) a = bin(QStringLiteral("/"), a, parseUnary());
            else if (takeWord(QStringLiteral("div"))) a = bin(QStringLiteral("div"), a, parseUnary());
            else if (takeWord(QStringLiteral("mod"))) a = bin(QStringLiteral("mod"), a, parseUnary());
            else break;
            if (!a || !a->args[1]) return fail(QStringLiteral("运算缺少右边的值"));
        }
        return a;
    }
    ExprPtr parseUnary()
    {
        // Every way back into the grammar (brackets, arguments, signs) passes here.
        if (m_nesting >= kMaxNesting) return fail(QStringLiteral("表达式嵌套太深（超过 %1 层）").arg(kMaxNesting));
        ++m_nesting;
        ExprPtr e = parseSigned();
        --m_nesting;
        return e;
    }
    // A sign is a node of its own: "-3" is Neg over the constant 3. Each "-" or "not" goes back
    // through parseUnary, so "- - x" uses two nesting levels.
    ExprPtr parseSigned()
    {
        if (take(QStringLiteral("-"))) {
            auto n = std::make_shared<ExprNode>();
            n->kind = ExprNode::Neg;
            n->args = {parseUnary()};
            return n->args[0] ? n : nullptr;
        }
        if (takeWord(QStringLiteral("not"))) {
            auto n = std::make_shared<ExprNode>();
            n->kind = ExprNode::Not;
            n->args = {parseUnary()};
            return n->args[0] ? n : nullptr;
        }
        return parsePrimary();
    }

    // After a dataset name and '.': "field" or a bare field name.
    ExprPtr fieldAfterDot(const QString& ds)
    {
        skipWs();
        auto n = std::make_shared<ExprNode>();
        n->kind = ExprNode::Field;
        n->name = ds;
        if (m_p < m_s.size() && m_s[m_p] == QLatin1Char('"')) {
            const int e = m_s.indexOf(QLatin1Char('"'), m_p + 1);
            if (e < 0) return fail(QStringLiteral("字段名缺少结束的引号"));
            n->name2 = m_s.mid(m_p + 1, e - m_p - 1);
            m_p = e + 1;
        } else {
            const int st = m_p;
            while (m_p < m_s.size() && isIdentChar(m_s[m_p])) ++m_p;
            n->name2 = m_s.mid(st, m_p - st);
        }
        if (n->name2.isEmpty()) return fail(QStringLiteral("缺少字段名"));
        return n;
    }

    // Returns an empty string and leaves the cursor in place when the next character cannot start
    // an identifier.
    QString ident()
    {
        skipWs();
        const int st = m_p;
        if (m_p < m_s.size() && isIdentStart(m_s[m_p]))
            while (m_p < m_s.size() && isIdentChar(m_s[m_p])) ++m_p;
        return m_s.mid(st, m_p - st);
    }

    ExprPtr parsePrimary()
    {
        skipWs();
        if (m_p >= m_s.size()) return fail(QStringLiteral("表达式不完整"));
        const QChar c = m_s[m_p];
        // Reads digits and dots greedily and converts them as a double. A literal has to start
        // with a digit, so ".5" is not a number.
        if (c.isDigit()) {
            const int st = m_p;
            while (m_p < m_s.size() && (m_s[m_p].isDigit() || m_s[m_p] == QLatin1Char('.'))) ++m_p;
            auto n = std::make_shared<ExprNode>();
            n->value = m_s.mid(st, m_p - st).toDouble();
            return n;
        }
        // A doubled quote inside the text stands for one quote: 'it''s' gives it's.
        if (c == QLatin1Char('\'')) {
            QString v;
            ++m_p;
            for (;;) {
                if (m_p >= m_s.size()) return fail(QStringLiteral("文字缺少结束的引号"));
                if (m_s[m_p] == QLatin1Char('\'')) {
                    if (m_p + 1 < m_s.size() && m_s[m_p + 1] == QLatin1Char('\'')) {
                        v += QLatin1Char('\'');
                        m_p += 2;
                        continue;
                    }
                    ++m_p;
                    break;
                }
                v += m_s[m_p++];
            }
            auto n = std::make_shared<ExprNode>();
            n->value = v;
            return n;
        }
        if (c == QLatin1Char('(')) {
            ++m_p;
            ExprPtr e = parseOr();
            if (!take(QStringLiteral(")"))) return fail(QStringLiteral("缺少右括号"));
            return e;
        }
        if (c == QLatin1Char('?')) {
            // [?name]: a value the host hands in (company profile, the print call).
            ++m_p;
            const QString name = ident();
            if (name.isEmpty()) return fail(QStringLiteral("? 后缺少变量名"));
            auto n = std::make_shared<ExprNode>();
            n->kind = ExprNode::Var;
            n->name = name;
            return n;
        }
        // <name> is a variable and <ds.field> a field. The closing '>' is required, so in operand
        // position '<' always opens this form and is never a comparison.
        if (c == QLatin1Char('<')) {
            ++m_p;
            const QString name = ident();
            if (name.isEmpty()) return fail(QStringLiteral("<...> 中缺少名字"));
            ExprPtr n;
            if (take(QStringLiteral("."))) {
                n = fieldAfterDot(name);
            } else {
                n = std::make_shared<ExprNode>();
                n->kind = ExprNode::Var;
                n->name = name;
            }
            if (!n) return n;
            if (!take(QStringLiteral(">"))) return fail(QStringLiteral("缺少 >"));
            return n;
        }
        const QString name = ident();
        if (name.isEmpty()) return fail(QStringLiteral("无法理解“%1”").arg(m_s.mid(m_p)));
        // The dot has to follow the identifier directly because ident stops at the first
        // non-identifier character. "Order.Total" is a field, while "Order .Total" leaves ".Total"
        // unparsed.
        if (m_p < m_s.size() && m_s[m_p] == QLatin1Char('.')) {
            ++m_p;
            return fieldAfterDot(name);
        }
        if (take(QStringLiteral("("))) {
            // Function and aggregate names are stored in upper case, so sum(x) and SUM(x) are the
            // same.
            const QString up = name.toUpper();
            const bool agg = up == QLatin1String("SUM") || up == QLatin1String("MIN") || up == QLatin1String("MAX")
                             || up == QLatin1String("AVG") || up == QLatin1String("COUNT");
            auto n = std::make_shared<ExprNode>();
            n->kind = agg ? ExprNode::Aggregate : ExprNode::Call;
            n->name = up;
            // Aggregate shapes are SUM(expr[, band[, flags]]) and COUNT([band][, flags]). After
            // COUNT's band, the first comma already leads to the flags. Flags are one primary read
            // as an int, as in SUM(x, Band, 2).
            if (agg) {
                if (up != QLatin1String("COUNT")) {
                    n->args << parseOr();
                    if (!n->args[0]) return nullptr;
                } else {
                    n->name2 = ident();
                }
                if (up != QLatin1String("COUNT") && take(QStringLiteral(","))) n->name2 = ident();
                if (take(QStringLiteral(","))) {
                    ExprPtr f = parsePrimary();
                    if (!f) return nullptr;
                    n->flags = f->value.toInt();
                }
            } else if (!peek(QStringLiteral(")"))) {
                do {
                    ExprPtr a = parseOr();
                    if (!a) return nullptr;
                    n->args << a;
                } while (take(QStringLiteral(",")));
            }
            if (!take(QStringLiteral(")"))) return fail(QStringLiteral("%1( 缺少右括号").arg(name));
            return n;
        }
        // A bare identifier with neither dot nor bracket is a variable.
        auto n = std::make_shared<ExprNode>();
        n->kind = ExprNode::Var;
        n->name = name;
        return n;
    }

    // m_s is the text, m_p the read position, and m_error the first failure. m_nesting and
    // m_operators count toward the two limits.
    QString m_s;
    int m_p = 0;
    QString m_error;
    int m_nesting = 0;
    int m_operators = 0;
};

// Date and date-time values are used directly, with a date placed at midnight. Any other value is
// left to Db::toDateTime.
QDateTime toDateTime(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    return Db::toDateTime(v);
}

} // namespace

ExprPtr parse(const QString& text, QString* error)
{
    Parser p(text);
    return p.parseAll(error);
}

// Each expression is parsed once here, so printing each record only evaluates the stored trees.
CompiledText compileText(const QString& text)
{
    CompiledText out;
    QString lit;
    int i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('[')) {
            lit += text[i++];
            continue;
        }
        // Find the matching ']' (brackets nest; quoted text is skipped).
        int depth = 0;
        int j = i;
        QChar quote;
        for (; j < text.size(); ++j) {
            const QChar c = text[j];
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
                continue;
            }
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) quote = c;
            else if (c == QLatin1Char('[')) ++depth;
            else if (c == QLatin1Char(']') && --depth == 0) break;
        }
        // An unmatched '[' is not an error. The rest of the text, from that bracket on, is printed
        // as it stands.
        if (j >= text.size()) {
            lit += text.mid(i);
            break;
        }
        if (!lit.isEmpty()) {
            out.segments.append({lit, nullptr, {}, {}, {}, false});
            lit.clear();
        }
        CompiledText::Segment seg;
        // source keeps the whole bracket content, format suffix included.
        QString src = text.mid(i + 1, j - i - 1);
        seg.source = src;
        // An inline format is whitespace, '#', a kind letter and the rest of the text.
        // "[Order.Total #n0.00]" gives kind 'n', format "0.00" and expression "Order.Total".
        static const QRegularExpression fmtRe(QStringLiteral("\\s#([ndb])(.*)$"));
        const auto m = fmtRe.match(src);
        if (m.hasMatch()) {
            seg.formatKind = m.captured(1).at(0);
            seg.format = m.captured(2);
            src = src.left(m.capturedStart());
        }
        QString error;
        // The parse message is dropped. broken alone marks the segment for [?source] output.
        seg.expr = parse(src.trimmed(), &error);
        seg.broken = !seg.expr;
        out.segments.append(seg);
        out.hasExpressions = true;
        i = j + 1;
    }
    if (!lit.isEmpty()) out.segments.append({lit, nullptr, {}, {}, {}, false});
    return out;
}

// Digits are taken four at a time from the top. Within a group, a zero run is written as one 零
// only when a nonzero digit follows: 1005 gives 壹仟零伍元整, and 10000 gives 壹万元整.
QString chineseMoney(double value)
{
    static const QString digit = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    static const QString unit[] = {QStringLiteral("仟"), QStringLiteral("佰"), QStringLiteral("拾"), QString()};
    // Values of 1e16 or more hold over four groups of four digits, past the units this handles, so
    // they and non-finite values print as plain numbers.
    if (!std::isfinite(value) || std::fabs(value) >= 1e16) return plainText(value);
    // Cents as the amount prints with two decimals (2.675 -> 2.68).
    QString cents = DisplayFormat::numberPicture(std::fabs(value), QStringLiteral("0.00"));
    cents.remove(u'.');
    const int jiao = cents[cents.size() - 2].digitValue(), fen = cents[cents.size() - 1].digitValue();
    QString whole = cents.left(cents.size() - 2);
    // Pads the integer digits to a multiple of four. "1234" stays one group, and "12345" becomes
    // "00012345", two groups.
    whole = whole.rightJustified((whole.size() + 3) / 4 * 4, u'0');
    const int groups = int(whole.size()) / 4;
    QString out;
    bool zero = false;
    for (int k = groups - 1; k >= 0; --k) {
        const QString g = whole.mid((groups - 1 - k) * 4, 4);
        if (g == QLatin1String("0000")) {
            zero = !out.isEmpty();
            continue;
        }
        for (int j = 0; j < 4; ++j) {
            const int d = g[j].digitValue();
            if (d == 0) {
                zero = !out.isEmpty();
                continue;
            }
            if (zero) out += digit[0];
            zero = false;
            out += digit[d] + unit[j];
        }
        // k counts groups from the lowest. Odd groups end in 万 and group 2 ends in 亿. When group 2
        // is all zero, group 3 adds 亿 itself, giving 壹万亿 for 10^12.
        if (k % 2 == 1) out += QStringLiteral("万");
        if (k == 2 || (k == 3 && whole.mid((groups - 3) * 4, 4) == QLatin1String("0000"))) out += QStringLiteral("亿");
    }
    const bool hasWhole = !out.isEmpty();
    if (hasWhole) out += QStringLiteral("元");
    // A whole amount with no cents ends in 整, and an amount of zero prints 零元整. Cents after a
    // whole part with no jiao get 零 before the fen: 5.06 gives 伍元零陆分.
    if (jiao == 0 && fen == 0) out += hasWhole ? QStringLiteral("整") : QStringLiteral("零元整");
    else {
        if (jiao > 0) out += digit[jiao] + QStringLiteral("角");
        else if (hasWhole) out += digit[0];
        if (fen > 0) out += digit[fen] + QStringLiteral("分");
    }
    // The sign is added only when something nonzero is printed. -0.001 rounds to 0.00 and prints
    // 零元整 without 负.
    if (value < 0 && (hasWhole || jiao || fen)) out.prepend(QStringLiteral("负"));
    return out;
}

// Numbers and bools convert directly. Text is trimmed and has to parse in full, so " 12 " gives 12
// and "12abc" is not a number. Empty text, null and invalid values are not numbers. Non-numbers
// always return 0.
double toNumber(const QVariant& v, bool* ok)
{
    bool good = false;
    double d = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        d = v.toDouble();
        good = true;
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) {
            good = false;
        } else {
            d = s.toDouble(&good);
        }
        break;
    }
    default:
        if (!v.isValid() || v.isNull()) {
            d = 0;
            good = false;
        } else {
            d = v.toDouble(&good);
        }
    }
    if (ok) *ok = good;
    return good ? d : 0;
}

QString plainText(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Whole doubles below 1e15 print without decimals: 3.0 gives "3". Others use 15
        // significant digits, so 2.5 gives "2.5".
        if (std::fabs(d - std::round(d)) < 1e-9 && std::fabs(d) < 1e15) return QString::number(qint64(std::round(d)));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                         : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    // These spellings match what truthy reads back as false, so a printed bool keeps its meaning
    // when compared as text.
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default: return v.toString();
    }
}

QString format(const QVariant& v, const QString& kind, const QString& formatStr)
{
    // No kind, the text kind, or an empty format string all give plain text. Only a known kind
    // with a format goes on to the cases below.
    if (kind.isEmpty() || kind == QLatin1String("fkText") || formatStr.isEmpty()) {
        if (kind == QLatin1String("fkBoolean") && formatStr.isEmpty()) return plainText(v);
        if (kind != QLatin1String("fkNumeric") || formatStr.isEmpty()) return plainText(v);
    }
    if (kind == QLatin1String("fkNumeric")) {
        bool ok = false;
        const double d = toNumber(v, &ok);
        if (!ok) return plainText(v);
        return DisplayFormat::number(d, formatStr);
    }
    if (kind == QLatin1String("fkDateTime")) {
        const QDateTime dt = toDateTime(v);
        if (!dt.isValid()) return plainText(v);
        return DisplayFormat::dateTime(dt, formatStr);
    }
    // The format is "falseText,trueText": with "否,是", 0 prints 否. A non-number value is judged by
    // QVariant::toBool. Fewer than two parts give plain text.
    if (kind == QLatin1String("fkBoolean")) {
        const QStringList parts = formatStr.split(QLatin1Char(','));
        bool truth = false;
        bool ok = false;
        const double d = toNumber(v, &ok);
        truth = ok ? d != 0 : v.toBool();
        if (parts.size() >= 2) return truth ? parts[1] : parts[0];
        return plainText(v);
    }
    return plainText(v);
}

namespace {

// Compares as numbers only when both sides are numbers, so "10" = 10 holds. Otherwise it compares
// printed text case-sensitively, so 'abc' against 9 compares "abc" with "9".
int compareValues(const QVariant& a, const QVariant& b)
{
    bool oa = false, ob = false;
    const double da = toNumber(a, &oa), db = toNumber(b, &ob);
    if (oa && ob) return da < db ? -1 : (da > db ? 1 : 0);
    return QString::compare(plainText(a), plainText(b));
}

// Declared ahead so toBool, outside this namespace, can call it.
bool truthy(const QVariant& v);

} // namespace

bool toBool(const QVariant& v) { return truthy(v); }

namespace {

// Numeric text counts as a number, so "0" is false. Other text is true unless empty or "false" in
// any case. Null and invalid values fall to QVariant::toBool.
bool truthy(const QVariant& v)
{
    bool ok = false;
    const double d = toNumber(v, &ok);
    if (ok) return d != 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        return !s.isEmpty() && s.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
    }
    return v.toBool();
}

} // namespace

// evaluate itself only ever clears *ok, so the caller sets it true first. One unknown part
// anywhere marks the whole result.
QVariant evaluate(const ExprNode& n, ExprContext& ctx, bool* ok)
{
    switch (n.kind) {
    case ExprNode::Const: return n.value;
    case ExprNode::Field: return ctx.field(n, ok);
    case ExprNode::Var: return ctx.variable(n.name, ok);
    case ExprNode::Aggregate: return ctx.aggregate(n);
    case ExprNode::Neg: return -toNumber(evaluate(*n.args[0], ctx, ok));
    case ExprNode::Not: return !truthy(evaluate(*n.args[0], ctx, ok));
    case ExprNode::Binary: {
        const QVariant a = evaluate(*n.args[0], ctx, ok);
        // and/or stop early. A skipped right side is never evaluated, so its unknown fields do not
        // clear *ok.
        if (n.op == QLatin1String("and")) return truthy(a) && truthy(evaluate(*n.args[1], ctx, ok));
        if (n.op == QLatin1String("or")) return truthy(a) || truthy(evaluate(*n.args[1], ctx, ok));
        const QVariant b = evaluate(*n.args[1], ctx, ok);
        if (n.op == QLatin1String("=")) return compareValues(a, b) == 0;
        if (n.op == QLatin1String("<>")) return compareValues(a, b) != 0;
        if (n.op == QLatin1String("<")) return compareValues(a, b) < 0;
        if (n.op == QLatin1String(">")) return compareValues(a, b) > 0;
        if (n.op == QLatin1String("<=")) return compareValues(a, b) <= 0;
        if (n.op == QLatin1String(">=")) return compareValues(a, b) >= 0;
        bool na = false, nb = false;
        const double da = toNumber(a, &na), db = toNumber(b, &nb);
        const bool aNull = !a.isValid() || a.isNull() || (a.typeId() == QMetaType::QString && a.toString().isEmpty());
        const bool bNull = !b.isValid() || b.isNull() || (b.typeId() == QMetaType::QString && b.toString().isEmpty());
        // Adds when both sides are numbers or empty, and concatenates otherwise. 5 + '' gives 5,
        // '' + '' gives 0, and 'A' + 1 gives "A1".
        if (n.op == QLatin1String("+")) {
            if ((na || aNull) && (nb || bNull) && !(aNull && bNull)) return da + db;
            if (aNull && bNull) return 0.0;
            return plainText(a) + plainText(b);
        }
        // Non-numbers count as 0 here. Division by zero gives 0 instead of infinity. div truncates
        // toward zero, so -7 div 2 is -3. mod keeps the dividend's sign, so -7 mod 2 is -1.
        if (n.op == QLatin1String("-")) return da - db;
        if (n.op == QLatin1String("*")) return da * db;
        if (n.op == QLatin1String("/")) return db == 0 ? 0.0 : da / db;
        if (n.op == QLatin1String("div")) return db == 0 ? 0.0 : std::trunc(da / db);
        if (n.op == QLatin1String("mod")) return db == 0 ? 0.0 : std::fmod(da, db);
        if (ok) *ok = false;
        return {};
    }
    case ExprNode::Call: {
        QVariantList a;
        // All arguments are evaluated first. IIF's unchosen branch therefore still runs, and can
        // clear *ok.
        for (const auto& arg : n.args) a << evaluate(*arg, ctx, ok);
        const QString& f = n.name;
        // A function matches only with its exact argument count. A wrong count ends below with *ok
        // false and an invalid value.
        if (f == QLatin1String("IIF") && a.size() == 3) return truthy(a[0]) ? a[1] : a[2];
        // The format string comes first and the value second.
        if (f == QLatin1String("FORMATFLOAT") && a.size() == 2) return format(a[1], QStringLiteral("fkNumeric"), a[0].toString());
        if (f == QLatin1String("FORMATDATETIME") && a.size() == 2)
            return format(a[1], QStringLiteral("fkDateTime"), a[0].toString());
        if (f == QLatin1String("DATETOSTR") && a.size() == 1)
            return format(a[0], QStringLiteral("fkDateTime"), QStringLiteral("yyyy-mm-dd"));
        if ((f == QLatin1String("INTTOSTR") || f == QLatin1String("FLOATTOSTR") || f == QLatin1String("STR")
             || f == QLatin1String("VARTOSTR"))
            && a.size() == 1)
            return plainText(a[0]);
        if (f == QLatin1String("TRIM") && a.size() == 1) return plainText(a[0]).trimmed();
        if (f == QLatin1String("ABS") && a.size() == 1) return std::fabs(toNumber(a[0]));
        // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (f == QLatin1String("ROUND") && a.size() == 1) return double(std::llround(toNumber(a[0])));
        if (f == QLatin1String("UPPERCASE") && a.size() == 1) return plainText(a[0]).toUpper();
        if (f == QLatin1String("LOWERCASE") && a.size() == 1) return plainText(a[0]).toLower();
        if (f == QLatin1String("LENGTH") && a.size() == 1) return double(plainText(a[0]).size());
        if (f == QLatin1String("COPY") && a.size() == 3) {
            // 1-based, as in the templates' own language; out-of-range parts are cut, not errors.
            const QString t = plainText(a[0]);
            // COPY('abcdef', 2, 3) gives "bcd". NaN positions fail the >= 1 tests. A start past
            // the end gives empty text, and a count past the end is cut by mid.
            const double from = std::floor(toNumber(a[1])), count = std::floor(toNumber(a[2]));
            if (!(from >= 1) || !(count >= 1) || from > t.size()) return QString();
            return t.mid(qsizetype(from) - 1, qsizetype(qMin(count, double(t.size()))));
        }
        if ((f == QLatin1String("CHNMONEY") || f == QLatin1String("RMBCAP") || f == QLatin1String("SMALLTOBIG")) && a.size() == 1) {
            bool num = false;
            const double d = toNumber(a[0], &num);
            if (!num) return plainText(a[0]);
            return chineseMoney(d);
        }
        if (ok) *ok = false;
        return {};
    }
    }
    return {};
}

// Pre-order, including aggregates nested inside another aggregate's argument. The node is handed
// over mutable, so the callback can write into it.
void forEachAggregate(const ExprPtr& node, const std::function<void(ExprNode&)>& fn)
{
    if (!node) return;
    if (node->kind == ExprNode::Aggregate) fn(*node);
    for (const auto& a : node->args) forEachAggregate(a, fn);
}

void forEachAggregate(const CompiledText& text, const std::function<void(ExprNode&)>& fn)
{
    for (const auto& s : text.segments) forEachAggregate(s.expr, fn);
}

namespace {
// Only variable nodes count, the <name> form included, and names match in any case. A dataset of
// the same name in a field reference does not count.
bool nodeUses(const ExprPtr& n, const QString& name)
{
    if (!n) return false;
    if (n->kind == ExprNode::Var && n->name.compare(name, Qt::CaseInsensitive) == 0) return true;
    for (const auto& a : n->args)
        if (nodeUses(a, name)) return true;
    return false;
}
} // namespace

bool usesVariable(const CompiledText& text, const QString& name)
{
    for (const auto& s : text.segments)
        if (nodeUses(s.expr, name)) return true;
    return false;
}

} // namespace ReportExpression
