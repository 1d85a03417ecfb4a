#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

struct PreparedReport;

// A workbook to be written as .xls (our own BIFF8 writer) or .xlsx (libxlsxwriter).
struct SheetStyle
{
    static constexpr int kDateFormat = 164;     // "yyyy-mm-dd"
    static constexpr int kDateTimeFormat = 165; // "yyyy-mm-dd hh:mm"

    bool bold = false;
    double fontPt = 10;
    int hAlign = 0;  // 0 general, 1 left, 2 centre, 3 right
    int vAlign = 1;  // 0 top, 1 centre, 2 bottom
    bool wrap = false;
    int borders = 0; // 1 left, 2 right, 4 top, 8 bottom
    int numFormat = 0; // 0 general, 2 "0.00", 4 "#,##0.00", kDateFormat, kDateTimeFormat
    bool operator==(const SheetStyle&) const = default;
};

struct SheetCell
{
    QVariant value; // QString or a number
    SheetStyle style;
};

struct SheetMerge
{
    int firstRow, lastRow, firstCol, lastCol;
};

struct Sheet
{
    QString name;
    QMap<QPair<int, int>, SheetCell> cells; // (row, col)
    QMap<int, double> columnWidths;         // in characters
    QMap<int, double> rowHeights;           // in points
    QList<SheetMerge> merges;

    void setText(int row, int col, const QString& text, const SheetStyle& style = {});
    void setNumber(int row, int col, double value, const SheetStyle& style = {});
    // A date cell (a serial day number shown as a date); with a time of day other than midnight,
    // shown with the time.
    void setDate(int row, int col, const QDateTime& value, const SheetStyle& style = {});
    int rowCount() const;
    int columnCount() const;
};

struct Workbook
{
    QList<Sheet> sheets;
    Sheet& addSheet(const QString& name);
};

namespace Spreadsheet {
// .xls: BIFF8 in a compound file.
QByteArray xlsBytes(const Workbook& book, QString* error);
bool writeXls(const Workbook& book, const QString& path, QString* error);
bool writeXlsx(const Workbook& book, const QString& path, QString* error);
// By the file's extension (.xlsx, otherwise .xls).
bool write(const Workbook& book, const QString& path, QString* error);

// A grid: one heading row, then every row, columns in grid order.
Workbook fromTable(const QStringList& headings, const QList<QVariantList>& rows, const QString& sheetName);
bool exportTable(const QStringList& headings, const QList<QVariantList>& rows, const QString& path, QString* error,
                 const QString& sheetName = QStringLiteral("Sheet1"));
// A prepared report with its layout: text objects placed into cells by position, merged where
// they span several; pages one under another.
Workbook fromReport(const PreparedReport& report, const QString& sheetName);
bool exportReport(const PreparedReport& report, const QString& path, QString* error,
                  const QString& sheetName = QStringLiteral("Sheet1"));
} // namespace Spreadsheet
