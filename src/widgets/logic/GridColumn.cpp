#include "GridColumn.h"

#include "data/Database.h"
#include "data/Money.h"

namespace GridFormat {

QString cell(const QVariant& value, CellFormat format)
{
    if (value.isNull() || !value.isValid()) return {};
    switch (format) {
    case CellFormat::Money:
        return Money::fromVariant(value).toDisplayText();
    case CellFormat::Date: {
        const QDate d = Db::toDate(value);
        return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : value.toString();
    }
    case CellFormat::DateTime: {
        const QDateTime dt = Db::toDateTime(value);
        return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : value.toString();
    }
    case CellFormat::Text:
        break;
    }
    if (value.typeId() == QMetaType::QDateTime) return Db::dateTimeText(value.toDateTime());
    if (value.typeId() == QMetaType::Double) {
        // Money columns read back as REAL on SQLite; show them without binary noise.
        return QString::number(value.toDouble(), 'g', 15);
    }
    return value.toString();
}

QVariant sortKey(const QVariant& value, CellFormat format)
{
    if (value.isNull()) return {};
    if (format == CellFormat::Money) return double(Money::fromVariant(value).cents());
    if (format == CellFormat::Date || format == CellFormat::DateTime) return Db::toDateTime(value);
    return value;
}

QString footerSum(const Money& sum)
{
    // Rounded half away from zero to whole units.
    qint64 cents = sum.cents();
    const bool negative = cents < 0;
    if (negative) cents = -cents;
    const qint64 units = (cents + 50) / 100;
    if (units == 0) return {};
    QString digits = QString::number(units);
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return negative ? u'-' + digits : digits;
}

} // namespace GridFormat
