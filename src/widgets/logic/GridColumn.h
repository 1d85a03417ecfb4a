#pragma once

#include <QString>
#include <QVariant>
#include <Qt>

class Money;

// How a grid column shows its values.
enum class CellFormat {
    Text,     // as stored
    Money,    // "1,234.50"
    Date,     // "yyyy-MM-dd"
    DateTime, // "yyyy-MM-dd HH:mm"
};

// One declared grid column: its heading and the result column it shows.
struct GridColumn
{
    QString heading;
    QString field;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    CellFormat format = CellFormat::Text;
    bool headingFilter = false; // offers the value filter in its heading

    static GridColumn text(const QString& heading, const QString& field = {})
    {
        return {heading, field.isEmpty() ? heading : field};
    }
    static GridColumn centred(const QString& heading, const QString& field = {})
    {
        return {heading, field.isEmpty() ? heading : field, Qt::AlignCenter};
    }
    static GridColumn money(const QString& heading, const QString& field = {})
    {
        return {heading, field.isEmpty() ? heading : field, Qt::AlignRight | Qt::AlignVCenter, CellFormat::Money};
    }
    static GridColumn date(const QString& heading, const QString& field = {})
    {
        return {heading, field.isEmpty() ? heading : field, Qt::AlignLeft | Qt::AlignVCenter, CellFormat::Date};
    }
    GridColumn& filtered()
    {
        headingFilter = true;
        return *this;
    }
};

namespace GridFormat {
// A cell's text.
QString cell(const QVariant& value, CellFormat format);
// A value grids sort by (numbers as numbers).
QVariant sortKey(const QVariant& value, CellFormat format);
// Footer sums: "###,###" — thousands separators, no decimals, nothing for 0.
QString footerSum(const Money& sum);
} // namespace GridFormat
