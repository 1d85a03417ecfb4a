/*
 * Makes, checks and restores backups, each an SQLite file holding every schema table plus two
 * manifest tables with the format, schema version, source and each table's row count and checksum.
 * backup reads the source inside a snapshot through openReader, adds each row's hash to its
 * table's checksum while an openWriter fills a temporary file, and writes the manifest before the
 * file replaces any older one. restore probes and opens a file, refuses it unless every table
 * matches the manifest, then in one transaction empties and reloads the target's tables, moves key
 * generators and the waybill counter past the loaded values, and reads everything back against the
 * manifest before committing. Rows travel as Cells whose text lasts only until the reader's next
 * row, so writers copy or send a row before the next is read. copy goes through a temporary
 * backup, and runDaily keeps one file per day and prunes older ones.
 */
#include "Backup.h"

#include "BackupFile.h"
#include "Database.h"
#include "Money.h"
#include "ReferenceData.h"
#include "Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>
#include <algorithm>
#include <QTemporaryDir>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Backup {

namespace {

using T = Schema::ColumnType;

// probeBackupFile's SQL names these two tables literally, so a rename must change it too.
const QString kManifestTable = QStringLiteral("karvel_backup");
const QString kTablesTable = QStringLiteral("karvel_backup_tables");
// readManifestFrom refuses files with a higher format; hashRow uses WordHash for every format
// except 1.
constexpr int kFormat = 2; // the format new backups are written in
// QtRowReader fetches this many rows per cursor batch; a batch with fewer means the cursor is
// exhausted.
constexpr int kFetchRows = 5000;
// Tables whose rows a newly initialised database already has.
const QStringList kReferenceTables = {"SystemRight", "bianhao", "UserInfo", "UserRight",
                                      "LowFile",     "companyinfo", "GetFromAddr", "syslog"};

// The database's own text is preferred; the driver's text is used only when the database gave
// none.
[[noreturn]] void failQuery(const QSqlQuery& q, const QString& sql)
{
    const QSqlError e = q.lastError();
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) t = e.driverText().trimmed();
    throw DbError(t, sql);
}

void check(const Progress& progress, const QString& step, const QString& table, qint64 done, qint64 total)
{
    // An empty Progress never cancels; a callback returning false throws Cancelled, which the
    // loops below let pass untouched.
    if (progress && !progress(step, table, done, total)) throw Cancelled();
}

// Format 1 hashed rows with 64-bit FNV-1a, one byte at a time; format 2 takes 8 bytes a step and
// costs a fraction of it. Files of either format are read; new files are written in the newest.
constexpr int kFnvFormat = 1;

// Row hashes are added up, so a table's checksum does not depend on the order an engine returns
// rows in; selectSql asks for no order.
quint64 mixRow(quint64 h)
{
    // Mixed before summing, so rows cannot cancel each other out.
    quint64 z = h + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// 64-bit FNV-1a over a row's values, each tagged with its kind so NULL, 0 and "" differ.
class FnvHash
{
public:
    void bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            // Each byte is XORed in, then the state is multiplied by the FNV prime.
            m_h ^= p[i];
            m_h *= 0x100000001b3ULL;
        }
    }
    void tag(unsigned char t) { bytes(&t, 1); }
    // The eight bytes of v as they lie in memory.
    void integer(qint64 v) { bytes(&v, sizeof v); }
    quint64 value() const { return mixRow(m_h); }

private:
    quint64 m_h = 0xcbf29ce484222325ULL;
};

// A row's values as little-endian 64-bit words, each taken in with one multiply-rotate-multiply
// round (the accumulator step of XXH64); text is preceded by its length, so the zeros padding its
// last word cannot be mistaken for more text.
class WordHash
{
public:
    void word(quint64 w)
    {
        // The rotate and multiply make the same words in another order give another state, so
        // order within a row counts.
        m_h += w * 0xc2b2ae3d27d4eb4fULL;
        m_h = (m_h << 31) | (m_h >> 33);
        m_h *= 0x9e3779b185ebca87ULL;
    }
    void tag(unsigned char t) { word(t); }
    void integer(qint64 v) { word(quint64(v)); }
    void text(unsigned char t, const char* p, size_t n)
    {
        // Tag in the low byte and byte length above it: a 10-byte text tagged 4 gives 4 | 10 << 8
        // = 2564, then one full word and one holding the last two bytes padded with zeros.
        word(quint64(t) | quint64(n) << 8);
        for (; n >= 8; p += 8, n -= 8) word(qFromLittleEndian<quint64>(p));
        if (n) {
            unsigned char last[8] = {};
            std::memcpy(last, p, n);
            word(qFromLittleEndian<quint64>(last));
        }
    }
    quint64 value() const { return mixRow(m_h); }

private:
    quint64 m_h = 0x27d4eb2f165667c5ULL;
};

bool isInteger(T t)
{
    // Money also travels as a whole number (cents) but is not in this set, so it is tagged apart
    // in the hash and converted apart when stored.
    return t == T::Key || t == T::Int || t == T::Flag || t == T::Bit || t == T::PlainId;
}

QString checksumText(quint64 v)
{
    // 16 lower-case hex digits, zero-padded, e.g. 255 as "00000000000000ff"; manifest checksums
    // are compared as these strings.
    return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0'));
}

// The columns of `t` that a table in a database has, in schema order.
QList<Schema::Column> presentColumns(Database& db, const Schema::Table& t, bool* tableExists)
{
    // The query returns no rows but its record carries the table's column names; a query that
    // fails is taken to mean the table does not exist.
    QSqlQuery q(db.qt());
    *tableExists = q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(t.name));
    QList<Schema::Column> out;
    if (!*tableExists) return out;
    const QSqlRecord rec = q.record();
    for (const Schema::Column& c : t.columns)
        if (rec.indexOf(c.name) >= 0) out << c;
    return out;
}

QString columnList(const QList<Schema::Column>& cols)
{
    QStringList names;
    for (const auto& c : cols) names << c.name;
    return names.join(u',');
}

// One value of a row on its way, in canonical form: integers and cents as Int, doubles as Real,
// text and dates ("yyyy-MM-dd HH:mm:ss") as UTF-8 bytes valid until the next row is read.
struct Cell
{
    enum Kind : unsigned char { Null, Int, Real, Text };
    Kind kind = Null;
    qint64 i = 0;
    double d = 0;
    const char* p = nullptr;
    qsizetype n = 0;
};
using Cells = std::vector<Cell>;

[[noreturn]] void badValue(const QString& table, qint64 row, const Schema::Column& c, const QString& shown)
{
    // At most 40 characters of the value are shown; the row number is the reader's count from 1.
    throw DbError(
        QStringLiteral("表 %1 第 %2 行的字段 %3 的值“%4”无法读取。").arg(table).arg(row).arg(c.name, shown.left(40)));
}

// A value as a Qt driver hands it over, in its canonical form; nothing when it cannot be read.
std::optional<QVariant> canonical(const QVariant& v, const Schema::Column& c)
{
    // A readable NULL comes back as a null QVariant, unlike std::nullopt, which means the value
    // could not be read.
    if (v.isNull()) return QVariant();
    bool ok = true;
    if (isInteger(c.type)) {
        // Boolean values become 0 or 1.
        if (v.typeId() == QMetaType::Bool) return qlonglong(v.toBool());
        const qlonglong n = v.toLongLong(&ok);
        // "12" parses directly; "12.0" fails as an integer but reads as the whole double 12 and is
        // taken; "12.5" is refused.
        if (!ok) {
            const double d = v.toDouble(&ok);
            if (!ok || d != std::floor(d)) return std::nullopt;
            return qlonglong(d);
        }
        return n;
    }
    switch (c.type) {
    case T::Money: {
        if (v.typeId() == QMetaType::QString) {
            Money m;
            // Text goes to Money::tryParse first; only text it refuses is read as a plain double.
            if (!Money::tryParse(v.toString().trimmed(), &m)) {
                const double d = v.toString().toDouble(&ok);
                if (!ok) return std::nullopt;
                return qlonglong(std::llround(d * 100.0));
            }
            return qlonglong(m.cents());
        }
        const double d = v.toDouble(&ok);
        if (!ok) return std::nullopt;
        // Rounding, not truncation: 0.29 * 100 is 28.999999999999996 as a double, which llround
        // makes 29 cents.
        return qlonglong(std::llround(d * 100.0));
    }
    case T::Real: {
        const double d = v.toDouble(&ok);
        if (!ok) return std::nullopt;
        return d;
    }
    case T::DateTime: {
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString();
            // Blank date text counts as NULL.
            if (s.trimmed().isEmpty()) return QVariant();
            // The stored form already: kept as it is, without a trip through QDateTime.
            if (s.size() == 19 && s[4] == u'-' && s[7] == u'-' && s[10] == u' ' && s[13] == u':' && s[16] == u':')
                return s;
        }
        // Any other form goes through Db::toDateTime and back to the stored text; a value it
        // cannot make a valid date is unreadable.
        const QDateTime dt = Db::toDateTime(v);
        if (!dt.isValid()) return std::nullopt;
        return Db::dateTimeText(dt);
    }
    default:
        // Text and every remaining type are kept as text, non-string values converted with
        // toString.
        return v.typeId() == QMetaType::QString ? v : QVariant(v.toString());
    }
}

