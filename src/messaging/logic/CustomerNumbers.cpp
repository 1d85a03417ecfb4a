/*
 * Reads customers' names, mobiles and contacts for the bulk-messaging panel, lists the customer
 * grades, and turns rows into number lists or an export file. Queries go through Database and its
 * dialect, so the LIMIT and LIKE syntax follow the connected database.
 */
#include "CustomerNumbers.h"

#include "data/Catalogue.h"
#include "data/Database.h"

#include <QSaveFile>

namespace CustomerNumbers {

QList<Row> load(Database& db, const QString& grade)
{
    const QString cols = QStringLiteral("SELECT 公司名称, 手机, 联系人 FROM customer");
    // Empty grade: the first 200 by id. Otherwise no limit, and the grade is a bound parameter
    // wrapped in '%' after escapeLike, so "VIP" becomes "%VIP%" and matches as a substring.
    QSqlQuery q = grade.isEmpty()
                      ? db.query(db.dialect().limit(cols + QStringLiteral(" ORDER BY id"), 200))
                      : db.query(cols + QStringLiteral(" WHERE ") + db.dialect().like(QStringLiteral("客户等级"))
                                     + QStringLiteral(" ORDER BY id"),
                                 {u'%' + escapeLike(grade) + u'%'});
    QList<Row> out;
    while (q.next()) out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    return out;
}

QStringList grades(Database& db)
{
    return Catalogue::values(db, QStringLiteral("客户等级"));
}

QStringList mobiles(const QList<Row>& rows)
{
    QStringList out;
    for (const Row& r : rows)
        if (!r.mobile.trimmed().isEmpty()) out << r.mobile.trimmed();
    return out;
}

bool exportNumbers(const QString& path, const QList<Row>& rows, QString* error)
{
    // QSaveFile writes aside and replaces the target only on commit, so a failed or short write
    // leaves any earlier file as it was; no rows give an empty file.
    QSaveFile f(path);
    QByteArray text;
    for (const Row& r : rows) text += r.mobile.trimmed().toUtf8() + '\n';
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace CustomerNumbers
