/*
 * Moves the rows of one table between an SQLite database and canonical Cells through the sqlite3
 * connection the Qt driver already holds, without a QVariant per value. sqliteReader and
 * sqliteWriter return null unless the Database is on SQLite and its driver handle is typed
 * "sqlite3*", so callers can fall back to another reader or writer. The reader steps a SELECT
 * built by selectSql and fills cells straight from the column values for the usual pairs of column
 * type and storage class, sending every other value through canonical and toCell. The writer
 * copies each added row's text into its own chunks, because a reader's text lasts only until its
 * next row, and binds full batches into a prepared multi-row INSERT; finish() writes the rest.
 * Both keep a reference to the Schema::Table they were given, which must outlive them, and
 * finalize their statements when destroyed.
 */
#include "Rows.h"

#include "data/Database.h"

#include <QSqlDriver>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <sqlite3.h>

namespace Backup {

namespace {

using T = Schema::ColumnType;

sqlite3* sqliteHandle(Database& db)
{
    if (db.kind() != Dialect::Kind::SQLite) return nullptr;
    const QVariant h = db.qt().driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    // The handle QVariant stores the sqlite3* itself, so constData() points at that pointer and is
    // dereferenced once.
    return *static_cast<sqlite3* const*>(h.constData());
}

// SQLite, straight from the library the Qt driver runs on: values keep the storage class the
// driver would have handed over, without a QVariant per value.
class SqliteRowReader : public RowReader
{
public:
    SqliteRowReader(sqlite3* db, const Dialect& dialect, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_db(db), m_table(table), m_cols(cols), m_store(size_t(cols.size()))
    {
        const QByteArray sql = selectSql(dialect, table, cols).toUtf8();
        // A failed prepare, such as one naming a column the table lacks, throws with SQLite's
        // message and the full SELECT.
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_st, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(db)), QString::fromUtf8(sql));
    }
    ~SqliteRowReader() override { sqlite3_finalize(m_st); }

    bool next(Cells& row) override
    {
        // Stepping invalidates text pointers taken from the previous row, which is why Text cells
        // are only good until the next call.
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_DONE) return false;
        if (rc != SQLITE_ROW)
            throw DbError(
                QStringLiteral("读取表 %1 时出错：%2").arg(m_table.name, QString::fromUtf8(sqlite3_errmsg(m_db))));
        // Counted from 1, used only to name the row in badValue's message.
        ++m_row;
        row.resize(size_t(m_cols.size()));
        for (int i = 0; i < m_cols.size(); ++i) {
            Cell& c = row[size_t(i)];
            // The storage class is read before any value accessor, since an accessor's conversion
            // can change the type SQLite reports for the value.
            const int type = sqlite3_column_type(m_st, i);
            const T t = m_cols[i].type;
            if (type == SQLITE_NULL) {
                c.kind = Cell::Null;
            } else if (isInteger(t) && type == SQLITE_INTEGER) {
                c.kind = Cell::Int;
                c.i = sqlite3_column_int64(m_st, i);
            } else if (t == T::Money && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) {
                c.kind = Cell::Int;
                // Rounding absorbs binary error: a stored 0.29 times 100 is 28.999999999999996 as
                // a double, which llround turns into 29 cents.
                c.i = std::llround(sqlite3_column_double(m_st, i) * 100.0);
            } else if (t == T::Real && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) {
                c.kind = Cell::Real;
                c.d = sqlite3_column_double(m_st, i);
            } else if ((t == T::Text || t == T::DateTime) && type == SQLITE_TEXT) {
                c.p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
                c.n = sqlite3_column_bytes(m_st, i);
                c.kind = Cell::Text;
                // A date text of another shape, say with a 'T' between date and time, is rewritten
                // by canonical into the stored form.
                if (t == T::DateTime && !storedDateTime(c.p, c.n)) slow(i, type, c);
            } else {
                // Every other pair lands here, such as text in an integer column or an integer in
                // a Text column.
                slow(i, type, c);
            }
        }
        return true;
    }

private:
    // Anything unusual takes the driver's way: the QVariant it would hand over, made canonical.
    void slow(int i, int type, Cell& c)
    {
        // SQLITE_NULL is handled by the caller, so the default branch below only meets text.
        QVariant v;
        switch (type) {
        case SQLITE_INTEGER:
            v = qlonglong(sqlite3_column_int64(m_st, i));
            break;
        case SQLITE_FLOAT:
            v = sqlite3_column_double(m_st, i);
            break;
        case SQLITE_BLOB:
            v = QByteArray(static_cast<const char*>(sqlite3_column_blob(m_st, i)), sqlite3_column_bytes(m_st, i));
            break;
        default:
            v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_st, i)),
                                  sqlite3_column_bytes(m_st, i));
        }
        const std::optional<QVariant> canon = canonical(v, m_cols[i]);
        if (!canon) badValue(m_table.name, m_row, m_cols[i], v.toString());
        // toCell puts converted text in m_store[i], replacing any pointer into SQLite's row; it
        // stays valid until this column is next converted.
        toCell(*canon, m_cols[i], c, m_store[size_t(i)]);
    }

    sqlite3* m_db;
    const Schema::Table& m_table;
    const QList<Schema::Column> m_cols;
    std::vector<QByteArray> m_store;
    sqlite3_stmt* m_st = nullptr;
    qint64 m_row = 0;
};

