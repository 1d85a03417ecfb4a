#pragma once

#include "data/ConnectionString.h"
#include "data/DbError.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Database;

// Backup files and moving a database between engines. A backup is a SQLite file with the
// client's tables and a manifest (schema version, time, source engine, rows and checksum per
// table); it does not depend on the engine it came from. Checksums are taken over the row values,
// never over file bytes, so the same rows give the same checksum on every engine.
namespace Backup {

struct TableSum
{
    QString table;
    qint64 rows = 0;
    QString checksum; // 16 hexadecimal digits
};

struct Manifest
{
    int format = 1; // how rows are hashed: 1 FNV-1a byte by byte, 2 eight bytes a step (older files), 3 XXH3-64
    int schemaVersion = 0;
    QDateTime created;
    QString sourceEngine; // the provider of the connection string it was taken from
    QString source;       // where it was taken from, without the password
    QList<TableSum> tables;

    qint64 totalRows() const;
    const TableSum* table(const QString& name) const;
};

// `step` says what is being done ("备份 SaleOrder"), `table` which table, `done` of `total` rows.
// Returning false cancels: whatever was started is undone and Cancelled is thrown.
using Progress = std::function<bool(const QString& step, const QString& table, qint64 done, qint64 total)>;

class Cancelled : public DbError
{
public:
    Cancelled() : DbError(QStringLiteral("已取消")) {}
};

// A backup whose rows do not match its manifest.
class Damaged : public DbError
{
public:
    using DbError::DbError;
};

// A restore refused because the target already holds data.
class TargetNotEmpty : public DbError
{
public:
    using DbError::DbError;
};

// Writes every table of `source`, read in one snapshot, into the new backup file `file` (replaced
// only once the new one is complete). Other clients keep working meanwhile.
Manifest backup(Database& source, const QString& file, const Progress& progress = {});

// The manifest of a backup file; throws DbError when the file is not a backup.
Manifest readManifest(const QString& file);

// Reads every row of the backup and compares it with the manifest; throws DbError naming the
// first table that differs.
void verifyFile(const QString& file, const Progress& progress = {});

// Tables that differ from a newly initialised database: business tables with any row, and the
// settings, users, rights, log and counter tables unless they hold just what init laid down.
QStringList tablesWithData(Database& db);

// Checks the backup, then replaces the rows of every table of `target` with it in one transaction:
// keys kept, key generators and the waybill counter moved past the highest values, the result
// compared with the manifest before committing. A target without tables gets them first. Refuses a
// target holding data unless `replace`.
Manifest restore(const QString& file, Database& target, bool replace, const Progress& progress = {});

// Backup of `from` into a temporary file, restored into `to`.
Manifest copy(Database& from, Database& to, bool replace, const Progress& progress = {});

// "PostgreSQL 数据库 KAVO（服务器 host,5432）" or "SQLite 数据库文件 /path/KAVO.db".
QString describe(const ConnectionString& cs);

// The automatic daily backup: KAVO-yyyyMMdd.bak in `folder`, keeping the newest `keep` of them by
// the time they were written (the new one always among them), and removing what killed backups
// left behind.
struct DailyResult
{
    bool ran = false; // false: today's backup was already there
    QString file;
    QString error;         // empty on success
    QStringList removed;   // older backups the rotation removed
    QStringList leftovers; // temporary files of killed backups removed
};
QString dailyFileName(const QDate& day);
DailyResult runDaily(Database& db, const QString& folder, const QDate& today, int keep = 14);

} // namespace Backup
