/*
 * Turns the connection dialog's Fields into the short test string and the stored string, and
 * resolves SQLite names against the application and data folders. It also opens connections to
 * list catalogs or to build a new embedded file. writeConnectionFile scrambles the accepted string
 * with TDBM into a single line, and readConnectionFile checks that line and unscrambles it.
 * SysInfo.ini holds the server record and the port and password defaults.
 */
#include "ConnectionSetup.h"

#include "AppPaths.h"
#include "Scrambler.h"
#include "TDBM.h"
#include "data/Database.h"
#include "data/PasswordHash.h"
#include "data/ReferenceData.h"
#include "data/Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTextStream>

namespace ConnectionSetup {

namespace {
QString dataSource(const Fields& f)
{
    // A server typed as "host,port" keeps its own port; a cluster's servers are typed as a list
    // ("db1,5432;db2,5432") and kept as typed.
    if (f.server.contains(u',') || f.port.isEmpty()) return f.server;
    return f.server + u',' + f.port;
}

QString tls(const Fields& f)
{
    // The sslmode, root certificate and standby options apply only to PostgreSQL; other providers
    // get no suffix.
    if (f.provider != ConnectionString::PostgresProvider) return {};
    QString s;
    if (!f.sslMode.trimmed().isEmpty()) s += QStringLiteral(";sslmode=") + f.sslMode.trimmed();
    // root.crt of the application folder is used without being named.
    const QString cert = f.sslRootCert.trimmed();
    // Leaving root.crt unnamed relies on AppPaths::resolve supplying it when an sslmode is set.
    if (!cert.isEmpty() && cert != u"root.crt") s += QStringLiteral(";sslrootcert=") + cert;
    if (f.preferStandbyReads) s += QStringLiteral(";Standby Reads=prefer");
    return s;
}
} // namespace

QString shortString(const Fields& f)
{
    // The SQLite test string names only the file, not its folder; listDatabases puts the full path
    // back before opening.
    if (f.provider == ConnectionString::SQLiteProvider)
        return QStringLiteral("Provider=%1;Password=%2;User ID=%3;Data Source=%4")
            .arg(f.provider, f.password, f.user, QFileInfo(sqlitePath(f)).fileName());
    return QStringLiteral("Provider=%1;Password=%2;User ID=%3;Data Source=%4")
               .arg(f.provider, f.password, f.user, dataSource(f)) +
           tls(f);
}

QString storedString(const Fields& f)
{
    if (f.provider == ConnectionString::SQLiteProvider) {
        // A file inside the application folder is stored by name, so the folder can move.
        const QString path = sqlitePath(f);
        const QString inHome = QDir(AppPaths::home()).relativeFilePath(path);
        // relativeFilePath starts with ".." for any file outside home, so such files stay
        // absolute; with home /opt/k, /opt/k/data/KAVO.db is stored as "data/KAVO.db". SQLite
        // strings keep Password and User ID empty.
        const QString source = inHome.startsWith(QStringLiteral("..")) ? path : inHome;
        return QStringLiteral("Provider=%1;Password=;User ID=;Initial Catalog=%2;Data Source=%3")
            .arg(f.provider, f.database, source);
    }
    return QStringLiteral("Provider=%1;Password=%2;User ID=%3;Initial Catalog=%4;Data Source=%5")
               .arg(f.provider, f.password, f.user, f.database, dataSource(f)) +
           tls(f);
}

QStringList availableProviders()
{
    QStringList out;
    // The list follows the order of these checks: SQLite, PostgreSQL, then SQL Server.
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) out << ConnectionString::SQLiteProvider;
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) out << ConnectionString::PostgresProvider;
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"))) out << ConnectionString::SqlServerProvider;
    return out;
}

QString sqlitePath(const Fields& f)
{
    QString name = f.database.trimmed();
    // For example, an empty name becomes KAVO.db in databaseDir, "sub/x" becomes sub/x.db under
    // home, and "x.sqlite" keeps its extension.
    if (name.isEmpty()) name = QStringLiteral("KAVO");
    if (QDir::isAbsolutePath(name)) return name;
    // A dot anywhere, even in a folder part of the name, prevents adding ".db".
    if (!name.contains(u'.')) name += QStringLiteral(".db");
    // A bare name lives in the database's own folder; a relative path is taken from the
    // application folder.
    if (name.contains(u'/')) return AppPaths::filePath(name);
    return QDir(AppPaths::databaseDir()).filePath(name);
}

