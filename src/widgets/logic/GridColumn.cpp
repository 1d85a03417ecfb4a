#include "GridColumn.h"

#include "data/Database.h"
#include "data/Money.h"

namespace {
// SQLite hands dates back as "yyyy-MM-dd HH:mm:ss" text; cutting it is far cheaper than parsing
// it for every cell painted.
bool isoText(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString) return false;
    const QString s = v.toString();
    return s.size() >= 10 && s.at(4) == u'-' && s.at(7) == u'-' && s.at(0).isDigit();
}
} // namespace

namespace GridFormat {

QString cell(const QVariant& value, CellFormat format)
{
    if (value.isNull() || !value.isValid()) return {};
    switch (format) {
    case CellFormat::Money:
        return Money::fromVariant(value).toDisplayText();
    case CellFormat::Date: {
        if (isoText(value)) return value.toString().left(10);
        const QDate d = Db::toDate(value);
        return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : value.toString();
    }
    case CellFormat::DateTime: {
        if (isoText(value) && value.toString().size() >= 16) return value.toString().left(16).replace(u'T', u' ');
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
    if (format == CellFormat::Date || format == CellFormat::DateTime)
        return isoText(value) ? value : QVariant(Db::toDateTime(value));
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
