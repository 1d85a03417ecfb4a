#include "Spreadsheet.h"

#include "ReportEngine.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtEndian>
#include <cmath>
#include <xlsxwriter.h>

void Sheet::setText(int row, int col, const QString& text, const SheetStyle& style)
{
    cells[{row, col}] = SheetCell{text, style};
}

void Sheet::setNumber(int row, int col, double value, const SheetStyle& style)
{
    cells[{row, col}] = SheetCell{value, style};
}

void Sheet::setDate(int row, int col, const QDateTime& value, const SheetStyle& style)
{
    SheetStyle st = style;
    const bool withTime = value.time() != QTime(0, 0);
    st.numFormat = withTime ? SheetStyle::kDateTimeFormat : SheetStyle::kDateFormat;
    // Spreadsheets count days from 1899-12-30, the time of day as a fraction of a day.
    const double serial =
        double(QDate(1899, 12, 30).daysTo(value.date())) + value.time().msecsSinceStartOfDay() / 86400000.0;
    cells[{row, col}] = SheetCell{serial, st};
}

int Sheet::rowCount() const
{
    int n = 0;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) n = qMax(n, it.key().first + 1);
    for (const auto& m : merges) n = qMax(n, m.lastRow + 1);
    return n;
}

int Sheet::columnCount() const
{
    int n = 0;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) n = qMax(n, it.key().second + 1);
    for (const auto& m : merges) n = qMax(n, m.lastCol + 1);
    return n;
}

Sheet& Workbook::addSheet(const QString& name)
{
    sheets.append(Sheet{name, {}, {}, {}, {}});
    return sheets.last();
}

namespace {

// ---- BIFF8 ---------------------------------------------------------------------------------

class Bytes
{
public:
    QByteArray d;
    void u8(int v) { d.append(char(v & 0xFF)); }
    void u16(int v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(quint32 v)
    {
        u16(int(v & 0xFFFF));
        u16(int(v >> 16));
    }
    void f64(double v)
    {
        char b[8];
        qToLittleEndian(v, b);
        d.append(b, 8);
    }
    void utf16(const QString& s)
    {
        for (QChar c : s) u16(c.unicode());
    }
};

bool isLatin1(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}

void shortString(Bytes& b, const QString& s)
{
    const QString t = s.left(255);
    b.u8(int(t.size()));
    if (isLatin1(t)) {
        b.u8(0);
        b.d.append(t.toLatin1());
    } else {
        b.u8(1);
        b.utf16(t);
    }
}

void record(QByteArray& out, int id, const QByteArray& data)
{
    Bytes h;
    h.u16(id);
    h.u16(int(data.size()));
    out += h.d;
    out += data;
}

constexpr int kMaxRecord = 8224;

struct FontKey
{
    bool bold;
    double pt;
    bool operator==(const FontKey&) const = default;
};

struct XfTable
{
    QList<FontKey> fonts; // beyond the four default fonts
    QList<SheetStyle> styles;

