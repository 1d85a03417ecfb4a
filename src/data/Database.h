#pragma once

#include "ConnectionString.h"
#include "DbError.h"
#include "Dialect.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <functional>
#include <memory>

// The one connection of a client. Every statement goes through it with bound values; a failure
// throws DbError with the driver's message.
// A lost connection (server stopped, network down) fails with a message that says so and leaves the
// connection marked broken; the next statement or transaction outside a transaction opens it again.
// The statements of rows(), row(), value(), exec() and insert() are prepared once per connection and
// kept for their next run (the most recently used ones): they are read to their end before the call
// returns, so none runs again under a caller still reading it. query() prepares anew every time.
class Database
{
public:
    // Which server of a cluster to connect to: the primary for anything that writes; reading work may
    // prefer a standby. A single server is that server either way.
    enum class Target { Primary, PreferStandby };
    // Opens the connection described by `cs`; throws DbError when it cannot be opened (a cluster
    // without a primary just now: DbError::Kind::ConnectionLost).
    static std::unique_ptr<Database> open(const ConnectionString& cs, const QString& connectionName = {},
                                          Target target = Target::Primary);
    // Whether this libpq can ask for a standby first (else reading work takes any server).
    static bool libpqCanPreferStandby();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const Dialect& dialect() const { return *m_dialect; }
    Dialect::Kind kind() const { return m_dialect->kind(); }
    const ConnectionString& connectionString() const { return m_cs; }
    QSqlDatabase qt() const;
    QString connectionName() const { return m_name; }

    // All rows of a query.
    QList<QSqlRecord> rows(const QString& sql, const QVariantList& params = {});
    // The first row, or an empty record when there is none.
    QSqlRecord row(const QString& sql, const QVariantList& params = {});
    // The first column of the first row, or an invalid QVariant.
    QVariant value(const QString& sql, const QVariantList& params = {});
    // Runs a statement; returns the number of rows it changed.
    int exec(const QString& sql, const QVariantList& params = {});
    // Runs an INSERT and returns the generated key of column `idColumn`.
    qint64 insert(const QString& insertSql, const QVariantList& params, const QString& idColumn = QStringLiteral("id"));
    // A prepared, executed, forward-only query for walking large results row by row.
    QSqlQuery query(const QString& sql, const QVariantList& params = {});
    // Runs a statement without bound values (DDL, pragmas). The kept statements are dropped, since
    // the statement may change what they return.
    void execRaw(const QString& sql);

    // Runs `work` in one transaction: commits when it returns, rolls back and rethrows when it
    // throws. Nested calls join the outer transaction. A connection found gone when the transaction
    // begins is opened again once before giving up: nothing of the transaction had run yet. A
    // connection lost during COMMIT fails with DbError::Kind::CommitUnknown: it may have been stored.
    void transaction(const std::function<void()>& work);
    bool inTransaction() const { return m_depth > 0; }

    // The server's current time.
    QDateTime serverNow();

    // A statement that runs longer is cancelled by the server and fails as a database error
    // (where the driver allows: PostgreSQL, SQL Server through ODBC; not SQLite).
    static constexpr int kCommandTimeoutSeconds = 120;
    // Sets the time-out for the statements to come on this connection; 0 = none.
    void setCommandTimeout(int seconds);
    int commandTimeout() const { return m_timeout; }
    // Lifts the time-out while it lives, for work that runs long by nature (backups, index builds).
    class Unbounded
    {
    public:
        explicit Unbounded(Database& db) : m_db(db), m_was(db.commandTimeout())
        {
            if (m_was > 0) m_db.setCommandTimeout(0);
        }
        ~Unbounded()
        {
            if (m_was > 0) try { m_db.setCommandTimeout(m_was); } catch (...) {}
        }
        Unbounded(const Unbounded&) = delete;
        Unbounded& operator=(const Unbounded&) = delete;

    private:
        Database& m_db;
        int m_was;
    };

    bool hasTable(const QString& table);

    // What stops this connection's running statement from another thread, on an engine that can
    // without a second connection (SQLite); empty elsewhere. Valid while the connection is open.
    std::function<void()> interrupter() const;

    // Values as the engine wants them bound (dates as text on SQLite, so that stored dates and
    // server-time dates compare as the same format).
    QVariant bindable(const QVariant& v) const;

    // The text a lost connection fails with, before the driver's words.
    static QString connectionLostText();
    // The same for a cluster, whose primary is moving to another server.
    static QString switchingText();
    // A COMMIT whose answer never came.
    static QString commitUnknownText();

private:
    class Statements;

    Database(const ConnectionString& cs, std::unique_ptr<Dialect> dialect, const QString& name);
    [[noreturn]] void fail(const QSqlError& e, const QString& sql);
    QString lostText() const;
    // Settings that live with the connection, not the database: made again on every reconnection.
    void applySessionSettings();
    // Opens the connection again when it was lost; inside a transaction it only fails.
    void ensureConnected();
    void rollback();
    QSqlQuery prepare(const QString& sql, const QVariantList& params);
    // The kept statement for `sql`, executed with `params`; release() it once read.
    QSqlQuery& run(const QString& sql, const QVariantList& params);
    void release(QSqlQuery& q);
    // Fails with the error of the kept statement `q`, which is dropped.
    [[noreturn]] void failKept(QSqlQuery& q, const QString& sql);
    // A statement without bound values that leaves the kept statements as they are.
    void runRaw(const QString& sql);

    ConnectionString m_cs;
    std::unique_ptr<Dialect> m_dialect;
    QString m_name;
    int m_depth = 0;
    int m_timeout = 0;
    bool m_broken = false;
    std::unique_ptr<Statements> m_statements;
};

// Reading values back, whatever type the driver handed them over as.
namespace Db {
QDateTime toDateTime(const QVariant& v);
QDate toDate(const QVariant& v);
QString dateTimeText(const QDateTime& dt); // "yyyy-MM-dd HH:mm:ss"
} // namespace Db
