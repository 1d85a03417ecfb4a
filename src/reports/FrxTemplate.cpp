/*
 * Reads and writes report templates: XML files whose elements become an FrxNode tree of tags,
 * ordered attribute pairs and children. Reading scans raw bytes with a small tokenizer instead of
 * an XML library. The file's declared encoding decides how non-ASCII attribute values are decoded,
 * and parse reads the file again as GB18030 when a UTF-8 reading meets invalid bytes. Writing
 * always produces UTF-8, indents two spaces per level, and escapes every attribute value as
 * numeric character references. Between reading and writing, FrxNode's accessors and
 * ReportTemplate's dataset helpers let the rest of the program query and change the tree.
 */
#include "FrxTemplate.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <iconv.h>

// ---- FrxNode -------------------------------------------------------------------------------

bool FrxNode::has(const QString& name) const
{
    // Attribute names are compared exactly, including case.
    for (const auto& a : attrs)
        if (a.first == name) return true;
    return false;
}

// Returns the first attribute with the name, or fallback when there is none. An attribute that is
// present but empty returns its empty value, not the fallback.
QString FrxNode::attr(const QString& name, const QString& fallback) const
{
    for (const auto& a : attrs)
        if (a.first == name) return a.second;
    return fallback;
}

// Accepts a decimal comma as well as a point, so "12,5" reads as 12.5. Surrounding spaces are
// ignored.
double frxNumber(const QString& text, bool* ok)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t.toDouble(ok);
}

// Prints at most five decimals and drops trailing zeros and a bare point. For example, 12.5 prints
// "12.5", 3.0 prints "3", and -0.000001 prints "-0.00000", then "-0", then "0".
QString frxNumberText(double value)
{
    QString s = QString::number(value, 'f', 5);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    return s;
}

// A missing attribute and an unparsable one both give fallback.
double FrxNode::number(const QString& name, double fallback) const
{
    if (!has(name)) return fallback;
    bool ok = false;
    const double v = frxNumber(attr(name), &ok);
    return ok ? v : fallback;
}

// Recognises True/False in any case, and "1"/"0". Any other text, like a missing attribute, gives
// fallback.
bool FrxNode::flag(const QString& name, bool fallback) const
{
    if (!has(name)) return fallback;
    const QString v = attr(name);
    if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1")) return true;
    if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || v == QLatin1String("0")) return false;
    return fallback;
}

// Updates the first attribute with the name in place. A new attribute goes before the last "Text"
// attribute, or at the end when there is none, so Text stays last on write.
void FrxNode::setAttr(const QString& name, const QString& value)
{
    for (auto& a : attrs)
        if (a.first == name) {
            a.second = value;
            return;
        }
    int pos = attrs.size();
    for (int i = 0; i < attrs.size(); ++i)
        if (attrs[i].first == QLatin1String("Text")) pos = i;
    attrs.insert(pos, {name, value});
}

// Numbers are always stored in frxNumberText's form.
void FrxNode::setNumber(const QString& name, double value) { setAttr(name, frxNumberText(value)); }

// Removes every attribute with the name, walking backwards so that removals do not skip entries.
void FrxNode::removeAttr(const QString& name)
{
    for (int i = attrs.size() - 1; i >= 0; --i)
        if (attrs[i].first == name) attrs.removeAt(i);
}

// First child with exactly this tag, or nullptr. The pointer points into `children` and lasts only
// until that list changes.
FrxNode* FrxNode::child(const QString& t)
{
    for (auto& c : children)
        if (c.tag == t) return &c;
    return nullptr;
}

const FrxNode* FrxNode::child(const QString& t) const
{
    for (const auto& c : children)
        if (c.tag == t) return &c;
    return nullptr;
}

// ---- ReportTemplate ----------------------------------------------------------------------------