// A canonical QVariant as a cell; text is kept in `store`.
void toCell(const QVariant& v, const Schema::Column& c, Cell& cell, QByteArray& store)
{
    if (v.isNull()) {
        cell.kind = Cell::Null;
    } else if (isInteger(c.type) || c.type == T::Money) {
        cell.kind = Cell::Int;
        cell.i = v.toLongLong();
    } else if (c.type == T::Real) {
        cell.kind = Cell::Real;
        cell.d = v.toDouble();
    } else {
        // The cell points into `store`, so its text holds until that buffer is next written, which
        // for the readers here is the same column of the next row.
        store = v.toString().toUtf8();
        cell.kind = Cell::Text;
        cell.p = store.constData();
        cell.n = store.size();
    }
}

// A cell as the canonical QVariant it stands for.
QVariant toVariant(const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Null:
        return {};
    case Cell::Int:
        // Money cells come back as cents, not amounts; storable turns them into what each engine
        // keeps.
        return qlonglong(cell.i);
    case Cell::Real:
        return cell.d;
    case Cell::Text:
        break;
    }
    return QString::fromUtf8(cell.p, cell.n);
}

// Text already in the stored date form: taken as it is.
bool storedDateTime(const char* p, qsizetype n)
{
    if (n != 19) return false;
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters, so such text would not be 19
    // characters long; refusing them keeps this byte test in step with canonical's character test.
    for (qsizetype k = 0; k < n; ++k)
        if (uchar(p[k]) >= 0x80) return false;
    // Only the length and the five separators are tested, not the characters between them.
    return p[4] == '-' && p[7] == '-' && p[10] == ' ' && p[13] == ':' && p[16] == ':';
}

// "-12.5" as -1250 cents: digits with at most two decimals, the plain form engines print amounts
// in. Anything else is left to Money::tryParse.
bool plainCents(const char* p, qsizetype n, qint64* cents)
{
    qsizetype k = 0;
    bool negative = false;
    // Trace of "-12.5": sign taken, whole 12 (2 digits), fraction 5 (1 digit) scaled to 50, result
    // -(1200 + 50) = -1250; "7" gives 700.
    if (k < n && (p[k] == '-' || p[k] == '+')) negative = p[k++] == '-';
    qint64 whole = 0;
    int digits = 0;
    while (k < n && p[k] >= '0' && p[k] <= '9') {
        whole = whole * 10 + (p[k++] - '0');
        // At most 15 whole digits, so whole * 100 + 99 stays far inside qint64.
        if (++digits > 15) return false;
    }
    int frac = 0, fracDigits = 0;
    if (k < n && p[k] == '.') {
        ++k;
        while (k < n && p[k] >= '0' && p[k] <= '9') {
            // A third decimal, as in "1.234", is refused rather than rounded.
            if (++fracDigits > 2) return false;
            frac = frac * 10 + (p[k++] - '0');
        }
    }
    // Trailing text such as spaces or an exponent, a lone sign or a lone "." are refused, leaving
    // the value to the slow path.
    if (k != n || digits + fracDigits == 0) return false;
    if (fracDigits == 1) frac *= 10;
    *cents = (negative ? -1 : 1) * (whole * 100 + frac);
    return true;
}

bool plainInteger(const char* p, qsizetype n, qint64* v)
{
    qsizetype k = 0;
    bool negative = false;
    // Only '-' is taken as a sign; "+5" goes the slow way.
    if (k < n && p[k] == '-') negative = p[k++] == '-';
    // At most 18 digits, which always fit in qint64; longer numbers and a bare "-" return false.
    if (k == n || n - k > 18) return false;
    qint64 x = 0;
    for (; k < n; ++k) {
        if (p[k] < '0' || p[k] > '9') return false;
        x = x * 10 + (p[k] - '0');
    }
    *v = negative ? -x : x;
    return true;
}

// The hash of a row as the given backup format takes it.
template <class Hash>
quint64 hashRowWith(const Cells& row, const QList<Schema::Column>& cols)
{
    Hash h;
    // `row` and `cols` must be parallel: cell i is hashed with the type of column i.
    for (size_t i = 0; i < row.size(); ++i) {
        const Cell& v = row[i];
        const T t = cols[int(i)].type;
        switch (v.kind) {
        case Cell::Null:
            h.tag(0);
            break;
        case Cell::Int:
            // Tags keep kinds apart (0 NULL, 1 integer, 2 money, 3 real, 4 text, 5 date), so NULL,
            // 0, zero cents, 0.0 and "" all hash differently.
            h.tag(t == T::Money ? 2 : 1);
            // Amounts are hashed as cents, so a checksum matches whether an engine stored 12.5 as
            // REAL or "12.50" as decimal text.
            h.integer(v.i);
            break;
        case Cell::Real: {
            h.tag(3);
            double d = v.d;
            // -0.0 == 0 holds, and the assignment replaces it by +0.0, whose bits differ.
            if (d == 0) d = 0; // -0.0 and 0.0 are the same amount
            qint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            h.integer(bits);
            break;
        }
        case Cell::Text:
            // Format 1 takes the tag, the length as eight bytes, then the text byte by byte; later
            // formats pack tag and length into one word.
            if constexpr (std::is_same_v<Hash, FnvHash>) {
                h.tag(t == T::DateTime ? 5 : 4);
                h.integer(v.n);
                h.bytes(v.p, size_t(v.n));
            } else {
                h.text(t == T::DateTime ? 5 : 4, v.p, size_t(v.n));
            }
            break;
        }
    }
    return h.value();
}

quint64 hashRow(const Cells& row, const QList<Schema::Column>& cols, int format)
{
    // The file's own format chooses the hash, so backups written in format 1 still verify.
    return format == kFnvFormat ? hashRowWith<FnvHash>(row, cols) : hashRowWith<WordHash>(row, cols);
}

QString moneyText(qint64 cents)
{
    // Sign written apart and always two decimals: -1250 gives "-12.50", 5 gives "0.05".
    const qint64 a = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3").arg(cents < 0 ? QStringLiteral("-") : QString()).arg(a / 100).arg(a % 100, 2, 10,
                                                                                                        QLatin1Char('0'));
}

// A canonical value as the target engine stores it.
QVariant storable(const QVariant& v, const Schema::Column& c, Dialect::Kind kind)
{
    // Null values keep a type, so the driver binds a typed NULL.
    if (isInteger(c.type)) return v.isNull() ? QVariant(QMetaType(QMetaType::LongLong)) : v;
    switch (c.type) {
    case T::Money:
        if (v.isNull()) return QVariant(QMetaType(QMetaType::Double));
        // SQLite keeps amounts as REAL; the servers take the exact decimal text.
        return kind == Dialect::Kind::SQLite ? QVariant(double(v.toLongLong()) / 100.0)
                                             : QVariant(moneyText(v.toLongLong()));
    case T::Real:
        return v.isNull() ? QVariant(QMetaType(QMetaType::Double)) : v;
    default:
        return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : v;
    }
}

// `datesAsText`: dates converted to "yyyy-MM-dd HH:mm:ss" by the engine; without it, as it prints them.
QString selectSql(const Dialect& dialect, const Schema::Table& table, const QList<Schema::Column>& cols,
                  bool datesAsText = true)
{
    QStringList read;
    for (const Schema::Column& c : cols)
        read << (c.type == T::DateTime && datesAsText ? dialect.dateTimeAsText(c.name) : c.name);
    return QStringLiteral("SELECT %1 FROM %2").arg(read.join(u','), table.name);
}

// The rows of one table as canonical values, however many, with bounded memory.
class RowReader
{
public:
    virtual ~RowReader() = default;
    // The next row, false at the end.
    virtual bool next(Cells& row) = 0;
};

