/*
 * Builds parameterized INSERT, UPDATE and DELETE statements for one row keyed by id. Table and
 * column names are spliced into the text, and every value is bound after db.bindable.
 */
#include "RecordWriter.h"

#include "data/Database.h"
#include "data/DbError.h"

#include <QStringList>

namespace RecordWriter {

qint64 insert(Database& db, const QString& table, const QVariantMap& values)
{
    QStringList columns, marks;
    QVariantList params;
    // QVariantMap iterates in key order, so {"a":1,"b":2} into t gives INSERT INTO t (a, b) VALUES
    // (?, ?) with params 1, 2.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        columns << it.key();
        marks << QStringLiteral("?");
        params << db.bindable(it.value());
    }
    return db.insert(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                     params);
}

RecordGone gone(const QString& record)
{
    return RecordGone::edit(record);
}

void update(Database& db, const QString& table, qint64 id, const QVariantMap& values, const QString& record)
{
    // With nothing to set, it only checks that the row still exists. An empty edit of a deleted
    // row is therefore refused as well.
    if (values.isEmpty()) {
        if (!db.value(QStringLiteral("SELECT id FROM %1 WHERE id=?").arg(table), {id}).isValid()) throw gone(record);
        return;
    }
    QStringList sets;
    QVariantList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets << it.key() + QStringLiteral("=?");
        params << db.bindable(it.value());
    }
    // The id binds last, to the WHERE placeholder.
    params << id;
    if (db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE id=?").arg(table, sets.join(QStringLiteral(", "))), params) == 0)
        throw gone(record);
}

QString named(const QString& kind, const QString& name)
{
    const QString n = name.trimmed();
    // " 华丰物流 " under 客户 gives 客户“华丰物流”, and a blank name gives just 客户.
    return n.isEmpty() ? kind : kind + u'“' + n + u'”';
}

int remove(Database& db, const QString& table, qint64 id)
{
    return db.exec(QStringLiteral("DELETE FROM %1 WHERE id=?").arg(table), {id});
}

} // namespace RecordWriter
