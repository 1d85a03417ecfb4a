#include "Dialect.h"

#include "Schema.h"

namespace {

class SqliteDialect : public Dialect
{
public:
    Kind kind() const override { return Kind::SQLite; }
    QString qtDriver() const override { return QStringLiteral("QSQLITE"); }
    QString limit(const QString& select, int n) const override
    {
        return select + QStringLiteral(" LIMIT ") + QString::number(n);
    }
    QString now() const override { return QStringLiteral("datetime('now','localtime')"); }
    // Dates are stored as "yyyy-MM-dd HH:mm:ss" text.
    QString dateKey(const QString& column, bool month) const override
    {
        return QStringLiteral("substr(%1,1,%2)").arg(column).arg(month ? 7 : 10);
    }
    QString cents(const QString& column) const override
    {
        return QStringLiteral("CAST(ROUND(COALESCE(%1,0)*100) AS INTEGER)").arg(column);
    }
    QString indexExists() const override
    {
        return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?");
    }
    QString like(const QString& column) const override
    {
        // SQLite's LIKE already ignores case for ASCII.
        return column + QStringLiteral(" LIKE ? ESCAPE '\\'");
    }
    // One and two characters: the row's token of that gram (see Schema::sqliteGramTokens()); more: the
    // phrase of the term's trigrams. The term is quoted as an FTS5 string here, so it stays a bound
    // value and nothing in it is read as query syntax. Both indexes fold case at least as LIKE does.
    QString containsCandidates(const QString& column, int length) const override
    {
        const QString tag = Schema::gramTag(column);
        if (length <= 0 || tag.isEmpty()) return {};
        if (length < 3)
            return QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH '\"%2' || hex(lower(?)) || '\"'")
                .arg(QLatin1String(Schema::kGramTable), tag);
        return QStringLiteral("SELECT rowid FROM %1 WHERE %2 MATCH '\"' || replace(?, '\"', '\"\"') || '\"'")
            .arg(QLatin1String(Schema::kTrigramTable), column);
    }
    // The candidates counted up to a bound. Through the index the first page reads every one of the
    // k matches (about 15 microseconds each, whole rows, to order them); the plain LIKE finds the
    // newest 100 among the newest 100n/k of n rows (about 6 each): the index wins while k*k < 40n.
    // The sums of so few rows are far below a scan's. Counting stops one past sqrt(40n), where the
    // answer is known: a frequent term reads that many index entries, not all of them.
    QString frequentTerm(const QString& column, int length) const override
    {
        const QString candidates = containsCandidates(column, length);
        if (candidates.isEmpty()) return {};
        return QStringLiteral("SELECT COUNT(*) * COUNT(*) >= 40 * (SELECT COALESCE(MAX(id), 0) FROM SaleOrder) "
                              "FROM (%1 LIMIT (SELECT CAST(sqrt(40.0 * COALESCE(MAX(id), 0)) AS INTEGER) + 1 "
                              "FROM SaleOrder)) c")
            .arg(candidates);
    }
    // FTS5 reads a phrase's trigrams in step, "鄞州区" among them in a tenth of all rows.
    int candidatePiece() const override { return 3; }
    QString insertReturning(const QString& insert, const QString& idColumn) const override
    {
        return insert + QStringLiteral(" RETURNING ") + idColumn;
    }
    QString drawNumber() const override
    {
        return QStringLiteral("UPDATE bianhao SET tno=tno+1 WHERE BH=? RETURNING tno-1");
    }
    QString keyType() const override { return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); }
    QString textType() const override { return QStringLiteral("TEXT"); }
    QString moneyType() const override { return QStringLiteral("REAL"); }
    QString realType() const override { return QStringLiteral("REAL"); }
    QString dateTimeType() const override { return QStringLiteral("TEXT"); }
    QString boolType() const override { return QStringLiteral("INTEGER"); }
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString dayOf(const QString& column) const override { return QStringLiteral("date(%1)").arg(column); }
    // A deferred transaction takes its snapshot at the first read; WAL lets writers go on.
    QStringList beginSnapshot() const override { return {QStringLiteral("BEGIN")}; }
    // Qt looks every parameter up by name, which SQLite does in a list: keep statements short.
    int maxBindValues() const override { return 100; }
    QString dateTimeAsText(const QString& column) const override { return column; }
    // AUTOINCREMENT already remembers the highest key ever inserted, explicit ones included.
    QString moveKeyPast(const QString&, const QString&, qint64) const override { return {}; }
    QString secondaryIndexes() const override
    {
        return QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                              "AND tbl_name=? COLLATE NOCASE");
    }
    // Index pages stay in memory while a restore fills and indexes the tables (the default is 2 MB).
    QStringList bulkLoad(bool on) const override
    {
        return {on ? QStringLiteral("PRAGMA cache_size=-65536") : QStringLiteral("PRAGMA cache_size=-2000")};
    }
};

