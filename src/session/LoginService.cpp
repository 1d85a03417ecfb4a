/*
 * Checks a user name and password against UserInfo and, on success, fills the TDBM session fields,
 * writes a log row and records the name in SysInfo.ini for the login drop-down. check does the
 * database work, including replacing plain-text passwords with hashes. login joins check to the
 * session state and then calls writeIniFile.
 */
#include "LoginService.h"

#include "AppPaths.h"
#include "TDBM.h"
#include "data/PasswordHash.h"

namespace LoginService {

namespace {
// The case-insensitive look-up can return several rows; ordering by id makes the lowest-id row
// with an exact name and matching password win.
const QString kFindUser = QStringLiteral("SELECT id, Name, PW, dept FROM UserInfo WHERE UPPER(Name)=UPPER(?) ORDER BY id");
// PW=? in the WHERE clause turns the rehash into a no-op if the password changed after the row was
// read.
const QString kRehash = QStringLiteral("UPDATE UserInfo SET PW=? WHERE id=? AND PW=?");
} // namespace

Account check(Database& db, const QString& name, const QString& password)
{
    const auto rows = db.rows(kFindUser, {name});
    for (const QSqlRecord& r : rows) {
        // The name must match as typed before anything is verified or written.
        if (r.value(QStringLiteral("Name")).toString() != name) continue;
        const QString stored = r.value(QStringLiteral("PW")).toString();
        bool matches = false;
        if (PasswordHash::isHash(stored)) {
            matches = PasswordHash::verify(stored, password);
        } else if (stored == password) {
            // A database carried over from before hashing: accept once, then keep only the hash.
            matches = true;
            db.exec(kRehash, {PasswordHash::hash(password), r.value(QStringLiteral("id")), stored});
        }
        // A wrong password moves on to the next row with the same name instead of failing at once.
        if (!matches) continue;
        Account a;
        a.name = name;
        a.found = true;
        a.id = r.value(QStringLiteral("id")).toInt();
        a.dept = r.value(QStringLiteral("dept")).toString();
        return a;
    }
    // An Account with found false and id 0 means no row matched.
    return {};
}

bool login(TDBM& dm, const QString& name, const QString& password)
{
    const Account a = check(dm.db(), name, password);
    // Returning here leaves every field of dm as it was.
    if (!a.found) return false;
    dm.UserName = name;
    dm.UserID = a.id;
    dm.Dept = a.dept;
    dm.syslog(QStringLiteral("登陆系统"), kBuildStamp);
    writeIniFile(dm, name);
    return true;
}

void writeIniFile(TDBM& dm, const QString& name)
{
    auto ini = AppPaths::sysInfo();
    QString list = ini->value(QStringLiteral("Default/DefUserList")).toString();
    // Each name is stored with a trailing comma, so "ann" then "bob" gives "ann,bob,".
    if (!list.contains(name + u',')) {
        list += name + u',';
        ini->setValue(QStringLiteral("Default/DefUserList"), list);
    }
    ini->setValue(QStringLiteral("Default/DefUser"), name);
    // ToDept is read on every login and falls back to a fixed text when the key is absent.
    dm.ToDept = ini->value(QStringLiteral("System/ToDept"), QStringLiteral("广州")).toString();
    ini->sync();
}

QStringList defaultUsers()
{
    auto ini = AppPaths::sysInfo();
    // SkipEmptyParts drops the empty piece after the final comma.
    return ini->value(QStringLiteral("Default/DefUserList")).toString().split(u',', Qt::SkipEmptyParts);
}

QString defaultUser()
{
    auto ini = AppPaths::sysInfo();
    return ini->value(QStringLiteral("Default/DefUser")).toString();
}

} // namespace LoginService