// Any engine, through the Qt driver; large results through a cursor where the driver needs one.
class QtRowReader : public RowReader
{
public:
    QtRowReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_db(db), m_table(table), m_cols(cols), m_store(size_t(cols.size()))
    {
        const QString select = selectSql(db.dialect(), table, cols);
        const QString declare = db.dialect().declareCursor();
        // Without a cursor statement the whole result comes from one forward-only query; with one,
        // a named cursor is fetched kFetchRows rows at a time.
        if (declare.isEmpty()) {
            m_query = QSqlQuery(db.qt());
            m_query.setForwardOnly(true);
            // HighPrecision keeps decimal values as text, so amounts reach Money::tryParse exactly
            // instead of through a double.
            m_query.setNumericalPrecisionPolicy(QSql::HighPrecision);
            if (!m_query.exec(select)) failQuery(m_query, select);
        } else {
            // Named after the table, "kb_saleorder" for SaleOrder; the declare template takes the
            // name as %1 and the SELECT as %2.
            m_cursor = QStringLiteral("kb_%1").arg(table.name.toLower());
            exec(declare.arg(m_cursor, select));
            fetch();
        }
    }
    ~QtRowReader() override
    {
        if (!m_cursor.isEmpty()) {
            // The open result is released before CLOSE runs on the same connection; CLOSE's own
            // result is not checked.
            m_query = QSqlQuery();
            QSqlQuery close(m_db.qt());
            close.exec(QStringLiteral("CLOSE ") + m_cursor);
        }
    }

    bool next(Cells& row) override
    {
        for (;;) {
            if (m_query.next()) break;
            // A false next() is an error only when lastError says so; otherwise the batch is used
            // up.
            if (m_query.lastError().isValid()) failQuery(m_query, m_query.lastQuery());
            // A short batch ends the cursor: 12000 rows come as 5000, 5000 and 2000, and after the
            // 2000 m_fetched is below 5000; exactly 10000 rows take one more fetch that returns
            // none.
            if (m_cursor.isEmpty() || m_fetched < kFetchRows) return false;
            fetch();
        }
        ++m_fetched;
        ++m_row;
        row.resize(size_t(m_cols.size()));
        for (int i = 0; i < m_cols.size(); ++i) {
            const QVariant v = m_query.value(i);
            const std::optional<QVariant> c = canonical(v, m_cols[i]);
            if (!c) badValue(m_table.name, m_row, m_cols[i], v.toString());
            // Each column converts through its own m_store buffer, so a row's texts do not
            // overwrite each other.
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
        // The fetch template takes the cursor name as %1 and the row count as %2.
        const QString sql = m_db.dialect().fetchCursor().arg(m_cursor).arg(kFetchRows);
        m_query = QSqlQuery(m_db.qt());
        m_query.setForwardOnly(true);
        m_query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!m_query.exec(sql)) failQuery(m_query, sql);
        // Rows are counted per batch to tell a full batch from the last one.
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

sqlite3* sqliteHandle(Database& db)
{
    // Null unless the connection is SQLite and the driver handle really is a sqlite3*, so
    // openReader and openWriter fall back.
    if (db.kind() != Dialect::Kind::SQLite) return nullptr;
    const QVariant h = db.qt().driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

PGconn* pgHandle(Database& db)
{
    if (db.kind() != Dialect::Kind::PostgreSQL) return nullptr;
    const QVariant h = db.qt().driver()->handle();
    // PGconn is a typedef: the type is registered under the name of the struct.
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
        return nullptr;
    // Either registered name is accepted; the handle holds the PGconn pointer, dereferenced once.
    return *static_cast<PGconn* const*>(h.constData());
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
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_st, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(db)), QString::fromUtf8(sql));
    }
    ~SqliteRowReader() override { sqlite3_finalize(m_st); }

    bool next(Cells& row) override
    {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_DONE) return false;
        if (rc != SQLITE_ROW)
            throw DbError(
                QStringLiteral("读取表 %1 时出错：%2").arg(m_table.name, QString::fromUtf8(sqlite3_errmsg(m_db))));
        ++m_row;
        row.resize(size_t(m_cols.size()));
        for (int i = 0; i < m_cols.size(); ++i) {
            Cell& c = row[size_t(i)];
            // Read before any value accessor, since accessors may convert the stored value.
            const int type = sqlite3_column_type(m_st, i);
            const T t = m_cols[i].type;
            if (type == SQLITE_NULL) {
                c.kind = Cell::Null;
            } else if (isInteger(t) && type == SQLITE_INTEGER) {
                c.kind = Cell::Int;
                c.i = sqlite3_column_int64(m_st, i);
            } else if (t == T::Money && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) {
                c.kind = Cell::Int;
                // REAL amounts are scaled and rounded to cents.
                c.i = std::llround(sqlite3_column_double(m_st, i) * 100.0);
            } else if (t == T::Real && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) {
                c.kind = Cell::Real;
                c.d = sqlite3_column_double(m_st, i);
            } else if ((t == T::Text || t == T::DateTime) && type == SQLITE_TEXT) {
                c.p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
                c.n = sqlite3_column_bytes(m_st, i);
                c.kind = Cell::Text;
                // Dates of another shape take the slow path, which rewrites them in the stored
                // form.
                if (t == T::DateTime && !storedDateTime(c.p, c.n)) slow(i, type, c);
            } else {
                slow(i, type, c);
            }
        }
        return true;
    }

private:
    // Anything unusual takes the driver's way: the QVariant it would hand over, made canonical.
    void slow(int i, int type, Cell& c)
    {
        // SQLITE_NULL is handled by the caller, so the default branch only meets text.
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
        // Converted text lands in this column's m_store buffer, replacing the pointer into
        // SQLite's row.
        toCell(*canon, m_cols[i], c, m_store[size_t(i)]);
    }

    sqlite3* m_db;
    const Schema::Table& m_table;
    const QList<Schema::Column> m_cols;
    std::vector<QByteArray> m_store;
    sqlite3_stmt* m_st = nullptr;
    qint64 m_row = 0;
};

QString pgError(PGconn* conn, PGresult* r)
{
    // The primary message field first; without it the whole result message, or the connection's
    // message when there is no result.
    QString text = QString::fromUtf8(r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr).trimmed();
    if (text.isEmpty()) text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
    if (r) {
        // "COPY saleorder, line 12, column 运单号: ..." names the row.
        const QString where = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_CONTEXT)).trimmed();
        // The context is appended in full-width parentheses.
        if (!where.isEmpty()) text += QStringLiteral("（%1）").arg(where);
    }
    return text;
}