    int fontIndex(const SheetStyle& s)
    {
        if (!s.bold && std::fabs(s.fontPt - 10) < 0.01) return 0;
        const FontKey k{s.bold, s.fontPt};
        int i = fonts.indexOf(k);
        if (i < 0) {
            fonts << k;
            i = fonts.size() - 1;
        }
        return i + 5; // index 4 does not exist
    }
    int xf(const SheetStyle& s)
    {
        int i = styles.indexOf(s);
        if (i < 0) {
            styles << s;
            i = styles.size() - 1;
        }
        return 15 + i;
    }
};

QByteArray fontRecord(double pt, bool bold)
{
    Bytes f;
    f.u16(int(std::lround(pt * 20)));
    f.u16(0);
    f.u16(0x7FFF);
    f.u16(bold ? 700 : 400);
    f.u16(0);
    f.u8(0);
    f.u8(0);
    f.u8(134);
    f.u8(0);
    shortString(f, QStringLiteral("宋体"));
    return f.d;
}

QByteArray sheetStream(const Sheet& sh, XfTable& xfs, const QHash<QString, int>& sst, bool active)
{
    QByteArray out;
    Bytes bof;
    bof.u16(0x0600);
    bof.u16(0x0010);
    bof.u16(0x0DBB);
    bof.u16(0x07CC);
    bof.u32(0);
    bof.u32(6);
    record(out, 0x0809, bof.d);
    const int rows = sh.rowCount(), cols = sh.columnCount();
    Bytes dim;
    dim.u32(0);
    dim.u32(quint32(rows));
    dim.u16(0);
    dim.u16(cols);
    dim.u16(0);
    record(out, 0x0200, dim.d);
    for (auto it = sh.columnWidths.cbegin(); it != sh.columnWidths.cend(); ++it) {
        Bytes ci;
        ci.u16(it.key());
        ci.u16(it.key());
        ci.u16(int(qBound(1.0, it.value(), 255.0) * 256));
        ci.u16(15);
        ci.u16(0);
        ci.u16(0);
        record(out, 0x007D, ci.d);
    }
    for (auto it = sh.rowHeights.cbegin(); it != sh.rowHeights.cend(); ++it) {
        Bytes r;
        r.u16(it.key());
        r.u16(0);
        r.u16(cols);
        r.u16(int(qBound(1.0, it.value(), 409.0) * 20));
        r.u16(0);
        r.u16(0);
        r.u32(0x00000140u | (15u << 16));
        record(out, 0x0208, r.d);
    }
    for (auto it = sh.cells.cbegin(); it != sh.cells.cend(); ++it) {
        const int xf = xfs.xf(it.value().style);
        Bytes c;
        c.u16(it.key().first);
        c.u16(it.key().second);
        c.u16(xf);
        const QVariant& v = it.value().value;
        if (v.typeId() == QMetaType::QString) {
            c.u32(quint32(sst.value(v.toString())));
            record(out, 0x00FD, c.d);
        } else {
            c.f64(v.toDouble());
            record(out, 0x0203, c.d);
        }
    }
    for (int start = 0; start < sh.merges.size(); start += 1026) {
        const auto part = sh.merges.mid(start, 1026);
        Bytes m;
        m.u16(int(part.size()));
        for (const auto& r : part) {
            m.u16(r.firstRow);
            m.u16(r.lastRow);
            m.u16(r.firstCol);
            m.u16(r.lastCol);
        }
        record(out, 0x00E5, m.d);
    }
    Bytes w;
    w.u16(active ? 0x06B6 : 0x00B6);
    w.u16(0);
    w.u16(0);
    w.u16(64);
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.u32(0);
    record(out, 0x023E, w.d);
    record(out, 0x000A, {});
    return out;
}

// The shared string table, split into CONTINUE records as the format demands; also returns the
// EXTSST record. `base` is the stream offset where the SST record starts.
QByteArray sstRecords(const QStringList& strings, int totalRefs, qint64 base)
{
    QByteArray out;
    Bytes cur;
    int curId = 0x00FC;
    qint64 recStart = base;
    cur.u32(quint32(totalRefs));
    cur.u32(quint32(strings.size()));
    QList<QPair<quint32, int>> buckets;
    auto flush = [&](int nextId) {
        record(out, curId, cur.d);
        recStart = base + out.size();
        cur.d.clear();
        curId = nextId;
    };
    for (int i = 0; i < strings.size(); ++i) {
        const QString& s = strings[i];
        const bool wide = !isLatin1(s);
        const int cs = wide ? 2 : 1;
        if (cur.d.size() + 3 + cs > kMaxRecord) flush(0x003C);
        if (i % 8 == 0) buckets.append({quint32(recStart + 4 + cur.d.size()), 4 + int(cur.d.size())});
        cur.u16(int(s.size()));
        cur.u8(wide ? 1 : 0);
        int pos = 0;
        while (pos < s.size()) {
            int room = (kMaxRecord - int(cur.d.size())) / cs;
            if (room <= 0) {
                flush(0x003C);
                cur.u8(wide ? 1 : 0); // a continued string starts with its flags again
                room = (kMaxRecord - 1) / cs;
            }
            const int n = qMin(room, int(s.size()) - pos);
            const QString part = s.mid(pos, n);
            if (wide) cur.utf16(part);
            else cur.d.append(part.toLatin1());
            pos += n;
        }
    }
    record(out, curId, cur.d);
    Bytes ext;
    ext.u16(8);
    for (const auto& b : buckets) {
        ext.u32(b.first);
        ext.u16(b.second);
        ext.u16(0);
    }
    record(out, 0x00FF, ext.d);
    return out;
}

QByteArray workbookStream(const Workbook& book)
{
    // Strings first: they are shared by every sheet.
    QStringList strings;
    QHash<QString, int> sst;
    int refs = 0;
    for (const Sheet& sh : book.sheets)
        for (const SheetCell& c : sh.cells)
            if (c.value.typeId() == QMetaType::QString) {
                ++refs;
                const QString s = c.value.toString();
                if (!sst.contains(s)) {
                    sst.insert(s, strings.size());
                    strings << s;
                }
            }
    // Sheets are built before the globals so every XF they use is known.
    XfTable xfs;
    QList<QByteArray> sheets;
    for (int i = 0; i < book.sheets.size(); ++i) sheets << sheetStream(book.sheets[i], xfs, sst, i == 0);

    QByteArray g;
    Bytes bof;
    bof.u16(0x0600);
    bof.u16(0x0005);
    bof.u16(0x0DBB);
    bof.u16(0x07CC);
    bof.u32(0);
    bof.u32(6);
    record(g, 0x0809, bof.d);
    Bytes cp;
    cp.u16(1200);
    record(g, 0x0042, cp.d);
    Bytes w1;
    for (int v : {0x1E0, 0x5A, 0x3FCF, 0x2A4E, 0x38, 0, 0, 1, 0x258}) w1.u16(v);
    record(g, 0x003D, w1.d);
    for (int i = 0; i < 4; ++i) record(g, 0x0031, fontRecord(10, false));
    for (const FontKey& f : xfs.fonts) record(g, 0x0031, fontRecord(f.pt, f.bold));
    for (const auto& [index, code] : {std::pair{SheetStyle::kDateFormat, "yyyy-mm-dd"},
                                      std::pair{SheetStyle::kDateTimeFormat, "yyyy-mm-dd hh:mm"}}) {
        Bytes f;
        f.u16(index);
        f.u16(int(qstrlen(code)));
        f.u8(0);
        f.d.append(code);
        record(g, 0x041E, f.d);
    }
    for (int i = 0; i < 15; ++i) {
        Bytes x;
        x.u16(0);
        x.u16(0);
        x.u16(0xFFF5);
        x.u8(0x20);
        x.u8(0);
        x.u8(0);
        x.u8(0xF4);
        x.u32(0);
        x.u32(0);
        x.u16(0x20C0);
        record(g, 0x00E0, x.d);
    }
    for (const SheetStyle& s : xfs.styles) {
        Bytes x;
        x.u16(xfs.fontIndex(s));
        x.u16(s.numFormat);
        x.u16(0x0001);
        x.u8(s.hAlign | (s.wrap ? 1 << 3 : 0) | (s.vAlign << 4));
        x.u8(0);
        x.u8(0);
        x.u8(0xF8);
        quint32 lines = 0, colours = 0;
        if (s.borders & 1) lines |= 1u, lines |= 8u << 16;
        if (s.borders & 2) lines |= 1u << 4, lines |= 8u << 23;
        if (s.borders & 4) lines |= 1u << 8, colours |= 8u;
        if (s.borders & 8) lines |= 1u << 12, colours |= 8u << 7;
        x.u32(lines);
        x.u32(colours);
        x.u16(0x20C0);
        record(g, 0x00E0, x.d);
    }
    Bytes st;
    st.u16(0x8000);
    st.u8(0);
    st.u8(0xFF);
    record(g, 0x0293, st.d);
    QList<int> boundsheetPos;
    for (const Sheet& sh : book.sheets) {
        boundsheetPos << int(g.size()) + 4;
        Bytes b;
        b.u32(0);
        b.u8(0);
        b.u8(0);
        shortString(b, sh.name.isEmpty() ? QStringLiteral("Sheet1") : sh.name);
        record(g, 0x0085, b.d);
    }
    g += sstRecords(strings, refs, g.size());
    record(g, 0x000A, {});

    qint64 pos = g.size();
    for (int i = 0; i < sheets.size(); ++i) {
        qToLittleEndian(quint32(pos), g.data() + boundsheetPos[i]);
        pos += sheets[i].size();
    }
    for (const QByteArray& s : sheets) g += s;
    return g;
}

QByteArray compoundFile(QByteArray stream, QString* error)
{
    if (stream.size() < 4096) stream.append(QByteArray(4096 - stream.size(), '\0'));
    if (stream.size() % 512) stream.append(QByteArray(512 - stream.size() % 512, '\0'));
    const quint32 W = quint32(stream.size() / 512);
    quint32 F = 1;
    while (128 * F < W + F + 1) ++F;
    if (F > 109) {
        if (error) *error = QStringLiteral("表格太大，无法写成 .xls 文件（请导出为 .xlsx）");
        return {};
    }
    Bytes h;
    h.d.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.d.append(QByteArray(16, '\0'));
    h.u16(0x003E);
    h.u16(0x0003);
    h.u16(0xFFFE);
    h.u16(9);
    h.u16(6);
    h.d.append(QByteArray(6, '\0'));
    h.u32(0);
    h.u32(F);
    h.u32(W + F);
    h.u32(0);
    h.u32(0x1000);
    h.u32(0xFFFFFFFE);
    h.u32(0);
    h.u32(0xFFFFFFFE);
    h.u32(0);
    for (quint32 i = 0; i < 109; ++i) h.u32(i < F ? W + i : 0xFFFFFFFF);

    Bytes fat;
    for (quint32 i = 0; i < W; ++i) fat.u32(i + 1 < W ? i + 1 : 0xFFFFFFFE);
    for (quint32 i = 0; i < F; ++i) fat.u32(0xFFFFFFFD);
    fat.u32(0xFFFFFFFE);
    while (fat.d.size() < int(F * 512)) fat.u32(0xFFFFFFFF);

    Bytes dir;
    auto entry = [&](const QString& name, int type, quint32 child, quint32 start, quint32 size) {
        Bytes e;
        if (!name.isEmpty()) {
            e.utf16(name);
            e.u16(0);
        }
        e.d.append(QByteArray(64 - e.d.size(), '\0'));
        e.u16(name.isEmpty() ? 0 : int(name.size() + 1) * 2);
        e.u8(type);
        e.u8(name.isEmpty() ? 0 : 1);
        e.u32(0xFFFFFFFF);
        e.u32(0xFFFFFFFF);
        e.u32(child);
        e.d.append(QByteArray(36, '\0'));
        e.u32(start);
        e.u32(size);
        e.u32(0);
        dir.d += e.d;
    };
    entry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0);
    entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, quint32(stream.size()));
    entry({}, 0, 0xFFFFFFFF, 0, 0);
    entry({}, 0, 0xFFFFFFFF, 0, 0);

