/*
 * Reads and writes rows of table LowFile through Database, each change in its own transaction.
 */
#include "LowFileStore.h"

#include "data/Database.h"
#include "data/DbError.h"

namespace {
// Only names of this category are listed, although rows() accepts a name of any category.
const QString kNames = QStringLiteral("SELECT paramname FROM LowFile WHERE paramcode='财务信息' ORDER BY id");
const QString kRows =
    QStringLiteral("SELECT id, paramcode, parambm, paramname, str1, readme FROM LowFile WHERE paramname=? ORDER BY id");
const QString kInsert =
    QStringLiteral("INSERT INTO LowFile (paramcode, parambm, paramname, str1, readme) VALUES (?, ?, ?, ?, ?)");
const QString kUpdate =
    QStringLiteral("UPDATE LowFile SET paramcode=?, parambm=?, paramname=?, str1=?, readme=? WHERE id=?");
const QString kDelete = QStringLiteral("DELETE FROM LowFile WHERE id=?");
} // namespace

namespace LowFileStore {

QStringList listNames(Database& db)
{
    QStringList names;
    QSqlQuery q = db.query(kNames);
    while (q.next()) {
        const QString name = q.value(0).toString();
        // A name used by several rows is listed once, at its first row by id.
        if (!names.contains(name)) names << name;
    }
    return names;
}

QList<LowFileRow> rows(Database& db, const QString& listName)
{
    QList<LowFileRow> out;
    QSqlQuery q = db.query(kRows, {listName});
    while (q.next()) {
        // Values are read in the SELECT's column order, which matches the field order of
        // LowFileRow.
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                    q.value(4).toString(), q.value(5).toString()});
    }
    return out;
}

void save(Database& db, LowFileRow& row)
{
    db.transaction([&] {
        if (row.id == 0) {
            // insert's result is the new key, written back into the caller's row.
            row.id = db.insert(kInsert, {row.paramcode, row.parambm, row.paramname, row.str1, row.readme});
        } else {
            // An update that changes no rows means the stored row no longer exists.
            if (db.exec(kUpdate, {row.paramcode, row.parambm, row.paramname, row.str1, row.readme, row.id}) == 0)
                throw RecordGone::edit(QStringLiteral("参数“%1”").arg(row.str1.trimmed()));
        }
    });
}

void remove(Database& db, qint64 id)
{
    // The count of deleted rows is not checked, so removing a row already gone is not reported.
    db.transaction([&] { db.exec(kDelete, {id}); });
}

} // namespace LowFileStore
