/*
 * Resolves the session's database, preferring the holder's callback so that a reconnect is seen,
 * and writes operation-log rows through it.
 */
#include "Session.h"

#include "data/Database.h"
#include "data/DbError.h"

Database& Session::db() const
{
    if (currentDatabase) return currentDatabase();
    if (!database) throw DbError(QStringLiteral("数据库尚未连接"));
    return *database;
}

void Session::syslog(const QString& msg, const QString& readme) const
{
    // A null readme is stored as an empty string.
    db().exec(QStringLiteral("INSERT INTO syslog (msg, logtime, username, readme) VALUES (?, %1, ?, ?)")
                  .arg(db().dialect().now()),
              {msg, UserName, readme.isNull() ? QString("") : readme});
}