    QByteArray out = h.d;
    out += stream;
    out += fat.d;
    out += dir.d;
    return out;
}

// Display width of a text in spreadsheet characters (Chinese characters count double).
double textWidth(const QString& s)
{
    double w = 0;
    for (const QString& line : s.split(QLatin1Char('\n'))) {
        double lw = 0;
        for (QChar c : line) lw += c.unicode() > 0x2E80 ? 2.0 : 1.0;
        w = qMax(w, lw);
    }
    return w;
}

} // namespace

namespace Spreadsheet {

QByteArray xlsBytes(const Workbook& book, QString* error) { return compoundFile(workbookStream(book), error); }

bool writeXls(const Workbook& book, const QString& path, QString* error)
{
    const QByteArray bytes = xlsBytes(book, error);
    if (bytes.isEmpty()) return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = QStringLiteral("无法写入文件 %1：%2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool writeXlsx(const Workbook& book, const QString& path, QString* error)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(file.constData());
    if (!wb) {
        if (error) *error = QStringLiteral("无法创建文件 %1").arg(path);
        return false;
    }
    QHash<int, lxw_format*> formats;
    QList<SheetStyle> known;
    auto formatFor = [&](const SheetStyle& s) -> lxw_format* {
        int i = known.indexOf(s);
        if (i >= 0) return formats.value(i);
        lxw_format* f = workbook_add_format(wb);
        format_set_font_name(f, "宋体");
        format_set_font_size(f, s.fontPt);
        if (s.bold) format_set_bold(f);
        static const lxw_format_alignments h[] = {LXW_ALIGN_NONE, LXW_ALIGN_LEFT, LXW_ALIGN_CENTER, LXW_ALIGN_RIGHT};
        static const lxw_format_alignments v[] = {LXW_ALIGN_VERTICAL_TOP, LXW_ALIGN_VERTICAL_CENTER,
                                                  LXW_ALIGN_VERTICAL_BOTTOM};
        if (s.hAlign > 0 && s.hAlign < 4) format_set_align(f, h[s.hAlign]);
        format_set_align(f, v[qBound(0, s.vAlign, 2)]);
        if (s.wrap) format_set_text_wrap(f);
        if (s.borders & 1) format_set_left(f, LXW_BORDER_THIN);
        if (s.borders & 2) format_set_right(f, LXW_BORDER_THIN);
        if (s.borders & 4) format_set_top(f, LXW_BORDER_THIN);
        if (s.borders & 8) format_set_bottom(f, LXW_BORDER_THIN);
        if (s.numFormat == 4) format_set_num_format(f, "#,##0.00");
        else if (s.numFormat == 2) format_set_num_format(f, "0.00");
        else if (s.numFormat == SheetStyle::kDateFormat) format_set_num_format(f, "yyyy-mm-dd");
        else if (s.numFormat == SheetStyle::kDateTimeFormat) format_set_num_format(f, "yyyy-mm-dd hh:mm");
        known << s;
        formats.insert(known.size() - 1, f);
        return f;
    };
    for (const Sheet& sh : book.sheets) {
        const QByteArray name = (sh.name.isEmpty() ? QStringLiteral("Sheet1") : sh.name).toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(wb, name.constData());
        if (!ws) continue;
        for (auto it = sh.columnWidths.cbegin(); it != sh.columnWidths.cend(); ++it)
            worksheet_set_column(ws, lxw_col_t(it.key()), lxw_col_t(it.key()), it.value(), nullptr);
        for (auto it = sh.rowHeights.cbegin(); it != sh.rowHeights.cend(); ++it)
            worksheet_set_row(ws, lxw_row_t(it.key()), it.value(), nullptr);
        QSet<QPair<int, int>> merged;
        for (const SheetMerge& m : sh.merges) {
            const SheetCell c = sh.cells.value({m.firstRow, m.firstCol});
            const QByteArray text = c.value.toString().toUtf8();
            worksheet_merge_range(ws, lxw_row_t(m.firstRow), lxw_col_t(m.firstCol), lxw_row_t(m.lastRow),
                                  lxw_col_t(m.lastCol), text.constData(), formatFor(c.style));
            if (c.value.typeId() != QMetaType::QString && c.value.isValid())
                worksheet_write_number(ws, lxw_row_t(m.firstRow), lxw_col_t(m.firstCol), c.value.toDouble(),
                                       formatFor(c.style));
            merged.insert({m.firstRow, m.firstCol});
        }
        for (auto it = sh.cells.cbegin(); it != sh.cells.cend(); ++it) {
            if (merged.contains(it.key())) continue;
            const QVariant& v = it.value().value;
            lxw_format* f = formatFor(it.value().style);
            if (v.typeId() == QMetaType::QString) {
                const QByteArray t = v.toString().toUtf8();
                worksheet_write_string(ws, lxw_row_t(it.key().first), lxw_col_t(it.key().second), t.constData(), f);
            } else {
                worksheet_write_number(ws, lxw_row_t(it.key().first), lxw_col_t(it.key().second), v.toDouble(), f);
            }
        }
    }
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        if (error) *error = QStringLiteral("无法写入文件 %1：%2").arg(path, QString::fromUtf8(lxw_strerror(rc)));
        return false;
    }
    return true;
}

bool write(const Workbook& book, const QString& path, QString* error)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return writeXlsx(book, path, error);
    return writeXls(book, path, error);
}

