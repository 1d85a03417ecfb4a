#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Database;
class Dialect;

// The tables, views and indexes of the client's database, and the numbered steps that build
// them. Step 1 lays down the tables, step 2 the views and indexes; a database that already has
// the tables is moved forward by upgrade().
namespace Schema {

enum class ColumnType { Key, Int, Flag, Bit, Money, Real, Text, DateTime, PlainId };

struct Column
{
    QString name;
    ColumnType type;
};

struct Table
{
    QString name;
    QList<Column> columns;
};

// Every table the client reads or writes, with its columns in their stored order.
const QList<Table>& tables();
const Table* table(const QString& name);
QStringList viewNames();

// CREATE TABLE text of one table for an engine.
QString createTableSql(const Dialect& dialect, const Table& table);

int latestVersion();
// The version stored in schema_version; 0 when the table is missing.
int currentVersion(Database& db);

// Creates every table, view and index in an empty database, then runs `fill` (the reference
// data), all in one transaction: a failure anywhere leaves the database as it was.
// Throws DbError when the database already holds the tables.
void create(Database& db, const std::function<void()>& fill = {});
// Applies the steps after the stored version; returns how many ran. `progress` is told what a
// step is doing (long ones: each index it builds).
int upgrade(Database& db, const std::function<void(const QString&)>& progress = {});

// SaleOrder's text columns whose one- and two-character contains-searches an index serves on
// engines that have one (Dialect::shortTermContains()).
QStringList shortTermColumns();

// SQLite's full-text indexes of shortTermColumns(), kept by triggers on SaleOrder: the trigrams of
// each column (terms of three characters and more), and one column of tokens, each the hex text of a
// lower-cased unigram or bigram after its column's tag (terms of one and two characters).
inline constexpr const char* kTrigramTable = "saleorder_trgm";
inline constexpr const char* kGramTable = "saleorder_grams";
// PostgreSQL's gram index of one of shortTermColumns().
QString gramIndexName(const QString& column);
// The tag of a column's gram tokens; empty for a column without the index.
QString gramTag(const QString& column);

struct CheckResult
{
    QStringList missing;  // "table" or "table.column"
    QStringList warnings; // things that work but slowly or oddly
    bool ok() const { return missing.isEmpty(); }
};
CheckResult check(Database& db);

} // namespace Schema
