/*
 * Parses and writes the semicolon-separated key=value connection text, and answers which engine
 * the provider names and which servers Data Source lists. Parsing matches keys trimmed and
 * lower-cased, ignores unknown keys, and lets parts without '=' extend Data Source. Host, port and
 * the server list all split each server's text with one shared helper.
 */
#include "ConnectionString.h"

#include <QStringList>

ConnectionString ConnectionString::parse(const QString& text)
{
    ConnectionString cs;
    const QStringList parts = text.split(u';', Qt::SkipEmptyParts);
    bool inDataSource = false;
    for (const QString& part : parts) {
        const int eq = part.indexOf(u'=');
        // A part without '=' right after Data Source is rejoined with ';', so "Data
        // Source=db1,5432;db2,5432" gives dataSource "db1,5432;db2,5432"; anywhere else such a
        // part is dropped.
        if (eq < 0) {
            // The next server of a cluster's list.
            if (inDataSource) cs.dataSource += u';' + part;
            continue;
        }
        inDataSource = false;
        const QString key = part.left(eq).trimmed().toLower();
        // Only provider, sslmode, sslrootcert and the standby value are trimmed; password, user,
        // catalog and data source keep their spaces.
        const QString value = part.mid(eq + 1);
        if (key == u"provider")
            cs.provider = value.trimmed();
        else if (key == u"password")
            cs.password = value;
        else if (key == u"user id")
            cs.user = value;
        else if (key == u"initial catalog")
            cs.catalog = value;
        else if (key == u"data source") {
            cs.dataSource = value;
            inDataSource = true;
        }
        else if (key == u"sslmode")
            cs.sslMode = value.trimmed();
        else if (key == u"sslrootcert")
            cs.sslRootCert = value.trimmed();
        else if (key == u"standby reads")
            cs.preferStandbyReads = value.trimmed().compare(QStringLiteral("prefer"), Qt::CaseInsensitive) == 0;
    }
    return cs;
}

QString ConnectionString::toString() const
{
    QString s = QStringLiteral("Provider=") + provider + QStringLiteral(";Password=") + password +
                QStringLiteral(";User ID=") + user;
    // Catalog, sslmode, sslrootcert and the standby flag are written only when set, and readOnly
    // never, so parsing the output gives back the same fields.
    if (!catalog.isEmpty()) s += QStringLiteral(";Initial Catalog=") + catalog;
    s += QStringLiteral(";Data Source=") + dataSource;
    if (!sslMode.isEmpty()) s += QStringLiteral(";sslmode=") + sslMode;
    if (!sslRootCert.isEmpty()) s += QStringLiteral(";sslrootcert=") + sslRootCert;
    if (preferStandbyReads) s += QStringLiteral(";Standby Reads=prefer");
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

namespace {
ConnectionString::Server server(const QString& text, int fallback)
{
    // The last comma splits host from port, e.g. "db1,5433" gives db1 and 5433; a missing,
    // non-numeric or non-positive port leaves the fallback.
    const int comma = text.lastIndexOf(u',');
    ConnectionString::Server s{(comma < 0 ? text : text.left(comma)).trimmed(), fallback};
    if (comma >= 0) {
        bool ok = false;
        const int p = text.mid(comma + 1).trimmed().toInt(&ok);
        if (ok && p > 0) s.port = p;
    }
    return s;
}
} // namespace

QString ConnectionString::host() const
{
    return server(dataSource.section(u';', 0, 0), 0).host;
}

int ConnectionString::port(int fallback) const
{
    return server(dataSource.section(u';', 0, 0), fallback).port;
}

QList<ConnectionString::Server> ConnectionString::servers(int fallback) const
{
    QList<Server> out;
    // Empty parts, such as one after a trailing ';', give no host and are skipped.
    for (const QString& part : dataSource.split(u';')) {
        const Server s = server(part, fallback);
        if (!s.host.isEmpty()) out << s;
    }
    return out;
}

QStringList ConnectionString::sslModes()
{
    return {QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require"),
            QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
}
