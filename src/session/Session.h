#pragma once

#include <QString>
#include <functional>

class Database;

// What a window needs of the logged-in session: the database, who works, at which branch and with
// which rights. The window registry hands one to each window it opens, so a window reaches for no
// global and a test builds it from values. TDBM holds the one session of the running program.
// Who works, at which branch, with which rights: filled at login.
struct SessionUser
{
    QString UserName;
    int UserID = 0;
    QString Dept;   // the user's branch
    QString ToDept; // the destination branch last chosen in waybill entry
    QString msg1;   // message suffixes of the catalogue
    QString msg2;
    bool AdminUser = false;
    bool Finance = false;
    // Rights the other way round: true means the action is NOT allowed (as the rights table keeps them).
    bool oEdit = false;
    bool oRepeal = false;
    bool oMsg = false;
    bool cEdit = false;
    bool cDel = false;
    bool zEdit = false;
    bool zDel = false;
};

struct Session : SessionUser
{
    Database* database = nullptr;
    // Set by the holder of the session: the database it holds now (a reconnect replaces it while
    // windows stay open). Without it, `database` is the database.
    std::function<Database&()> currentDatabase;
    Database& db() const;
    // Where statistics and their exports read (a standby of a cluster when the connection asks for
    // standby reads, opened on first use); db() when not given.
    std::function<Database&()> reading;
    Database& reads() const { return reading ? reading() : db(); }

    // Keeps a newly chosen destination branch for the windows opened after this one; set by the
    // holder of the session, empty in a session made of values.
    std::function<void(const QString& branch)> rememberToDept;

    // Appends one row to the operation log with the server's time; throws DbError on failure.
    void syslog(const QString& msg, const QString& readme = {}) const;
};

// The session of the moment, asked for each time a window opens (the registration of each
// feature's windows gets one from the start-up).
using SessionSource = std::function<Session()>;