class PostgresDialect : public Dialect
{
public:
    Kind kind() const override { return Kind::PostgreSQL; }
    QString qtDriver() const override { return QStringLiteral("QPSQL"); }
    bool keepsListTotals() const override { return true; }
    // The list sums' triggers stand aside while a restore loads; it works the sums out once at the end.
    QStringList bulkLoad(bool on) const override
    {
        return {on ? QStringLiteral("SET karvel.totals = 'off'") : QStringLiteral("RESET karvel.totals")};
    }
    QString limit(const QString& select, int n) const override
    {
        return select + QStringLiteral(" LIMIT ") + QString::number(n);
    }
    QString now() const override { return QStringLiteral("LOCALTIMESTAMP(0)"); }
    QString dateKey(const QString& column, bool month) const override
    {
        return QStringLiteral("to_char(%1, '%2')").arg(column, month ? QStringLiteral("YYYY-MM") : QStringLiteral("YYYY-MM-DD"));
    }
    QString cents(const QString& column) const override
    {
        return QStringLiteral("CAST(ROUND(COALESCE(%1,0)*100) AS BIGINT)").arg(column);
    }
    QString like(const QString& column) const override
    {
        return column + QStringLiteral(" ILIKE ? ESCAPE '\\'");
    }
    // Unquoted names are folded to lower case by the server.
    QString indexExists() const override
    {
        return QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND indexname = lower(?)");
    }
    // The bigrams of a term (or the term of one character) are among the grams of any text that
    // contains it.
    QString shortTermContains(const QString& column) const override
    {
        return QStringLiteral("karvel_grams(%1) @> karvel_term_grams(?)").arg(column);
    }
    // By the statistics ANALYZE keeps of the gram index (its most common grams and their share of the
    // rows): each row the index finds costs the server its grams again (about 10 microseconds), while
    // the newest 100 matches of a term in k rows of n lie among the newest 100n/k. Grams not listed
    // are rarer than any listed one.
    QString frequentTerm(const QString& column, int length) const override
    {
        if (length < 1 || length > 2) return {};
        const QString index = Schema::gramIndexName(column);
        return QStringLiteral(
                   "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM pg_stats WHERE schemaname = current_schema() "
                   "AND tablename = '%1') THEN NULL ELSE COALESCE((SELECT MAX(e.f) FROM pg_stats s, "
                   "unnest(s.most_common_elems::text::text[], s.most_common_elem_freqs) AS e(v, f) "
                   "WHERE s.schemaname = current_schema() AND s.tablename = '%1' AND e.v = ANY (karvel_term_grams(?))), 0) "
                   "* (SELECT reltuples FROM pg_class WHERE oid = 'saleorder'::regclass) >= 5000 END")
            .arg(index);
    }
    QString insertReturning(const QString& insert, const QString& idColumn) const override
    {
        return insert + QStringLiteral(" RETURNING ") + idColumn;
    }
    QString drawNumber() const override
    {
        return QStringLiteral("UPDATE bianhao SET tno=tno+1 WHERE BH=? RETURNING tno-1");
    }
    QString keyType() const override { return QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"); }
    QString textType() const override { return QStringLiteral("TEXT"); }
    QString moneyType() const override { return QStringLiteral("DECIMAL(18,2)"); }
    QString realType() const override { return QStringLiteral("DOUBLE PRECISION"); }
    QString dateTimeType() const override { return QStringLiteral("TIMESTAMP(0)"); }
    QString boolType() const override { return QStringLiteral("SMALLINT"); }
    QString beginWrite() const override { return QStringLiteral("BEGIN"); }
    QStringList commandTimeout(int seconds) const override
    {
        return {QStringLiteral("SET statement_timeout = %1").arg(qint64(seconds) * 1000)};
    }
    // Statements are prepared once per connection and run many times. Each run is still planned for
    // its own values, as when it was prepared anew every time: a plan made for no values in particular
    // may read a whole table where the term at hand would take an index. Servers before version 12
    // have no such setting and keep their own choice.
    QStringList sessionSettings() const override
    {
        return {QStringLiteral("SELECT set_config('plan_cache_mode', 'force_custom_plan', false) "
                               "WHERE current_setting('server_version_num')::int >= 120000")};
    }
    QStringList beginSnapshot() const override
    {
        return {QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY")};
    }
    QString backendId() const override { return QStringLiteral("SELECT pg_backend_pid()"); }
    QString cancelBackend() const override { return QStringLiteral("SELECT pg_cancel_backend(?)"); }
    // The driver reads a whole result into memory: large tables go through a cursor.
    QString declareCursor() const override { return QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2"); }
    QString fetchCursor() const override { return QStringLiteral("FETCH FORWARD %2 FROM %1"); }
    int maxBindValues() const override { return 30000; }
    QString dateTimeAsText(const QString& column) const override
    {
        return QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(column);
    }
    QString copyOut(const QString& select) const override { return QStringLiteral("COPY (%1) TO STDOUT").arg(select); }
    QString isStandby() const override { return QStringLiteral("SELECT pg_is_in_recovery()"); }
    QString standbys() const override
    {
        return QStringLiteral("SELECT application_name, COALESCE(host(client_addr), ''), state, sync_state, "
                              "COALESCE(pg_wal_lsn_diff(pg_current_wal_lsn(), replay_lsn), 0), "
                              "COALESCE(CAST(replay_lag AS TEXT), '') FROM pg_stat_replication ORDER BY application_name");
    }
    QString standbyLag() const override
    {
        // Just after a restart the receiver starts from its segment's beginning, behind what was replayed.
        return QStringLiteral("SELECT GREATEST(COALESCE(pg_wal_lsn_diff(pg_last_wal_receive_lsn(), pg_last_wal_replay_lsn()), 0), 0), "
                              "COALESCE(EXTRACT(EPOCH FROM now() - pg_last_xact_replay_timestamp()), 0)");
    }
    QString secondaryIndexes() const override
    {
        return QStringLiteral("SELECT i.indexname, i.indexdef FROM pg_indexes i WHERE i.schemaname=current_schema() "
                              "AND i.tablename=lower(?) AND NOT EXISTS (SELECT 1 FROM pg_constraint c "
                              "WHERE c.conname=i.indexname AND c.connamespace=to_regnamespace(i.schemaname))");
    }
    QString copyIn(const QString& table, const QString& columns) const override
    {
        return QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns);
    }
    QString moveKeyPast(const QString& table, const QString& column, qint64 highest) const override
    {
        // Unquoted names are folded to lower case, so the sequence is looked up the same way.
        return highest > 0 ? QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), %3, true)")
                                 .arg(table.toLower(), column.toLower())
                                 .arg(highest)
                           : QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), 1, false)")
                                 .arg(table.toLower(), column.toLower());
    }
};

