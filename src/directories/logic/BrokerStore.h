#pragma once

#include "widgets/logic/ListQuery.h"

#include <QStringList>
#include <QVariantMap>

class Database;

// Truck brokers, filed under the dispatch routes of the catalogue.
class BrokerStore
{
public:
    explicit BrokerStore(Database& db);

    static const QStringList& columns(); // Hname, Htel, Readme
    QStringList routes();
    static ListQuery brokers(const QString& route);
    // Saves a broker (id 0: a new one of `route`); returns its id.
    qint64 save(qint64 id, const QString& route, const QVariantMap& values);
    void remove(qint64 id);

private:
    Database& m_db;
};