QStringList ReportTemplate::datasetNames() const
{
    // Names come from the Datasets element's items (DataSetName, or DataSet when that is missing)
    // and from DataSetName="…" inside the hex-encoded PropData attribute. Empty names and
    // duplicates are skipped, in order of first appearance.
    QStringList names;
    if (const FrxNode* ds = root.child(QStringLiteral("Datasets"))) {
        for (const FrxNode& item : ds->children) {
            const QString n = item.attr(QStringLiteral("DataSetName"), item.attr(QStringLiteral("DataSet")));
            if (!n.isEmpty() && !names.contains(n)) names << n;
        }
    }
    if (root.has(QStringLiteral("PropData"))) {
        const QByteArray bytes = QByteArray::fromHex(root.attr(QStringLiteral("PropData")).toLatin1());
        static const QRegularExpression re(QStringLiteral("DataSetName=\"([^\"]*)\""));
        const QString text = QString::fromUtf8(bytes);
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QString n = it.next().captured(1);
            if (!n.isEmpty() && !names.contains(n)) names << n;
        }
    }
    return names;
}

// Registers a dataset unless its name is already listed, with the exact-case comparison used by
// QStringList::contains. A template with no Datasets element but with PropData gets the name
// appended to PropData instead of a new element.
void ReportTemplate::addDataset(const QString& name)
{
    if (datasetNames().contains(name)) return;
    FrxNode* ds = root.child(QStringLiteral("Datasets"));
    if (!ds) {
        if (root.has(QStringLiteral("PropData"))) {
            QByteArray bytes = QByteArray::fromHex(root.attr(QStringLiteral("PropData")).toLatin1());
            // The hex blob is decoded, extended with both DataSet and DataSetName, and encoded
            // again in upper case, so datasetNames finds the new name there.
            bytes += " DataSet=\"" + name.toUtf8() + "\" DataSetName=\"" + name.toUtf8() + "\"";
            root.setAttr(QStringLiteral("PropData"), QString::fromLatin1(bytes.toHex().toUpper()));
            return;
        }
        // Without a Datasets element or PropData, a new Datasets element becomes the root's first
        // child.
        root.children.prepend(FrxNode{QStringLiteral("Datasets"), {}, {}});
        ds = &root.children.first();
    }
    ds->children.append(FrxNode{QStringLiteral("item"), {{"DataSet", name}, {"DataSetName", name}}, {}});
}

// Only direct children of the root with the exact page tag count; the order is document order.
QList<FrxNode*> ReportTemplate::pages()
{
    QList<FrxNode*> out;
    for (auto& c : root.children)
        if (c.tag == QLatin1String("TfrxReportPage")) out << &c;
    return out;
}

QList<const FrxNode*> ReportTemplate::pages() const
{
    QList<const FrxNode*> out;
    for (const auto& c : root.children)
        if (c.tag == QLatin1String("TfrxReportPage")) out << &c;
    return out;
}

// Smallest template the designer can start from: an empty Datasets element, a data page, and one
// A4 portrait report page with 10 mm margins.
ReportTemplate ReportTemplate::blank()
{
    ReportTemplate t;
    t.declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>";
    t.root.tag = QStringLiteral("TfrxReport");
    t.root.attrs = {{"Version", "6.9.3"}};
    t.root.children.append(FrxNode{QStringLiteral("Datasets"), {}, {}});
    t.root.children.append(FrxNode{QStringLiteral("TfrxDataPage"),
                                   {{"Name", "Data"}, {"Height", "1000"}, {"Left", "0"}, {"Top", "0"}, {"Width", "1000"}},
                                   {}});
    t.root.children.append(FrxNode{QStringLiteral("TfrxReportPage"),
                                   {{"Name", "Page1"},
                                    {"PaperWidth", "210"},
                                    {"PaperHeight", "297"},
                                    {"PaperSize", "9"},
                                    {"LeftMargin", "10"},
                                    {"RightMargin", "10"},
                                    {"TopMargin", "10"},
                                    {"BottomMargin", "10"}},
                                   {}});
    return t;
}

// ---- reading -----------------------------------------------------------------------------------

