#include "SearchCondition.h"

#include "data/Dialect.h"

QList<SearchField> SearchSpec::itemsAsColumns(const QStringList& items)
{
    QList<SearchField> out;
    for (const QString& item : items)
        out.append({item, item.trimmed()});
    return out;
}

namespace SearchCondition {

QStringList operatorItems()
{
    return {QStringLiteral("类似"), QStringLiteral("等于"), QStringLiteral("不等于"), QStringLiteral("大于"),
            QStringLiteral("小于")};
}

QString operatorSql(int op)
{
    switch (op) {
    case Equal:
        return QStringLiteral("=");
    case NotEqual:
        return QStringLiteral("<>");
    case Greater:
        return QStringLiteral(">");
    case Less:
        return QStringLiteral("<");
    default:
        return QStringLiteral("%");
    }
}

bool gramsFindExactly(const QString& term)
{
    const QList<uint> points = term.toUcs4();
    if (points.isEmpty() || points.size() > 2) return false;
    // Letters beyond ASCII may change length when the server lowers them; those keep the LIKE.
    for (uint c : points)
        if (c >= 128 && (QChar::toLower(c) != c || QChar::toUpper(c) != c)) return false;
    return true;
}

SqlPart build(const SearchSpec& spec, int field, int op, const QString& value, const Dialect& dialect)
{
    if (field < 0 || field >= spec.fields.size()) return {};
    const QString column = spec.fields.at(field).column;
    if (op == Like || op < 0 || op > Less) {
        const QString escaped = escapeLike(value);
        const QString pattern = spec.likeForm == LikeForm::Contains ? u'%' + escaped + u'%' : escaped + u'%';
        // A term of one or two characters is found exactly by its grams. The LIKE beside them
        // changes no result: it is there for the scan of the newest rows, where the server tests
        // it first and computes a row's grams only when it matches. As a plain condition the
        // planner would count the same rows twice, take a frequent term for a rare one and read
        // every match instead of the newest; in COALESCE it counts at one half. Longer terms go to
        // the LIKE alone, which the trigram index serves and the planner estimates well.
        const QString indexed = dialect.shortTermContains(column);
        if (spec.likeForm == LikeForm::Contains && spec.fields.at(field).shortTermIndex && !indexed.isEmpty()
            && gramsFindExactly(value))
            return {indexed + QStringLiteral(" AND COALESCE(%1, FALSE)").arg(dialect.like(column)), {value, pattern}};
        return {dialect.like(column), {pattern}};
    }
    return {column + u' ' + operatorSql(op) + QStringLiteral(" ?"), {value}};
}

} // namespace SearchCondition
