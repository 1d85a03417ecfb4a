#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Database;

// The customer panel of bulk messaging: customers with their mobile numbers, by grade.
namespace CustomerNumbers {

struct Row
{
    QString name;    // 公司名称
    QString mobile;  // 手机
    QString contact; // 联系人
};

// The first 200 customers when `grade` is empty, else every customer whose grade contains it.
QList<Row> load(Database& db, const QString& grade = {});
// The grades of the catalogue.
QStringList grades(Database& db);
// The non-empty mobiles of `rows`, trimmed, in order.
QStringList mobiles(const QList<Row>& rows);
// Writes the mobiles of `rows`, one per line in row order (an empty line for a customer without
// one); false with `error` set when the file cannot be written.
bool exportNumbers(const QString& path, const QList<Row>& rows, QString* error);

} // namespace CustomerNumbers