class SqlServerDialect : public Dialect
{
public:
    Kind kind() const override { return Kind::SqlServer; }
    QString qtDriver() const override { return QStringLiteral("QODBC"); }
    QString limit(const QString& select, int n) const override
    {
        QString s = select.trimmed();
        const QString kw = QStringLiteral("select");
        if (s.left(kw.size()).compare(kw, Qt::CaseInsensitive) == 0) {
            int at = kw.size();
            const QString distinct = QStringLiteral(" distinct");
            if (s.mid(at, distinct.size()).compare(distinct, Qt::CaseInsensitive) == 0) at += distinct.size();
            s.insert(at, QStringLiteral(" TOP ") + QString::number(n));
        }
        return s;
    }
    QString now() const override { return QStringLiteral("GETDATE()"); }
    // Style 23 is yyyy-mm-dd; seven characters of it are the month.
    QString dateKey(const QString& column, bool month) const override
    {
        return QStringLiteral("CONVERT(char(%2), %1, 23)").arg(column).arg(month ? 7 : 10);
    }
    // ROUND takes its length argument on this engine.
    QString cents(const QString& column) const override
    {
        return QStringLiteral("CAST(ROUND(COALESCE(%1,0)*100, 0) AS BIGINT)").arg(column);
    }
    QString like(const QString& column) const override { return column + QStringLiteral(" LIKE ? ESCAPE '\\'"); }
    QString indexExists() const override { return QStringLiteral("SELECT 1 FROM sys.indexes WHERE name = ?"); }
    QString insertReturning(const QString& insert, const QString& idColumn) const override
    {
        // INSERT INTO t (cols) VALUES (...) -> INSERT INTO t (cols) OUTPUT INSERTED.id VALUES (...)
        QString s = insert;
        const int values = s.indexOf(QStringLiteral(" VALUES"), 0, Qt::CaseInsensitive);
        if (values >= 0) s.insert(values, QStringLiteral(" OUTPUT INSERTED.") + idColumn);
        return s;
    }
    QString drawNumber() const override
    {
        return QStringLiteral("UPDATE bianhao SET tno=tno+1 OUTPUT DELETED.tno WHERE BH=?");
    }
    QString keyType() const override { return QStringLiteral("INT IDENTITY(1,1) PRIMARY KEY"); }
    QString textType() const override { return QStringLiteral("NVARCHAR(500)"); }
    QString moneyType() const override { return QStringLiteral("DECIMAL(18,2)"); }
    QString realType() const override { return QStringLiteral("FLOAT"); }
    QString dateTimeType() const override { return QStringLiteral("DATETIME"); }
    QString boolType() const override { return QStringLiteral("BIT"); }
    QString beginWrite() const override { return QStringLiteral("BEGIN TRANSACTION"); }
    // Needs ALLOW_SNAPSHOT_ISOLATION ON; without it the server refuses and says so.
    QStringList beginSnapshot() const override
    {
        return {QStringLiteral("SET TRANSACTION ISOLATION LEVEL SNAPSHOT"), QStringLiteral("BEGIN TRANSACTION")};
    }
    int maxBindValues() const override { return 2000; }
    // Style 120 is yyyy-mm-dd hh:mi:ss.
    QString dateTimeAsText(const QString& column) const override
    {
        return QStringLiteral("CONVERT(char(19), %1, 120)").arg(column);
    }
    QString keyInsert(const QString& table, bool on) const override
    {
        return QStringLiteral("SET IDENTITY_INSERT %1 %2").arg(table, on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    }
    QString moveKeyPast(const QString& table, const QString&, qint64 highest) const override
    {
        return QStringLiteral("DBCC CHECKIDENT ('%1', RESEED, %2)").arg(table).arg(highest);
    }
};

} // namespace

std::unique_ptr<Dialect> Dialect::create(Kind kind)
{
    switch (kind) {
    case Kind::SQLite:
        return std::make_unique<SqliteDialect>();
    case Kind::PostgreSQL:
        return std::make_unique<PostgresDialect>();
    case Kind::SqlServer:
        return std::make_unique<SqlServerDialect>();
    }
    return nullptr;
}

QString escapeLike(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_' || c == u'[') out += u'\\';
        out += c;
    }
    return out;
}
