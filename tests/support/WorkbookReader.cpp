/*
 * Checks a written workbook with a separate reader: python3 runs an embedded xlrd script on `path`
 * and prints the workbook as JSON. That JSON is parsed here, and firstSheetCells() picks the cell
 * rows out of the result.
 */
#include "WorkbookReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

QJsonObject readWorkbook(const QString& path)
{
    static const char* script =
        "import json, sys, xlrd\n"
        "path = sys.argv[1]\n"
        "book = xlrd.open_workbook(path, formatting_info=path.endswith('.xls'))\n"
        "out = {'sheets': []}\n"
        "for sh in book.sheets():\n"
        "    cells = [[sh.cell_value(r, c) for c in range(sh.ncols)] for r in range(sh.nrows)]\n"
        "    merged = [list(m) for m in sh.merged_cells] if path.endswith('.xls') else []\n"
        "    types = [[sh.cell_type(r, c) for c in range(sh.ncols)] for r in range(sh.nrows)]\n"
        "    out['sheets'].append({'name': sh.name, 'rows': sh.nrows, 'cols': sh.ncols, "
        "'cells': cells, 'types': types, 'merged': merged})\n"
        "print(json.dumps(out))\n";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // A reader still running after 60 seconds aborts the whole test program.
    if (!p.waitForFinished(60000)) qFatal("xlrd did not finish");
    if (p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return {};
    }
    // Output that is not a JSON object also yields an empty object.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonArray firstSheetCells(const QJsonObject& book)
{
    const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
    // A book with no sheets, including the empty object of a failed read, gives an empty array.
    return sheets.isEmpty() ? QJsonArray() : sheets.first().toObject()[QStringLiteral("cells")].toArray();
}
