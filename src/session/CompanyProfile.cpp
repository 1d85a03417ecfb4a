/*
 * Reads and writes the firm's single profile row in companyinfo through Database, and derives the
 * signature and bookkeeper names from a fresh load each time. load takes the lowest-id row and
 * copes with tables that lack the Bookkeeper or ShortName columns. save either updates that row or
 * inserts it, inside one transaction. webAddress filters typed text down to http and https URLs.
 */
#include "CompanyProfile.h"

#include "data/Database.h"

namespace {
// Every column: a database not yet upgraded has no Bookkeeper, and still shows its profile.
const QString kFirst = QStringLiteral("SELECT * FROM companyinfo ORDER BY id");
// MIN(id) is NULL on an empty table, which toLongLong turns into 0, the "no row" value save tests
// for.
const QString kFirstId = QStringLiteral("SELECT MIN(id) FROM companyinfo");
// Both statements bind the seven values in the same order; kUpdate's final ? takes the id that
// save appends.
const QString kInsert = QStringLiteral(
    "INSERT INTO companyinfo (CompanyName, CAddress, CTel, CFax, Readme, Bookkeeper, ShortName) VALUES (?, ?, ?, ?, ?, ?, ?)");
const QString kUpdate = QStringLiteral(
    "UPDATE companyinfo SET CompanyName=?, CAddress=?, CTel=?, CFax=?, Readme=?, Bookkeeper=?, ShortName=? WHERE id=?");
} // namespace

const QString CompanyProfile::kDefaultBookkeeper = QStringLiteral("财务");

CompanyProfile CompanyProfile::load(Database& db)
{
    const QSqlRecord r = db.row(kFirst);
    CompanyProfile p;
    if (r.isEmpty()) return p;
    p.id = r.value(QStringLiteral("id")).toLongLong();
    p.CompanyName = r.value(QStringLiteral("CompanyName")).toString();
    p.CAddress = r.value(QStringLiteral("CAddress")).toString();
    p.CTel = r.value(QStringLiteral("CTel")).toString();
    p.CFax = r.value(QStringLiteral("CFax")).toString();
    p.Readme = r.value(QStringLiteral("Readme")).toString();
    // indexOf gives -1 for a column the table lacks, so the field stays empty and bookkeeper()
    // falls back to the default.
    if (const int i = r.indexOf(QStringLiteral("Bookkeeper")); i >= 0) p.Bookkeeper = r.value(i).toString();
    if (const int i = r.indexOf(QStringLiteral("ShortName")); i >= 0) p.ShortName = r.value(i).toString();
    return p;
}

void CompanyProfile::save(Database& db)
{
    // Only Bookkeeper and ShortName are stored trimmed; the other fields are kept as typed.
    const QVariantList values{CompanyName, CAddress, CTel, CFax, Readme, Bookkeeper.trimmed(), ShortName.trimmed()};
    db.transaction([&] {
        // The firm has one profile row: never add a second one.
        if (id == 0) id = db.value(kFirstId).toLongLong();
        if (id == 0)
            id = db.insert(kInsert, values);
        else
            db.exec(kUpdate, values + QVariantList{id});
    });
}

QString CompanyProfile::signature(Database& db)
{
    const CompanyProfile p = load(db);
    const QString shortName = p.ShortName.trimmed();
    // For example, a ShortName of "  " with a CompanyName of " X Ltd " gives "X Ltd".
    return shortName.isEmpty() ? p.CompanyName.trimmed() : shortName;
}

QString CompanyProfile::bookkeeper(Database& db)
{
    // The row is loaded again on every call; nothing is cached.
    const QString name = load(db).Bookkeeper.trimmed();
    return name.isEmpty() ? kDefaultBookkeeper : name;
}

QUrl CompanyProfile::webAddress(const QString& text)
{
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return {};
    return url;
}