// SQLite: rows bound straight into a prepared multi-row INSERT, the way the Qt driver binds them
// (amounts as REAL, text as text), without a QVariant per value. One statement per batch keeps the
// table cursor at the end of the table instead of seeking from the root for every row.
class SqliteRowWriter : public RowWriter
{
public:
    SqliteRowWriter(sqlite3* db, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_db(db), m_table(table), m_cols(cols)
    {
        const int params = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        // Rows per statement: the parameter limit over the column count, capped at 100 and never
        // below 1; a limit of 32766 with 12 columns gives 100, 999 with 600 columns gives 1.
        m_batch = std::max(1, std::min(100, params / int(cols.size())));
        // Room for exactly one batch, reused for every batch; add() writes row r at offset r times
        // the column count.
        m_pending.cells.resize(size_t(m_batch) * size_t(cols.size()));
        m_full = prepare(m_batch);
    }
    ~SqliteRowWriter() override
    {
        sqlite3_finalize(m_full);
        sqlite3_finalize(m_partial);
    }

    void add(const Cells& row) override
    {
        Buffer& b = m_pending;
        Cell* to = b.cells.data() + size_t(b.rows) * size_t(m_cols.size());
        for (int i = 0; i < m_cols.size(); ++i) {
            to[i] = row[size_t(i)];
            // Text is copied into the buffer's chunks because the pointer the reader handed over
            // dies with its next row.
            if (to[i].kind == Cell::Text) to[i].p = b.keep(to[i].p, to[i].n);
        }
        if (++b.rows == m_batch) write(b);
    }

    void finish() override { write(m_pending); }

private:
    // Rows waiting to be written, their text copied (readers reuse their buffers). The chunks are
    // reused batch after batch, so memory stays flat.
    struct Buffer
    {
        std::vector<Cell> cells;
        int rows = 0;
        // The vector may reallocate, but the char arrays never move, so pointers already handed
        // out stay valid.
        std::vector<std::pair<std::unique_ptr<char[]>, size_t>> chunks;
        size_t chunk = 0; // chunks in use
        size_t used = 0;  // bytes used in the last of them

        const char* keep(const char* p, qsizetype n)
        {
            const size_t need = size_t(n);
            if (chunk == 0 || used + need > chunks[chunk - 1].second) {
                // Reuses the next chunk when it is big enough; otherwise inserts a new one before
                // it, 64 KiB or the text's own size if larger, keeping later chunks for reuse. A
                // 100 KiB text thus gets a chunk of exactly 100 KiB.
                if (chunk == chunks.size() || chunks[chunk].second < need) {
                    const size_t size = std::max(size_t(1) << 16, need);
                    chunks.insert(chunks.begin() + qsizetype(chunk), {std::make_unique<char[]>(size), size});
                }
                ++chunk;
                used = 0;
            }
            char* at = chunks[chunk - 1].first.get() + used;
            // An empty text copies nothing, so a null source pointer is never handed to memcpy.
            if (need) std::memcpy(at, p, need);
            used += need;
            return at;
        }
    };

    sqlite3_stmt* prepare(int rows)
    {
        QString one = QStringLiteral("(");
        for (int i = 0; i < m_cols.size(); ++i) one += i ? QStringLiteral(",?") : QStringLiteral("?");
        one += u')';
        QStringList all;
        for (int r = 0; r < rows; ++r) all << one;
        const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                   .arg(m_table.name, columnList(m_cols), all.join(u','))
                                   .toUtf8();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
            SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)), QString::fromUtf8(sql.left(200)));
        return st;
    }

    // Writes the rows of `b` in statements of m_batch rows (the last one shorter) and empties it.
    void write(Buffer& b)
    {
        const int width = int(m_cols.size());
        // b.rows never exceeds m_batch, so this runs once per call, with a short count only from
        // finish().
        for (int from = 0; from < b.rows;) {
            const int n = std::min(m_batch, b.rows - from);
            sqlite3_stmt* st = m_full;
            if (n != m_batch) {
                if (m_partialRows != n) {
                    sqlite3_finalize(m_partial);
                    m_partial = nullptr;
                    m_partial = prepare(n);
                    m_partialRows = n;
                }
                st = m_partial;
            }
            for (int r = 0; r < n; ++r) {
                const Cell* row = b.cells.data() + size_t(from + r) * size_t(width);
                for (int i = 0; i < width; ++i) {
                    const Cell& c = row[i];
                    // Parameters count from 1 in row-major order: with 5 columns, row 2 column 3
                    // (both from 0) is 2 × 5 + 3 + 1 = 14.
                    const int at = r * width + i + 1;
                    switch (c.kind) {
                    case Cell::Null:
                        sqlite3_bind_null(st, at);
                        break;
                    case Cell::Int:
                        if (m_cols[i].type == T::Money)
                            sqlite3_bind_double(st, at, double(c.i) / 100.0);
                        else
                            sqlite3_bind_int64(st, at, c.i);
                        break;
                    case Cell::Real:
                        sqlite3_bind_double(st, at, c.d);
                        break;
                    case Cell::Text:
                        // SQLITE_STATIC needs the text to stay in place until the step, and the
                        // chunks are reset only after it.
                        sqlite3_bind_text(st, at, c.p, int(c.n), SQLITE_STATIC);
                        break;
                    }
                }
            }
            const int rc = sqlite3_step(st);
            sqlite3_reset(st);
            // Rows are named by position among those written: after 200 rows, a failing batch of
            // 100 reports 201–300.
            if (rc != SQLITE_DONE)
                throw DbError(QStringLiteral("写入表 %1 的第 %2–%3 行时出错：%4")
                                  .arg(m_table.name)
                                  .arg(m_written + 1)
                                  .arg(m_written + n)
                                  .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
            m_written += n;
            from += n;
        }
        // The chunks stay allocated; only the counters go back to zero, so the next batch reuses
        // them.
        b.rows = 0;
        b.chunk = 0;
        b.used = 0;
    }

    sqlite3* m_db;
    const Schema::Table& m_table;
    const QList<Schema::Column> m_cols;
    sqlite3_stmt* m_full = nullptr;
    sqlite3_stmt* m_partial = nullptr;
    int m_partialRows = 0;
    int m_batch = 1; // rows per statement
    qint64 m_written = 0;
    Buffer m_pending;
};

} // namespace

std::unique_ptr<RowReader> sqliteReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    if (sqlite3* h = sqliteHandle(db)) return std::make_unique<SqliteRowReader>(h, db.dialect(), table, cols);
    return nullptr;
}

std::unique_ptr<RowWriter> sqliteWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    if (sqlite3* h = sqliteHandle(db)) return std::make_unique<SqliteRowWriter>(h, table, cols);
    return nullptr;
}

} // namespace Backup
