#pragma once

#include "widgets/logic/SearchCondition.h"

#include <QSqlRecord>
#include <QVariantMap>
#include <functional>

class Database;

// The customer directory: its list queries (with the branch filter for non-administrators),
// customers, their contact persons and contact records, and the operation-log entries.
class CustomerStore
{
public:
    // Who works: the branch filter, the branch of new customers and the operator of new rows.
    struct User
    {
        QString name;
        QString dept;
        bool admin = false;
    };
    // Writes one operation-log entry (text, detail) inside the caller's transaction.
    using LogWriter = std::function<void(const QString& msg, const QString& detail)>;

    CustomerStore(Database& db, User user, LogWriter log);

    static const QString kProspect; // "陌生客户"

    // Columns the edit panel writes.
    static const QStringList& columns();
    static const QStringList& personColumns();
    static const QStringList& recordColumns();
    static SearchSpec searchSpec();

    ListQuery initial() const;
    ListQuery search() const; // the search bar's condition is prepended
    ListQuery prospects() const;
    ListQuery byGrade(const QString& grade) const;
    ListQuery byName(const QString& name) const; // all branches
    static ListQuery persons(qint64 custId);
    static ListQuery records(qint64 custId);

    QSqlRecord load(qint64 id);
    // Saves a customer (id 0: a new one of the user's branch), fills an empty home location from
    // the mobile number and logs it; returns its id. Throws RecordGone (nothing written, nothing
    // logged) when the customer was deleted meanwhile; the contact savers do the same.
    qint64 save(qint64 id, const QVariantMap& values);
    // Deletes a customer with its contact persons and records, and logs it.
    void remove(qint64 id);
    // Fills an empty home location from the mobile number once; returns the location written,
    // or a null string when nothing was written.
    QString fillHomeLocation(qint64 id);

    // Contact persons and records; id 0 adds one to customer `custId`.
    qint64 savePerson(qint64 id, qint64 custId, const QVariantMap& values);
    qint64 saveRecord(qint64 id, qint64 custId, const QVariantMap& values);

    void logOpened();
    void logSearch(const QString& value);

private:
    QList<SqlPart> branch() const;
    QString customerName(qint64 id);
    // The name of customer `id`; throws RecordGone when there is no such customer.
    QString existingCustomer(qint64 id);

    Database& m_db;
    User m_user;
    LogWriter m_log;
};
