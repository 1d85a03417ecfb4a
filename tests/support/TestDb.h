#pragma once

#include "data/Database.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Fresh databases for tests: an initialised SQLite file, and an initialised database on the
// PostgreSQL server named by KARVEL_TEST_PG (a connection string) when that is set.
namespace TestDb {

enum class Backend { SQLite, PostgreSQL };

// The backend the current run of the test class uses (see KARVEL_DB_TEST_MAIN).
Backend backend();
QString backendName();

// A new database with every table, view and the reference data (without phone prefixes).
// Each call gives an independent database.
std::unique_ptr<Database> fresh();
// The connection string of the database fresh() last created (for a second client).
ConnectionString lastConnection();
// `cs` as a cluster whose first server is a port nobody listens on (taken and released again),
// then the server `cs` names: libpq passes the first over.
ConnectionString behindDeadServer(ConnectionString cs);
// A new, empty database (no tables).
std::unique_ptr<Database> empty();
// Creates every table, view and the reference data in `db`, as fresh() does.
void initialise(Database& db);

// Runs `qExec` once per available backend; fails when KARVEL_REQUIRE_PG is set but no server is.
int runAll(QObject* testObject, int argc, char** argv);

// Sets KARVEL_HOME to a fresh temporary directory for the life of the object.
class HomeDir
{
public:
    HomeDir();
    ~HomeDir();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace TestDb

#define KARVEL_DB_TEST_MAIN(TestClass)                                                                              \
    int main(int argc, char** argv)                                                                                \
    {                                                                                                              \
        QCoreApplication app(argc, argv);                                                                          \
        TestClass tc;                                                                                              \
        return TestDb::runAll(&tc, argc, argv);                                                                    \
    }

#define KARVEL_DB_TEST_MAIN_GUI(TestClass)                                                                          \
    int main(int argc, char** argv)                                                                                \
    {                                                                                                              \
        QApplication app(argc, argv);                                                                              \
        TestClass tc;                                                                                              \
        return TestDb::runAll(&tc, argc, argv);                                                                    \
    }