namespace {

// Decodes GB18030 with Qt's decoder when the build has it. Otherwise, or when that decoder reports
// an error, it falls back to iconv, and if iconv also fails it returns the bytes as Latin-1.
QString decodeGb(const QByteArray& raw)
{
    QStringDecoder dec("GB18030");
    if (dec.isValid()) {
        QString s = dec.decode(raw);
        if (!dec.hasError()) return s;
    }
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(raw);
    QByteArray in = raw;
    // Each input byte needs at most four bytes of UTF-8, so four times the input length plus a
    // little is enough.
    QByteArray out(raw.size() * 4 + 4, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // On a conversion error, the partial output is discarded.
    if (r == static_cast<size_t>(-1)) return QString::fromLatin1(raw);
    // Cuts the buffer to what iconv actually wrote; ol is the space left over.
    out.truncate(out.size() - static_cast<int>(ol));
    return QString::fromUtf8(out);
}

bool isAscii(const QByteArray& raw)
{
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// `gb`: the file's non-ASCII values are GB18030. *invalid is set when a value read as UTF-8 is
// not valid UTF-8 (the file is then read again as GB18030).
QString decodeValue(const QByteArray& raw, bool gb, bool* invalid)
{
    // Pure ASCII bytes read the same in every encoding, so they skip decoding and never flag
    // invalid UTF-8.
    QString s;
    if (isAscii(raw)) {
        s = QString::fromLatin1(raw);
    } else if (gb) {
        s = decodeGb(raw);
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8);
        s = utf8.decode(raw);
        if (utf8.hasError()) *invalid = true;
    }
    // Entity decoding happens after character decoding, so a reference can produce any code point,
    // whatever the file's encoding.
    if (!s.contains(QLatin1Char('&'))) return s;
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('&')) {
            out += s[i];
            continue;
        }
        const int semi = s.indexOf(QLatin1Char(';'), i);
        // An '&' without a ';' within ten characters is kept as a literal '&'.
        if (semi < 0 || semi - i > 10) {
            out += s[i];
            continue;
        }
        const QString ent = s.mid(i + 1, semi - i - 1);
        bool ok = true;
        // Numeric references are hexadecimal ("&#x41;") or decimal ("&#65;"). An unparsable number
        // leaves the '&' and the rest as written.
        if (ent.startsWith(QLatin1String("#x")) || ent.startsWith(QLatin1String("#X"))) {
            const uint cp = ent.mid(2).toUInt(&ok, 16);
            if (ok) out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        } else if (ent.startsWith(QLatin1Char('#'))) {
            const uint cp = ent.mid(1).toUInt(&ok, 10);
            if (ok) out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        } else if (ent == QLatin1String("quot")) out += QLatin1Char('"');
        else if (ent == QLatin1String("amp")) out += QLatin1Char('&');
        else if (ent == QLatin1String("lt")) out += QLatin1Char('<');
        else if (ent == QLatin1String("gt")) out += QLatin1Char('>');
        else if (ent == QLatin1String("apos")) out += QLatin1Char('\'');
        else ok = false;
        // Unknown named entities such as "&nbsp;" are copied unchanged, starting from the '&'.
        if (!ok) {
            out += s[i];
            continue;
        }
        i = semi;
    }
    return out;
}

// Maps the short attribute names l, t, w and h, and Memo.Text, to the names the rest of the code
// reads, so every spelling ends up under one key.
QString normalName(const QString& n)
{
    if (n == QLatin1String("l")) return QStringLiteral("Left");
    if (n == QLatin1String("t")) return QStringLiteral("Top");
    if (n == QLatin1String("w")) return QStringLiteral("Width");
    if (n == QLatin1String("h")) return QStringLiteral("Height");
    if (n == QLatin1String("Memo.Text")) return QStringLiteral("Text");
    return n;
}

// One reading pass over the bytes. It builds the tree with an explicit stack of open elements:
// each end tag pops the top element and appends it to its parent, or makes it the root.
class Tokenizer
{
public:
    Tokenizer(const QByteArray& b, bool gb) : m_b(b), m_gb(gb) {}
    // A value that was not valid UTF-8 was met (reading as UTF-8).
    bool sawInvalidUtf8() const { return m_invalid; }