// Reads what is left of a COPY and the results after it, so the connection can take statements.
// (Not cancelled on the server: a late cancel request could hit the statement after it.)
void drainPg(PGconn* conn)
{
    // Rows still arriving are read and freed unused, then results are taken until PQgetResult
    // returns null, leaving the connection idle.
    char* buf = nullptr;
    while (PQgetCopyData(conn, &buf, 0) > 0) PQfreemem(buf);
    while (PGresult* r = PQgetResult(conn)) PQclear(r);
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
        const QString sql = dialect.copyOut(selectSql(dialect, table, cols, false));
        PGresult* r = PQexec(conn, sql.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_COPY_OUT;
        // The error text is taken before PQclear frees the result it lives in.
        const QString error = ok ? QString() : pgError(conn, r);
        PQclear(r);
        if (!ok) {
            // Drained before throwing so the connection can still take the statements that follow.
            drainPg(conn);
            throw DbError(error, sql);
        }
        // While set, the destructor drains the copy, for a reader dropped before its end by an
        // error or a cancel.
        m_active = true;
    }
    ~PgCopyReader() override
    {
        if (m_buf) PQfreemem(m_buf);
        if (m_active) drainPg(m_conn);
    }

    bool next(Cells& row) override
    {
        // Freeing the previous row here is what ends the life of its Text cells.
        if (m_buf) {
            PQfreemem(m_buf);
            m_buf = nullptr;
        }
        // Returns the row's length, -1 at the normal end, -2 on error; async 0 waits for data.
        const int len = PQgetCopyData(m_conn, &m_buf, 0);
        if (len < 0) {
            m_active = false;
            PGresult* r = PQgetResult(m_conn);
            // Only a normal end followed by a successful command result counts as done.
            const bool ok = len == -1 && PQresultStatus(r) == PGRES_COMMAND_OK;
            const QString error = ok ? QString() : pgError(m_conn, r);
            PQclear(r);
            drainPg(m_conn);
            if (!ok) throw DbError(QStringLiteral("读取表 %1 时出错：%2").arg(m_table.name, error));
            return false;
        }
        ++m_row;
        row.resize(size_t(m_cols.size()));
        char* p = m_buf;
        // The trailing newline is cut: for "5\tabc\n", len 6, the fields end at offset 5.
        char* const end = m_buf + (len > 0 && m_buf[len - 1] == '\n' ? len - 1 : len);
        // Escapes (NULL's \N among them) are few: found by one search each instead of a look at
        // every byte of every field.
        char* backslash = static_cast<char*>(std::memchr(p, '\\', size_t(end - p)));
        for (int i = 0; i < m_cols.size(); ++i) {
            // p passes end only after a field ended at end with columns still to fill: a line "5"
            // for two columns throws on the second.
            if (p > end) throw DbError(QStringLiteral("读取表 %1 第 %2 行时字段不全。").arg(m_table.name).arg(m_row));
            char* field = p;
            char* stop = static_cast<char*>(std::memchr(p, '\t', size_t(end - p)));
            // The last field runs to the end of the line; a trailing tab yields an empty last
            // field.
            if (!stop) stop = end;
            p = stop + 1;
            Cell& c = row[size_t(i)];
            qsizetype n = stop - field;
            // Only a field containing a backslash is unescaped; the search then restarts after
            // this field.
            if (backslash && backslash < stop) {
                backslash = p < end ? static_cast<char*>(std::memchr(p, '\\', size_t(end - p))) : nullptr;
                // NULL is exactly the two bytes \N; a text "\N" arrives escaped as three bytes.
                if (n == 2 && field[0] == '\\' && field[1] == 'N') {
                    c.kind = Cell::Null;
                    continue;
                }
                // Unescaping shrinks the field in place inside m_buf, which stays this reader's
                // until the next row.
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
        char* w = from;
        for (char* r = from; r < to; ++r) {
            // The write position never passes the read position, so rewriting in place works; a
            // backslash as the field's last byte is kept.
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
            // Up to two hex digits: "\x41" gives 'A'; "\x" with no digit gives 'x'.
            case 'x': {
                int v = 0, k = 0;
                while (k < 2 && r + 1 < to && std::isxdigit(uchar(r[1]))) {
                    const char h = *++r;
                    // `| 0x20` folds 'A'–'F' to lower case.
                    v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++k;
                }
                *w++ = k ? char(v) : 'x';
                break;
            }
            default:
                // Up to three octal digits: "\101" gives 'A' (65); any other escaped character, a
                // backslash among them, stands for itself.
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

    void convert(int i, const char* p, qsizetype n, Cell& c)
    {
        // Each type tries a fast parse first; a field it refuses falls through to canonical as
        // text.
        const T t = m_cols[i].type;
        if (isInteger(t)) {
            c.kind = Cell::Int;
            // Plain digits are taken here; "1.0" or a 19-digit number goes through canonical.
            if (plainInteger(p, n, &c.i)) return;
            // boolean columns of older databases
            if (n == 1 && (p[0] == 't' || p[0] == 'f')) {
                c.i = p[0] == 't';
                return;
            }
        } else if (t == T::Money) {
            c.kind = Cell::Int;
            // "12.50" becomes 1250 here; other spellings reach Money::tryParse through canonical.
            if (plainCents(p, n, &c.i)) return;
        } else if (t == T::Real) {
            c.kind = Cell::Real;
            const auto [end, ec] = std::from_chars(p, p + n, c.d);
            // The whole field must be read and finite; "NaN" or "Infinity" from the server go the
            // slow way.
            if (ec == std::errc() && end == p + n && std::isfinite(c.d)) return;
        } else {
            c.kind = Cell::Text;
            c.p = p;
            c.n = n;
            // Text stays a pointer into m_buf, valid until next() frees it.
            if (t != T::DateTime || storedDateTime(p, n)) return;
        }
        const QVariant v = QString::fromUtf8(p, n);
        const std::optional<QVariant> canon = canonical(v, m_cols[i]);
        if (!canon) badValue(m_table.name, m_row, m_cols[i], v.toString());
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

std::unique_ptr<RowReader> openReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    // Tried in this order: SQLite's library, PostgreSQL's COPY, then the Qt driver for any engine,
    // including a PostgreSQL connection whose handle is not a PGconn.
    if (sqlite3* h = sqliteHandle(db)) return std::make_unique<SqliteRowReader>(h, db.dialect(), table, cols);
    if (PGconn* h = pgHandle(db)) return std::make_unique<PgCopyReader>(h, db.dialect(), table, cols);
    return std::make_unique<QtRowReader>(db, table, cols);
}

// Writes rows into one table; finish() sends what is still pending.
class RowWriter
{
public:
    virtual ~RowWriter() = default;
    virtual void add(const Cells& row) = 0;
    virtual void finish() = 0;
};

// Any engine, through the Qt driver: multi-row INSERTs, the prepared statement reused.
class QtRowWriter : public RowWriter
{
public:
    QtRowWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_db(db), m_table(table), m_cols(cols)
    {
        // Rows per statement from the dialect's bind limit: 2100 values over 9 columns gives 233
        // rows; capped at 500, never below 1.
        m_batch = std::max(1, std::min(500, db.dialect().maxBindValues() / int(cols.size())));
        m_pending.reserve(m_batch * cols.size());
    }

    void add(const Cells& row) override
    {
        // Each cell becomes a QVariant now, copying its text, since the reader reuses its buffers
        // for the next row.
        for (int i = 0; i < m_cols.size(); ++i)
            m_pending << storable(toVariant(row[size_t(i)]), m_cols[i], m_db.kind());
        ++m_rows;
        if (m_rows == m_batch) flush();
    }

    void finish() override { flush(); }

private:
    void flush()
    {
        if (m_rows == 0) return;
        // Full batches reuse one statement prepared once; a short batch, which only finish()
        // sends, is prepared for its own row count.
        QSqlQuery& q = m_rows == m_batch ? m_full : m_partial;
        if (m_rows != m_batch || !m_fullPrepared) {
            q = QSqlQuery(m_db.qt());
            if (!q.prepare(insertSql(m_rows))) failQuery(q, insertSql(m_rows));
            if (m_rows == m_batch) m_fullPrepared = true;
        }
        // Values were queued row after row, matching the order of the placeholders.
        for (int i = 0; i < m_pending.size(); ++i) q.bindValue(i, m_pending[i]);
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            const QString text = e.databaseText().trimmed().isEmpty() ? e.driverText() : e.databaseText();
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
        // For 3 columns and 2 rows: INSERT INTO t (a,b,c) VALUES (?,?,?),(?,?,?).
        QString one = QStringLiteral("(");
        for (int i = 0; i < m_cols.size(); ++i) one += i ? QStringLiteral(",?") : QStringLiteral("?");
        one += u')';
        QStringList all;
        all.reserve(rows);
        for (int r = 0; r < rows; ++r) all << one;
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
        // Capped at 100 rows here, against 500 in the Qt writer.
        m_batch = std::max(1, std::min(100, params / int(cols.size())));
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
            // Text is copied into the buffer's chunks; the reader's pointer lasts only to its next
            // row.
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
        // The char arrays stay in place when the vector grows, so handed-out pointers keep
        // working.
        std::vector<std::pair<std::unique_ptr<char[]>, size_t>> chunks;
        size_t chunk = 0; // chunks in use
        size_t used = 0;  // bytes used in the last of them

        const char* keep(const char* p, qsizetype n)
        {
            const size_t need = size_t(n);
            if (chunk == 0 || used + need > chunks[chunk - 1].second) {
                // The next chunk is reused when it fits; otherwise a 64 KiB one, or one the size
                // of a larger text, is inserted before it.
                if (chunk == chunks.size() || chunks[chunk].second < need) {
                    const size_t size = std::max(size_t(1) << 16, need);
                    chunks.insert(chunks.begin() + qsizetype(chunk), {std::make_unique<char[]>(size), size});
                }
                ++chunk;
                used = 0;
            }
            char* at = chunks[chunk - 1].first.get() + used;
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
        for (int from = 0; from < b.rows;) {
            const int n = std::min(m_batch, b.rows - from);
            sqlite3_stmt* st = m_full;
            if (n != m_batch) {
                if (m_partialRows != n) {
                    // A short statement is prepared again only for a new row count.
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
                    // Placeholders count from 1, row after row.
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
                        // Static binding holds because the chunks are reset only after the step.
                        sqlite3_bind_text(st, at, c.p, int(c.n), SQLITE_STATIC);
                        break;
                    }
                }
            }
            const int rc = sqlite3_step(st);
            // Reset first, so the statement is usable for the next batch even when this one
            // failed.
            sqlite3_reset(st);
            if (rc != SQLITE_DONE)
                throw DbError(QStringLiteral("写入表 %1 的第 %2–%3 行时出错：%4")
                                  .arg(m_table.name)
                                  .arg(m_written + 1)
                                  .arg(m_written + n)
                                  .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
            m_written += n;
            from += n;
        }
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

// PostgreSQL: COPY ... FROM STDIN on the driver's own connection, inside its transaction.
class PgCopyWriter : public RowWriter
{
public:
    PgCopyWriter(PGconn* conn, const Dialect& dialect, const Schema::Table& table, const QList<Schema::Column>& cols)
        : m_conn(conn), m_table(table), m_cols(cols)
    {
        // COPY ... FROM STDIN over exactly these columns, as the dialect writes it.
        const QString sql = dialect.copyIn(table.name, columnList(cols));
        PGresult* r = PQexec(conn, sql.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        const QString error = ok ? QString() : pgError(conn, r);
        PQclear(r);
        if (!ok) {
            drainPg(conn);
            throw DbError(error, sql);
        }
        m_active = true;
        // Room for one send's worth plus a row, so crossing the send threshold seldom reallocates.
        m_buf.reserve(kSend + 4096);
    }
    ~PgCopyWriter() override
    {
        // Still active only when finish() did not run or threw before ending the copy.
        if (!m_active) return;
        // Ended with an error: the server rolls the COPY back, and the transaction with it.
        PQputCopyEnd(m_conn, "cancelled");
        drainPg(m_conn);
    }

    void add(const Cells& row) override
    {
        for (int i = 0; i < m_cols.size(); ++i) {
            // COPY text format: fields split by tabs, each row ended by a newline, NULL as \N.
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
        // Sent in pieces of at least 256 KiB (1 << 18 bytes).
        if (m_buf.size() >= kSend) send();
    }

    void finish() override
    {
        send();
        // Ending with no error message asks the server to accept the rows.
        if (PQputCopyEnd(m_conn, nullptr) != 1) fail(nullptr);
        // Cleared before the result is read, so the destructor never cancels a copy that has
        // ended.
        m_active = false;
        PGresult* r = PQgetResult(m_conn);
        // Errors in the data, such as a constraint violation, show up only in this result, with
        // the COPY line in pgError's context.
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
        // Anything but 1 (queued) counts as failure.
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
        // Negated as unsigned, so even the most negative value gets its magnitude.
        const quint64 a = v < 0 ? quint64(0) - quint64(v) : quint64(v);
        char s[24];
        const auto res = std::to_chars(s, s + sizeof s, a / 100);
        m_buf.append(s, res.ptr);
        m_buf += '.';
        // For a = 1250: 12, '.', then 1250 % 100 / 10 = 5 and 1250 % 10 = 0, giving "12.50"; -5
        // gives "-0.05".
        m_buf += char('0' + a % 100 / 10);
        m_buf += char('0' + a % 10);
    }
    void real(double d)
    {
        if (std::isnan(d)) {
            // Spelled as PostgreSQL reads non-finite floats.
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
        const char* run = p;
        const char* const end = p + n;
        // Runs between escapes are appended whole: "a\tb" becomes a, backslash, t, b; other
        // control characters pass unchanged.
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

std::unique_ptr<RowWriter> openWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    if (sqlite3* h = sqliteHandle(db)) return std::make_unique<SqliteRowWriter>(h, table, cols);
    if (PGconn* h = pgHandle(db)) return std::make_unique<PgCopyWriter>(h, db.dialect(), table, cols);
    return std::make_unique<QtRowWriter>(db, table, cols);
}

qint64 countRows(Database& db, const QString& table)
{
    // Used only as a progress total; the real count is taken while reading.
    return db.value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
}

void execAll(Database& db, const QStringList& statements)
{
    for (const QString& s : statements) db.execRaw(s);
}

// The value a column gets when the source has no such column (a database of an older program).
Cell missingValue(const Schema::Column& c)
{
    // Money, Int, Flag and Bit get 0 (zero cents for Money), Real 0.0; every other type, Key and
    // PlainId included, gets NULL.
    Cell v;
    switch (c.type) {
    case T::Money:
    case T::Int:
    case T::Flag:
    case T::Bit:
        v.kind = Cell::Int;
        break;
    case T::Real:
        v.kind = Cell::Real;
        break;
    default:
        break;
    }
    return v;
}

ConnectionString sqliteFile(const QString& path, bool readOnly)
{
    ConnectionString cs;
    cs.provider = ConnectionString::SQLiteProvider;
    cs.dataSource = path;
    cs.readOnly = readOnly;
    return cs;
}

QString sameFileProblem(Database& source, const QString& file)
{
    // Only an SQLite source is a file a backup could overwrite.
    if (source.kind() != Dialect::Kind::SQLite) return {};
    // Compared by the real files: a link to the database's folder names the same file.
    if (BackupFile::isDatabaseFile(source.connectionString().dataSource, file))
        return QStringLiteral("备份文件 %1 就是正在使用的数据库文件（或它旁边的文件），不能覆盖，请另选位置。")
            .arg(QDir::toNativeSeparators(file));
    return {};
}

struct BackupTable
{
    // Points into the list Schema::tables() returns.
    const Schema::Table* table;
    QList<Schema::Column> columns; // as the backup file holds them
};

// The tables of an open backup file, with the columns it holds.
QList<BackupTable> backupTables(Database& file)
{
    // In Schema::tables() order; tables the file lacks are left out.
    QList<BackupTable> out;
    for (const Schema::Table& t : Schema::tables()) {
        bool exists = false;
        QList<Schema::Column> cols = presentColumns(file, t, &exists);
        if (exists) out.append({&t, cols});
    }
    return out;
}

QString shown(const QString& file)
{
    return QDir::toNativeSeparators(file);
}

[[noreturn]] void damagedFile(const QString& file, const QString& detail = {})
{
    // `detail` is appended after the message.
    throw Damaged(QStringLiteral("备份文件 %1 已损坏（不完整或被截断），不能使用。%2").arg(shown(file), detail));
}

// Whether the file starts like an SQLite database. Only read once SQLite has refused the file: a
// descriptor on a database SQLite has open, closed again, would drop its locks.
bool looksLikeSqlite(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray magic("SQLite format 3");
    // The first 15 bytes of SQLite's header; a shorter file reads fewer bytes and fails.
    return f.read(magic.size()) == magic;
}

// Tells a damaged backup (exit 5) from a file that is no backup at all, before the file is used:
// SQLite's own look at the file, with the codes it gives.
void probeBackupFile(const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists()) throw DbError(QStringLiteral("找不到备份文件 %1。").arg(shown(file)));
    if (info.isDir()) throw DbError(QStringLiteral("%1 是一个文件夹，不是备份文件。").arg(shown(file)));
    // An empty file is reported as damaged, not as a file that is no backup.
    if (info.size() == 0) throw Damaged(QStringLiteral("备份文件 %1 是空的（0 字节）：它没有写完或已损坏。").arg(shown(file)));
    sqlite3* h = nullptr;
    // h may be set even when opening fails; it is closed below on every path, and closing a null
    // handle does nothing.
    int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    int manifest = 0, tables = 0, objects = 0;
    QString error;
    if (rc == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // SUM over no matching rows is NULL, which sqlite3_column_int reads as 0, so an absent
        // table counts as missing.
        rc = sqlite3_prepare_v2(h,
                                "SELECT SUM(name='karvel_backup'), SUM(name='karvel_backup_tables'), COUNT(*) "
                                "FROM sqlite_master",
                                -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                manifest = sqlite3_column_int(st, 0);
                tables = sqlite3_column_int(st, 1);
                objects = sqlite3_column_int(st, 2);
                // A row read means success, so rc is reset for the checks below.
                rc = SQLITE_OK;
            }
        }
        if (rc != SQLITE_OK) error = QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_finalize(st);
    } else if (h) {
        error = QString::fromUtf8(sqlite3_errmsg(h));
    }
    sqlite3_close(h);
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX, 779, masks to
    // 11, SQLITE_CORRUPT.
    const int primary = rc & 0xff;
    if (primary == SQLITE_CORRUPT) damagedFile(file);
    if (primary == SQLITE_NOTADB) {
        // SQLite's header with an unreadable rest is damage; anything else is simply not a backup.
        if (looksLikeSqlite(file)) damagedFile(file);
        throw DbError(QStringLiteral("%1 不是 Karvel 的备份文件。").arg(shown(file)));
    }
    if (primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_AUTH)
        throw DbError(QStringLiteral("无法打开备份文件 %1（没有读取权限或文件无法访问）：%2").arg(shown(file), error));
    if (rc != SQLITE_OK) throw DbError(QStringLiteral("无法读取备份文件 %1：%2").arg(shown(file), error));
    // Cut inside its first page, a backup reads as a database without tables (a database in use
    // has them, so the file may be read here).
    if (!objects && looksLikeSqlite(file)) damagedFile(file);
    // A database with objects but no manifest table is some other SQLite file.
    if (!manifest) throw DbError(QStringLiteral("%1 不是 Karvel 的备份文件。").arg(shown(file)));
    // A manifest without its table list cannot be checked against the rows, so the file counts as
    // damaged.
    if (!tables)
        throw Damaged(
            QStringLiteral("备份文件 %1 已损坏：缺少表清单（每个表的行数和校验和），无法核对，不能使用。").arg(shown(file)));
}

Manifest readManifestFrom(Database& db, const QString& file)
{
    Manifest m;
    try {
        QSqlQuery probe(db.qt());
        if (!probe.exec(QStringLiteral("SELECT name, value FROM %1").arg(kManifestTable))) failQuery(probe, probe.lastQuery());
        while (probe.next()) {
            const QString key = probe.value(0).toString();
            const QString value = probe.value(1).toString();
            // Unknown keys are ignored; a non-numeric format reads as 0 and fails the check below.
            if (key == u"format")
                m.format = value.toInt();
            else if (key == u"schema_version")
                m.schemaVersion = value.toInt();
            else if (key == u"created")
                m.created = Db::toDateTime(value);
            else if (key == u"source_engine")
                m.sourceEngine = value;
            else if (key == u"source")
                m.source = value;
        }
        // next() also returns false on a read error, which shows only in lastError.
        if (probe.lastError().isValid()) failQuery(probe, probe.lastQuery());
        for (const QSqlRecord& r : db.rows(QStringLiteral("SELECT name, row_count, checksum FROM %1").arg(kTablesTable)))
            m.tables.append({r.value(0).toString(), r.value(1).toLongLong(), r.value(2).toString()});
    } catch (const Damaged&) {
        // Damaged passes through unchanged, as its handler comes before the DbError one.
        throw;
    } catch (const DbError& e) {
        // The probe found both tables: failing to read them is damage.
        damagedFile(file, QStringLiteral("（读取备份清单时出错：%1）").arg(e.message()));
    }
    if (m.format < kFnvFormat)
        throw Damaged(QStringLiteral("备份文件 %1 已损坏：备份清单中没有有效的格式编号。").arg(shown(file)));
    // A newer format is no damage, only beyond this program, so it is a DbError.
    if (m.format > kFormat)
        throw DbError(QStringLiteral("备份文件 %1 由较新版本的 Karvel 制作，请先升级本程序。").arg(shown(file)));
    if (m.tables.isEmpty())
        throw Damaged(QStringLiteral("备份文件 %1 已损坏：表清单是空的。").arg(shown(file)));
    return m;
}

std::unique_ptr<Database> openBackupFile(const QString& file)
{
    // Probed first, so a damaged or foreign file gets its own message rather than whatever opening
    // would report; then opened read-only.
    probeBackupFile(file);
    try {
        return Database::open(sqliteFile(file, true));
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("无法打开备份文件 %1：%2").arg(shown(file), e.message()));
    }
}

// Reads every table the manifest lists and compares it with the manifest: a table missing from the
// file, or one the manifest does not list, makes the file damaged as much as a changed row does.
void verifyOpen(Database& db, const Manifest& m, const Progress& progress)
{
    const QString step = QStringLiteral("校验备份");
    // First pass: every table in the file must be listed in the manifest.
    const QList<BackupTable> present = backupTables(db);
    for (const BackupTable& bt : present)
        if (!m.table(bt.table->name))
            throw Damaged(QStringLiteral("备份文件已损坏：清单中没有表 %1。没有写入任何数据。").arg(bt.table->name));
    // Second pass: each listed table must exist, matched without regard to case, and match in row
    // count and checksum.
    for (const TableSum& expected : m.tables) {
        const BackupTable* bt = nullptr;
        for (const BackupTable& p : present)
            if (p.table->name.compare(expected.table, Qt::CaseInsensitive) == 0) bt = &p;
        if (!bt)
            throw Damaged(QStringLiteral("备份文件已损坏：缺少表 %1（清单中有 %2 行）。没有写入任何数据。")
                              .arg(expected.table)
                              .arg(expected.rows));
        Cells row;
        quint64 sum = 0;
        qint64 n = 0;
        // Called before reading, so a large table can be cancelled early; then every 10000 rows.
        check(progress, step, bt->table->name, 0, expected.rows);
        try {
            const auto reader = openReader(db, *bt->table, bt->columns);
            while (reader->next(row)) {
                sum += hashRow(row, bt->columns, m.format);
                if (++n % 10000 == 0) check(progress, step, bt->table->name, n, expected.rows);
            }
        } catch (const Cancelled&) {
            throw;
        } catch (const Damaged&) {
            throw;
        } catch (const DbError& e) {
            // Any read error in the file, an unreadable value included, becomes damage; a cancel
            // or Damaged passes through as it is.
            throw Damaged(QStringLiteral("备份文件已损坏：读取表 %1 时出错（%2）。没有写入任何数据。")
                              .arg(bt->table->name, e.message()));
        }
        // Row count and checksum must both match.
        if (n != expected.rows || checksumText(sum) != expected.checksum)
            throw Damaged(QStringLiteral("备份文件已损坏：表 %1 的内容与备份清单不符（清单 %2 行，文件中 %3 行，校验和不同）。"
                                         "没有写入任何数据。")
                              .arg(bt->table->name)
                              .arg(expected.rows)
                              .arg(n));
        check(progress, step, bt->table->name, n, expected.rows);
    }
}

// The waybill numbers the counter hands out are "000" followed by the counter: the counter, or 0
// for a number typed by hand.
qint64 drawnNumber(const Cell& number)
{
    // "0001234" gives 1234; "000" alone, "0012" or "000A1" give 0; at most 18 characters, so 15
    // digits never overflow.
    if (number.kind != Cell::Text || number.n < 4 || number.n > 18 || std::strncmp(number.p, "000", 3) != 0) return 0;
    qint64 v = 0;
    for (qsizetype k = 3; k < number.n; ++k) {
        if (number.p[k] < '0' || number.p[k] > '9') return 0;
        v = v * 10 + (number.p[k] - '0');
    }
    return v;
}

} // namespace

qint64 Manifest::totalRows() const
{
    qint64 n = 0;
    for (const TableSum& t : tables) n += t.rows;
    return n;
}

const TableSum* Manifest::table(const QString& name) const
{
    // Case-insensitive; the first match wins.
    for (const TableSum& t : tables)
        if (t.table.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

QString describe(const ConnectionString& cs)
{
    // A connection string of unknown kind is described as an SQLite file; an empty catalog shows
    // as postgres.
    switch (cs.kind().value_or(Dialect::Kind::SQLite)) {
    case Dialect::Kind::SQLite:
        return QStringLiteral("SQLite 数据库文件 %1").arg(QDir::toNativeSeparators(cs.dataSource.trimmed()));
    case Dialect::Kind::PostgreSQL:
        return QStringLiteral("PostgreSQL 数据库 %1（服务器 %2）")
            .arg(cs.catalog.isEmpty() ? QStringLiteral("postgres") : cs.catalog, cs.dataSource);
    case Dialect::Kind::SqlServer:
        return QStringLiteral("SQL Server 数据库 %1（服务器 %2）").arg(cs.catalog, cs.dataSource);
    }
    return cs.dataSource;
}

Manifest backup(Database& source, const QString& file, const Progress& progress)
{
    // Checked before anything is written.
    if (const QString p = sameFileProblem(source, file); !p.isEmpty()) throw DbError(p);
    // The ROLLBACK that ends the snapshot below would also end a transaction the caller has open.
    if (source.inTransaction()) throw DbError(QStringLiteral("正在进行其他数据库操作，请稍后再备份。"));
    const Database::Unbounded longWork(source);
    BackupFile::Target target(file);
    // Everything is written to this temporary file; the named file is touched only by commit().
    const QString part = target.temporary();
    Manifest m;
    m.format = kFormat;
    m.schemaVersion = Schema::currentVersion(source);
    m.sourceEngine = source.connectionString().provider;
    m.source = describe(source.connectionString());
    {
        auto out = Database::open(sqliteFile(part, false));
        // A half-written file is thrown away, so it needs no journal.
        out->execRaw(QStringLiteral("PRAGMA journal_mode=OFF"));
        out->execRaw(QStringLiteral("PRAGMA synchronous=OFF"));
        // Large pages: a tenth of the writes to the file and of the page splits for millions of
        // rows. The connection was opened in WAL mode, which fixed the page size: VACUUM applies
        // the new one to the still empty file.
        out->execRaw(QStringLiteral("PRAGMA page_size=65536"));
        out->execRaw(QStringLiteral("VACUUM"));
        // All rows and the manifest go into one transaction, committed only once the manifest is
        // complete.
        out->execRaw(QStringLiteral("BEGIN"));
        try {
            // Looked up before the snapshot: on PostgreSQL a failed look-up would end the transaction.
            QList<QPair<const Schema::Table*, QList<Schema::Column>>> present;
            // Every schema table is looked up; one missing from the source gets an empty column
            // list.
            for (const Schema::Table& t : Schema::tables()) {
                bool exists = false;
                present.append({&t, presentColumns(source, t, &exists)});
            }
            // The statements begin a read snapshot, so counts and rows come from one consistent
            // state.
            execAll(source, source.dialect().beginSnapshot());
            try {
                m.created = source.serverNow();
                QList<qint64> totals;
                // Counts serve only as progress totals; tables missing from the source count 0.
                for (const auto& p : present) totals << (p.second.isEmpty() ? 0 : countRows(source, p.first->name));
                for (int ti = 0; ti < present.size(); ++ti) {
                    const Schema::Table& t = *present[ti].first;
                    const QList<Schema::Column>& cols = present[ti].second;
                    // Every schema table is created in the file, even one the source lacks, so the
                    // manifest lists all of them; such a table gets count 0 and the checksum of an
                    // empty sum.
                    out->execRaw(Schema::createTableSql(out->dialect(), t));
                    const QString step = QStringLiteral("备份");
                    check(progress, step, t.name, 0, totals[ti]);
                    quint64 sum = 0;
                    qint64 n = 0;
                    if (!cols.isEmpty()) {
                        // Columns the source lacks get the value the table would default to.
                        QList<int> at;
                        // at[j] is the source position of schema column j, or -1: schema (id,
                        // name, note) over a source with (id, name) gives {0, 1, -1}.
                        for (const Schema::Column& c : t.columns) {
                            int k = -1;
                            for (int j = 0; j < cols.size(); ++j)
                                if (cols[j].name == c.name) k = j;
                            at << k;
                        }
                        // A complete source row is hashed and written as it is, without a copy.
                        const bool complete = cols.size() == t.columns.size();
                        const auto reader = openReader(source, t, cols);
                        const auto writer = openWriter(*out, t, t.columns);
                        Cells row, full(size_t(t.columns.size()));
                        while (reader->next(row)) {
                            if (!complete)
                                for (int j = 0; j < at.size(); ++j)
                                    full[size_t(j)] = at[j] < 0 ? missingValue(t.columns[j]) : row[size_t(at[j])];
                            const Cells& r = complete ? row : full;
                            // Hashed over the full schema row as it lands in the file, so
                            // verification reads back exactly this.
                            sum += hashRow(r, t.columns, m.format);
                            writer->add(r);
                            if (++n % 10000 == 0) check(progress, step, t.name, n, totals[ti]);
                        }
                        writer->finish();
                    }
                    m.tables.append({t.name, n, checksumText(sum)});
                    // Final progress for the table, with done equal to total.
                    check(progress, step, t.name, n, n);
                }
            } catch (...) {
                // Ends the snapshot before the error leaves; the ROLLBACK's own result is not
                // checked.
                QSqlQuery(source.qt()).exec(QStringLiteral("ROLLBACK"));
                throw;
            }
            // Reading is done and the snapshot only read, so rolling back loses nothing.
            QSqlQuery(source.qt()).exec(QStringLiteral("ROLLBACK"));
            // Created after the data, inside the same transaction.
            out->execRaw(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY, value TEXT)").arg(kManifestTable));
            out->execRaw(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY, row_count INTEGER, checksum TEXT)")
                             .arg(kTablesTable));
            const QList<QPair<QString, QString>> info = {
                {"format", QString::number(m.format)},
                {"schema_version", QString::number(m.schemaVersion)},
                {"created", Db::dateTimeText(m.created)},
                {"source_engine", m.sourceEngine},
                {"source", m.source},
            };
            for (const auto& [k, v] : info)
                out->exec(QStringLiteral("INSERT INTO %1 (name, value) VALUES (?, ?)").arg(kManifestTable), {k, v});
            for (const TableSum& s : m.tables)
                out->exec(QStringLiteral("INSERT INTO %1 (name, row_count, checksum) VALUES (?, ?, ?)").arg(kTablesTable),
                          {s.table, s.rows, s.checksum});
            out->execRaw(QStringLiteral("COMMIT"));
        } catch (...) {
            // Closes the connection to the half-written file before the exception unwinds past
            // `target`.
            out.reset();
            throw;
        }
    }
    // The finished file takes the place of an older one in one step, and is on the disk before
    // anyone is told it is done.
    target.commit();
    return m;
}

Manifest readManifest(const QString& file)
{
    // Probes, opens read-only and reads the manifest without checking any rows.
    auto db = openBackupFile(file);
    return readManifestFrom(*db, file);
}

void verifyFile(const QString& file, const Progress& progress)
{
    auto db = openBackupFile(file);
    // Checks every table without writing anything.
    verifyOpen(*db, readManifestFrom(*db, file), progress);
}

namespace {

// Rows and checksum of a table as `init` leaves it, over the columns that do not depend on when or
// with which password it ran (generated keys, the administrator's password).
struct Content
{
    qint64 rows = 0;
    quint64 sum = 0;
    // Equal when both row count and checksum agree.
    bool operator==(const Content& o) const { return rows == o.rows && sum == o.sum; }
};

QList<Schema::Column> comparedColumns(const Schema::Table& t)
{
    QList<Schema::Column> out;
    for (const Schema::Column& c : t.columns)
        if (c.type != T::Key && !(t.name == u"UserInfo" && c.name == u"PW")) out << c;
    return out;
}

Content contentOf(Database& db, const Schema::Table& t)
{
    Content c;
    const QList<Schema::Column> cols = comparedColumns(t);
    const auto reader = openReader(db, t, cols);
    Cells row;
    while (reader->next(row)) {
        // Always hashed in the current format, since both sides of the comparison are computed
        // here.
        c.sum += hashRow(row, cols, kFormat);
        ++c.rows;
    }
    return c;
}

// The reference tables as a newly initialised database holds them, made once in memory.
const QHash<QString, Content>& initialContent()
{
    // Built on the first call only, in an in-memory SQLite database seeded with the password "-";
    // PW is not compared, so the password does not matter.
    static const QHash<QString, Content> content = [] {
        QHash<QString, Content> out;
        ConnectionString cs = sqliteFile(QStringLiteral(":memory:"), false);
        auto db = Database::open(cs, QStringLiteral("karvel-initial-content"));
        Schema::create(*db, [&] { ReferenceData::seed(*db, QStringLiteral("-")); });
        for (const Schema::Table& t : Schema::tables())
            if (kReferenceTables.contains(t.name) && t.name != u"GetFromAddr") out.insert(t.name, contentOf(*db, t));
        return out;
    }();
    return content;
}

} // namespace

QStringList tablesWithData(Database& db)
{
    QStringList out;
    for (const Schema::Table& t : Schema::tables()) {
        // The phone prefixes are reference data from outside, whichever way init ran.
        if (t.name == u"GetFromAddr" || !db.hasTable(t.name)) continue;
        // Reference tables count as holding data when their rows differ from the seeded ones; a
        // name missing from the hash compares against an empty Content.
        if (kReferenceTables.contains(t.name)) {
            // Settings, users, rights and the log count too: only what init laid down is empty.
            if (!(contentOf(db, t) == initialContent().value(t.name))) out << t.name;
            continue;
        }
        // Other tables: one row is enough, asked for with the dialect's limit form instead of a
        // count.
        if (db.value(db.dialect().limit(QStringLiteral("SELECT 1 FROM ") + t.name, 1)).toLongLong() > 0) out << t.name;
    }
    return out;
}

Manifest restore(const QString& file, Database& target, bool replace, const Progress& progress)
{
    const Database::Unbounded longWork(target);
    // A missing file is reported before anything else is tried.
    if (!QFileInfo::exists(file)) throw DbError(QStringLiteral("找不到备份文件 %1。").arg(shown(file)));
    if (target.kind() == Dialect::Kind::SQLite &&
        BackupFile::isDatabaseFile(target.connectionString().dataSource, file))
        throw DbError(QStringLiteral("备份文件不能是要恢复的数据库本身。"));
    auto in = openBackupFile(file);
    const Manifest m = readManifestFrom(*in, file);
    // A schema newer than this program knows is refused before the rows are read.
    if (m.schemaVersion > Schema::latestVersion())
        throw DbError(QStringLiteral("备份的数据库结构版本为 %1，本程序只认识到版本 %2：请先升级 Karvel。")
                          .arg(m.schemaVersion)
                          .arg(Schema::latestVersion()));
    // The whole file is verified before the target is touched.
    verifyOpen(*in, m, progress);

    // Without SaleOrder the target has no schema yet and gets one; otherwise it must be at the
    // latest version and, unless `replace`, hold nothing beyond init's rows.
    if (!target.hasTable(QStringLiteral("SaleOrder"))) {
        Schema::create(target);
    } else {
        const int v = Schema::currentVersion(target);
        if (v < Schema::latestVersion())
            throw DbError(QStringLiteral("目标数据库的结构版本为 %1，请先运行 karvel-db upgrade 升级到版本 %2。")
                              .arg(v)
                              .arg(Schema::latestVersion()));
        const QStringList busy = tablesWithData(target);
        if (!busy.isEmpty() && !replace)
            throw TargetNotEmpty(QStringLiteral("目标数据库不是空的（表 %1 中已有数据或与初始化时不同），没有恢复。"
                                         "若要用备份替换其中的全部数据，请加 --replace。")
                              .arg(busy.join(QStringLiteral("、"))));
    }

    const QList<BackupTable> tables = backupTables(*in);
    // Bulk-load settings go on before loading; the guard below turns them off however the function
    // leaves.
    execAll(target, target.dialect().bulkLoad(true));
    const auto settle = qScopeGuard([&] {
        try {
            execAll(target, target.dialect().bulkLoad(false));
        } catch (const DbError&) {
            // only a cache size: the next connection starts with the default again
        }
    });
    // One transaction for deleting, loading and checking: any error, a mismatch found when reading
    // back included, undoes the whole restore.
    target.transaction([&] {
        qint64 highestNumber = 0;
        for (const BackupTable& bt : tables) {
            const Schema::Table& t = *bt.table;
            // Never null: verifyOpen made sure every table in the file is listed.
            const qint64 total = m.table(t.name)->rows;
            const QString step = QStringLiteral("恢复");
            check(progress, step, t.name, 0, total);
            QList<QPair<QString, QString>> indexes;
            // Secondary indexes, as name and creating SQL, are dropped before loading and created
            // again after it.
            if (const QString list = target.dialect().secondaryIndexes(); !list.isEmpty())
                for (const QSqlRecord& r : target.rows(list, {t.name}))
                    indexes.append({r.value(0).toString(), r.value(1).toString()});
            for (const auto& index : indexes) target.execRaw(target.dialect().dropIndex(index.first));
            // Clears the table, whether it holds user data under `replace` or only init's
            // reference rows.
            target.exec(QStringLiteral("DELETE FROM %1").arg(t.name));
            // A first column of type Key means the rows bring their own key values, which the
            // dialect may have to allow explicitly.
            const bool generated = !bt.columns.isEmpty() && bt.columns.first().type == T::Key;
            if (generated && !target.dialect().keyInsert(t.name, true).isEmpty())
                target.execRaw(target.dialect().keyInsert(t.name, true));
            // Only SaleOrder's 运单号 column feeds the waybill counter.
            const bool waybills = t.name == u"SaleOrder";
            int numberAt = -1;
            for (int i = 0; waybills && i < bt.columns.size(); ++i)
                if (bt.columns[i].name == u"运单号") numberAt = i;
            {
                const auto reader = openReader(*in, t, bt.columns);
                // Writes the columns the file has; target columns missing from it get their
                // defaults.
                const auto writer = openWriter(target, t, bt.columns);
                Cells row;
                qint64 n = 0;
                while (reader->next(row)) {
                    // The highest number the counter handed out, over all SaleOrder rows.
                    if (numberAt >= 0) highestNumber = std::max(highestNumber, drawnNumber(row[size_t(numberAt)]));
                    writer->add(row);
                    if (++n % 10000 == 0) check(progress, step, t.name, n, total);
                }
                writer->finish();
            }
            for (const auto& index : indexes) target.execRaw(index.second);
            if (generated) {
                if (!target.dialect().keyInsert(t.name, false).isEmpty())
                    target.execRaw(target.dialect().keyInsert(t.name, false));
                const QString key = bt.columns.first().name;
                // MAX of the key, 0 for an empty table as NULL reads as 0; moveKeyPast gives SQL
                // that moves the key generator past it, e.g. past 41 when MAX is 41.
                const qint64 highest = target.value(QStringLiteral("SELECT MAX(%1) FROM %2").arg(key, t.name)).toLongLong();
                const QString move = target.dialect().moveKeyPast(t.name, key, highest);
                // Run through value() because it comes as a query.
                if (!move.isEmpty()) target.value(move);
            }
            check(progress, step, t.name, total, total);
        }
        // New waybills must get numbers above every number already handed out.
        if (target.value(QStringLiteral("SELECT COUNT(*) FROM bianhao WHERE BH='saleorder'")).toLongLong() == 0)
            target.exec(QStringLiteral("INSERT INTO bianhao (BH, tno) VALUES ('saleorder', ?)"), {highestNumber + 1});
        else
            target.exec(QStringLiteral("UPDATE bianhao SET tno=? WHERE BH='saleorder' AND tno<=?"),
                        {highestNumber + 1, highestNumber});

        // What was written is read back and compared before it is committed.
        const QString step = QStringLiteral("核对");
        // Each table is read back from the target with the file's columns and hashed in the file's
        // format. bianhao is checked by count only: after numbers up to 0001234 were loaded, its
        // saleorder counter may have been raised to 1235.
        for (const BackupTable& bt : tables) {
            const TableSum* expected = m.table(bt.table->name);
            const auto reader = openReader(target, *bt.table, bt.columns);
            Cells row;
            quint64 sum = 0;
            qint64 n = 0;
            check(progress, step, bt.table->name, 0, expected->rows);
            while (reader->next(row)) {
                sum += hashRow(row, bt.columns, m.format);
                if (++n % 10000 == 0) check(progress, step, bt.table->name, n, expected->rows);
            }
            // The counter may have moved on purpose.
            if (bt.table->name == u"bianhao" ? n != expected->rows
                                              : (n != expected->rows || checksumText(sum) != expected->checksum))
                throw DbError(QStringLiteral("恢复后表 %1 与备份不符（备份 %2 行，数据库中 %3 行），已撤销恢复。")
                                  .arg(bt.table->name)
                                  .arg(expected->rows)
                                  .arg(n));
            check(progress, step, bt.table->name, n, expected->rows);
        }
    });
    return m;
}

Manifest copy(Database& from, Database& to, bool replace, const Progress& progress)
{
    // The intermediate file lives in a temporary folder, removed with `dir` when copy returns.
    QTemporaryDir dir;
    if (!dir.isValid()) throw DbError(QStringLiteral("无法建立临时文件夹。"));
    const QString file = dir.filePath(QStringLiteral("copy.bak"));
    // Refuse a busy target before reading anything.
    if (!replace && to.hasTable(QStringLiteral("SaleOrder"))) {
        // Refused before the source is read; restore checks the target again.
        const QStringList busy = tablesWithData(to);
        if (!busy.isEmpty())
            throw TargetNotEmpty(QStringLiteral("目标数据库不是空的（表 %1 中已有数据或与初始化时不同），没有复制。"
                                         "若要用源数据库替换其中的全部数据，请加 --replace。")
                              .arg(busy.join(QStringLiteral("、"))));
    }
    // Progress covers backup, file verification, restore and the final check in turn.
    backup(from, file, progress);
    return restore(file, to, replace, progress);
}

QString dailyFileName(const QDate& day)
{
    // The name holds the day as yyyyMMdd, the shape runDaily's pattern matches.
    return QStringLiteral("KAVO-%1.bak").arg(day.toString(u"yyyyMMdd"));
}

DailyResult runDaily(Database& db, const QString& folder, const QDate& today, int keep)
{
    DailyResult r;
    QDir dir(folder);
    r.file = dir.filePath(dailyFileName(today));
    // With today's file already present nothing runs and `ran` stays false.
    if (QFileInfo::exists(r.file)) return r;
    r.ran = true;
    // Each \? is a plain '?', so the eight of them match the eight digits of the day.
    const QString pattern = QStringLiteral("KAVO-\?\?\?\?\?\?\?\?.bak");
    try {
        // mkpath also succeeds when the folder already exists.
        if (!dir.mkpath(QStringLiteral("."))) {
            const QFileInfo in(folder);
            throw DbError(in.exists() && !in.isDir()
                              ? QStringLiteral("备份位置 %1 不是文件夹，无法建立备份文件夹。").arg(shown(folder))
                              : QStringLiteral("无法建立备份文件夹 %1（上一级文件夹只读或没有写入权限）。").arg(shown(folder)));
        }
        // No progress callback; errors become r.error instead of leaving the function.
        backup(db, r.file);
    } catch (const DbError& e) {
        r.error = e.message();
    }
    // The folder may still not exist when mkpath failed.
    if (!dir.exists()) return r;
    // Backups killed half-way (power cut, program ended) leave their temporary files behind.
    r.leftovers = BackupFile::removeLeftovers(folder, pattern);
    // Older backups are pruned only after a successful run.
    if (!r.error.isEmpty()) return r;
    // The newest by the time they were written, whatever their names say (a clock that once ran
    // ahead names files after later days); the file just written always stays.
    QFileInfoList old = dir.entryInfoList({pattern}, QDir::Files);
    // Newest modification first, ties broken by name, descending.
    std::sort(old.begin(), old.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() != b.lastModified() ? a.lastModified() > b.lastModified() : a.fileName() > b.fileName();
    });
    const QString written = QFileInfo(r.file).fileName();
    // The new file counts as the first kept: keep 7 keeps it and the six newest others; keep 1 or
    // less removes all others.
    int kept = 1;
    for (const QFileInfo& f : old) {
        if (f.fileName() == written) continue;
        if (kept < keep) {
            ++kept;
            continue;
        }
        // A file that cannot be removed stays and is not reported.
        if (QFile::remove(f.filePath())) r.removed << f.fileName();
    }
    return r;
}

} // namespace Backup
