#pragma once

#include "ListQuery.h"

#include <QList>
#include <QString>

class Database;
class Dialect;

// One entry of a search bar's field chooser and the column it stands for. Only columns named
// here ever reach the SQL text.
struct SearchField
{
    QString item;
    QString column;
    // The column has an index for one- and two-character contains-searches on engines that have
    // one (Dialect::shortTermContains()); never set for a column without it: the condition would scan.
    bool shortTermIndex = false;
};

enum class LikeForm { Contains, Prefix };

// What a window's search bar offers and how "类似" matches.
struct SearchSpec
{
    QList<SearchField> fields;
    LikeForm likeForm = LikeForm::Contains;
    bool enterSearches = false;

    // Items whose column is the item's own text, trimmed.
    static QList<SearchField> itemsAsColumns(const QStringList& items);
};

namespace SearchCondition {
enum Operator { Like = 0, Equal, NotEqual, Greater, Less };

// "类似", "等于", "不等于", "大于", "小于", in chooser order.
QStringList operatorItems();
// "%", "=", "<>", ">", "<" for the chooser's index.
QString operatorSql(int op);
// The condition for field `field` of the search fields (`spec`), operator `op` and the typed value. The value is
// always a bound text; LIKE wildcards in it match literally. Empty sql when `field` is out of range.
// What is known of how often a "类似" term occurs: a frequent one goes to the plain LIKE, never
// through an index of the engine's own; a rare one to the index by the plainest way.
enum class TermUse { Unknown, Rare, Frequent };
SqlPart build(const SearchSpec& spec, int field, int op, const QString& value, const Dialect& dialect,
              TermUse use = TermUse::Unknown);
// As above, asking the database how often the term occurs (Dialect::frequentTerm()): an index finds
// a rare term at once, but a term in thousands of rows is found sooner among the newest rows and
// summed faster by reading the table. The plain LIKE where the database lacks the index.
SqlPart build(const SearchSpec& spec, int field, int op, const QString& value, Database& db);
// Whether a "类似" term is found exactly by the short-term index alone: one or two characters
// whose lower case the server makes the same way.
bool gramsFindExactly(const QString& term);
} // namespace SearchCondition