    // Returns the template, or nullopt with a message that includes the line number. Text between
    // elements is skipped, since scanning jumps from '<' to '<'.
    std::optional<ReportTemplate> run(QString* error)
    {
        ReportTemplate t;
        int p = 0;
        // A UTF-8 byte-order mark is skipped.
        if (m_b.startsWith("\xEF\xBB\xBF")) p = 3;
        QList<FrxNode> stack;
        bool haveRoot = false;
        while (p < m_b.size()) {
            const int lt = m_b.indexOf('<', p);
            if (lt < 0) break;
            p = lt;
            // The XML declaration is kept verbatim so that write can reuse it.
            if (m_b.mid(p, 5) == "<?xml") {
                const int e = m_b.indexOf("?>", p);
                if (e < 0) return fail(error, p, QStringLiteral("XML 声明没有结束"));
                t.declaration = m_b.mid(p, e + 2 - p);
                p = e + 2;
                continue;
            }
            if (m_b.mid(p, 4) == "<!--") {
                const int e = m_b.indexOf("-->", p);
                if (e < 0) return fail(error, p, QStringLiteral("注释没有结束"));
                p = e + 3;
                continue;
            }
            // Other declarations and processing instructions are skipped up to the next '>'.
            if (m_b.mid(p, 2) == "<!" || m_b.mid(p, 2) == "<?") {
                const int e = m_b.indexOf('>', p);
                if (e < 0) return fail(error, p, QStringLiteral("标记没有结束"));
                p = e + 1;
                continue;
            }
            if (m_b.mid(p, 2) == "</") {
                const int e = m_b.indexOf('>', p);
                if (e < 0) return fail(error, p, QStringLiteral("结束标记没有结束"));
                const QString name = QString::fromUtf8(m_b.mid(p + 2, e - p - 2).trimmed());
                // End tags must match the innermost open element exactly, so crossed nesting such
                // as <a><b></a> fails.
                if (stack.isEmpty() || stack.last().tag != name)
                    return fail(error, p,
                                QStringLiteral("结束标记 </%1> 与开始标记 <%2> 不匹配")
                                    .arg(name, stack.isEmpty() ? QString() : stack.last().tag));
                FrxNode done = stack.takeLast();
                if (stack.isEmpty()) {
                    t.root = done;
                    haveRoot = true;
                } else {
                    stack.last().children.append(done);
                }
                p = e + 1;
                continue;
            }
            // Start tag.
            int q = p + 1;
            while (q < m_b.size() && !isSpace(m_b[q]) && m_b[q] != '>' && m_b[q] != '/') ++q;
            // Tag names are read as UTF-8 whatever the file's encoding; only attribute values go
            // through decodeValue.
            FrxNode node;
            node.tag = QString::fromUtf8(m_b.mid(p + 1, q - p - 1));
            if (node.tag.isEmpty()) return fail(error, p, QStringLiteral("标记没有名字"));
            bool selfClosing = false;
            for (;;) {
                while (q < m_b.size() && isSpace(m_b[q])) ++q;
                if (q >= m_b.size()) return fail(error, p, QStringLiteral("标记 <%1> 没有结束").arg(node.tag));
                if (m_b[q] == '>') {
                    ++q;
                    break;
                }
                if (m_b[q] == '/' && q + 1 < m_b.size() && m_b[q + 1] == '>') {
                    selfClosing = true;
                    q += 2;
                    break;
                }
                // Attribute names end at '=', whitespace, '>' or '/'.
                const int ns = q;
                while (q < m_b.size() && m_b[q] != '=' && !isSpace(m_b[q]) && m_b[q] != '>' && m_b[q] != '/') ++q;
                const QString name = QString::fromUtf8(m_b.mid(ns, q - ns));
                while (q < m_b.size() && isSpace(m_b[q])) ++q;
                // An attribute without '=' is kept with an empty value. A stray character that
                // yields no name fails.
                if (q >= m_b.size() || m_b[q] != '=') {
                    if (name.isEmpty()) return fail(error, q, QStringLiteral("属性有误"));
                    node.attrs.append({normalName(name), QString()});
                    continue;
                }
                ++q;
                while (q < m_b.size() && isSpace(m_b[q])) ++q;
                if (q >= m_b.size() || (m_b[q] != '"' && m_b[q] != '\''))
                    return fail(error, q, QStringLiteral("属性 %1 的值没有引号").arg(name));
                const char quote = m_b[q];
                const int vs = q + 1;
                const int ve = m_b.indexOf(quote, vs);
                if (ve < 0) return fail(error, q, QStringLiteral("属性 %1 的值没有结束").arg(name));
                // Duplicates are resolved after name normalisation, so when both "l" and "Left"
                // appear, the later value wins.
                const QString key = normalName(name);
                const QString value = decodeValue(m_b.mid(vs, ve - vs), m_gb, &m_invalid);
                bool replaced = false;
                for (auto& a : node.attrs)
                    if (a.first == key) {
                        a.second = value;
                        replaced = true;
                    }
                if (!replaced) node.attrs.append({key, value});
                q = ve + 1;
            }
            // Only the first element may be the root, and it must have the report tag. Any element
            // after the root is closed fails.
            if (!haveRoot && stack.isEmpty() && node.tag != QLatin1String("TfrxReport"))
                return fail(error, p, QStringLiteral("不是报表模板（根元素是 <%1>）").arg(node.tag));
            if (haveRoot) return fail(error, p, QStringLiteral("根元素之后还有内容"));
            // A self-closing root finishes the document at once.
            if (selfClosing) {
                if (stack.isEmpty()) {
                    t.root = node;
                    haveRoot = true;
                } else {
                    stack.last().children.append(node);
                }
            } else {
                // No template nests more than a few levels; a tree this deep would overflow the
                // stack of everything that walks it.
                if (stack.size() >= kMaxDepth) return fail(error, p, QStringLiteral("元素嵌套超过 %1 层").arg(kMaxDepth));
                stack.append(node);
            }
            p = q;
        }
        // A file that ends with open elements, or that never had a root, fails. Such a file may
        // still have contained a valid declaration.
        if (!stack.isEmpty()) return fail(error, m_b.size(), QStringLiteral("文件在 <%1> 中途结束").arg(stack.last().tag));
        if (!haveRoot) return fail(error, 0, QStringLiteral("文件中没有报表模板"));
        return t;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // The line number counts the newlines before the byte offset, starting at 1.
    std::nullopt_t fail(QString* error, int pos, const QString& what) const
    {
        if (error) {
            const int line = m_b.left(pos).count('\n') + 1;
            *error = QStringLiteral("模板文件已损坏（第 %1 行）：%2").arg(line).arg(what);
        }
        return std::nullopt;
    }
    static constexpr int kMaxDepth = 256;
    // Refers to the caller's bytes, which must outlive the tokenizer.
    const QByteArray& m_b;
    bool m_gb = false;
    bool m_invalid = false;
};

// Old files declare a Chinese code page, or declare none and hold GBK bytes anyway.
bool declaresGb(const QByteArray& bytes)
{
    // Only a declaration at the very start of the file, after an optional BOM, is examined.
    // Encodings gb*, cp936 and windows-936 count, in any case.
    const int end = bytes.indexOf("?>");
    if (!bytes.startsWith("<?xml") && !bytes.startsWith("\xEF\xBB\xBF<?xml")) return false;
    const QByteArray decl = bytes.left(end < 0 ? 0 : end).toLower();
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const auto m = re.match(QString::fromLatin1(decl));
    if (!m.hasMatch()) return false;
    const QString enc = m.captured(1);
    return enc.startsWith(QLatin1String("gb")) || enc == QLatin1String("cp936") || enc == QLatin1String("windows-936");
}

// Geometry and font attributes. These are the only attributes whose decimal comma write turns into
// a point.
bool isNumericAttr(const QString& n)
{
    static const QSet<QString> names = {"Left", "Top", "Width", "Height", "PaperWidth", "PaperHeight",
                                        "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "Font.Height",
                                        "Frame.Width", "GapX", "GapY", "LineSpacing", "ColumnWidth", "ColumnGap",
                                        "ParagraphGap", "CharSpacing"};
    return names.contains(n);
}

// Writes one element and its subtree. It recurses once per level, which the tokenizer's depth
// limit keeps bounded for anything parsed.
void writeNode(QByteArray& out, const FrxNode& n, int depth)
{
    out += QByteArray(depth * 2, ' ');
    out += '<';
    out += n.tag.toUtf8();
    for (const auto& a : n.attrs) {
        QString v = a.second;
        // Only a value that is entirely a number with one comma ("-12,5") is rewritten, to
        // "-12.5". Other text keeps its commas.
        if (isNumericAttr(a.first)) {
            static const QRegularExpression comma(QStringLiteral("^-?\\d+,\\d+$"));
            if (comma.match(v).hasMatch()) v.replace(QLatin1Char(','), QLatin1Char('.'));
        }
        out += ' ';
        out += a.first.toUtf8();
        out += "=\"";
        out += Frx::escape(v).toUtf8();
        out += '"';
    }
    // An element without children is written self-closing, even when it was read with separate
    // start and end tags.
    if (n.children.isEmpty()) {
        out += "/>\n";
        return;
    }
    out += ">\n";
    for (const FrxNode& c : n.children) writeNode(out, c, depth + 1);
    out += QByteArray(depth * 2, ' ');
    out += "</" + n.tag.toUtf8() + ">\n";
}

} // namespace

