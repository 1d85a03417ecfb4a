#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// What differs between the engines, in one place. Repositories ask the dialect and never test the
// driver name themselves.
class Dialect
{
public:
    enum class Kind { SQLite, PostgreSQL, SqlServer };

    virtual ~Dialect() = default;
    virtual Kind kind() const = 0;
    virtual QString qtDriver() const = 0;

    // "select <cols> from ..." limited to n rows: TOP n on SQL Server, LIMIT n elsewhere.
    // `select` must start with "select".
    virtual QString limit(const QString& select, int n) const = 0;
    // The server's current time as an SQL expression.
    virtual QString now() const = 0;
    // A date column as text "yyyy-MM-dd" (or "yyyy-MM" when `month`), for grouping by day or month.
    virtual QString dateKey(const QString& column, bool month) const = 0;
    // An amount column in whole cents (NULL as 0), for exact comparisons with a bound cent value.
    virtual QString cents(const QString& column) const = 0;
    // Case-insensitive LIKE with '\' as escape character.
    virtual QString like(const QString& column) const = 0;
    // A query with one placeholder, the index name, that returns a row when the index exists.
    virtual QString indexExists() const = 0;
    // A condition binding the typed term once, served by an index, that holds for every row whose
    // column contains the term (case ignored): ANDed with like() it selects the same rows, found
    // through the index even for one- and two-character terms. Empty when the engine has no such
    // index. Only for columns that have one (Schema::shortTermColumns()).
    virtual QString shortTermContains(const QString& /*column*/) const { return {}; }
    // A subquery "SELECT <key> ..." binding the typed term once, giving the keys of a superset of
    // the rows whose column contains a term of `length` characters (case ignored), read from a
    // full-text index of the engine's own: `key` IN it, ANDed with like(), selects the same rows
    // without reading the table. Empty when the engine has none (its ordinary indexes serve like()
    // or nothing does). Only for columns that have one (Schema::shortTermColumns()).
    virtual QString containsCandidates(const QString& /*column*/, int /*length*/) const { return {}; }
    // A query binding the typed term once that gives 1 when a "类似" term of `length` characters on
    // `column` (one of Schema::shortTermColumns()) is in so many rows that reading the table finds its
    // newest rows sooner, and sums them faster, than the index does; 0 when it is rarer; NULL when
    // the engine cannot tell (no statistics yet). Empty where its index is not chosen by frequency.
    virtual QString frequentTerm(const QString& /*column*/, int /*length*/) const { return {}; }
    // A term longer than this is also found through any one of its pieces of this length (the LIKE
    // confirms the rows): a rare piece reads a short list where the whole term's index walks the
    // lists of all its pieces, frequent ones too. 0: the whole term only.
    virtual int candidatePiece() const { return 0; }
    // Text of an INSERT that hands back the generated key `idColumn` as its only result column.
    virtual QString insertReturning(const QString& insert, const QString& idColumn) const = 0;
    // Increments counter `name` of table bianhao and returns the value it held before, in one
    // statement, so concurrent clients never draw the same number.
    virtual QString drawNumber() const = 0;
    // Column types for the schema.
    virtual QString keyType() const = 0;   // integer key generated on insert, never reused
    virtual QString textType() const = 0;  // Chinese text
    virtual QString moneyType() const = 0; // exact amounts
    virtual QString realType() const = 0;
    virtual QString dateTimeType() const = 0;
    virtual QString boolType() const = 0;
    // A write transaction's opening statement.
    virtual QString beginWrite() const = 0;
    // Statements that make the server cancel any later statement of this connection running longer
    // than `seconds` (0: no bound). Empty where the engine has no such setting.
    virtual QStringList commandTimeout(int /*seconds*/) const { return {}; }
    // Statements that set up every new session of the connection.
    virtual QStringList sessionSettings() const { return {}; }
    // The server process serving this connection (one value), for cancelBackend(); empty where a
    // statement cannot be cancelled from another connection.
    virtual QString backendId() const { return {}; }
    // Cancels the statement running in the server process bound as its one value, if any.
    virtual QString cancelBackend() const { return {}; }
    // The calendar day of a date-time column, as an SQL expression.
    virtual QString dayOf(const QString& column) const { return QStringLiteral("CAST(%1 AS DATE)").arg(column); }

    // Backup and restore.
    // Statements that open a read transaction seeing one consistent snapshot of every table.
    virtual QStringList beginSnapshot() const = 0;
    // Statements that walk a large result in pieces: empty when the driver streams rows itself,
    // else declare (%1 = cursor name, %2 = select) and fetch (%1 = cursor name, %2 = row count).
    virtual QString declareCursor() const { return {}; }
    virtual QString fetchCursor() const { return {}; }
    // Most values one statement should bind.
    virtual int maxBindValues() const = 0;
    // A date-time column read as "yyyy-MM-dd HH:mm:ss" text, so rows are copied without
    // converting each value through the local time zone.
    virtual QString dateTimeAsText(const QString& column) const = 0;
    // Statements around inserting rows with their own keys into a table with a generated key.
    virtual QString keyInsert(const QString& /*table*/, bool /*on*/) const { return {}; }
    // Moves the generator of `table`.`column` so the next generated key is above `highest`.
    virtual QString moveKeyPast(const QString& table, const QString& column, qint64 highest) const = 0;
    // Bulk copy in the engine's text stream, where it has one (empty elsewhere): the rows of
    // `select` sent to the client, and rows for `columns` (comma-separated) of `table` taken from it.
    virtual QString copyOut(const QString& /*select*/) const { return {}; }
    virtual QString copyIn(const QString& /*table*/, const QString& /*columns*/) const { return {}; }
    // A query binding a table name, giving (name, statement that builds it again) for each index of
    // the table that no constraint owns: a restore drops them and builds them once the rows are in,
    // which is faster than keeping them up to date row by row. Empty: indexes are left in place.
    virtual QString secondaryIndexes() const { return {}; }
    virtual QString dropIndex(const QString& name) const
    {
        return QStringLiteral("DROP INDEX \"%1\"").arg(QString(name).replace(u'"', QStringLiteral("\"\"")));
    }
    // Statements before (`on`) and after loading many rows in one transaction.
    virtual QStringList bulkLoad(bool /*on*/) const { return {}; }
    // Whether the database keeps the money lists' footer sums itself (see ListTotals).
    virtual bool keepsListTotals() const { return false; }

    // A replicated server (PostgreSQL): whether this server is a standby (one row, one column);
    // empty where the engine has none.
    virtual QString isStandby() const { return {}; }
    // On a primary: one row per standby, (name, address, state, sync_state, lag in bytes, replay lag text).
    virtual QString standbys() const { return {}; }
    // On a standby: (bytes received but not yet replayed, seconds since the last replayed transaction).
    virtual QString standbyLag() const { return {}; }

    static std::unique_ptr<Dialect> create(Kind kind);
};

// Escapes the LIKE wildcards of user text so it matches literally (ESCAPE '\').
QString escapeLike(const QString& text);
