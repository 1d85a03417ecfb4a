/*
 * Reads and writes the firm's profile, which is stored as the first row of companyinfo by id. It
 * also derives the bookkeeper's name and a clickable web address from it. load and save use the
 * same column order. When the profile has no id yet, save updates the row with the lowest id, so
 * the table keeps a single row.
 */
#include "CompanyProfile.h"

#include "data/Database.h"

namespace {
const QString kFirst =
    QStringLiteral("SELECT id, CompanyName, CAddress, CTel, CFax, Readme, Bookkeeper FROM companyinfo ORDER BY id");
const QString kFirstId = QStringLiteral("SELECT MIN(id) FROM companyinfo");
const QString kInsert = QStringLiteral(
    "INSERT INTO companyinfo (CompanyName, CAddress, CTel, CFax, Readme, Bookkeeper) VALUES (?, ?, ?, ?, ?, ?)");
const QString kUpdate = QStringLiteral(
    "UPDATE companyinfo SET CompanyName=?, CAddress=?, CTel=?, CFax=?, Readme=?, Bookkeeper=? WHERE id=?");
const QString kBookkeeper = QStringLiteral("SELECT Bookkeeper FROM companyinfo ORDER BY id");
} // namespace

const QString CompanyProfile::kDefaultBookkeeper = QStringLiteral("财务");

CompanyProfile CompanyProfile::load(Database& db)
{
    const QSqlRecord r = db.row(kFirst);
    CompanyProfile p;
    // With no row, every field stays empty and id stays 0, so a later save inserts a new row.
    if (r.isEmpty()) return p;
    p.id = r.value(0).toLongLong();
    p.CompanyName = r.value(1).toString();
    p.CAddress = r.value(2).toString();
    p.CTel = r.value(3).toString();
    p.CFax = r.value(4).toString();
    p.Readme = r.value(5).toString();
    p.Bookkeeper = r.value(6).toString();
    return p;
}

void CompanyProfile::save(Database& db)
{
    // The positions match kInsert and kUpdate; the bookkeeper is stored trimmed.
    const QVariantList values{CompanyName, CAddress, CTel, CFax, Readme, Bookkeeper.trimmed()};
    db.transaction([&] {
        // The firm has one profile row: never add a second one.
        if (id == 0) id = db.value(kFirstId).toLongLong();
        if (id == 0)
            id = db.insert(kInsert, values);
        else
            db.exec(kUpdate, values + QVariantList{id});
    });
}

QString CompanyProfile::bookkeeper(Database& db)
{
    const QString name = db.value(kBookkeeper).toString().trimmed();
    // A blank or missing name falls back to kDefaultBookkeeper.
    return name.isEmpty() ? kDefaultBookkeeper : name;
}

QUrl CompanyProfile::webAddress(const QString& text)
{
    // fromUserInput adds http to a bare host name; a non-web scheme, or a URL without a host such
    // as mailto, is rejected below.
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return {};
    return url;
}
