#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace AppPaths {

QString home()
{
    const QString env = qEnvironmentVariable("KARVEL_HOME");
    if (!env.isEmpty()) return QDir(env).absolutePath();
    const QString exeDir = QCoreApplication::applicationDirPath();
    // Installed (templates in <prefix>/share/karvel, or a folder this user cannot write): the
    // files of this user go to the user's data folder; a build-folder run keeps them beside it.
    if (!systemReportDir().isEmpty() || !QFileInfo(exeDir).isWritable()) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString dir = QDir(data.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : data)
                                .filePath(QStringLiteral("Karvel"));
        QDir().mkpath(dir);
        return dir;
    }
    return exeDir;
}

QString systemReportDir()
{
    const QString dir =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/karvel/Report"));
    return QFileInfo(dir).isDir() ? QDir::cleanPath(dir) : QString();
}

QStringList templateSources()
{
    QStringList dirs;
    const QString system = systemReportDir();
    if (!system.isEmpty()) dirs << system;
    // A build folder, or a copy of one, run with its files elsewhere (KARVEL_HOME, or a folder this
    // user cannot write): its Report folder is the one with the default templates.
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Report")));
    if (beside.isDir() && beside.canonicalFilePath() != QFileInfo(reportDir()).canonicalFilePath())
        dirs << beside.absoluteFilePath();
    return dirs;
}

int deployTemplates()
{
    const QStringList sources = templateSources();
    if (sources.isEmpty()) return 0;
    QDir().mkpath(reportDir());
    int copied = 0;
    for (const QString& from : sources) {
        const QStringList files = QDir(from).entryList({QStringLiteral("*.fr3")}, QDir::Files);
        for (const QString& name : files) {
            // A firm's edited template is never replaced; only missing ones are copied.
            const QString to = reportFile(name);
            if (QFileInfo::exists(to)) continue;
            if (QFile::copy(QDir(from).filePath(name), to)) {
                QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
                ++copied;
            }
        }
    }
    return copied;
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

QString databaseDir()
{
    return filePath(QStringLiteral("data"));
}

QString embeddedDatabase()
{
    return QDir(databaseDir()).filePath(QStringLiteral("KAVO.db"));
}

QString connectionFileName(const QString& executableName)
{
    const QString f = QFileInfo(executableName).fileName();
    const int dot = f.indexOf(u'.');
    if (dot < 0) return f + QStringLiteral("pw");
    const int p = dot + 1; // 1-based
    return f.left(f.size() - p) + QStringLiteral("pw");
}

QString connectionFile()
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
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
    const QString source = cs.dataSource.trimmed();
    if (cs.kind() == Dialect::Kind::SQLite && !source.isEmpty() && QDir::isRelativePath(source)) {
        out.dataSource = filePath(source);
        const QString inData = QDir(databaseDir()).filePath(source);
        if (!QFileInfo::exists(out.dataSource) && QFileInfo::exists(inData)) out.dataSource = inData;
    }
    // A root certificate given by name sits in the application folder, root.crt there when none is
    // named: the stored connection string has little room.
    const QString cert = cs.sslRootCert.trimmed();
    if (!cert.isEmpty() && QDir::isRelativePath(cert))
        out.sslRootCert = filePath(cert);
    else if (cert.isEmpty() && cs.kind() == Dialect::Kind::PostgreSQL && !cs.sslMode.isEmpty() &&
             QFileInfo::exists(filePath(QStringLiteral("root.crt"))))
        out.sslRootCert = filePath(QStringLiteral("root.crt"));
    return out;
}

QString missingDatabaseFile(const ConnectionString& cs)
{
    if (cs.kind() != Dialect::Kind::SQLite) return {};
    const QString path = resolve(cs).dataSource.trimmed();
    if (path.isEmpty() || path == QStringLiteral(":memory:")) return {};
    return QFileInfo::exists(path) ? QString() : path;
}

namespace {
// Whether any other process holds a lock on the file, read from the kernel's lock table (reading
// /proc/locks opens nothing of the database).
bool lockedByOthers(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    const QByteArray own = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // "1: POSIX  ADVISORY  READ 1234 fd:00:5678 128 128"
        const QList<QByteArray> f = line.simplified().split(' ');
        for (int i = 0; i + 1 < f.size(); ++i) {
            if (f[i + 1].endsWith(inode) && f[i] != own) return true;
        }
    }
    return false;
}
} // namespace

QString moveEmbeddedDatabase(const QString& connection, QString* problem)
{
    const QString homeDir = QDir::cleanPath(home());
    const ConnectionString cs = ConnectionString::parse(connection);
    const bool sqlite = !connection.isEmpty() && cs.kind() == Dialect::Kind::SQLite;
    QString from;
    if (sqlite) {
        from = QDir::cleanPath(QFileInfo(filePath(cs.dataSource.trimmed())).absoluteFilePath());
        if (QFileInfo(from).absolutePath() != homeDir) return {};
    } else {
        from = filePath(QStringLiteral("KAVO.db"));
    }
    const QString to = QDir(databaseDir()).filePath(QFileInfo(from).fileName());
    const QStringList suffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    auto exists = [](const QString& p) { return QFileInfo::exists(p); };
    // A move cut short (the database already in data/, its -wal still beside the executable) is
    // finished, or the next start would open the database without its last transactions.
    const bool start = exists(from) && !exists(to);
    const bool finish = !exists(from) && exists(to) && (exists(from + suffixes[1]) || exists(from + suffixes[2]));
    if (!start && !finish) return {};
    auto refuse = [&](const QString& why) {
        if (problem) *problem = why;
        return QString();
    };
    for (const QString& suffix : suffixes) {
        if (exists(from + suffix) && lockedByOthers(from + suffix))
            return refuse(QStringLiteral("数据库 %1 正被其他程序使用，请先关闭其他 Karvel 程序。").arg(from));
    }
    if (!QDir().mkpath(databaseDir())) return refuse(QStringLiteral("无法建立数据文件夹 %1。").arg(databaseDir()));
    for (const QString& suffix : suffixes) {
        if (!exists(from + suffix) || exists(to + suffix)) continue;
        if (!QFile::rename(from + suffix, to + suffix))
            return refuse(QStringLiteral("无法把 %1 移到 %2。").arg(from + suffix, to + suffix));
    }
    if (!sqlite) return {};
    ConnectionString moved = cs;
    moved.dataSource = QDir(homeDir).relativeFilePath(to);
    QString stored = connection;
    // Only the Data Source changes; the rest of the stored text stays as it was.
    const int at = stored.indexOf(QStringLiteral("Data Source="), 0, Qt::CaseInsensitive);
    if (at < 0) return {};
    int end = stored.indexOf(u';', at);
    if (end < 0) end = stored.size();
    stored.replace(at, end - at, QStringLiteral("Data Source=") + moved.dataSource);
    return stored;
}
} // namespace AppPaths
