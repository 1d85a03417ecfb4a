#pragma once

#include "IniFile.h"

#include <QString>
#include <memory>

// The application folder: SysInfo.ini, the connection file and the Report folder live there.
// It is the executable's directory unless KARVEL_HOME names another.
namespace AppPaths {
QString home();
QString filePath(const QString& name);
QString reportDir();           // <home>/Report
QString reportFile(const QString& name);
QString sysInfoIni();          // <home>/SysInfo.ini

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
// A SQLite Data Source given relative to the application folder, made absolute.
ConnectionString resolve(const ConnectionString& cs);
} // namespace AppPaths
