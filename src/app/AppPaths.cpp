/*
 * Builds every path of the application folder from home(), which an environment variable can
 * redirect. It derives the connection file's name from the executable's name. Relative SQLite data
 * sources are resolved against the same folder, so the files the client reads and writes stay
 * together.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace AppPaths {

QString home()
{
    const QString env = qEnvironmentVariable("KARVEL_HOME");
    // A relative folder named in the variable is made absolute against the current directory.
    if (!env.isEmpty()) return QDir(env).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString filePath(const QString& name)
{
    return QDir(home()).filePath(name);
}

QString reportDir()
{
    return filePath(QStringLiteral("Report"));
}

QString reportFile(const QString& name)
{
    return QDir(reportDir()).filePath(name);
}

QString sysInfoIni()
{
    return filePath(QStringLiteral("SysInfo.ini"));
}

QString connectionFileName(const QString& executableName)
{
    const QString f = QFileInfo(executableName).fileName();
    const int dot = f.indexOf(u'.');
    if (dot < 0) return f + QStringLiteral("pw");
    // Example: "app.exe" has size 7 and its dot at index 3, so p is 4, left(3) gives "app" and the
    // result is "apppw"; "app" without a dot also gives "apppw" by the branch above.
    const int p = dot + 1; // 1-based
    return f.left(f.size() - p) + QStringLiteral("pw");
}

QString connectionFile()
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // An empty executable name falls back to a fixed base name, which then goes through the same
    // derivation.
    return filePath(connectionFileName(exe.isEmpty() ? QStringLiteral("karvel") : exe));
}

std::unique_ptr<IniFile> sysInfo()
{
    return std::make_unique<IniFile>(sysInfoIni());
}

void makePrivate(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace AppPaths

namespace AppPaths {
ConnectionString resolve(const ConnectionString& cs)
{
    ConnectionString out = cs;
    // Only a relative, non-blank SQLite source changes: "data/x.db" becomes <home>/data/x.db.
    // Other dialects and absolute paths are returned unchanged.
    if (cs.kind() == Dialect::Kind::SQLite && !cs.dataSource.trimmed().isEmpty() &&
        QDir::isRelativePath(cs.dataSource.trimmed()))
        out.dataSource = filePath(cs.dataSource.trimmed());
    return out;
}
} // namespace AppPaths
