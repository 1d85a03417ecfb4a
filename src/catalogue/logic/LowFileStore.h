#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Database;

// One row of the parameter catalogue.
struct LowFileRow
{
    qint64 id = 0; // 0: not stored yet
    QString paramcode;
    QString parambm;
    QString paramname;
    QString str1;
    QString readme;
};

// What the catalogue editor reads and writes.
namespace LowFileStore {
// The list names of the business category, each once, in the order of their first row.
QStringList listNames(Database& db);
// The rows of a list, of any category.
QList<LowFileRow> rows(Database& db, const QString& listName);
// Inserts a new row (and sets its id) or updates a stored one; throws RecordGone when the stored
// one was deleted meanwhile.
void save(Database& db, LowFileRow& row);
void remove(Database& db, qint64 id);
} // namespace LowFileStore
