/*
 * Serialises a Workbook into the binary .xls layout: a global record stream with fonts, formats,
 * styles, sheet entries and shared strings, then one record stream per sheet, all wrapped as one
 * stream in a compound file. workbookStream collects every string first, then builds the sheet
 * streams, which register their styles in a shared XfTable, and only then writes the globals that
 * list those styles. Sheet entries are written with a zero offset and patched once the size of the
 * globals is known. compoundFile adds the sector header, allocation table and directory, and
 * writeXls saves the bytes through QSaveFile.
 */
#include "Spreadsheet.h"

#include <QHash>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>
#include <cmath>

// The .xls writer: a BIFF8 workbook stream wrapped in a compound file.

namespace {

// ---- BIFF8 ---------------------------------------------------------------------------------

class Bytes
{
public:
    // Appends little-endian values to d; u8 keeps only the low byte, and u16 and u32 are built
    // from it.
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
        // Writes the UTF-16 code units with no length or terminator.
        for (QChar c : s) u16(c.unicode());
    }
};

bool isLatin1(const QString& s)
{
    // An empty string counts as Latin-1.
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}

void shortString(Bytes& b, const QString& s)
{
    // Truncates to 255 UTF-16 units to fit the one-byte length, then stores 8-bit characters after
    // flag 0 or UTF-16 after flag 1.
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

// Each record is a 2-byte id and a 2-byte data length, followed by the data.
void record(QByteArray& out, int id, const QByteArray& data)
{
    Bytes h;
    h.u16(id);
    h.u16(int(data.size()));
    out += h.d;
    out += data;
}

// The largest data size per record: the shared string table splits at it, and merge records are
// chunked to stay below it.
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

    // Plain 10 pt maps to 0 without being registered; any other bold/size pair is added once, with
    // sizes compared exactly.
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
        // Equal styles share one entry, and the index is offset by the 15 fixed entries that
        // workbookStream writes ahead of the custom ones.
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
    // Height is pt * 20 rounded, so 10.5 pt gives 210; the weight is 700 for bold and 400
    // otherwise.
    f.u16(int(std::lround(pt * 20)));
    f.u16(0);
    f.u16(0x7FFF);
    f.u16(bold ? 700 : 400);
    f.u16(0);
    f.u8(0);
    f.u8(0);
    f.u8(134);
    f.u8(0);
    // Every font record carries this same face name.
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
    // Both counts are 0 for an empty sheet.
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
        // Width is stored in 1/256 of a character and clamped to 1..255 characters, so 12.5
        // becomes 3200.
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
        // Height is stored in 1/20 points and clamped to 1..409, so 15 pt becomes 300.
        r.u16(int(qBound(1.0, it.value(), 409.0) * 20));
        r.u16(0);
        r.u16(0);
        r.u32(0x00000140u | (15u << 16));
        record(out, 0x0208, r.d);
    }
    // QMap iterates by (row, col) ascending, so cells come out row by row, left to right.
    for (auto it = sh.cells.cbegin(); it != sh.cells.cend(); ++it) {
        const int xf = xfs.xf(it.value().style);
        Bytes c;
        c.u16(it.key().first);
        c.u16(it.key().second);
        c.u16(xf);
        const QVariant& v = it.value().value;
        if (v.typeId() == QMetaType::QString) {
            // String cells store their index in the table that workbookStream built from every
            // string cell.
            c.u32(quint32(sst.value(v.toString())));
            record(out, 0x00FD, c.d);
        } else {
            c.f64(v.toDouble());
            record(out, 0x0203, c.d);
        }
    }
    // At most 1026 ranges go in one record: a 2-byte count plus 1026 * 8 bytes is 8210, under
    // kMaxRecord.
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
    // Only the first sheet gets the active-sheet flags.
    w.u16(active ? 0x06B6 : 0x00B6);
    w.u16(0);
    w.u16(0);
    w.u16(64);
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.u32(0);
    record(out, 0x023E, w.d);
    // An empty record closes the sheet stream.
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
    // recStart is the stream offset of the record being filled, used to give each string an
    // absolute position.
    qint64 recStart = base;
    cur.u32(quint32(totalRefs));
    cur.u32(quint32(strings.size()));
    QList<QPair<quint32, int>> buckets;
    // Writes the record being filled and starts the next one under nextId; every record after the
    // first is a continuation.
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
        // A string's 3-byte header and its first character must share a record, so a new record is
        // opened first when they don't fit.
        if (cur.d.size() + 3 + cs > kMaxRecord) flush(0x003C);
        // Every eighth string gets an index entry holding its absolute offset and its offset
        // inside its record, counting the 4-byte record header.
        if (i % 8 == 0) buckets.append({quint32(recStart + 4 + cur.d.size()), 4 + int(cur.d.size())});
        cur.u16(int(s.size()));
        cur.u8(wide ? 1 : 0);
        int pos = 0;
        while (pos < s.size()) {
            // Counts the characters that fit in the rest of this record; after a fresh
            // continuation flag that is 8223 Latin-1 or 4111 UTF-16 characters.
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
    // The index covers 8 strings per bucket, each bucket 8 bytes: offset, in-record offset and a
    // zero.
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
    // Strings are deduplicated in first-use order, while refs counts every string cell, duplicates
    // included.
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
    // Four default 10 pt fonts come first.
    for (int i = 0; i < 4; ++i) record(g, 0x0031, fontRecord(10, false));
    for (const FontKey& f : xfs.fonts) record(g, 0x0031, fontRecord(f.pt, f.bold));
    // Defines the two custom number formats, as 8-bit strings, under the indexes SheetStyle uses.
    for (const auto& [index, code] : {std::pair{SheetStyle::kDateFormat, "yyyy-mm-dd"},
                                      std::pair{SheetStyle::kDateTimeFormat, "yyyy-mm-dd hh:mm"}}) {
        Bytes f;
        f.u16(index);
        f.u16(int(qstrlen(code)));
        f.u8(0);
        f.d.append(code);
        record(g, 0x041E, f.d);
    }
    // The 15 fixed style entries come before the custom ones, matching the 15 + i offset in
    // XfTable::xf.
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
        // Horizontal code in bits 0-2, wrap at bit 3, vertical code from bit 4.
        x.u8(s.hAlign | (s.wrap ? 1 << 3 : 0) | (s.vAlign << 4));
        x.u8(0);
        x.u8(0);
        x.u8(0xF8);
        quint32 lines = 0, colours = 0;
        // Each side bit sets line style 1 in that side's 4-bit field of the first word; left and
        // right colours go in the first word too and top and bottom colours in the second, all set
        // to 8.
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
        // Remembers where each entry's 4-byte offset field sits, just past the record header, so
        // it can be patched later.
        boundsheetPos << int(g.size()) + 4;
        Bytes b;
        b.u32(0);
        b.u8(0);
        b.u8(0);
        shortString(b, sh.name.isEmpty() ? QStringLiteral("Sheet1") : sh.name);
        record(g, 0x0085, b.d);
    }
    // g.size() is where the string table starts, which makes its index offsets absolute within the
    // stream.
    g += sstRecords(strings, refs, g.size());
    record(g, 0x000A, {});

    // Sheet streams follow the globals in order, so each offset is the size of the globals plus
    // the sizes of the sheets before it.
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
    // Pads the stream to at least 4096 bytes and then to whole 512-byte sectors; the directory
    // records the padded size.
    if (stream.size() < 4096) stream.append(QByteArray(4096 - stream.size(), '\0'));
    if (stream.size() % 512) stream.append(QByteArray(512 - stream.size() % 512, '\0'));
    const quint32 W = quint32(stream.size() / 512);
    // F allocation sectors of 128 entries each must cover the W stream sectors, themselves and the
    // one directory sector: W = 8 needs F = 1, while W = 200 needs F = 2, since 128 < 202.
    quint32 F = 1;
    while (128 * F < W + F + 1) ++F;
    // The header holds at most 109 allocation sector numbers; a larger stream fails with an error
    // message and empty bytes.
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
    // The layout is the stream in sectors 0 to W - 1, allocation sectors W to W + F - 1, then the
    // directory at W + F.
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
    // Chains the stream sectors in order; the last stream sector and the single directory sector
    // get the same end marker, allocation sectors get their own marker, and unused entries are
    // filled with 0xFFFFFFFF.
    for (quint32 i = 0; i < W; ++i) fat.u32(i + 1 < W ? i + 1 : 0xFFFFFFFE);
    for (quint32 i = 0; i < F; ++i) fat.u32(0xFFFFFFFD);
    fat.u32(0xFFFFFFFE);
    while (fat.d.size() < int(F * 512)) fat.u32(0xFFFFFFFF);

    Bytes dir;
    // Each entry is 128 bytes: the UTF-16 name with its terminator padded to 64 bytes, its byte
    // length (18 for "Workbook"), type, flags, sibling and child links, start sector and size.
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
    // The root's child is entry 1, the Workbook stream starting at sector 0; two blank entries
    // fill out the 512-byte directory sector.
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

} // namespace

namespace Spreadsheet {

QByteArray xlsBytes(const Workbook& book, QString* error) { return compoundFile(workbookStream(book), error); }

bool writeXls(const Workbook& book, const QString& path, QString* error)
{
    const QByteArray bytes = xlsBytes(book, error);
    // Empty bytes mean compoundFile refused the size and has already set error.
    if (bytes.isEmpty()) return false;
    QSaveFile f(path);
    // QSaveFile only replaces the target on commit, so a failed write leaves any existing file in
    // place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = QStringLiteral("无法写入文件 %1：%2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace Spreadsheet
