/*
 * Reads and writes brokers in the HuangNiu table, each filed under a route name kept in its
 * paramcode column. The route names come from catalogue rows in LowFile. Saves and removals run
 * inside database transactions.
 */
#include "BrokerStore.h"

#include "RecordWriter.h"
#include "data/Database.h"

namespace {
const QString kRoutes =
    QStringLiteral("SELECT str1 FROM LowFile WHERE paramcode='财务信息' AND paramname='调车路线' ORDER BY str1");
} // namespace

BrokerStore::BrokerStore(Database& db) : m_db(db) {}

const QStringList& BrokerStore::columns()
{
    static const QStringList c = {"Hname", "Htel", "Readme"};
    return c;
}

QStringList BrokerStore::routes()
{
    QStringList out;
    for (const QSqlRecord& r : m_db.rows(kRoutes))
        out << r.value(0).toString();
    return out;
}

ListQuery BrokerStore::brokers(const QString& route)
{
    ListQuery q;
    q.head = QStringLiteral("SELECT * FROM HuangNiu");
    q.where = {{QStringLiteral("paramcode=?"), {route}}};
    q.orderBy = QStringLiteral("id");
    return q;
}

qint64 BrokerStore::save(qint64 id, const QString& route, const QVariantMap& values)
{
    QVariantMap v;
    // Only Hname, Htel and Readme are written; any other keys in values are dropped.
    for (const QString& c : columns())
        if (values.contains(c)) v.insert(c, values.value(c));
    m_db.transaction([&] {
        if (id == 0) {
            // paramcode is set only on insert, so an update never moves a broker to another route.
            v.insert(QStringLiteral("paramcode"), route);
            id = RecordWriter::insert(m_db, QStringLiteral("HuangNiu"), v);
        } else {
            RecordWriter::update(m_db, QStringLiteral("HuangNiu"), id, v,
                                 RecordWriter::named(QStringLiteral("调车人员"), v.value(QStringLiteral("Hname")).toString()));
        }
    });
    // Returns the new id after an insert, or the given id after an update.
    return id;
}

void BrokerStore::remove(qint64 id)
{
    m_db.transaction([&] { RecordWriter::remove(m_db, QStringLiteral("HuangNiu"), id); });
}
