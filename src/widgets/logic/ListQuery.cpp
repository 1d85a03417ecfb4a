/*
 * Builds SQL statements from a ListQuery's head, conditions, key and limit, each returned as an
 * SqlPart whose params follow the order of the placeholders in its text. whereClause is the shared
 * step; full and page add the ordering and the dialect's limit, narrowed wraps the query as a
 * derived table t for outer conditions, and distinct and sums read from that derived form or, for
 * sums, from the totals the database keeps.
 */
#include "ListQuery.h"

#include "data/Dialect.h"
#include "data/ListTotals.h"

#include <QRegularExpression>

QString ListQuery::keyResultField() const
{
    // For example keyColumn "s.id" with no keyField gives "id".
    if (!keyField.isEmpty()) return keyField;
    const int dot = keyColumn.lastIndexOf(u'.');
    return dot < 0 ? keyColumn : keyColumn.mid(dot + 1);
}

SqlPart ListQuery::whereClause(const QList<SqlPart>& extra) const
{
    SqlPart out;
    QStringList parts;
    for (const QList<SqlPart>* list : {&where, &extra}) {
        for (const SqlPart& p : *list) {
            // A blank condition is skipped together with its params, keeping text and values in
            // step.
            if (p.sql.trimmed().isEmpty()) continue;
            // The parentheses keep an OR inside one condition from spreading across the AND.
            parts << QStringLiteral("(%1)").arg(p.sql);
            out.params += p.params;
        }
    }
    if (!parts.isEmpty()) out.sql = QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return out;
}

namespace {
QString orderClause(const ListQuery& q)
{
    // A paged query orders by the key alone, ignoring orderBy, because keyset pages rely on the
    // same order as the "> ?" or "< ?" in page().
    if (q.paged()) return QStringLiteral(" ORDER BY %1 %2").arg(q.keyColumn, q.descending ? "DESC" : "ASC");
    if (!q.orderBy.isEmpty()) return QStringLiteral(" ORDER BY ") + q.orderBy;
    return {};
}
} // namespace

SqlPart ListQuery::full(const Dialect& dialect) const
{
    SqlPart w = whereClause();
    QString sql = head + w.sql + orderClause(*this);
    if (limit > 0) sql = dialect.limit(sql, limit);
    return {sql, w.params};
}

SqlPart ListQuery::page(const Dialect& dialect, const QVariant& lastKey, int n) const
{
    QList<SqlPart> extra;
    // An invalid or null key starts from the first row.
    if (lastKey.isValid() && !lastKey.isNull())
        extra.append({keyColumn + (descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?")), {lastKey}});
    SqlPart w = whereClause(extra);
    return {dialect.limit(head + w.sql + orderClause(*this), n), w.params};
}

namespace {
// The result as a derived table "t", and the values its placeholders take.
SqlPart derived(const ListQuery& q, const Dialect& dialect)
{
    // With a limit the derived table is the ordered, limited result, so only the rows the list
    // shows are counted.
    if (q.limit > 0) {
        const SqlPart f = q.full(dialect);
        return {QStringLiteral("(%1) t").arg(f.sql), f.params};
    }
    const SqlPart w = q.whereClause();
    return {QStringLiteral("(%1%2) t").arg(q.head, w.sql), w.params};
}
} // namespace

ListQuery ListQuery::narrowed(const QList<SqlPart>& conditions) const
{
    if (conditions.isEmpty()) return *this;
    ListQuery out;
    const SqlPart w = whereClause();
    // The inner conditions sit in the head: their values go first, with the first outer condition.
    out.head = QStringLiteral("SELECT * FROM (%1%2) t").arg(head, w.sql);
    out.where = conditions;
    // The inner values appear earlier in the final text, so they must come before the outer
    // condition's own values.
    out.where.first().params = w.params + out.where.first().params;
    if (paged()) {
        // The key is now a column of t, still the same values, so paging continues unchanged.
        out.keyColumn = QStringLiteral("t.") + keyResultField();
        out.keyField = keyResultField();
    }
    out.descending = descending;
    // Ordering names result columns now: drop the source tables' aliases.
    static const QRegularExpression alias(QStringLiteral("\\b\\w+\\."));
    out.orderBy = QString(orderBy).remove(alias);
    // kept stays at its default (list 0), so sums() on a narrowed query always sums the rows.
    out.limit = limit;
    return out;
}

SqlPart ListQuery::distinct(const Dialect& dialect, const QString& expression, int n) const
{
    const SqlPart from = derived(*this, dialect);
    const QString inner = QStringLiteral("SELECT DISTINCT %1 AS v FROM %2").arg(expression, from.sql);
    return {dialect.limit(QStringLiteral("SELECT v FROM (%1) d ORDER BY v").arg(inner), n), from.params};
}

SqlPart ListQuery::sums(const Dialect& dialect, const QStringList& fields) const
{
    // The kept totals stand only for the declared conditions with no limit; any other case falls
    // through to summing rows.
    if (kept.list > 0 && limit == 0 && where == kept.where && dialect.keepsListTotals()) {
        QStringList cols;
        for (const QString& f : fields) {
            const int i = kept.fields.indexOf(f);
            // Only the first two kept fields exist, as a1 and a2; any other field stops the loop
            // and the size check below rejects the kept path.
            if (i < 0 || i > 1) break;
            cols << QStringLiteral("k.a%1").arg(i + 1);
        }
        if (cols.size() == fields.size() && !cols.isEmpty()) {
            // A null branch is bound as a null value typed as a string.
            const QVariant branch = kept.branch.isNull() ? QVariant(QMetaType::fromType<QString>()) : kept.branch;
            return {ListTotals::readSql(cols.join(QStringLiteral(", "))), {kept.list, branch}};
        }
    }
    QStringList cols;
    for (const QString& f : fields)
        cols << QStringLiteral("SUM(t.%1)").arg(f);
    SqlPart inner;
    if (limit > 0) {
        inner = full(dialect);
    } else {
        // Without a limit the order does not change the sum; leaving it out spares the sort.
        const SqlPart w = whereClause();
        inner = {head + w.sql, w.params};
    }
    // Each field is summed over the derived table t, so the names in fields must be result
    // columns.
    return {QStringLiteral("SELECT %1 FROM (%2) t").arg(cols.join(QStringLiteral(", ")), inner.sql), inner.params};
}
