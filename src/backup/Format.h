#pragma once

// Inside backup/ only: the backup file itself — how its rows are hashed, by format, and its
// manifest (the karvel_backup and karvel_backup_tables tables).

#include "backup/Backup.h"
#include "backup/Rows.h"
#include "data/ConnectionString.h"

#include <QList>
#include <QString>
#include <memory>

class Database;

namespace Backup {

// How rows are hashed, by format. Files of every format are read; new ones are written in the newest.
constexpr int kFnvFormat = 1;  // 64-bit FNV-1a, one byte at a time
constexpr int kWordFormat = 2; // eight bytes a step, one multiply-rotate-multiply round each
constexpr int kXxh3Format = 3; // XXH3-64
constexpr int kFormat = kXxh3Format;

// The hash of a row as the given backup format takes it; a table's checksum is the sum over its rows.
quint64 hashRow(const Cells& row, const QList<Schema::Column>& cols, int format);
QString checksumText(quint64 v); // 16 hexadecimal digits

ConnectionString sqliteFile(const QString& path, bool readOnly);
QString shown(const QString& file);
[[noreturn]] void damagedFile(const QString& file, const QString& detail = {});

struct BackupTable
{
    const Schema::Table* table;
    QList<Schema::Column> columns; // as the backup file holds them
};
// The tables of an open backup file, with the columns it holds.
QList<BackupTable> backupTables(Database& file);

// Opens a backup file read-only, once SQLite's look at it says it is one (damaged or not a backup
// at all are told apart, with the user's words).
std::unique_ptr<Database> openBackupFile(const QString& file);
Manifest readManifestFrom(Database& db, const QString& file);
// Writes the manifest tables into a backup file being written.
void writeManifest(Database& out, const Manifest& m);

} // namespace Backup
