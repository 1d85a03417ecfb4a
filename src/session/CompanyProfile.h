#pragma once

#include <QString>
#include <QUrl>

class Database;

// The operating firm's details, kept in the one row of companyinfo.
struct CompanyProfile
{
    qint64 id = 0; // 0: the table has no row yet
    QString CompanyName;
    QString CAddress;
    QString CTel;
    QString CFax;
    QString Readme;
    QString Bookkeeper; // the user who posts journal rows to the company books; empty: the default
    QString ShortName;  // how the firm signs its text messages ("华丰物流")

    // The bookkeeper while none is chosen.
    static const QString kDefaultBookkeeper; // "财务"

    // The first row, or an empty profile when there is none.
    static CompanyProfile load(Database& db);
    // Updates the stored row, or the first row when id is 0 and one exists by now; creates the
    // row (and sets id) only when the table has none.
    void save(Database& db);

    // The short name the firm signs with: the short name, else the full name, trimmed.
    static QString signature(Database& db);

    // The user name allowed to post to the company books.
    static QString bookkeeper(Database& db);

    // The address a clicked web-address text opens: only http and https addresses, anything
    // else gives an invalid URL so that no other program is started from a label.
    static QUrl webAddress(const QString& text);
};
