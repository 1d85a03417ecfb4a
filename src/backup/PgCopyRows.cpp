/*
 * Streams table rows out of and into PostgreSQL with COPY in its text format, on the libpq
 * connection behind the Qt driver, as a RowReader and a RowWriter. The two factories at the end
 * find that connection and return nullptr when there is none. A reader starts COPY TO STDOUT when
 * built and parses one line per next() call into Cells that point into libpq's row buffer or are
 * filled through toCell. A writer starts COPY FROM STDIN, escapes rows into a buffer sent in
 * chunks, and finish() ends the COPY. Both drain what is left of a COPY and its results, so the
 * connection can run statements again.
 */
#include "Rows.h"

#include "data/Database.h"

#include <QSqlDriver>
#include <cctype>
#include <charconv>
#include <cstring>
#include <libpq-fe.h>
#include <string>

namespace Backup {

namespace {

using T = Schema::ColumnType;

// Null for any engine but PostgreSQL, or when the driver's handle is not a PGconn pointer under
// either type name; otherwise the pointer is copied out of the QVariant.
PGconn* pgHandle(Database& db)
{
    if (db.kind() != Dialect::Kind::PostgreSQL) return nullptr;
    const QVariant h = db.qt().driver()->handle();
    // PGconn is a typedef: the type is registered under the name of the struct.
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

// Prefers the server's primary message and falls back to the whole result message, or to the
// connection's message when there is no result; a context field, when present, is added in
// parentheses.
QString pgError(PGconn* conn, PGresult* r)
{
    QString text = QString::fromUtf8(r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr).trimmed();
    if (text.isEmpty()) text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
    if (r) {
        // "COPY saleorder, line 12, column 运单号: ..." names the row.
        const QString where = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_CONTEXT)).trimmed();
        if (!where.isEmpty()) text += QStringLiteral("（%1）").arg(where);
    }
    return text;
}

// Reads what is left of a COPY and the results after it, so the connection can take statements.
// (Not cancelled on the server: a late cancel request could hit the statement after it.)
void drainPg(PGconn* conn)
{
    // With async 0, PQgetCopyData blocks and returns a positive length per row; -1 (end) and -2
    // (error) both stop the first loop, and the second takes results until libpq has none.
    char* buf = nullptr;
    while (PQgetCopyData(conn, &buf, 0) > 0) PQfreemem(buf);
    while (PGresult* r = PQgetResult(conn)) PQclear(r);
}

// Starts the COPY of `sql`, which must answer with `status` (out or in); throws DbError otherwise.
void startCopy(PGconn* conn, const QString& sql, ExecStatusType status)
{
    // A COPY that starts answers PGRES_COPY_OUT or PGRES_COPY_IN; anything else is drained before
    // the throw, so the connection is usable afterwards.
    PGresult* r = PQexec(conn, sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == status;
    const QString error = ok ? QString() : pgError(conn, r);
    PQclear(r);
    if (!ok) {
        drainPg(conn);
        throw DbError(error, sql);
    }
}

// PostgreSQL: COPY ... TO STDOUT on the driver's own connection, inside its transaction. Text
// fields come escaped ("\t", "\\", ...), NULL as \N.
class PgCopyReader : public RowReader
{
public:
    PgCopyReader(PGconn* conn, const Dialect& dialect, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_conn(conn), m_table(table), m_cols(cols), m_store(size_t(cols.size()))
    {
        // COPY prints dates in the DateStyle the Qt driver sets (ISO), already the stored form;
        // anything else takes the slow way like any odd value.
        startCopy(conn, dialect.copyOut(selectSql(dialect, table, cols, false)), PGRES_COPY_OUT);
        // Set only once the COPY has started, so the destructor drains only a COPY that exists.
        m_active = true;
    }
    ~PgCopyReader() override
    {
        if (m_buf) PQfreemem(m_buf);
        // A reader dropped before next() returned false drains the remaining rows here.
        if (m_active) drainPg(m_conn);
    }

    bool next(Cells& row) override
    {
        // Text cells of the previous row point into this buffer, so they become invalid once
        // next() is called again.
        if (m_buf) {
            PQfreemem(m_buf);
            m_buf = nullptr;
        }
        const int len = PQgetCopyData(m_conn, &m_buf, 0);
        if (len < 0) {
            m_active = false;
            PGresult* r = PQgetResult(m_conn);
            // The end is clean only when len is -1 and the final result is PGRES_COMMAND_OK; -2,
            // or a failing result, is reported with the server's error.
            const bool ok = len == -1 && PQresultStatus(r) == PGRES_COMMAND_OK;
            const QString error = ok ? QString() : pgError(m_conn, r);
            PQclear(r);
            drainPg(m_conn);
            if (!ok) throw DbError(QStringLiteral("读取表 %1 时出错：%2").arg(m_table.name, error));
            return false;
        }
        // Counted from 1 and used only in error messages.
        ++m_row;
        row.resize(size_t(m_cols.size()));
        char* p = m_buf;
        // The line's trailing newline is left out: for "7\tab\n", len is 5 and end points at the
        // newline.
        char* const end = m_buf + (len > 0 && m_buf[len - 1] == '\n' ? len - 1 : len);
        // Escapes (NULL's \N among them) are few: found by one search each instead of a look at
        // every byte of every field.
        char* backslash = static_cast<char*>(std::memchr(p, '\\', size_t(end - p)));
        for (int i = 0; i < m_cols.size(); ++i) {
            // After the last field p is end + 1, so a line with too few tabs fails here: for two
            // columns and the line "7", the first field ends at end and the second iteration
            // throws.
            if (p > end) throw DbError(QStringLiteral("读取表 %1 第 %2 行时字段不全。").arg(m_table.name).arg(m_row));
            char* field = p;
            char* stop = static_cast<char*>(std::memchr(p, '\t', size_t(end - p)));
            if (!stop) stop = end;
            p = stop + 1;
            Cell& c = row[size_t(i)];
            qsizetype n = stop - field;
            // Only a field holding the next known backslash is unescaped. The next search starts
            // at p, beyond this field, and unescape writes only inside the field, so that search
            // stays valid.
            if (backslash && backslash < stop) {
                backslash = p < end ? static_cast<char*>(std::memchr(p, '\\', size_t(end - p))) : nullptr;
                // Only the exact two bytes \N mean NULL; an escaped backslash followed by N
                // arrives as three bytes and stays text.
                if (n == 2 && field[0] == '\\' && field[1] == 'N') {
                    c.kind = Cell::Null;
                    continue;
                }
                n = unescape(field, stop);
            }
            convert(i, field, n, c);
        }
        return true;
    }

private:
    // Undoes COPY's escapes in place; returns the length left.
    static qsizetype unescape(char* from, char* to)
    {
        // The write pointer never passes the read pointer, so escapes are undone in place within
        // the field.
        char* w = from;
        for (char* r = from; r < to; ++r) {
            // A backslash that is the field's last byte is copied as it stands.
            if (*r != '\\' || r + 1 == to) {
                *w++ = *r;
                continue;
            }
            const char e = *++r;
            switch (e) {
            case 'b': *w++ = '\b'; break;
            case 'f': *w++ = '\f'; break;
            case 'n': *w++ = '\n'; break;
            case 'r': *w++ = '\r'; break;
            case 't': *w++ = '\t'; break;
            case 'v': *w++ = '\v'; break;
            // One or two hex digits make one byte: "\x4" gives byte 4 and "\x41" gives 'A'; "\x"
            // with no digit gives 'x'.
            case 'x': {
                int v = 0, k = 0;
                while (k < 2 && r + 1 < to && std::isxdigit(uchar(r[1]))) {
                    const char h = *++r;
                    v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++k;
                }
                *w++ = k ? char(v) : 'x';
                break;
            }
            default:
                // Up to three octal digits make one byte: "\101" gives 'A'.
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && r + 1 < to && r[1] >= '0' && r[1] <= '7'; ++k) v = v * 8 + (*++r - '0');
                    *w++ = char(v);
                } else {
                    *w++ = e;
                }
            }
        }
        return w - from;
    }

    // Each type has a fast parse; when it fails, control falls through to canonical(), which
    // parses the text form, and a value it rejects goes to badValue.
    void convert(int i, const char* p, qsizetype n, Cell& c)
    {
        const T t = m_cols[i].type;
        if (isInteger(t)) {
            c.kind = Cell::Int;
            if (plainInteger(p, n, &c.i)) return;
            // boolean columns of older databases
            if (n == 1 && (p[0] == 't' || p[0] == 'f')) {
                c.i = p[0] == 't';
                return;
            }
        } else if (t == T::Money) {
            c.kind = Cell::Int;
            if (plainCents(p, n, &c.i)) return;
        } else if (t == T::Real) {
            c.kind = Cell::Real;
            const auto [end, ec] = std::from_chars(p, p + n, c.d);
            // The whole field must be consumed and the value finite, so "NaN" and "Infinity" take
            // the canonical path.
            if (ec == std::errc() && end == p + n && std::isfinite(c.d)) return;
        } else {
            c.kind = Cell::Text;
            c.p = p;
            c.n = n;
            // Text cells point straight into the row buffer; a DateTime is kept this way only when
            // it is already in the stored form.
            if (t != T::DateTime || storedDateTime(p, n)) return;
        }
        const QVariant v = QString::fromUtf8(p, n);
        const std::optional<QVariant> canon = canonical(v, m_cols[i]);
        if (!canon) badValue(m_table.name, m_row, m_cols[i], v.toString());
        // The per-column QByteArray in m_store is what toCell is given for this cell, one slot per
        // column.
        toCell(*canon, m_cols[i], c, m_store[size_t(i)]);
    }

    PGconn* m_conn;
    const Schema::Table& m_table;
    const QList<Schema::Column> m_cols;
    std::vector<QByteArray> m_store;
    char* m_buf = nullptr;
    bool m_active = false;
    qint64 m_row = 0;
};

// PostgreSQL: COPY ... FROM STDIN on the driver's own connection, inside its transaction.
class PgCopyWriter : public RowWriter
{
public:
    PgCopyWriter(PGconn* conn, const Dialect& dialect, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_conn(conn), m_table(table), m_cols(cols)
    {
        startCopy(conn, dialect.copyIn(table.name, columnList(cols)), PGRES_COPY_IN);
        m_active = true;
        // Room for a full chunk plus more, so the buffer seldom grows while rows are added.
        m_buf.reserve(kSend + 4096);
    }
    ~PgCopyWriter() override
    {
        if (!m_active) return;
        // Ended with an error: the server rolls the COPY back, and the transaction with it.
        PQputCopyEnd(m_conn, "cancelled");
        drainPg(m_conn);
    }

    // Each row becomes one line of tab-separated fields; row needs at least as many cells as there
    // are columns.
    void add(const Cells& row) override
    {
        for (int i = 0; i < m_cols.size(); ++i) {
            if (i) m_buf += '\t';
            const Cell& c = row[size_t(i)];
            switch (c.kind) {
            case Cell::Null:
                m_buf += "\\N";
                break;
            case Cell::Int:
                if (m_cols[i].type == T::Money) cents(c.i);
                else number(c.i);
                break;
            case Cell::Real:
                real(c.d);
                break;
            case Cell::Text:
                text(c.p, c.n);
                break;
            }
        }
        m_buf += '\n';
        // Sent once the buffer reaches kSend (262144 bytes), so memory stays bounded on large
        // tables.
        if (m_buf.size() >= kSend) send();
    }

    void finish() override
    {
        send();
        if (PQputCopyEnd(m_conn, nullptr) != 1) fail(nullptr);
        // Cleared before the result is read, so a throw below does not make the destructor end the
        // COPY a second time.
        m_active = false;
        PGresult* r = PQgetResult(m_conn);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        const QString error = ok ? QString() : pgError(m_conn, r);
        PQclear(r);
        drainPg(m_conn);
        if (!ok) throw DbError(QStringLiteral("写入表 %1 时出错：%2").arg(m_table.name, error));
    }

private:
    static constexpr size_t kSend = 1 << 18;

    [[noreturn]] void fail(PGresult* r)
    {
        throw DbError(QStringLiteral("写入表 %1 时出错：%2").arg(m_table.name, pgError(m_conn, r)));
    }
    void send()
    {
        if (m_buf.empty()) return;
        if (PQputCopyData(m_conn, m_buf.data(), int(m_buf.size())) != 1) fail(nullptr);
        m_buf.clear();
    }
    void number(qint64 v)
    {
        char s[24];
        const auto res = std::to_chars(s, s + sizeof s, v);
        m_buf.append(s, res.ptr);
    }
    void cents(qint64 v)
    {
        if (v < 0) m_buf += '-';
        // The magnitude is taken in unsigned arithmetic, so even the most negative qint64 has one.
        // For -12345 it writes "-123.45"; for 5 it writes "0.05".
        const quint64 a = v < 0 ? quint64(0) - quint64(v) : quint64(v);
        char s[24];
        const auto res = std::to_chars(s, s + sizeof s, a / 100);
        m_buf.append(s, res.ptr);
        m_buf += '.';
        m_buf += char('0' + a % 100 / 10);
        m_buf += char('0' + a % 10);
    }
    void real(double d)
    {
        if (std::isnan(d)) {
            // PostgreSQL's own spellings of NaN and the infinities.
            m_buf += "NaN";
        } else if (std::isinf(d)) {
            m_buf += d < 0 ? "-Infinity" : "Infinity";
        } else {
            // The shortest text that reads back as the same double.
            char s[32];
            const auto res = std::to_chars(s, s + sizeof s, d);
            m_buf.append(s, res.ptr);
        }
    }
    // COPY's text format: backslash, tab, newline and carriage return escaped, all else as it is.
    void text(const char* p, qsizetype n)
    {
        // Unescaped bytes are appended in runs, one append per escape: "a\tb" is written as a,
        // backslash-t, b, so a value never splits the line or the fields.
        const char* run = p;
        const char* const end = p + n;
        for (const char* q = p; q < end; ++q) {
            const char* escaped = nullptr;
            switch (*q) {
            case '\\':
                escaped = "\\\\";
                break;
            case '\t':
                escaped = "\\t";
                break;
            case '\n':
                escaped = "\\n";
                break;
            case '\r':
                escaped = "\\r";
                break;
            default:
                continue;
            }
            m_buf.append(run, q);
            m_buf += escaped;
            run = q + 1;
        }
        m_buf.append(run, end);
    }

    PGconn* m_conn;
    const Schema::Table& m_table;
    const QList<Schema::Column> m_cols;
    std::string m_buf;
    bool m_active = false;
};

} // namespace

std::unique_ptr<RowReader> pgCopyReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    // nullptr when pgHandle finds no PGconn behind the database.
    if (PGconn* h = pgHandle(db)) return std::make_unique<PgCopyReader>(h, db.dialect(), table, cols);
    return nullptr;
}

std::unique_ptr<RowWriter> pgCopyWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    if (PGconn* h = pgHandle(db)) return std::make_unique<PgCopyWriter>(h, db.dialect(), table, cols);
    return nullptr;
}

} // namespace Backup
