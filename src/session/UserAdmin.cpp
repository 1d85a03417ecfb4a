/*
 * Maintains accounts in UserInfo and their per-right rows in UserRight, which are copied from the
 * SystemRight catalogue. Passwords are hashed on every write, while legacy plain values are still
 * compared as text. Creating and deleting an account each run in one transaction. openModule adds
 * any missing rows before reading, so the grant editor always shows every offered right of a
 * module.
 */
#include "UserAdmin.h"

#include "data/Database.h"
#include "data/DbError.h"
#include "data/PasswordHash.h"

namespace UserAdmin {

namespace {
const QString kAccounts = QStringLiteral("SELECT id, Name, dept FROM UserInfo ORDER BY id");
const QString kStoredPassword = QStringLiteral("SELECT PW FROM UserInfo WHERE id=?");
const QString kInsertAccount = QStringLiteral("INSERT INTO UserInfo (Name, PW, dept) VALUES (?, ?, ?)");
// Copies every catalogue right with URight=1 as an ungranted row for the new account id.
const QString kInsertGrants = QStringLiteral("INSERT INTO UserRight (UserID, Smodule, Rname, URight) "
                                             "SELECT ?, Smodule, Rname, 0 FROM SystemRight WHERE URight=1 ORDER BY id");
const QString kUpdateAccount = QStringLiteral("UPDATE UserInfo SET Name=?, dept=? WHERE id=?");
const QString kUpdateAccountPw = QStringLiteral("UPDATE UserInfo SET Name=?, PW=?, dept=? WHERE id=?");
const QString kDeleteAccount = QStringLiteral("DELETE FROM UserInfo WHERE id=?");
const QString kDeleteRights = QStringLiteral("DELETE FROM UserRight WHERE UserID=?");

// Each module appears once, ordered by its earliest catalogue id.
const QString kModules =
    QStringLiteral("SELECT Smodule FROM SystemRight WHERE URight=1 GROUP BY Smodule ORDER BY MIN(id)");
const QString kGrantColumns = QStringLiteral("SELECT rightkey, Smodule, Rname, URight FROM UserRight ");
const QString kUserGrants = kGrantColumns + QStringLiteral("WHERE UserID=? ORDER BY rightkey");
const QString kModuleGrants = kGrantColumns + QStringLiteral("WHERE UserID=? AND Smodule=? ORDER BY rightkey");
// The parameters are user id, module, user id. Existence is matched by Rname alone, so a right the
// user already holds under any module is not added again.
const QString kAddMissing = QStringLiteral(
    "INSERT INTO UserRight (UserID, Smodule, Rname, URight) SELECT ?, Smodule, Rname, 0 FROM SystemRight s "
    "WHERE s.Smodule=? AND s.URight<>0 AND NOT EXISTS "
    "(SELECT 1 FROM UserRight u WHERE u.UserID=? AND u.Rname=s.Rname) ORDER BY s.id");
const QString kSetGranted = QStringLiteral("UPDATE UserRight SET URight=? WHERE rightkey=?");

// Name and password are written together, so a password change also stores the name shown in the
// dialog.
const QString kRename = QStringLiteral("UPDATE UserInfo SET Name=?, PW=? WHERE id=?");

QList<Grant> toGrants(const QList<QSqlRecord>& rows)
{
    QList<Grant> out;
    for (const QSqlRecord& r : rows)
        out.append({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(), r.value(3).toInt() != 0});
    return out;
}

// Before hashing, passwords were stored as typed; such a value is still compared exactly.
bool passwordMatches(const QString& stored, const QString& typed)
{
    // isHash decides which comparison applies, so a plain stored value that happens to look like a
    // hash would be verified as one.
    return PasswordHash::isHash(stored) ? PasswordHash::verify(stored, typed) : stored == typed;
}
} // namespace

QList<Account> accounts(Database& db)
{
    QList<Account> out;
    for (const QSqlRecord& r : db.rows(kAccounts))
        out.append({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString()});
    return out;
}

QString check(Database& db, const Account& account, const QString& password)
{
    // The checks run in the order name, password, branch, and only the first failure is reported.
    if (account.name.isEmpty()) return QStringLiteral("用户名不能为空！");
    if (password.isEmpty()) {
        // An empty box passes only for a stored account whose stored password is not empty. For id
        // 0 no query is run.
        const bool hasPassword = account.id != 0 && !db.value(kStoredPassword, {account.id}).toString().isEmpty();
        if (!hasPassword) return QStringLiteral("密码不能为空！");
    }
    if (account.dept.trimmed().isEmpty()) return QStringLiteral("所属网点不能为空！");
    return {};
}

qint64 create(Database& db, const QString& name, const QString& password, const QString& dept)
{
    qint64 id = 0;
    db.transaction([&] {
        // The id returned by the insert keys the grant copy. Both statements share one
        // transaction, so a failed copy leaves no account behind.
        id = db.insert(kInsertAccount, {name, PasswordHash::hash(password), dept});
        db.exec(kInsertGrants, {id});
    });
    return id;
}

void update(Database& db, qint64 id, const QString& name, const QString& password, const QString& dept)
{
    // An empty password keeps the stored hash untouched.
    const int changed = password.isEmpty() ? db.exec(kUpdateAccount, {name, dept, id})
                                           : db.exec(kUpdateAccountPw, {name, PasswordHash::hash(password), dept, id});
    // Zero affected rows is taken to mean that the account no longer exists.
    if (changed == 0) throw RecordGone::edit(QStringLiteral("用户“%1”").arg(name.trimmed()));
}

bool remove(Database& db, qint64 id)
{
    // The administrator guard runs before any SQL, so nothing is touched for id 1.
    if (id == kAdminId) return false;
    db.transaction([&] {
        // The account's rights go with it, in the same transaction.
        db.exec(kDeleteRights, {id});
        db.exec(kDeleteAccount, {id});
    });
    return true;
}

QStringList modules(Database& db)
{
    QStringList out;
    for (const QSqlRecord& r : db.rows(kModules))
        out << r.value(0).toString();
    return out;
}

QList<Grant> grants(Database& db, qint64 userId)
{
    return toGrants(db.rows(kUserGrants, {userId}));
}

QList<Grant> openModule(Database& db, qint64 userId, const QString& module)
{
    // Even this read writes first: missing rows are inserted before the module's rows are
    // selected.
    db.exec(kAddMissing, {userId, module, userId});
    return toGrants(db.rows(kModuleGrants, {userId, module}));
}

void setGranted(Database& db, const QMap<qint64, bool>& changes)
{
    // An empty map opens no transaction.
    if (changes.isEmpty()) return;
    db.transaction([&] {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            db.exec(kSetGranted, {it.value() ? 1 : 0, it.key()});
    });
}

PasswordChange changePassword(Database& db, qint64 userId, const QString& name, const QString& oldPassword,
                              const QString& newPassword, const QString& repeated)
{
    // A mismatched repetition or a wrong old password returns with close false before anything is
    // written.
    if (newPassword != repeated) return {kPasswordsDiffer, false};
    const QString stored = db.value(kStoredPassword, {userId}).toString();
    if (!passwordMatches(stored, oldPassword)) return {kOldPasswordWrong, false};
    const int changed = db.exec(kRename, {name, PasswordHash::hash(newPassword), userId});
    // Success needs exactly one changed row; once the update has run the dialog closes either way.
    return {changed == 1 ? kPasswordChanged : kPasswordChangeFailed, true};
}

} // namespace UserAdmin
