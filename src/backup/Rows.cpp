/*
 * Shared helpers for backing up and restoring. They report errors and cancellation, convert driver
 * values to one canonical form (integers, amounts as integer cents, dates as "yyyy-MM-dd HH:mm:ss"
 * text, everything else as text), and convert between that form and Cells. They also pick
 * per-engine storage forms, parse plain numeric text quickly and build SELECTs. openReader and
 * openWriter try sqliteReader/sqliteWriter, then pgCopyReader/pgCopyWriter, and fall back to the
 * Qt driver.
 */
#include "Rows.h"

#include "data/Database.h"
#include "data/Money.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

namespace Backup {

using T = Schema::ColumnType;

[[noreturn]] void failQuery(const QSqlQuery& q, const QString& sql)
{
    const QSqlError e = q.lastError();
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) t = e.driverText().trimmed();
    throw DbError(t, sql);
}

void check(const Progress& progress, const QString& step, const QString& table, qint64 done, qint64 total)
{
    // No callback means no cancelling; a callback returning false aborts with Cancelled.
    if (progress && !progress(step, table, done, total)) throw Cancelled();
}

bool isInteger(T t)
{
    return t == T::Key || t == T::Int || t == T::Flag || t == T::Bit || t == T::PlainId;
}

// The columns of `t` that a table in a database has, in schema order.
QList<Schema::Column> presentColumns(Database& db, const Schema::Table& t, bool* tableExists)
{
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

[[noreturn]] void badValue(const QString& table, qint64 row, const Schema::Column& c, const QString& shown)
{
    // The shown value is cut to 40 characters.
    throw DbError(
        QStringLiteral("表 %1 第 %2 行的字段 %3 的值“%4”无法读取。").arg(table).arg(row).arg(c.name, shown.left(40)));
}

// A value as a Qt driver hands it over, in its canonical form; nothing when it cannot be read.
std::optional<QVariant> canonical(const QVariant& v, const Schema::Column& c)
{
    if (v.isNull()) return QVariant();
    bool ok = true;
    if (isInteger(c.type)) {
        // In integer columns a bool becomes 0 or 1, and integral text such as "12.0" goes through
        // double to give 12. "12.5" is unreadable.
        if (v.typeId() == QMetaType::Bool) return qlonglong(v.toBool());
        const qlonglong n = v.toLongLong(&ok);
        if (!ok) {
            const double d = v.toDouble(&ok);
            if (!ok || d != std::floor(d)) return std::nullopt;
            return qlonglong(d);
        }
        return n;
    }
    switch (c.type) {
    case T::Money: {
        // Amounts become integer cents. Text, as high-precision reads deliver it, goes through
        // Money::tryParse and falls back to a double. Other values are doubles rounded to the
        // nearest cent, so 12.5 gives 1250.
        if (v.typeId() == QMetaType::QString) {
            Money m;
            if (!Money::tryParse(v.toString().trimmed(), &m)) {
                const double d = v.toString().toDouble(&ok);
                if (!ok) return std::nullopt;
                return qlonglong(std::llround(d * 100.0));
            }
            return qlonglong(m.cents());
        }
        const double d = v.toDouble(&ok);
        if (!ok) return std::nullopt;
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
            // Blank text is NULL, and text already in the 19-character stored shape is kept.
            // Anything else is parsed and reformatted, and a value that does not parse is
            // unreadable.
            if (s.trimmed().isEmpty()) return QVariant();
            // The stored form already: kept as it is, without a trip through QDateTime.
            if (s.size() == 19 && s[4] == u'-' && s[7] == u'-' && s[10] == u' ' && s[13] == u':' && s[16] == u':')
                return s;
        }
        const QDateTime dt = Db::toDateTime(v);
        if (!dt.isValid()) return std::nullopt;
        return Db::dateTimeText(dt);
    }
    default:
        // Every other column type is carried as text.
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
        // The cell points into store, so it stays valid only while store is not reassigned.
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
        // Money cells come back as cents; storable turns them into what the target engine keeps.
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
    // Only ASCII text qualifies, so byte offsets match the character positions where the
    // separators are checked.
    for (qsizetype k = 0; k < n; ++k)
        if (uchar(p[k]) >= 0x80) return false;
    return p[4] == '-' && p[7] == '-' && p[10] == ' ' && p[13] == ':' && p[16] == ':';
}

// "-12.5" as -1250 cents: digits with at most two decimals, the plain form engines print amounts
// in. Anything else is left to Money::tryParse.
bool plainCents(const char* p, qsizetype n, qint64* cents)
{
    qsizetype k = 0;
    bool negative = false;
    if (k < n && (p[k] == '-' || p[k] == '+')) negative = p[k++] == '-';
    qint64 whole = 0;
    int digits = 0;
    while (k < n && p[k] >= '0' && p[k] <= '9') {
        whole = whole * 10 + (p[k++] - '0');
        // At most fifteen integer digits keeps whole * 100 + frac within qint64.
        if (++digits > 15) return false;
    }
    int frac = 0, fracDigits = 0;
    if (k < n && p[k] == '.') {
        ++k;
        while (k < n && p[k] >= '0' && p[k] <= '9') {
            if (++fracDigits > 2) return false;
            frac = frac * 10 + (p[k++] - '0');
        }
    }
    // The whole text must be consumed and hold at least one digit: "12." gives 1200 and ".5" gives
    // 50, while "." and "1e3" fail. A single decimal counts tenths, so "-12.5" has frac 5, scaled
    // to 50, and a total of -1250.
    if (k != n || digits + fracDigits == 0) return false;
    if (fracDigits == 1) frac *= 10;
    *cents = (negative ? -1 : 1) * (whole * 100 + frac);
    return true;
}

bool plainInteger(const char* p, qsizetype n, qint64* v)
{
    qsizetype k = 0;
    bool negative = false;
    // Only a minus sign is accepted. "+5", a lone "-" and more than 18 digits are rejected, which
    // keeps the value within qint64.
    if (k < n && p[k] == '-') negative = p[k++] == '-';
    if (k == n || n - k > 18) return false;
    qint64 x = 0;
    for (; k < n; ++k) {
        if (p[k] < '0' || p[k] > '9') return false;
        x = x * 10 + (p[k] - '0');
    }
    *v = negative ? -x : x;
    return true;
}


QString moneyText(qint64 cents)
{
    // -1250 gives "-12.50" and 5 gives "0.05"; the remainder is zero-padded to two digits.
    const qint64 a = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3").arg(cents < 0 ? QStringLiteral("-") : QString()).arg(a / 100).arg(a % 100, 2, 10,
                                                                                                        QLatin1Char('0'));
}

