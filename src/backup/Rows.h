#pragma once

// Inside backup/ only: the rows of a table on their way between a database and a backup file, as
// canonical values, and the readers and writers that move them on each engine.

#include "backup/Backup.h"
#include "data/Dialect.h"
#include "data/Schema.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class Database;
class QSqlQuery;

namespace Backup {

constexpr int kFetchRows = 5000;

[[noreturn]] void failQuery(const QSqlQuery& q, const QString& sql);
// Reports progress; throws Cancelled when the caller says stop.
void check(const Progress& progress, const QString& step, const QString& table, qint64 done, qint64 total);

bool isInteger(Schema::ColumnType t);
// The columns of `t` that a table in a database has, in schema order.
QList<Schema::Column> presentColumns(Database& db, const Schema::Table& t, bool* tableExists);
QString columnList(const QList<Schema::Column>& cols);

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

[[noreturn]] void badValue(const QString& table, qint64 row, const Schema::Column& c, const QString& shown);
// A value as a Qt driver hands it over, in its canonical form; nothing when it cannot be read.
std::optional<QVariant> canonical(const QVariant& v, const Schema::Column& c);
// A canonical QVariant as a cell; text is kept in `store`.
void toCell(const QVariant& v, const Schema::Column& c, Cell& cell, QByteArray& store);
// A cell as the canonical QVariant it stands for.
QVariant toVariant(const Cell& cell);
// Text already in the stored date form: taken as it is.
bool storedDateTime(const char* p, qsizetype n);
// "-12.5" as -1250 cents: digits with at most two decimals, the plain form engines print amounts
// in. Anything else is left to Money::tryParse.
bool plainCents(const char* p, qsizetype n, qint64* cents);
bool plainInteger(const char* p, qsizetype n, qint64* v);
QString moneyText(qint64 cents);
// A canonical value as the target engine stores it.
QVariant storable(const QVariant& v, const Schema::Column& c, Dialect::Kind kind);
// `datesAsText`: dates converted to "yyyy-MM-dd HH:mm:ss" by the engine; without it, as it prints them.
QString selectSql(const Dialect& dialect, const Schema::Table& table, const QList<Schema::Column>& cols,
                  bool datesAsText = true);
// The value a column gets when the source has no such column (a database of an older program).
Cell missingValue(const Schema::Column& c);

qint64 countRows(Database& db, const QString& table);
void execAll(Database& db, const QStringList& statements);

// The rows of one table as canonical values, however many, with bounded memory.
class RowReader
{
public:
    virtual ~RowReader() = default;
    // The next row, false at the end.
    virtual bool next(Cells& row) = 0;
};

// Writes rows into one table; finish() sends what is still pending.
class RowWriter
{
public:
    virtual ~RowWriter() = default;
    virtual void add(const Cells& row) = 0;
    virtual void finish() = 0;
};

// The fastest way each engine offers: SQLite's library, PostgreSQL's COPY, else the Qt driver.
std::unique_ptr<RowReader> openReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols);
std::unique_ptr<RowWriter> openWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols);

// Per engine (SqliteRows.cpp, PgCopyRows.cpp): nothing when `db` does not run on that engine's
// client library. QtRows.cpp serves every engine.
std::unique_ptr<RowReader> sqliteReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols);
std::unique_ptr<RowWriter> sqliteWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols);
std::unique_ptr<RowReader> pgCopyReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols);
std::unique_ptr<RowWriter> pgCopyWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols);
std::unique_ptr<RowReader> qtReader(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols);
std::unique_ptr<RowWriter> qtWriter(Database& db, const Schema::Table& table, const QList<Schema::Column>& cols);

} // namespace Backup
