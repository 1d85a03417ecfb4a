#pragma once

#include "Dialect.h"

#include <QString>
#include <QStringList>
#include <optional>

// "Provider=...;Password=...;User ID=...;Initial Catalog=...;Data Source=host,port"
// A PostgreSQL cluster lists its servers in Data Source, one "host,port" after another separated by
// ';' ("Data Source=db1,5432;db2,5432"): the parts after Data Source without '=' continue it, so a
// single-server string reads as before and an older client reads a list as its first server.
struct ConnectionString
{
    struct Server
    {
        QString host;
        int port = 0;
        bool operator==(const Server&) const = default;
    };

    QString provider;
    QString password;
    QString user;
    QString catalog;
    QString dataSource; // SQLite: the file's path; servers: "host" or "host,port"
    // PostgreSQL over TLS: "sslmode" (disable, prefer, require, verify-ca, verify-full) and
    // "sslrootcert", the file of the certificate authority that signed the server's certificate.
    QString sslMode;
    QString sslRootCert;
    // PostgreSQL cluster: reading work (statistics, exports, the tracking service) may go to a
    // standby, leaving the primary to the clerks' writes ("Standby Reads=prefer").
    bool preferStandbyReads = false;
    // SQLite only, never stored: open the file without writing to it (a backup being read).
    bool readOnly = false;

    static ConnectionString parse(const QString& text);
    QString toString() const;

    // The engine behind the provider; empty for a provider this client cannot use.
    std::optional<Dialect::Kind> kind() const;
    // The first server's host and port.
    QString host() const;
    int port(int fallback) const;
    // Every server of Data Source, in order; `fallback` stands for a port not given.
    QList<Server> servers(int fallback) const;
    bool isCluster() const { return servers(0).size() > 1; }

    static QStringList sslModes();

    static inline const QString SQLiteProvider = QStringLiteral("SQLite");
    static inline const QString PostgresProvider = QStringLiteral("PostgreSQL");
    static inline const QString SqlServerProvider = QStringLiteral("SQLOLEDB.1");
};