// A canonical value as the target engine stores it.
QVariant storable(const QVariant& v, const Schema::Column& c, Dialect::Kind kind)
{
    // NULLs are given a type so the driver binds a typed null that matches the column.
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
                  bool datesAsText)
{
    QStringList read;
    for (const Schema::Column& c : cols)
        read << (c.type == T::DateTime && datesAsText ? dialect.dateTimeAsText(c.name) : c.name);
    return QStringLiteral("SELECT %1 FROM %2").arg(read.join(u','), table.name);
}

// The value a column gets when the source has no such column (a database of an older program).
Cell missingValue(const Schema::Column& c)
{
    Cell v;
    // Money, Int, Flag and Bit get an Int cell and Real gets a Real cell. Every other type, Key
    // and PlainId included, keeps the kind a default Cell has.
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

qint64 countRows(Database& db, const QString& table)
{
    return db.value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
}

void execAll(Database& db, const QStringList& statements)
{
    for (const QString& s : statements) db.execRaw(s);
}

std::unique_ptr<RowReader> openReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    // Each specialised factory returns null when it does not apply to db, so the Qt reader is the
    // last resort. openWriter tries the same order.
    if (auto r = sqliteReader(db, table, cols)) return r;
    if (auto r = pgCopyReader(db, table, cols)) return r;
    return qtReader(db, table, cols);
}

std::unique_ptr<RowWriter> openWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols)
{
    if (auto w = sqliteWriter(db, table, cols)) return w;
    if (auto w = pgCopyWriter(db, table, cols)) return w;
    return qtWriter(db, table, cols);
}

} // namespace Backup
