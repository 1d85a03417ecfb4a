/*
 * Reads a named parameter list as the str1 column of LowFile rows in id order, either only within
 * the one fixed paramcode or across every paramcode.
 */
#include "Catalogue.h"

#include "Database.h"

namespace {
const QString kList = QStringLiteral("SELECT str1 FROM LowFile WHERE paramcode='财务信息' AND paramname=? ORDER BY id");
const QString kListAny = QStringLiteral("SELECT str1 FROM LowFile WHERE paramname=? ORDER BY id");

// Binds the list name as the single value and collects the first column of each row; an unknown
// name gives an empty list.
QStringList column(Database& db, const QString& sql, const QString& name)
{
    QStringList out;
    QSqlQuery q = db.query(sql, {name});
    while (q.next()) out << q.value(0).toString();
    return out;
}
} // namespace

namespace Catalogue {
QStringList values(Database& db, const QString& listName)
{
    return column(db, kList, listName);
}
QStringList valuesAnyCategory(Database& db, const QString& listName)
{
    return column(db, kListAny, listName);
}
} // namespace Catalogue
