/*
 * Writes a Workbook through libxlsxwriter, turning each distinct SheetStyle into one library
 * format and each sheet's widths, heights, merges and cells into worksheet calls. Merged ranges
 * are written first and their top-left cells are remembered, so the plain cell pass skips them.
 * The file itself is produced by workbook_close, whose error code becomes the reported message.
 */
#include "Spreadsheet.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <xlsxwriter.h>

namespace Spreadsheet {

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
    // known and formats run in parallel: the style at position i in known has its format under key
    // i.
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
        // hAlign 0 leaves the library's general alignment, and vAlign is clamped into the table's
        // range.
        if (s.hAlign > 0 && s.hAlign < 4) format_set_align(f, h[s.hAlign]);
        format_set_align(f, v[qBound(0, s.vAlign, 2)]);
        if (s.wrap) format_set_text_wrap(f);
        if (s.borders & 1) format_set_left(f, LXW_BORDER_THIN);
        if (s.borders & 2) format_set_right(f, LXW_BORDER_THIN);
        if (s.borders & 4) format_set_top(f, LXW_BORDER_THIN);
        if (s.borders & 8) format_set_bottom(f, LXW_BORDER_THIN);
        // Number formats other than 2, 4 and the two date codes keep the library default.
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
        // A sheet the library refuses is skipped together with its content.
        if (!ws) continue;
        for (auto it = sh.columnWidths.cbegin(); it != sh.columnWidths.cend(); ++it)
            worksheet_set_column(ws, lxw_col_t(it.key()), lxw_col_t(it.key()), it.value(), nullptr);
        for (auto it = sh.rowHeights.cbegin(); it != sh.rowHeights.cend(); ++it)
            worksheet_set_row(ws, lxw_row_t(it.key()), it.value(), nullptr);
        QSet<QPair<int, int>> merged;
        for (const SheetMerge& m : sh.merges) {
            // A merge with no cell at its top-left gets empty text and the default style.
            const SheetCell c = sh.cells.value({m.firstRow, m.firstCol});
            const QByteArray text = c.value.toString().toUtf8();
            worksheet_merge_range(ws, lxw_row_t(m.firstRow), lxw_col_t(m.firstCol), lxw_row_t(m.lastRow),
                                  lxw_col_t(m.lastCol), text.constData(), formatFor(c.style));
            // Numeric and date values are written again as numbers over the merged text, so they
            // stay numeric.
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
    // workbook_close writes the file and frees wb, whatever the result.
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        if (error) *error = QStringLiteral("无法写入文件 %1：%2").arg(path, QString::fromUtf8(lxw_strerror(rc)));
        return false;
    }
    return true;
}

} // namespace Spreadsheet
