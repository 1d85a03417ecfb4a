#pragma once

#include <QStringList>

class Database;

// The parameter lists behind every drop-down: the `str1` values of one list, in query order.
namespace Catalogue {
// Lists of the business category "财务信息".
QStringList values(Database& db, const QString& listName);
// A list read without the category condition (the expense items are read so).
QStringList valuesAnyCategory(Database& db, const QString& listName);
} // namespace Catalogue
