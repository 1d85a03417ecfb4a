#pragma once

#include "widgets/logic/SearchCondition.h"

#include <QSqlRecord>
#include <QVariantMap>

class Database;

// The line-carrier directory: list queries and saving with the mobile-number rules.
class CarrierStore
{
public:
    explicit CarrierStore(Database& db);

    static const QStringList& columns();
    static const QStringList& provinces(); // the 31 route provinces
    static SearchSpec searchSpec();
    static ListQuery initial();
    static ListQuery search(); // the search bar's condition is prepended
    ListQuery lookAlike(const QString& name) const;
    static ListQuery withMobile(const QString& mobile);

    enum class Outcome { Saved, Empty, BadLength, Duplicate };
    struct Result
    {
        Outcome outcome = Outcome::Saved;
        qint64 id = 0;   // the saved carrier, or the one that already has the number
        QString message; // what to tell the user; empty when saved
    };
    // Saves a carrier (id 0: a new one). The mobile number is required, 11 characters, and
    // unique among carriers; an empty home location is looked up from it.
    Result save(qint64 id, const QVariantMap& values);
    QSqlRecord load(qint64 id);
    void remove(qint64 id);

private:
    qint64 holderOf(const QString& mobile, qint64 except);

    Database& m_db;
};
