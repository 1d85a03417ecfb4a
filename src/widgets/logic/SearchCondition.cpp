#include "SearchCondition.h"

#include "data/Database.h"
#include "data/DbError.h"
#include "data/Dialect.h"

#include <QSet>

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

namespace {
bool isLike(int op)
{
    return op == Like || op < 0 || op > Less;
}

// The column of a "类似" search on an indexed column without its table's name, or empty.
QString indexedColumn(const SearchSpec& spec, int field, int op)
{
    if (field < 0 || field >= spec.fields.size() || !isLike(op) || spec.likeForm != LikeForm::Contains
        || !spec.fields.at(field).shortTermIndex)
        return {};
    const QString column = spec.fields.at(field).column;
    return column.mid(column.lastIndexOf(u'.') + 1);
}

// The full-text candidates of a "类似" term on an indexed column, or empty.
QString candidates(const SearchSpec& spec, int field, int op, const QString& value, const Dialect& dialect)
{
    const QString column = indexedColumn(spec, field, op);
    return column.isEmpty() ? QString() : dialect.containsCandidates(column, int(value.toUcs4().size()));
}
} // namespace

namespace {
SqlPart build(const SearchSpec& spec, int field, int op, const QString& value, const Dialect& dialect, TermUse use,
              const QString& indexTerm);
} // namespace

SqlPart build(const SearchSpec& spec, int field, int op, const QString& value, const Dialect& dialect,
              TermUse use)
{
    return build(spec, field, op, value, dialect, use, value);
}

namespace {
// `indexTerm`: what the index looks up, the value or one of its pieces (Dialect::candidatePiece()).
SqlPart build(const SearchSpec& spec, int field, int op, const QString& value, const Dialect& dialect, TermUse use,
              const QString& indexTerm)
{
    if (field < 0 || field >= spec.fields.size()) return {};
    const QString column = spec.fields.at(field).column;
    if (isLike(op)) {
        const QString escaped = escapeLike(value);
        const QString pattern = spec.likeForm == LikeForm::Contains ? u'%' + escaped + u'%' : escaped + u'%';
        if (use == TermUse::Frequent) return {dialect.like(column), {pattern}};
        // Rows of the index's candidates, read by key, still pass the LIKE: it decides what matches.
        const QString fullText = candidates(spec, field, op, value, dialect);
        if (!fullText.isEmpty()) {
            const int dot = column.lastIndexOf(u'.');
            const QString key = (dot < 0 ? QString() : column.left(dot + 1)) + QStringLiteral("id");
            return {QStringLiteral("%1 IN (%2) AND %3").arg(key, fullText, dialect.like(column)), {indexTerm, pattern}};
        }
        // A term of one or two characters is found exactly by its grams. The LIKE beside them
        // changes no result: it is there for the scan of the newest rows, where the server tests
        // it first and computes a row's grams only when it matches. As a plain condition the
        // planner would count the same rows twice, take a frequent term for a rare one and read
        // every match instead of the newest; in COALESCE it counts at one half. Longer terms go to
        // the LIKE alone, which the trigram index serves and the planner estimates well.
        const QString indexed = dialect.shortTermContains(column);
        if (spec.likeForm == LikeForm::Contains && spec.fields.at(field).shortTermIndex && !indexed.isEmpty()
            && gramsFindExactly(value)) {
            // Known to be rare: every match through the index is the quickest way to the newest
            // ones, and the double count only makes the planner surer of it.
            if (use == TermUse::Rare) return {indexed + QStringLiteral(" AND ") + dialect.like(column), {value, pattern}};
            return {indexed + QStringLiteral(" AND COALESCE(%1, FALSE)").arg(dialect.like(column)), {value, pattern}};
        }
        return {dialect.like(column), {pattern}};
    }
    return {column + u' ' + operatorSql(op) + QStringLiteral(" ?"), {value}};
}

// Rows read by key and confirmed by the LIKE at about 15 microseconds each: a few milliseconds.
constexpr int kFewRows = 500;

// Of a long term's pieces, the one in fewest rows when that is few (under `few`), else empty.
QString rarePiece(Database& db, const QString& column, const QString& value, int few)
{
    const int piece = db.dialect().candidatePiece();
    const QList<uint> chars = value.toUcs4();
    if (piece <= 0 || chars.size() <= piece) return {};
    const QString count = QStringLiteral("SELECT COUNT(*) FROM (%1 LIMIT %2) c")
                              .arg(db.dialect().containsCandidates(column, piece))
                              .arg(few);
    QString best;
    qint64 fewest = few;
    QSet<QString> seen;
    for (int i = 0; i + piece <= chars.size(); ++i) {
        const QString p = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + i), piece);
        if (seen.contains(p)) continue;
        seen.insert(p);
        const qint64 n = db.value(count, {p}).toLongLong();
        if (n < fewest) {
            fewest = n;
            best = p;
        }
        if (n == 0) break; // nothing has the term
    }
    return best;
}
} // namespace

SqlPart build(const SearchSpec& spec, int field, int op, const QString& value, Database& db)
{
    const QString column = indexedColumn(spec, field, op);
    const QString probe = column.isEmpty() ? QString() : db.dialect().frequentTerm(column, int(value.toUcs4().size()));
    if (probe.isEmpty()) return build(spec, field, op, value, db.dialect());
    QVariant frequent;
    try {
        // Few rows hold one of its pieces: those rows, confirmed by the LIKE, are all the matches.
        if (const QString piece = rarePiece(db, column, value, kFewRows); !piece.isEmpty())
            return build(spec, field, op, value, db.dialect(), TermUse::Rare, piece);
        frequent = db.value(probe, {value});
    } catch (const DbError&) {
        // No such index here (an SQLite without FTS5): the LIKE alone.
        return build(spec, field, op, value, db.dialect(), TermUse::Frequent);
    }
    if (frequent.isNull()) return build(spec, field, op, value, db.dialect());
    return build(spec, field, op, value, db.dialect(), frequent.toInt() != 0 ? TermUse::Frequent : TermUse::Rare);
}

} // namespace SearchCondition