namespace Frx {

// Escapes markup characters and also CR, LF and tab as numeric references, so multi-line Text
// survives the whitespace normalisation XML applies to attribute values.
QString escape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '<': out += QLatin1String("&#60;"); break;
        case '>': out += QLatin1String("&#62;"); break;
        case '"': out += QLatin1String("&#34;"); break;
        case '&': out += QLatin1String("&#38;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        default: out += c;
        }
    }
    return out;
}

std::optional<ReportTemplate> parse(const QByteArray& bytes, QString* error)
{
    // The encoding is one for the whole file: GBK bytes of a value can also be valid UTF-8
    // ("元" is D4 AA), so a value cannot tell by itself.
    const bool gb = declaresGb(bytes);
    Tokenizer tok(bytes, gb);
    auto t = tok.run(error);
    // A successful UTF-8 reading with invalid bytes is discarded, and the file is read again as
    // GB18030. The retry's result or error is what the caller gets.
    if (!t || gb || !tok.sawInvalidUtf8()) return t;
    Tokenizer again(bytes, true);
    return again.run(error);
}

// Reads the whole file and parses it. Open and parse errors are both reported with the path
// prefixed.
std::optional<ReportTemplate> load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("无法打开模板文件 %1：%2").arg(path, f.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    QString why;
    auto t = parse(bytes, &why);
    if (!t && error) *error = QStringLiteral("%1：%2").arg(path, why);
    return t;
}

// Reuses the declaration that was read, or a default one, and follows it with the tree.
QByteArray write(const ReportTemplate& t)
{
    QByteArray out = t.declaration.isEmpty()
                         ? QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>")
                         : t.declaration;
    // What is written is UTF-8, whatever the file read declared.
    static const QRegularExpression enc(QStringLiteral("encoding\\s*=\\s*([\"'])[^\"']*[\"']"));
    // Rewrites only the encoding value, keeping the quote style the declaration used.
    out = QString::fromLatin1(out).replace(enc, QStringLiteral("encoding=\\1utf-8\\1")).toLatin1();
    out += '\n';
    writeNode(out, t.root, 0);
    return out;
}

bool save(const ReportTemplate& t, const QString& path, QString* error)
{
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(write(t)) < 0 || !f.commit()) {
        if (error) *error = QStringLiteral("无法保存模板文件 %1：%2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace Frx
