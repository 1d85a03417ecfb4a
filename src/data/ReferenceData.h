#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Database;

// The rows a new database starts with: the rights catalogue, the waybill counter, the
// administrator, the parameter lists and the mobile-number home locations.
namespace ReferenceData {

struct Right
{
    int id;
    QString module;
    QString name;
};
const QList<Right>& rights();

struct ListValue
{
    QString list;
    QString value;
    QString note;
};
const QList<ListValue>& catalogue();

// `passwordHash` is stored as the administrator's PW. `progress(text, done, total)` reports long
// steps; returning false cancels (the transaction of that step is rolled back).
void seed(Database& db, const QString& passwordHash,
          const std::function<bool(const QString&, int, int)>& progress = {});

// Only the phone prefixes (one transaction); returns the number of rows written.
int seedPhonePrefixes(Database& db, const std::function<bool(int, int)>& progress = {});

} // namespace ReferenceData
