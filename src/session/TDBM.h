#pragma once

#include "Session.h"
#include "data/Database.h"

#include <QObject>
#include <QString>
#include <memory>

// The data module: lives for the whole run, owns the one database connection and the
// logged-in user's fields, and offers the scrambler, pinyin initials and the operation log.
class TDBM : public QObject, public SessionUser
{
    Q_OBJECT
public:
    explicit TDBM(QObject* parent = nullptr);
    ~TDBM() override;

    // The one instance (created by start-up, or by a test).
    static TDBM* instance();
    static TDBM& dm() { return *instance(); }

    Database& db() const;
    // Where statistics and their exports read: a standby of the cluster when the connection asks
    // for standby reads (opened on first use), else the one connection. Clerks' lists and every
    // write stay on db(), which always sees what was just saved.
    Database& reads() const;
    bool isConnected() const { return m_db != nullptr; }
    // Opens `cs` as the connection; throws DbError when it fails.
    void connect(const ConnectionString& cs);
    // Takes over an already open database (tests).
    void setDatabase(std::unique_ptr<Database> db);
    std::unique_ptr<Database> releaseDatabase();

    // The logged-in user (SessionUser's fields), filled at login and when the main window is first shown.
    void resetUser();

    // The logged-in session as a value, for a window to be built with.
    Session session();
    // The session of the one instance (what the start-up hands the window registrations).
    static Session current();

    // The scrambler of the connection file and stored SMS passwords.
    static QString Encrypt(const QString& src);
    // Without the 126-character cut, for the connection file.
    static QString EncryptWhole(const QString& src);
    static QString Decrypt(const QString& src);
    // Upper-case pinyin initials of a Chinese text.
    static QString ChnToPY(const QString& value);
    // Appends one row to the operation log with the server's time; throws DbError on failure.
    void syslog(const QString& msg, const QString& readme = {});

signals:
    // The database's rows were replaced as a whole (a restore): every window and the login are
    // from before and must go.
    void databaseReplaced();

private:
    std::unique_ptr<Database> m_db;
    mutable std::unique_ptr<Database> m_reads; // opened on first use
};
