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

// Everything but the phone prefixes, in one transaction. `passwordHash` is stored as the
// administrator's PW.
void seed(Database& db, const QString& passwordHash);

// The phone prefixes (one transaction); returns the number of rows written. `progress(done, total)`
// returning false cancels and rolls back.
int seedPhonePrefixes(Database& db, const std::function<bool(int, int)>& progress = {});

} // namespace ReferenceData
