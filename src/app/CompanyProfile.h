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

    // The first row, or an empty profile when there is none.
    static CompanyProfile load(Database& db);
    // Updates the stored row, or creates it (and sets id) when there was none.
    void save(Database& db);

    // The address a clicked web-address text opens: only http and https addresses, anything
    // else gives an invalid URL so that no other program is started from a label.
    static QUrl webAddress(const QString& text);
};
