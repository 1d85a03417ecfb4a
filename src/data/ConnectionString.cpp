#include "ConnectionString.h"

#include <QStringList>

ConnectionString ConnectionString::parse(const QString& text)
{
    ConnectionString cs;
    const QStringList parts = text.split(u';', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const int eq = part.indexOf(u'=');
        if (eq < 0) continue;
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = part.mid(eq + 1);
        if (key == u"provider")
            cs.provider = value.trimmed();
        else if (key == u"password")
            cs.password = value;
        else if (key == u"user id")
            cs.user = value;
        else if (key == u"initial catalog")
            cs.catalog = value;
        else if (key == u"data source")
            cs.dataSource = value;
        else if (key == u"sslmode")
            cs.sslMode = value.trimmed();
        else if (key == u"sslrootcert")
            cs.sslRootCert = value.trimmed();
    }
    return cs;
}

QString ConnectionString::toString() const
{
    QString s = QStringLiteral("Provider=") + provider + QStringLiteral(";Password=") + password +
                QStringLiteral(";User ID=") + user;
    if (!catalog.isEmpty()) s += QStringLiteral(";Initial Catalog=") + catalog;
    s += QStringLiteral(";Data Source=") + dataSource;
    if (!sslMode.isEmpty()) s += QStringLiteral(";sslmode=") + sslMode;
    if (!sslRootCert.isEmpty()) s += QStringLiteral(";sslrootcert=") + sslRootCert;
    return s;
}

std::optional<Dialect::Kind> ConnectionString::kind() const
{
    if (provider.compare(SQLiteProvider, Qt::CaseInsensitive) == 0) return Dialect::Kind::SQLite;
    if (provider.compare(PostgresProvider, Qt::CaseInsensitive) == 0) return Dialect::Kind::PostgreSQL;
    if (provider.compare(SqlServerProvider, Qt::CaseInsensitive) == 0 ||
        provider.compare(QStringLiteral("SQLOLEDB"), Qt::CaseInsensitive) == 0)
        return Dialect::Kind::SqlServer;
    return std::nullopt;
}

QString ConnectionString::host() const
{
    const int comma = dataSource.lastIndexOf(u',');
    return (comma < 0 ? dataSource : dataSource.left(comma)).trimmed();
}

int ConnectionString::port(int fallback) const
{
    const int comma = dataSource.lastIndexOf(u',');
    if (comma < 0) return fallback;
    bool ok = false;
    const int p = dataSource.mid(comma + 1).trimmed().toInt(&ok);
    return ok && p > 0 ? p : fallback;
}

QStringList ConnectionString::sslModes()
{
    return {QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require"),
            QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
}
