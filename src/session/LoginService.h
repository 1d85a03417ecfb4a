#pragma once

#include <QString>

class TDBM;
class Database;

// Checking a user against UserInfo and remembering the login on this workstation.
namespace LoginService {

// The build stamp written as the detail of every login's log row.
inline const QString kBuildStamp = QStringLiteral("20130520");

struct Account
{
    bool found = false;
    int id = 0;
    QString name;
    QString dept;
};

// Finds the account whose name matches `name` exactly (the look-up ignores case, the final
// comparison does not) and whose password is `password`. A stored password that is not a hash
// yet is compared as typed once and then replaced by its hash.
Account check(Database& db, const QString& name, const QString& password);

// A successful login: fills the user fields of `dm`, writes the log row and the login defaults.
// Returns false (and changes nothing) when the name or password is wrong.
bool login(TDBM& dm, const QString& name, const QString& password);

// Remembers `name` in SysInfo.ini (DefUserList, DefUser) and reads ToDept into `dm`.
void writeIniFile(TDBM& dm, const QString& name);

// The names offered in the login drop-down and the one preset.
QStringList defaultUsers();
QString defaultUser();

} // namespace LoginService