Workbook fromTable(const QStringList& headings, const QList<QVariantList>& rows, const QString& sheetName)
{
    Workbook book;
    Sheet& sh = book.addSheet(sheetName);
    SheetStyle head;
    head.bold = true;
    head.hAlign = 2;
    head.borders = 15;
    QList<double> widths;
    for (int c = 0; c < headings.size(); ++c) {
        sh.setText(0, c, headings[c], head);
        widths << textWidth(headings[c]) + 2;
    }
    SheetStyle text;
    text.borders = 15;
    SheetStyle number = text;
    number.hAlign = 3;
    SheetStyle money = number;
    money.numFormat = 4;
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantList& row = rows[r];
        for (int c = 0; c < row.size(); ++c) {
            const QVariant& v = row[c];
            QString shown;
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                sh.setNumber(r + 1, c, v.toDouble(), number);
                shown = v.toString();
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                sh.setNumber(r + 1, c, v.toDouble(), money);
                shown = QString::number(v.toDouble(), 'f', 2) + QStringLiteral("   ");
                break;
            case QMetaType::QDate:
                shown = v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
                sh.setDate(r + 1, c, QDateTime(v.toDate(), QTime(0, 0)), text);
                break;
            case QMetaType::QDateTime: {
                const QDateTime dt = v.toDateTime();
                shown = dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                                 : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
                sh.setDate(r + 1, c, dt, text);
                break;
            }
            default:
                if (v.isNull() || !v.isValid()) continue;
                shown = v.toString();
                sh.setText(r + 1, c, shown, text);
            }
            while (widths.size() <= c) widths << 8;
            if (r < 200) widths[c] = qMax(widths[c], textWidth(shown) + 2);
        }
    }
    for (int c = 0; c < widths.size(); ++c) sh.columnWidths[c] = qMin(widths[c], 60.0);
    return book;
}

