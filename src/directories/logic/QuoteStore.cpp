/*
 * Builds the list queries over the cargo_bj quote table and saves or deletes quotes through
 * RecordWriter. save() prepares every value before any database work: text columns become strings
 * and prices are parsed by Money. The pinyin column is derived from the city by the injected
 * Initials function, and byCity then matches against it.
 */
#include "QuoteStore.h"

#include "CarrierStore.h"
#include "RecordWriter.h"
#include "data/Database.h"
#include "data/Money.h"

#include <QHash>

namespace {
const QString kHead = QStringLiteral("SELECT * FROM cargo_bj");
} // namespace

QuoteStore::QuoteStore(Database& db, Initials initials) : m_db(db), m_initials(std::move(initials)) {}

const QStringList& QuoteStore::textColumns()
{
    static const QStringList c = {"city", "shengfen"};
    return c;
}

const QStringList& QuoteStore::moneyColumns()
{
    static const QStringList c = {"QGoods",    "ZGoods",    "zc",  "night", "ThreeTeen",
                                  "seventeen", "zhangpeng", "zxm", "zxt"};
    return c;
}

QStringList QuoteStore::filterProvinces()
{
    // Returns the first 27 entries of the carrier province list.
    return CarrierStore::provinces().mid(0, 27);
}

ListQuery QuoteStore::initial()
{
    ListQuery q;
    q.head = kHead;
    // Sorts by province descending, then by id within a province, and shows at most 100 rows.
    q.orderBy = QStringLiteral("shengfen DESC, id");
    q.limit = 100;
    return q;
}

ListQuery QuoteStore::byCity(const QString& text) const
{
    const QString escaped = escapeLike(text);
    ListQuery q;
    q.head = kHead;
    // Initials must match from the start, but the city name may match anywhere. For "bj" the query
    // binds "bj%" and "%bj%", both escaped.
    q.where = {{QStringLiteral("(") + m_db.dialect().like(QStringLiteral("pinyin")) + QStringLiteral(" OR ") +
                    m_db.dialect().like(QStringLiteral("city")) + u')',
                {escaped + u'%', u'%' + escaped + u'%'}}};
    q.orderBy = QStringLiteral("id");
    q.limit = 50;
    return q;
}

ListQuery QuoteStore::byProvince(const QString& province) const
{
    ListQuery q;
    q.head = kHead;
    q.where = {{m_db.dialect().like(QStringLiteral("shengfen")), {u'%' + escapeLike(province) + u'%'}}};
    q.orderBy = QStringLiteral("id");
    q.limit = 200;
    return q;
}

qint64 QuoteStore::save(qint64 id, const QVariantMap& values)
{
    QVariantMap v;
    for (const QString& c : textColumns())
        if (values.contains(c)) v.insert(c, values.value(c).toString());
    // Conversion errors name the box the clerk typed into.
    static const QHash<QString, QString> captions = {
        {"QGoods", "轻货（元/M）"}, {"ZGoods", "重货（元/T）"},   {"zc", "整 车"},
        {"night", "整车（9.6m）"},  {"ThreeTeen", "整车（13m）"}, {"seventeen", "整车（17m）"},
        {"zhangpeng", "帐篷/件"},   {"zxm", "专线价m3"},          {"zxt", "专线价T"}};
    // Prices are parsed here, before the transaction, so a ConversionError leaves the database
    // untouched. The caption names the box that failed.
    for (const QString& c : moneyColumns())
        if (values.contains(c))
            v.insert(c, Money::parseEntry(values.value(c).toString(), captions.value(c)).toVariant());
    // Recomputed on every save from the trimmed city, so the initials follow a renamed city.
    v.insert(QStringLiteral("pinyin"), m_initials(values.value(QStringLiteral("city")).toString().trimmed()));
    m_db.transaction([&] {
        if (id == 0)
            id = RecordWriter::insert(m_db, QStringLiteral("cargo_bj"), v);
        else
            RecordWriter::update(m_db, QStringLiteral("cargo_bj"), id, v,
                                 RecordWriter::named(QStringLiteral("运输报价"), v.value(QStringLiteral("city")).toString()));
    });
    return id;
}

void QuoteStore::remove(qint64 id)
{
    // The row count is not checked, so a quote already deleted raises nothing.
    m_db.transaction([&] { RecordWriter::remove(m_db, QStringLiteral("cargo_bj"), id); });
}
