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

SqlPart build(const SearchSpec& spec, int field, int op, const QString& value, const Dialect& dialect)
{
    if (field < 0 || field >= spec.fields.size()) return {};
    const QString column = spec.fields.at(field).column;
    if (op == Like || op < 0 || op > Less) {
        const QString escaped = escapeLike(value);
        const QString pattern = spec.likeForm == LikeForm::Contains ? u'%' + escaped + u'%' : escaped + u'%';
        // Trigrams only serve three characters and more, and not every column has them: the
        // bigram index serves any term (longer ones through the intersection of their bigrams).
        const QString indexed = dialect.shortTermContains(column);
        if (spec.likeForm == LikeForm::Contains && spec.fields.at(field).shortTermIndex && !indexed.isEmpty()
            && !value.isEmpty())
            return {indexed + QStringLiteral(" AND ") + dialect.like(column), {value, pattern}};
        return {dialect.like(column), {pattern}};
    }
    return {column + u' ' + operatorSql(op) + QStringLiteral(" ?"), {value}};
}

} // namespace SearchCondition
