#pragma once

#include "data/ConnectionString.h"

#include <QString>

// A PostgreSQL server of the test's own (scripts/test-pg.sh on a free port and a directory of its
// own), for tests that stop and restart the server under a working client. Commits are synchronous,
// so an acknowledged commit survives an immediate stop.
class TestPgServer
{
public:
    // Whether PostgreSQL is installed on this machine.
    static bool installed();

    TestPgServer();
    ~TestPgServer(); // stops the server and removes its files
    TestPgServer(const TestPgServer&) = delete;
    TestPgServer& operator=(const TestPgServer&) = delete;

    // Each returns false and fills error() when the script fails.
    bool start();
    bool halt(const QString& mode); // "fast" or "immediate"; the data stays
    bool resume();

    ConnectionString connection() const { return m_cs; }
    QString error() const { return m_error; }

private:
    bool run(const QStringList& args, QString* out = nullptr);

    QString m_dir;
    int m_port = 0;
    ConnectionString m_cs;
    QString m_error;
};
