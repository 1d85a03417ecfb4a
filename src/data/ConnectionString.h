#pragma once

#include "Dialect.h"

#include <QString>
#include <QStringList>
#include <optional>

// "Provider=...;Password=...;User ID=...;Initial Catalog=...;Data Source=host,port"
struct ConnectionString
{
    QString provider;
    QString password;
    QString user;
    QString catalog;
    QString dataSource; // SQLite: the file's path; servers: "host" or "host,port"
    // PostgreSQL over TLS: "sslmode" (disable, prefer, require, verify-ca, verify-full) and
    // "sslrootcert", the file of the certificate authority that signed the server's certificate.
    QString sslMode;
    QString sslRootCert;
    // SQLite only, never stored: open the file without writing to it (a backup being read).
    bool readOnly = false;

    static ConnectionString parse(const QString& text);
    QString toString() const;

    // The engine behind the provider; empty for a provider this client cannot use.
    std::optional<Dialect::Kind> kind() const;
    QString host() const;
    int port(int fallback) const;

    static QStringList sslModes();

    static inline const QString SQLiteProvider = QStringLiteral("SQLite");
    static inline const QString PostgresProvider = QStringLiteral("PostgreSQL");
    static inline const QString SqlServerProvider = QStringLiteral("SQLOLEDB.1");
};
