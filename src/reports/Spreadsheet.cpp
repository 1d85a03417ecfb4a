/*
 * Builds in-memory workbooks and hands them to a format writer. A Sheet keeps its cells in a map
 * keyed by (row, column), so setting a cell twice keeps only the last value, and its row and
 * column counts come from the highest cell or merge. fromTable puts the headings in row 0 and the
 * data below, choosing a number, date or text cell by each value's type. fromReport turns
 * positioned report objects into a grid by snapping their edges into shared columns and per-page
 * rows. write picks the .xls or .xlsx writer by the path's extension, and each export function
 * chains a builder with write.
 */
#include "Spreadsheet.h"

#include "ReportEngine.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

// The sheet model and the two ways into it (a grid, a laid-out report); the .xls and .xlsx
// writers live in SpreadsheetXls.cpp and SpreadsheetXlsx.cpp.

void Sheet::setText(int row, int col, const QString& text, const SheetStyle& style)
{
    // Assigning by key replaces any earlier cell at the same position, value and style alike.
    cells[{row, col}] = SheetCell{text, style};
}

void Sheet::setNumber(int row, int col, double value, const SheetStyle& style)
{
    cells[{row, col}] = SheetCell{value, style};
}

void Sheet::setDate(int row, int col, const QDateTime& value, const SheetStyle& style)
{
    SheetStyle st = style;
    // Only an exact midnight counts as date-only; any other time, even one second past, picks the
    // date-with-time format and overrides whatever numFormat the caller passed.
    const bool withTime = value.time() != QTime(0, 0);
    st.numFormat = withTime ? SheetStyle::kDateTimeFormat : SheetStyle::kDateFormat;
    // Spreadsheets count days from 1899-12-30, the time of day as a fraction of a day.
    const double serial =
        double(QDate(1899, 12, 30).daysTo(value.date())) + value.time().msecsSinceStartOfDay() / 86400000.0;
    // Example: 1900-01-01 at noon is 2 days after the base date plus 0.5, stored as 2.5; days
    // before the base date give negative serials.
    cells[{row, col}] = SheetCell{serial, st};
}

int Sheet::rowCount() const
{
    // An empty sheet gives 0; otherwise the result is one past the highest row used by any cell or
    // merge, so empty rows before it still count.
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
    // The returned reference points into the list and is only good until the next addSheet, which
    // may move the elements.
    sheets.append(Sheet{name, {}, {}, {}, {}});
    return sheets.last();
}

