#pragma once

#include "IniFile.h"

#include <QString>
#include <QStringList>
#include <memory>

// The application folder: SysInfo.ini, the connection file and the Report folder live there.
// It is the executable's directory unless KARVEL_HOME names another, or the client is installed
// (its default templates in <prefix>/share/karvel/Report) or cannot write there: then it is the
// user's data folder, ~/.local/share/Karvel.
namespace AppPaths {
QString home();
// The installed default templates; empty text for a build-folder run.
QString systemReportDir();
// Where the default templates come from: the installed ones, and the Report folder beside the
// executable when the application folder is another.
QStringList templateSources();
// Copies the default templates missing from the Report folder; returns how many.
int deployTemplates();
QString filePath(const QString& name);
QString reportDir();           // <home>/Report
QString reportFile(const QString& name);
QString sysInfoIni();          // <home>/SysInfo.ini
// The embedded database's own folder, <home>/data: nothing but SQLite opens files there.
QString databaseDir();
QString embeddedDatabase();    // <home>/data/KAVO.db

// The connection file name for an executable file name: the first length(F) - p characters of F
// (p = 1-based position of the first '.'), then "pw"; the whole name when it has no dot.
QString connectionFileName(const QString& executableName);
// For this process.
QString connectionFile();

// SysInfo.ini, a plain INI file people can read (kept 0600 since it may hold SMS passwords).
std::unique_ptr<IniFile> sysInfo();
// Restricts a file that holds passwords to its owner.
void makePrivate(const QString& path);
} // namespace AppPaths

#include "data/ConnectionString.h"
namespace AppPaths {
// A SQLite Data Source given relative to the application folder, made absolute. A bare file name
// that is not in the application folder but in its data folder names the file there. A root
// certificate given by name, or none with an sslmode set, is the file (root.crt) in the application folder.
ConnectionString resolve(const ConnectionString& cs);

// For SQLite: the database file when it does not exist (a missing file is a failed connection,
// never a new empty database); empty text otherwise.
QString missingDatabaseFile(const ConnectionString& cs);

// Moves an embedded database kept directly in the application folder (older clients put KAVO.db
// beside the executable) into the data folder, with its -wal and -shm files, before anything
// opens it. `connection` is the stored connection string; returns the string to store instead
// when it named the moved file (empty when nothing changes). Refuses (and says why in *problem)
// when another process holds the file open.
QString moveEmbeddedDatabase(const QString& connection, QString* problem = nullptr);
} // namespace AppPaths
