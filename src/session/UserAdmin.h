#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class Database;

// Accounts, their grants and password changes, as the user administration windows need them.
namespace UserAdmin {

// The administrator's account, which can never be deleted.
inline constexpr qint64 kAdminId = 1;

struct Account
{
    qint64 id = 0; // 0: not stored yet
    QString name;
    QString dept;
};

// Every account, in id order. The stored password is never handed out.
QList<Account> accounts(Database& db);

// The first check an account fails, as the message to show; empty when it may be saved.
// `password` is what the password box holds: empty on an edit keeps the stored password, so it
// is only refused for a new account or for an account that has none yet.
QString check(Database& db, const Account& account, const QString& password);

// Stores a new account with its password hashed and one ungranted row for every offered right,
// all or nothing. Returns the new id.
qint64 create(Database& db, const QString& name, const QString& password, const QString& dept);
// Updates name and branch; a non-empty `password` replaces the stored one (hashed). Throws
// RecordGone when the account was deleted meanwhile.
void update(Database& db, qint64 id, const QString& name, const QString& password, const QString& dept);
// Deletes the account (its grant rows stay). False, deleting nothing, for the administrator.
bool remove(Database& db, qint64 id);

// One grant row of a user.
struct Grant
{
    qint64 key = 0; // UserRight.rightkey
    QString module;
    QString name;
    bool granted = false;
};

// The modules of the offered rights, each once, in catalogue order.
QStringList modules(Database& db);
// All grant rows of a user.
QList<Grant> grants(Database& db, qint64 userId);
// The user's rows of one module, after adding an ungranted row for every right of the module
// the user has no row for yet (rights added to the catalogue after the account was made).
QList<Grant> openModule(Database& db, qint64 userId, const QString& module);
// Writes the granted state of the given rows (rightkey -> granted) in one transaction.
void setGranted(Database& db, const QMap<qint64, bool>& changes);

// Messages of a password change.
inline const QString kPasswordsDiffer = QStringLiteral("输入的两次密码不一样！");
inline const QString kOldPasswordWrong = QStringLiteral("旧密码不正确！");
inline const QString kPasswordChanged = QStringLiteral("密码已经修改请牢记！");
inline const QString kPasswordChangeFailed = QStringLiteral("密码修改失败！");

struct PasswordChange
{
    QString message;
    bool close = false; // the dialog closes after the message
};

// Renames the user `userId` to `name` and sets the new password when the repetition agrees and
// the old password is right.
PasswordChange changePassword(Database& db, qint64 userId, const QString& name, const QString& oldPassword,
                              const QString& newPassword, const QString& repeated);

} // namespace UserAdmin
