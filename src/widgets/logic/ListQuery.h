#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

class Dialect;

// A piece of SQL text with the values bound to its placeholders, in order.
struct SqlPart
{
    QString sql;
    QVariantList params;

    bool operator==(const SqlPart& o) const { return sql == o.sql && params == o.params; }
};

// The query behind a list: its pieces are kept apart so the list can be fetched page by page
// and summed by the database without touching the rows.
struct ListQuery
{
    QString head;         // "SELECT ... FROM ..." without WHERE
    QList<SqlPart> where; // joined with AND
    // Unique ordering key (e.g. "id", "s.id"). When set, rows are fetched in keyset pages;
    // Qt's PostgreSQL driver would otherwise read the whole result into memory.
    QString keyColumn;
    QString keyField;       // result column holding the key; defaults to keyColumn without its table alias
    bool descending = true; // order of the key
    QString orderBy;        // ordering when there is no key ("公司名称"); the result is then read at once
    int limit = 0;          // 0: no row limit

    // Footer sums the database keeps for the list as declared, on engines that keep them (see
    // ListTotals): the list, its branch (null: all), the fields kept as a1 and a2, and the conditions
    // they stand for. Once the conditions are others (a search), the rows are summed.
    struct Kept
    {
        int list = 0;
        QVariant branch;
        QStringList fields;
        QList<SqlPart> where;
    } kept;

    bool paged() const { return !keyColumn.isEmpty(); }
    QString keyResultField() const;

    // " WHERE a AND b" with its values (empty when there are no conditions).
    SqlPart whereClause(const QList<SqlPart>& extra = {}) const;
    // The whole result as one statement, ordered and limited.
    SqlPart full(const Dialect& dialect) const;
    // Up to n rows after `lastKey` in key order (all from the start when lastKey is invalid).
    SqlPart page(const Dialect& dialect, const QVariant& lastKey, int n) const;
    // One row holding SUM(field) for each field, over the whole (limited) result.
    SqlPart sums(const Dialect& dialect, const QStringList& fields) const;
    // The same result narrowed by conditions on its result columns, named "t.<column>" (a grid's
    // heading filters), still paged by the same key. No conditions: the query itself.
    ListQuery narrowed(const QList<SqlPart>& conditions) const;
    // Up to n distinct values of `expression` (over result columns "t.<column>") in the whole
    // (limited) result, in ascending order, as column "v".
    SqlPart distinct(const Dialect& dialect, const QString& expression, int n) const;
};
