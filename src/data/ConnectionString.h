#pragma once

#include "Dialect.h"

#include <QString>
#include <optional>

// "Provider=...;Password=...;User ID=...;Initial Catalog=...;Data Source=host,port"
struct ConnectionString
{
    QString provider;
    QString password;
    QString user;
    QString catalog;
    QString dataSource; // SQLite: the file's path; servers: "host" or "host,port"

    static ConnectionString parse(const QString& text);
    QString toString() const;

    // The engine behind the provider; empty for a provider this client cannot use.
    std::optional<Dialect::Kind> kind() const;
    QString host() const;
    int port(int fallback) const;

    static inline const QString SQLiteProvider = QStringLiteral("SQLite");
    static inline const QString PostgresProvider = QStringLiteral("PostgreSQL");
    static inline const QString SqlServerProvider = QStringLiteral("SQLOLEDB.1");
};
