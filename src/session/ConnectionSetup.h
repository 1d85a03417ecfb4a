#pragma once

#include "Scrambler.h"

#include "data/ConnectionString.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What the connection dialog does besides showing itself: building the two connection strings,
// listing a server's databases, creating the embedded database, and storing the accepted string.
namespace ConnectionSetup {

struct Fields
{
    QString provider;
    QString password;
    QString user;
    QString database;
    QString server;
    QString port;
    QString sslMode;     // PostgreSQL: empty (the driver's default), require, verify-full, ...
    QString sslRootCert; // PostgreSQL: root certificate file, absolute or in the application folder
    // PostgreSQL with several servers in `server` ("db1,5432;db2,5432"): reading work may use a standby.
    bool preferStandbyReads = false;
};

// Without a database: what the test connects with.
QString shortString(const Fields& f);
// With the database: what is stored. For SQLite the database text names a file in the
// application folder ("KAVO" is KAVO.db) unless it is a path.
QString storedString(const Fields& f);

// Providers whose Qt driver is installed.
QStringList availableProviders();

// Connects with the test string and returns the server's databases (SQLite: the file's name).
// Throws DbError.
QStringList listDatabases(const Fields& f);

// The embedded database file for the fields (SQLite only).
QString sqlitePath(const Fields& f);

// Creates schema and reference data in a new SQLite file. `progress(text, done, total)` may
// return false to cancel; a cancelled or failed creation removes the file. Throws DbError.
void createEmbedded(const QString& path, const QString& adminPassword,
                    const std::function<bool(const QString&, int, int)>& progress);

// Longest connection string the connection file stores: room for the servers of a cluster, each
// with its port, besides the rest; the file's line is twice as long.
constexpr int kMaxStoredLength = 1000;

// Writes the scrambled string as the connection file's only line, and ServerIP. Returns false
// (writing nothing) when the string is too long to be stored whole or holds characters the
// scrambler cannot keep.
bool writeConnectionFile(const QString& fileName, const QString& connection, const QString& server);

// Reads the connection file's first line and unscrambles it; empty optional when the line is not
// made of hexadecimal pairs (treated like a connection that fails).
std::optional<QString> readConnectionFile(const QString& fileName);

// Settings with defaults: DBPort "9991", the default password "tobx".
QString dbPort();
QString defaultPassword();

} // namespace ConnectionSetup
