/*
 * Creates the databases tests run on, either SQLite or a PostgreSQL server named by
 * KARVEL_TEST_PG, and runs a test object once per backend. An initialised database is copied from
 * a template built once per pass: a file for SQLite and a template database for PostgreSQL. runAll
 * picks the backend before each pass, and after the PostgreSQL pass it drops every database it
 * created. HomeDir points KARVEL_HOME at a temporary folder for as long as it lives.
 */
#include "TestDb.h"

#include "data/PasswordHash.h"
#include "data/ReferenceData.h"
#include "data/Schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QUuid>

namespace TestDb {

namespace {
Backend g_backend = Backend::SQLite;
ConnectionString g_last;
// Function-static, so the folder is created on first use and deleted at program exit along with
// every SQLite file in it.
QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}
QString g_sqliteTemplate;
QString g_pgTemplate;
// Every PostgreSQL database created, template included, so dropPgDatabases can remove them all.
QStringList g_pgCreated;

ConnectionString pgServer()
{
    return ConnectionString::parse(QString::fromLocal8Bit(qgetenv("KARVEL_TEST_PG")));
}

std::unique_ptr<Database> pgAdmin()
{
    ConnectionString cs = pgServer();
    // Admin work runs from the postgres catalog, since PostgreSQL cannot drop a database while
    // connected to it.
    cs.catalog = QStringLiteral("postgres");
    return Database::open(cs);
}

// A new UTF-8 database, so that Chinese text is matched and indexed as on a real server.
void createUtf8Database(Database& admin, const QString& name)
{
    // Built from template0, because PostgreSQL only allows a new encoding or locale when copying
    // from template0.
    admin.execRaw(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_CTYPE 'C.UTF-8' "
                                 "LC_COLLATE 'C.UTF-8'")
                      .arg(name));
}

QString uniqueName()
{
    // For example kt_ followed by 16 lowercase hex digits. The name needs no quoting, so it can be
    // pasted straight into CREATE and DROP DATABASE.
    return QStringLiteral("kt_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
}

std::unique_ptr<Database> newDatabase(bool initialised)
{
    if (g_backend == Backend::SQLite) {
        const QString path = tempDir().filePath(uniqueName() + QStringLiteral(".db"));
        if (initialised) {
            if (g_sqliteTemplate.isEmpty()) {
                g_sqliteTemplate = tempDir().filePath(QStringLiteral("template.db"));
                ConnectionString cs;
                cs.provider = ConnectionString::SQLiteProvider;
                cs.dataSource = g_sqliteTemplate;
                auto db = Database::open(cs);
                initialise(*db);
                // Folds the WAL back into the main file and leaves no side files, so copying the
                // single template.db file carries the whole schema and seed data.
                db->execRaw(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                db->execRaw(QStringLiteral("PRAGMA journal_mode=DELETE"));
            }
            QFile::copy(g_sqliteTemplate, path);
        }
        ConnectionString cs;
        cs.provider = ConnectionString::SQLiteProvider;
        cs.dataSource = path;
        // Kept for lastConnection, which returns the connection of the most recent database.
        g_last = cs;
        return Database::open(cs);
    }
    auto admin = pgAdmin();
    if (initialised && g_pgTemplate.isEmpty()) {
        g_pgTemplate = uniqueName() + QStringLiteral("_tpl");
        createUtf8Database(*admin, g_pgTemplate);
        g_pgCreated << g_pgTemplate;
        ConnectionString cs = pgServer();
        cs.catalog = g_pgTemplate;
        auto db = Database::open(cs);
        initialise(*db);
    }
    const QString name = uniqueName();
    if (initialised)
        admin->execRaw(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, g_pgTemplate));
    else
        createUtf8Database(*admin, name);
    g_pgCreated << name;
    ConnectionString cs = pgServer();
    cs.catalog = name;
    g_last = cs;
    return Database::open(cs);
}

void dropPgDatabases()
{
    if (g_pgCreated.isEmpty()) return;
    // A failed cleanup is ignored, so it cannot change the failure count runAll returns.
    try {
        auto admin = pgAdmin();
        for (const QString& name : g_pgCreated)
            admin->execRaw(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    } catch (const DbError&) {
    }
    g_pgCreated.clear();
    // Cleared so a later PostgreSQL pass builds its template again instead of using one that was
    // dropped.
    g_pgTemplate.clear();
}
} // namespace

void initialise(Database& db)
{
    Schema::create(db);
    // A cheap hash keeps test setup fast; login tests hash their own passwords.
    ReferenceData::seed(db, PasswordHash::hash(QStringLiteral("admin")));
}

Backend backend()
{
    return g_backend;
}

QString backendName()
{
    return g_backend == Backend::SQLite ? QStringLiteral("sqlite") : QStringLiteral("postgres");
}

std::unique_ptr<Database> fresh()
{
    return newDatabase(true);
}

std::unique_ptr<Database> empty()
{
    return newDatabase(false);
}

ConnectionString behindDeadServer(ConnectionString cs)
{
    QTcpServer closed;
    // Binds a free port and closes it right away, so nothing is listening on it when the
    // connection is tried.
    if (!closed.listen(QHostAddress::LocalHost)) qFatal("no free port on 127.0.0.1");
    const int deadPort = closed.serverPort();
    closed.close();
    const ConnectionString::Server live = cs.servers(5432).first();
    cs.dataSource = QStringLiteral("127.0.0.1,%1;%2,%3").arg(deadPort).arg(live.host).arg(live.port);
    return cs;
}

ConnectionString lastConnection()
{
    return g_last;
}

int runAll(QObject* testObject, int argc, char** argv)
{
    int failures = 0;
    g_backend = Backend::SQLite;
    qInfo("== backend: sqlite");
    failures += QTest::qExec(testObject, argc, argv);
    if (!qEnvironmentVariableIsEmpty("KARVEL_TEST_PG")) {
        g_backend = Backend::PostgreSQL;
        qInfo("== backend: postgres");
        failures += QTest::qExec(testObject, argc, argv);
        dropPgDatabases();
    } else if (!qEnvironmentVariableIsEmpty("KARVEL_REQUIRE_PG")) {
        qCritical("KARVEL_REQUIRE_PG is set but KARVEL_TEST_PG is not: no PostgreSQL server for the tests");
        ++failures;
    }
    return failures;
}

HomeDir::HomeDir()
{
    // Saved so the destructor can restore it. An unset variable and an empty one both come back as
    // empty, and both are unset on restore.
    m_old = qgetenv("KARVEL_HOME");
    qputenv("KARVEL_HOME", m_dir.path().toLocal8Bit());
}

HomeDir::~HomeDir()
{
    if (m_old.isEmpty())
        qunsetenv("KARVEL_HOME");
    else
        qputenv("KARVEL_HOME", m_old);
}

} // namespace TestDb
