/*
 * Streams a table's rows out of, and into, any database through the Qt SQL driver; openReader and
 * openWriter fall back to it when no engine-specific path applies. QtRowReader either runs one
 * forward-only SELECT or, where the dialect declares cursors, reads a named cursor in chunks of
 * kFetchRows, turning each value into a canonical Cell. QtRowWriter gathers rows into multi-row
 * INSERTs sized to stay under the dialect's bind limit. finish must be called to write the last
 * partial batch.
 */
#include "Rows.h"

#include "data/Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace Backup {

namespace {

// Any engine, through the Qt driver; large results through a cursor where the driver needs one.
class QtRowReader : public RowReader
{
public:
    // An empty declareCursor means the driver can stream the plain SELECT. Otherwise the SELECT is
    // wrapped in a named cursor (%1 the name, %2 the query) and the first chunk is fetched at
    // once. High precision makes the driver hand numbers over as text, so amounts reach canonical
    // without a detour through double.
    QtRowReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_db(db), m_table(table), m_cols(cols), m_store(size_t(cols.size()))
    {
        const QString select = selectSql(db.dialect(), table, cols);
        const QString declare = db.dialect().declareCursor();
        if (declare.isEmpty()) {
            m_query = QSqlQuery(db.qt());
            m_query.setForwardOnly(true);
            m_query.setNumericalPrecisionPolicy(QSql::HighPrecision);
            if (!m_query.exec(select)) failQuery(m_query, select);
        } else {
            // The cursor name comes from the lowercase table name: table SaleOrder gives
            // kb_saleorder.
            m_cursor = QStringLiteral("kb_%1").arg(table.name.toLower());
            exec(declare.arg(m_cursor, select));
            fetch();
        }
    }
    ~QtRowReader() override
    {
        // The open fetch result is dropped before CLOSE is sent. A failing CLOSE is not reported,
        // since a destructor must not throw.
        if (!m_cursor.isEmpty()) {
            m_query = QSqlQuery();
            QSqlQuery close(m_db.qt());
            close.exec(QStringLiteral("CLOSE ") + m_cursor);
        }
    }

    bool next(Cells& row) override
    {
        // When a chunk runs out, a driver error is thrown, and a chunk shorter than kFetchRows
        // means the cursor is exhausted. A full chunk asks for the next one. With exactly
        // kFetchRows rows left, one more fetch returns nothing, m_fetched stays 0 and the loop
        // ends.
        for (;;) {
            if (m_query.next()) break;
            if (m_query.lastError().isValid()) failQuery(m_query, m_query.lastQuery());
            if (m_cursor.isEmpty() || m_fetched < kFetchRows) return false;
            fetch();
        }
        ++m_fetched;
        ++m_row;
        // Text cells point into m_store, one buffer per column, so a row's text is valid only
        // until the next call overwrites it. m_row is 1-based and names the row in badValue's
        // message.
        row.resize(size_t(m_cols.size()));
        for (int i = 0; i < m_cols.size(); ++i) {
            const QVariant v = m_query.value(i);
            const std::optional<QVariant> c = canonical(v, m_cols[i]);
            // badValue throws, so *c is never read empty.
            if (!c) badValue(m_table.name, m_row, m_cols[i], v.toString());
            toCell(*c, m_cols[i], row[size_t(i)], m_store[size_t(i)]);
        }
        return true;
    }

private:
    void exec(const QString& sql)
    {
        QSqlQuery q(m_db.qt());
        if (!q.exec(sql)) failQuery(q, sql);
    }
    void fetch()
    {
        const QString sql = m_db.dialect().fetchCursor().arg(m_cursor).arg(kFetchRows);
        m_query = QSqlQuery(m_db.qt());
        m_query.setForwardOnly(true);
        m_query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!m_query.exec(sql)) failQuery(m_query, sql);
        m_fetched = 0;
    }

    Database& m_db;
    const Schema::Table& m_table;
    const QList<Schema::Column> m_cols;
    std::vector<QByteArray> m_store;
    QSqlQuery m_query;
    QString m_cursor;
    int m_fetched = 0;
    qint64 m_row = 0;
};

// Any engine, through the Qt driver: multi-row INSERTs, the prepared statement reused.
class QtRowWriter : public RowWriter
{
public:
    QtRowWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_db(db), m_table(table), m_cols(cols)
    {
        // Rows per INSERT are as many as fit in the dialect's bind limit, capped at 500 and at
        // least 1. A limit of 999 with 10 columns gives 99; a limit of 32766 gives 500.
        m_batch = std::max(1, std::min(500, db.dialect().maxBindValues() / int(cols.size())));
        m_pending.reserve(m_batch * cols.size());
    }

    void add(const Cells& row) override
    {
        for (int i = 0; i < m_cols.size(); ++i)
            m_pending << storable(toVariant(row[size_t(i)]), m_cols[i], m_db.kind());
        ++m_rows;
        // A batch is flushed the moment it is full, so flush sees either exactly m_batch rows or
        // the remainder at finish.
        if (m_rows == m_batch) flush();
    }

    void finish() override { flush(); }

private:
    void flush()
    {
        if (m_rows == 0) return;
        // The full-size statement is prepared once and reused for every full batch. A partial
        // batch is prepared anew, since its size can differ.
        QSqlQuery& q = m_rows == m_batch ? m_full : m_partial;
        if (m_rows != m_batch || !m_fullPrepared) {
            q = QSqlQuery(m_db.qt());
            if (!q.prepare(insertSql(m_rows))) failQuery(q, insertSql(m_rows));
            if (m_rows == m_batch) m_fullPrepared = true;
        }
        for (int i = 0; i < m_pending.size(); ++i) q.bindValue(i, m_pending[i]);
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            const QString text = e.databaseText().trimmed().isEmpty() ? e.driverText() : e.databaseText();
            // Rows in the message are 1-based across the whole table: after 1000 rows written, a
            // failing batch of 500 reports 1001–1500. The database text is preferred, and the
            // driver text is used when it is blank.
            throw DbError(QStringLiteral("写入表 %1 的第 %2–%3 行时出错：%4")
                              .arg(m_table.name)
                              .arg(m_written + 1)
                              .arg(m_written + m_rows)
                              .arg(text.trimmed()));
        }
        m_written += m_rows;
        m_rows = 0;
        m_pending.clear();
    }

    QString insertSql(int rows) const
    {
        QString one = QStringLiteral("(");
        for (int i = 0; i < m_cols.size(); ++i) one += i ? QStringLiteral(",?") : QStringLiteral("?");
        one += u')';
        QStringList all;
        all.reserve(rows);
        for (int r = 0; r < rows; ++r) all << one;
        // Two columns and three rows give "INSERT INTO t (a,b) VALUES (?,?),(?,?),(?,?)", with
        // placeholders bound in row-major order from m_pending.
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(m_table.name, columnList(m_cols), all.join(u','));
    }

    Database& m_db;
    const Schema::Table& m_table;
    const QList<Schema::Column> m_cols;
    int m_batch = 1;
    int m_rows = 0;
    qint64 m_written = 0;
    QVariantList m_pending;
    QSqlQuery m_full;
    QSqlQuery m_partial;
    bool m_fullPrepared = false;
};

} // namespace

std::unique_ptr<RowReader> qtReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    return std::make_unique<QtRowReader>(db, table, cols);
}

std::unique_ptr<RowWriter> qtWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    return std::make_unique<QtRowWriter>(db, table, cols);
}

} // namespace Backup
