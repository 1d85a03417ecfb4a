#pragma once

#include "widgets/logic/ListQuery.h"

#include <QStringList>
#include <QVariantMap>
#include <functional>

class Database;

// Freight quotes by destination city, found by the pinyin initials of the city.
class QuoteStore
{
public:
    // Turns a city name into the pinyin initials the city filter matches.
    using Initials = std::function<QString(const QString&)>;

    QuoteStore(Database& db, Initials initials);

    static const QStringList& textColumns();  // city, shengfen
    static const QStringList& moneyColumns(); // the prices
    static QStringList filterProvinces();     // the province list without the four cities
    static ListQuery initial();
    ListQuery byCity(const QString& text) const;
    ListQuery byProvince(const QString& province) const;

    // Saves a quote (id 0: a new one) with the pinyin initials of its city; prices are text as
    // typed (empty is 0). Throws ConversionError for a price that is not a number.
    qint64 save(qint64 id, const QVariantMap& values);
    void remove(qint64 id);

private:
    Database& m_db;
    Initials m_initials;
};