bool exportTable(const QStringList& headings, const QList<QVariantList>& rows, const QString& path, QString* error,
                 const QString& sheetName)
{
    return write(fromTable(headings, rows, sheetName), path, error);
}

Workbook fromReport(const PreparedReport& report, const QString& sheetName)
{
    Workbook book;
    Sheet& sh = book.addSheet(sheetName);
    // Column edges over all pages, so that the columns line up from page to page.
    auto snap = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        QList<double> out;
        for (double x : v)
            if (out.isEmpty() || x - out.last() > 2.0) out << x;
        return out;
    };
    auto indexOf = [](const QList<double>& edges, double x) {
        int best = 0;
        for (int i = 0; i < edges.size(); ++i)
            if (std::fabs(edges[i] - x) < std::fabs(edges[best] - x)) best = i;
        return best;
    };
    QList<double> xs;
    for (const PreparedPage& pg : report.pages)
        for (const PreparedItem& it : pg.items)
            if ((it.object->kind == ObjKind::Memo || it.object->kind == ObjKind::SysMemo)
                && (!it.text.isEmpty() || it.object->frame.typ))
                xs << it.rect.left() << it.rect.right();
    xs = snap(xs);
    for (int i = 0; i + 1 < xs.size(); ++i) sh.columnWidths[i] = qMax(1.0, (xs[i + 1] - xs[i]) / 7.0);
    int rowBase = 0;
    for (const PreparedPage& pg : report.pages) {
        QList<double> ys;
        QList<const PreparedItem*> items;
        for (const PreparedItem& it : pg.items)
            if ((it.object->kind == ObjKind::Memo || it.object->kind == ObjKind::SysMemo)
                && (!it.text.isEmpty() || it.object->frame.typ)) {
                ys << it.rect.top() << it.rect.bottom();
                items << &it;
            }
        ys = snap(ys);
        if (ys.size() < 2) continue;
        for (int i = 0; i + 1 < ys.size(); ++i) sh.rowHeights[rowBase + i] = qMax(1.0, (ys[i + 1] - ys[i]) * 0.75);
        for (const PreparedItem* it : items) {
            const ObjectSpec& o = *it->object;
            const int r0 = indexOf(ys, it->rect.top()), r1 = qMax(r0, indexOf(ys, it->rect.bottom()) - 1);
            const int c0 = indexOf(xs, it->rect.left()), c1 = qMax(c0, indexOf(xs, it->rect.right()) - 1);
            SheetStyle st;
            st.bold = o.font.style & 1;
            st.fontPt = std::round(o.font.px * 72.0 / 96.0 * 2) / 2;
            st.hAlign = o.hAlign == 1 ? 3 : o.hAlign == 2 ? 2 : 1;
            st.vAlign = o.vAlign == 0 ? 0 : o.vAlign == 1 ? 2 : 1;
            st.wrap = o.wordWrap && it->text.contains(QLatin1Char('\n'));
            st.borders = o.frame.typ & 15;
            // Figures stay numbers, so the sheet can still add them up.
            QString plain = it->text.trimmed();
            plain.remove(QLatin1Char(','));
            bool num = false;
            const double d = plain.toDouble(&num);
            // Numbers with a leading zero (waybill numbers) or many digits (phones) stay text.
            const bool leadingZero = plain.size() > 1 && plain[0] == QLatin1Char('0') && plain[1] != QLatin1Char('.');
            const bool decimal = plain.contains(QLatin1Char('.')) || it->text.contains(QLatin1Char(','));
            // Dates as the report prints them ("2024-05-06", with or without the time) become date cells.
            static const QRegularExpression dateText(
                QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:[ T](\\d{2}:\\d{2}(?::\\d{2})?))?$"));
            const QRegularExpressionMatch dm = dateText.match(it->text.trimmed());
            QDateTime when;
            if (dm.hasMatch()) {
                const QDate day = QDate::fromString(dm.captured(1), QStringLiteral("yyyy-MM-dd"));
                const QTime time = dm.captured(2).isEmpty() ? QTime(0, 0)
                                   : dm.captured(2).size() == 5
                                       ? QTime::fromString(dm.captured(2), QStringLiteral("HH:mm"))
                                       : QTime::fromString(dm.captured(2), QStringLiteral("HH:mm:ss"));
                if (day.isValid() && time.isValid()) when = QDateTime(day, time);
            }
            if (when.isValid()) {
                sh.setDate(rowBase + r0, c0, when, st);
            } else if (num && !leadingZero && (decimal || plain.size() <= 7)) {
                st.numFormat = it->text.contains(QLatin1Char('.')) ? 4 : 0;
                sh.setNumber(rowBase + r0, c0, d, st);
            } else {
                sh.setText(rowBase + r0, c0, it->text, st);
            }
            if (r1 > r0 || c1 > c0) sh.merges << SheetMerge{rowBase + r0, rowBase + r1, c0, c1};
        }
        rowBase += ys.size() - 1;
    }
    // Overlapping objects must not merge twice over the same cells.
    QList<SheetMerge> clean;
    for (const SheetMerge& m : sh.merges) {
        bool overlaps = false;
        for (const SheetMerge& k : clean)
            if (!(m.lastRow < k.firstRow || m.firstRow > k.lastRow || m.lastCol < k.firstCol || m.firstCol > k.lastCol))
                overlaps = true;
        if (!overlaps) clean << m;
    }
    sh.merges = clean;
    return book;
}

bool exportReport(const PreparedReport& report, const QString& path, QString* error, const QString& sheetName)
{
    return write(fromReport(report, sheetName), path, error);
}

} // namespace Spreadsheet