namespace {

// Display width of a text in spreadsheet characters (Chinese characters count double).
double textWidth(const QString& s)
{
    // Takes the widest line of a multi-line text, where each UTF-16 unit above U+2E80 counts 2;
    // "ab" over a line of two such characters gives max(2, 4) = 4.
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

bool write(const Workbook& book, const QString& path, QString* error)
{
    // The comparison ignores case, so "Report.XLSX" goes to the xlsx writer; any other or missing
    // suffix produces .xls.
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return writeXlsx(book, path, error);
    return writeXls(book, path, error);
}

Workbook fromTable(const QStringList& headings, const QList<QVariantList>& rows, const QString& sheetName)
{
    Workbook book;
    Sheet& sh = book.addSheet(sheetName);
    // The values follow SheetStyle's coding: centred, and borders = 15 sets all four sides.
    SheetStyle head;
    head.bold = true;
    head.hAlign = 2;
    head.borders = 15;
    QList<double> widths;
    for (int c = 0; c < headings.size(); ++c) {
        sh.setText(0, c, headings[c], head);
        // Each column starts at its heading's width plus 2 characters of margin.
        widths << textWidth(headings[c]) + 2;
    }
    SheetStyle text;
    text.borders = 15;
    // number and money copy text's borders and right-align; money adds format 4, the
    // thousands-separated two-decimal pattern.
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
                // The shown string only feeds the column width: two decimals plus three spaces of
                // padding, so 1234.5 measures as 10 characters and asks for width 12.
                shown = QString::number(v.toDouble(), 'f', 2) + QStringLiteral("   ");
                break;
            case QMetaType::QDate:
                shown = v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
                // Passing midnight makes setDate choose the date-only format.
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
                // This continue resumes the column loop, not the switch, so the cell stays empty
                // and the width is not updated.
                if (v.isNull() || !v.isValid()) continue;
                shown = v.toString();
                sh.setText(r + 1, c, shown, text);
            }
            while (widths.size() <= c) widths << 8;
            // Rows from index 200 on are still written but no longer widen their column.
            if (r < 200) widths[c] = qMax(widths[c], textWidth(shown) + 2);
        }
    }
    // Widths are capped at 60 characters.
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
        // snap sorts the values and keeps one only if it lies more than 2.0 beyond the last kept
        // one; 10, 11.5, 13 keeps 10 and 13, because 11.5 is 1.5 from 10 and 13 is 3 from 10.
        std::sort(v.begin(), v.end());
        QList<double> out;
        for (double x : v)
            if (out.isEmpty() || x - out.last() > 2.0) out << x;
        return out;
    };
    // Returns the index of the nearest edge, the lower one on ties, and 0 for an empty list.
    auto indexOf = [](const QList<double>& edges, double x) {
        int best = 0;
        for (int i = 0; i < edges.size(); ++i)
            if (std::fabs(edges[i] - x) < std::fabs(edges[best] - x)) best = i;
        return best;
    };
    QList<double> xs;
    // Only memo-type objects with text or a frame take part; the edges from all pages form one
    // column set.
    for (const PreparedPage& pg : report.pages)
        for (const PreparedItem& it : pg.items)
            if ((it.object->kind == ObjKind::Memo || it.object->kind == ObjKind::SysMemo)
                && (!it.text.isEmpty() || it.object->frame.typ))
                xs << it.rect.left() << it.rect.right();
    xs = snap(xs);
    // Gaps between edges become widths at 7 units per character, with a minimum of 1; n edges give
    // n - 1 columns.
    for (int i = 0; i + 1 < xs.size(); ++i) sh.columnWidths[i] = qMax(1.0, (xs[i + 1] - xs[i]) / 7.0);
    // rowBase is the sheet row where the current page starts.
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
        // A page with fewer than two distinct y edges gets no rows and leaves rowBase where it
        // was.
        if (ys.size() < 2) continue;
        // Heights scale each gap by 0.75, the same 72/96 factor used for the font size below, with
        // a minimum of 1 point.
        for (int i = 0; i + 1 < ys.size(); ++i) sh.rowHeights[rowBase + i] = qMax(1.0, (ys[i + 1] - ys[i]) * 0.75);
        for (const PreparedItem* it : items) {
            const ObjectSpec& o = *it->object;
            // An object covers the rows from its top edge up to the edge before its bottom one:
            // top on edge 2 and bottom on edge 4 gives rows 2 and 3, and at least one row if both
            // snap to the same edge.
            const int r0 = indexOf(ys, it->rect.top()), r1 = qMax(r0, indexOf(ys, it->rect.bottom()) - 1);
            const int c0 = indexOf(xs, it->rect.left()), c1 = qMax(c0, indexOf(xs, it->rect.right()) - 1);
            SheetStyle st;
            st.bold = o.font.style & 1;
            // Scales by 72/96 and rounds to half points, so 15 px is 11.25 pt and is stored as
            // 11.5.
            st.fontPt = std::round(o.font.px * 72.0 / 96.0 * 2) / 2;
            // Report alignment 1 becomes sheet code 3 (right), 2 becomes centre and anything else
            // left; vertically 0 stays top, 1 becomes bottom and the rest centre.
            st.hAlign = o.hAlign == 1 ? 3 : o.hAlign == 2 ? 2 : 1;
            st.vAlign = o.vAlign == 0 ? 0 : o.vAlign == 1 ? 2 : 1;
            // Wrapping is only switched on when the text actually has line breaks.
            st.wrap = o.wordWrap && it->text.contains(QLatin1Char('\n'));
            // Only the four side bits of the frame type are kept.
            st.borders = o.frame.typ & 15;
            // Figures stay numbers, so the sheet can still add them up.
            QString plain = it->text.trimmed();
            plain.remove(QLatin1Char(','));
            bool num = false;
            const double d = plain.toDouble(&num);
            // Numbers with a leading zero (waybill numbers) or many digits (phones) stay text.
            const bool leadingZero = plain.size() > 1 && plain[0] == QLatin1Char('0') && plain[1] != QLatin1Char('.');
            // A period after trimming, or a comma in the original, marks a formatted figure that
            // stays numeric at any length; without one, only up to 7 characters become numbers, so
            // "12345678" stays text while "1,234,567,890" is a number.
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
            // A valid date wins over the number test; a well-formed but impossible day such as the
            // 30th of February fails validation and ends as text, since it doesn't parse as a
            // number either.
            if (when.isValid()) {
                // The value goes at the object's top-left grid position, and a later object
                // landing on the same position replaces it.
                sh.setDate(rowBase + r0, c0, when, st);
            } else if (num && !leadingZero && (decimal || plain.size() <= 7)) {
                // Format 4 is used only when the text shows a period; figures with commas alone
                // get the general format.
                st.numFormat = it->text.contains(QLatin1Char('.')) ? 4 : 0;
                sh.setNumber(rowBase + r0, c0, d, st);
            } else {
                // Text cells keep the original, untrimmed text.
                sh.setText(rowBase + r0, c0, it->text, st);
            }
            if (r1 > r0 || c1 > c0) sh.merges << SheetMerge{rowBase + r0, rowBase + r1, c0, c1};
        }
        // Each page adds one row per gap between its edges, so pages stack without overlapping.
        rowBase += ys.size() - 1;
    }
    // Overlapping objects must not merge twice over the same cells.
    QList<SheetMerge> clean;
    // The list is walked in order, so the earliest merge wins and any later one touching its cells
    // is dropped whole, leaving only that object's top-left cell.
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
