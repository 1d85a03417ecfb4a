#include "CompanyProfile.h"

#include "data/Database.h"

namespace {
const QString kFirst =
    QStringLiteral("SELECT id, CompanyName, CAddress, CTel, CFax, Readme FROM companyinfo ORDER BY id");
const QString kInsert =
    QStringLiteral("INSERT INTO companyinfo (CompanyName, CAddress, CTel, CFax, Readme) VALUES (?, ?, ?, ?, ?)");
const QString kUpdate =
    QStringLiteral("UPDATE companyinfo SET CompanyName=?, CAddress=?, CTel=?, CFax=?, Readme=? WHERE id=?");
} // namespace

CompanyProfile CompanyProfile::load(Database& db)
{
    const QSqlRecord r = db.row(kFirst);
    CompanyProfile p;
    if (r.isEmpty()) return p;
    p.id = r.value(0).toLongLong();
    p.CompanyName = r.value(1).toString();
    p.CAddress = r.value(2).toString();
    p.CTel = r.value(3).toString();
    p.CFax = r.value(4).toString();
    p.Readme = r.value(5).toString();
    return p;
}

void CompanyProfile::save(Database& db)
{
    const QVariantList values{CompanyName, CAddress, CTel, CFax, Readme};
    if (id == 0) {
        id = db.insert(kInsert, values);
        return;
    }
    db.exec(kUpdate, values + QVariantList{id});
}

QUrl CompanyProfile::webAddress(const QString& text)
{
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return {};
    return url;
}
