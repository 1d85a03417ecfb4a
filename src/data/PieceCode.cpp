/*
 * Builds the number-dash-piece codes printed on labels and splits scanned codes back into their
 * possible readings.
 */
#include "PieceCode.h"

#include <QRegularExpression>

namespace PieceCode {

QString make(const QString& number, int piece)
{
    return QStringLiteral("%1-%2").arg(number).arg(piece);
}

QList<Parts> readings(const QString& text)
{
    const QString t = text.trimmed();
    QList<Parts> out;
    if (t.isEmpty()) return out;
    out << Parts{t, 0};
    // The piece must have 1 to 6 digits with no leading zero. "A-B-12" also reads as "A-B" piece
    // 12, but "0001-03" reads only as itself.
    static const QRegularExpression pieceSuffix(QStringLiteral("^(.+)-([1-9][0-9]{0,5})$"));
    const QRegularExpressionMatch m = pieceSuffix.match(t);
    if (m.hasMatch()) out << Parts{m.captured(1), m.captured(2).toInt()};
    return out;
}

} // namespace PieceCode