QStringList listDatabases(const Fields& f)
{
    ConnectionString cs = ConnectionString::parse(shortString(f));
    if (f.provider == ConnectionString::SQLiteProvider) {
        const QString path = sqlitePath(f);
        // A missing file gives an empty list without opening anything.
        if (!QFile::exists(path)) return {};
        cs.dataSource = path;
        auto db = Database::open(cs);
        // Reading sqlite_master forces SQLite to read the file, so a file that is not a database
        // throws DbError here.
        db->value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        return {QFileInfo(path).completeBaseName()};
    }
    // resolve makes relative file names absolute before the server connection is made.
    auto db = Database::open(AppPaths::resolve(cs));
    QStringList out;
    // Any kind other than PostgreSQL is queried the SQL Server way, through master..sysdatabases.
    const QString sql = db->kind() == Dialect::Kind::PostgreSQL
                            ? QStringLiteral("SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname")
                            : QStringLiteral("SELECT name FROM master..sysdatabases ORDER BY name");
    QSqlQuery q = db->query(sql);
    while (q.next()) out << q.value(0).toString();
    return out;
}

void createEmbedded(const QString& path, const QString& adminPassword,
                    const std::function<bool(const QString&, int, int)>& progress)
{
    ConnectionString cs;
    cs.provider = ConnectionString::SQLiteProvider;
    cs.dataSource = path;
    // The folder is created first because SQLite does not create missing directories.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw DbError(QStringLiteral("无法建立文件夹 %1").arg(QFileInfo(path).absolutePath()));
    try {
        {
            // The inner block destroys the database object before the catch runs, so its files are
            // released when they are removed.
            auto db = Database::open(cs);
            if (progress) progress(QStringLiteral("正在建立数据表……"), 0, 1);
            Schema::create(*db);
            ReferenceData::seed(*db, PasswordHash::hash(adminPassword));
            ReferenceData::seedPhonePrefixes(*db, [&](int done, int total) {
                // With no callback, seeding never stops; with one, its return value is passed on
                // as the continue flag.
                return !progress || progress(QStringLiteral("正在写入手机号码归属地……"), done, total);
            });
        }
    } catch (...) {
        // The -wal and -shm files belong to SQLite's write-ahead log; removing all three lets a
        // retry start from nothing before the error is rethrown.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        throw;
    }
}

bool writeConnectionFile(const QString& fileName, const QString& connection, const QString& server)
{
    // This check runs before anything is written, so a refused string leaves both SysInfo.ini and
    // the connection file untouched.
    if (connection.size() > kMaxStoredLength || Scrambler::firstUnkept(connection) >= 0) return false;
    auto ini = AppPaths::sysInfo();
    ini->setValue(QStringLiteral("System/ServerIP"), server);
    ini->sync();
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    // Permissions are narrowed right after opening, before the line holding the password is
    // written.
    AppPaths::makePrivate(fileName);
    QTextStream out(&f);
    // out is declared after f, so it is destroyed first and flushes the line into the still-open
    // file.
    out << TDBM::EncryptWhole(connection) << '\n';
    return true;
}

std::optional<QString> readConnectionFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    const QString line = QString::fromLatin1(f.readLine()).trimmed();
    // Accepts whole hexadecimal pairs plus an optional trailing digit; only the first line is
    // read, and later lines are ignored.
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*[0-9A-Fa-f]?$"));
    if (!hex.match(line).hasMatch()) return std::nullopt;
    return TDBM::Decrypt(line);
}

QString dbPort()
{
    auto ini = AppPaths::sysInfo();
    // The default applies when the key is absent; nothing is written back.
    return ini->value(QStringLiteral("System/DBPort"), QStringLiteral("9991")).toString();
}

QString defaultPassword()
{
    auto ini = AppPaths::sysInfo();
    return ini->value(QStringLiteral("System/DefaultDBPassword"), QStringLiteral("tobx")).toString();
}

} // namespace ConnectionSetup
