#pragma once

#include <QString>
#include <QStringList>

// The code printed on each label of a waybill: the waybill number, "-", the piece number
// ("0001-3"), so that every piece of a consignment can be told apart by a scanner.
namespace PieceCode {
QString make(const QString& number, int piece);

struct Parts
{
    QString number;
    int piece = 0; // 0: the text carries no piece number
};
// The readings of a scanned text, most literal first: the text as a whole waybill number, then,
// when it ends in "-n", the number before the dash with piece n. Waybill numbers may contain
// dashes themselves, so which reading holds is for the database to say.
QList<Parts> readings(const QString& text);
} // namespace PieceCode
