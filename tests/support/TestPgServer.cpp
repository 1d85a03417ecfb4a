/*
 * Runs a PostgreSQL server private to one test through the test-pg.sh script. The constructor
 * fixes the port and data directory, which every later script call receives through the
 * environment. start() must succeed before connection() holds anything, halt() and resume() then
 * stop and restart the same data, and the destructor stops it.
 */
#include "TestPgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>

bool TestPgServer::installed()
{
    return !QDir(QStringLiteral("/usr/lib/postgresql")).entryList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

TestPgServer::TestPgServer()
{
    // A port nobody listens on now; the shared servers of the other tests keep theirs.
    QTcpServer probe;
    // Port 0 asks the system for any free port; it is freed when `probe` goes out of scope. If
    // listening fails, m_port stays 0 and start() refuses.
    if (probe.listen(QHostAddress::LocalHost, 0)) m_port = probe.serverPort();
    // For example, pid 4321 and port 54012 give karvel-pg-4321-54012 in the temp directory.
    m_dir = QDir::temp().filePath(QStringLiteral("karvel-pg-%1-%2").arg(QCoreApplication::applicationPid()).arg(m_port));
}

TestPgServer::~TestPgServer()
{
    // Runs even when start() never succeeded; the result is ignored.
    run({QStringLiteral("stop")});
}

bool TestPgServer::run(const QStringList& args, QString* out)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KARVEL_PG_DIR"), m_dir);
    env.insert(QStringLiteral("KARVEL_PG_PORT"), QString::number(m_port));
    env.insert(QStringLiteral("KARVEL_PG_DURABLE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(KARVEL_TEST_PG_SCRIPT)} + args);
    // Failure means no exit within two minutes, a crash, or a nonzero exit code.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("test-pg.sh %1: %2").arg(args.join(u' '), QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return true;
}

bool TestPgServer::start()
{
    if (m_port == 0) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    QString line;
    if (!run({QStringLiteral("start")}, &line)) return false;
    // The script's trimmed stdout is the connection string.
    m_cs = ConnectionString::parse(line);
    return true;
}

bool TestPgServer::halt(const QString& mode)
{
    return run({QStringLiteral("halt"), mode});
}

bool TestPgServer::resume()
{
    return run({QStringLiteral("resume")});
}
