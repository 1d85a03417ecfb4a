#include "ReportDatasets.h"

#include "data/Database.h"

#include <QSqlField>

namespace {
const int kChunk = 500; // keeps IN lists under every engine's bound-parameter limit
}

ReportDatasets::ReportDatasets(Database& db) : m_db(db)
{
    m_data.dataset(QStringLiteral("Order"));
    m_data.dataset(QStringLiteral("OrderItem"));
    m_data.dataset(QStringLiteral("saleorder"));
    m_data.dataset(QStringLiteral("OrderDeiail"));
    m_data.link(QStringLiteral("OrderDeiail"), QStringLiteral("saleorder"), QStringLiteral("orderid"),
                QStringLiteral("orderid"));
}

QStringList ReportDatasets::datasetNames() { return {"Order", "OrderItem", "saleorder", "OrderDeiail"}; }

void ReportDatasets::ensureLoaded()
{
    if (m_loaded) return;
    m_loaded = true;
    // Design-time contents: waybill 1 through the views, so the designer lists every field.
    auto shaped = [&](const QString& name, const QString& sql) {
        QSqlQuery q = m_db.query(sql, {1});
        QList<QSqlRecord> recs;
        while (q.next()) recs << q.record();
        m_data.dataset(name).setRecords(recs, q.record());
    };
    shaped(QStringLiteral("Order"), QStringLiteral("select * from Vsaleorder where id=?"));
    shaped(QStringLiteral("OrderItem"), QStringLiteral("select * from VorderDetail where orderid=? order by id"));
    shaped(QStringLiteral("saleorder"), QStringLiteral("select * from Vsaleorder where id=?"));
    shaped(QStringLiteral("OrderDeiail"), QStringLiteral("select * from VorderDetail where orderid=? order by id"));
    loadCompany();
}

void ReportDatasets::loadCompany()
{
    const QSqlRecord c = m_db.row(m_db.dialect().limit(QStringLiteral("select * from companyinfo order by id"), 1));
    for (const char* f : {"CompanyName", "CAddress", "CTel", "CFax"}) {
        const QString name = QString::fromLatin1(f);
        m_data.variables[name] = c.indexOf(name) >= 0 ? c.value(name).toString() : QString();
    }
}

ReportData& ReportDatasets::data()
{
    ensureLoaded();
    return m_data;
}

void ReportDatasets::fillOrder(qint64 id)
{
    ensureLoaded();
    QSqlQuery h = m_db.query(QStringLiteral("select * from saleorder where id=?"), {id});
    QList<QSqlRecord> header;
    while (h.next()) header << h.record();
    m_data.dataset(QStringLiteral("Order")).setRecords(header, h.record());
    QSqlQuery l = m_db.query(QStringLiteral("select * from SaleOrderDetail where orderid=? order by id"), {id});
    QList<QSqlRecord> lines;
    while (l.next()) lines << l.record();
    m_data.dataset(QStringLiteral("OrderItem")).setRecords(lines, l.record());
}

QList<QSqlRecord> ReportDatasets::rowsIn(const QString& sqlPrefix, const QString& column, const QList<qint64>& ids,
                                         const QString& orderBy)
{
    QList<QSqlRecord> out;
    QSqlRecord shape;
    for (int start = 0; start < qMax(1, int(ids.size())); start += kChunk) {
        const QList<qint64> part = ids.mid(start, kChunk);
        QStringList marks;
        QVariantList params;
        for (qint64 id : part) {
            marks << QStringLiteral("?");
            params << id;
        }
        if (marks.isEmpty()) {
            marks << QStringLiteral("?");
            params << -1; // no ids: an empty result with the columns
        }
        QSqlQuery q = m_db.query(
            QStringLiteral("%1 where %2 in (%3) order by %4").arg(sqlPrefix, column, marks.join(','), orderBy), params);
        while (q.next()) out << q.record();
        shape = q.record();
    }
    if (out.isEmpty() && !shape.isEmpty()) out.clear();
    return out;
}

void ReportDatasets::fillShippingList(const QList<qint64>& ids)
{
    ensureLoaded();
    QList<QSqlRecord> heads = rowsIn(QStringLiteral("select * from vsaleorder"), QStringLiteral("id"), ids, QStringLiteral("id"));
    // Keep the order the waybills were selected in.
    QHash<qint64, int> pos;
    for (int i = 0; i < ids.size(); ++i)
        if (!pos.contains(ids[i])) pos.insert(ids[i], i);
    std::stable_sort(heads.begin(), heads.end(), [&](const QSqlRecord& a, const QSqlRecord& b) {
        return pos.value(a.value(QStringLiteral("id")).toLongLong()) < pos.value(b.value(QStringLiteral("id")).toLongLong());
    });
    ReportDataset& master = m_data.dataset(QStringLiteral("saleorder"));
    const QStringList oldMasterFields = master.fields;
    master.setRecords(heads);
    if (heads.isEmpty()) master.fields = oldMasterFields;
    const QList<QSqlRecord> lines =
        rowsIn(QStringLiteral("select * from VorderDetail"), QStringLiteral("orderid"), ids, QStringLiteral("orderid, id"));
    ReportDataset& detail = m_data.dataset(QStringLiteral("OrderDeiail"));
    const QStringList oldDetailFields = detail.fields;
    detail.setRecords(lines);
    if (lines.isEmpty()) detail.fields = oldDetailFields;
}

void ReportDatasets::fillOrderWith(const QString& sql, const QVariantList& params)
{
    ensureLoaded();
    QSqlQuery q = m_db.query(sql, params);
    QList<QSqlRecord> recs;
    while (q.next()) recs << q.record();
    m_data.dataset(QStringLiteral("Order")).setRecords(recs, q.record());
}

namespace PrintCount {

int next(Database& db, qint64 orderId)
{
    const QVariant v = db.value(QStringLiteral("select isprint from saleorder where id=?"), {orderId});
    return (v.isNull() ? 0 : v.toInt()) + 1;
}

void store(Database& db, qint64 orderId, int n)
{
    db.exec(QStringLiteral("UPDATE saleorder SET isprint=? where id=?"), {n, orderId});
}

QString note(int n) { return QStringLiteral("第  %1  次打印").arg(n); }

} // namespace PrintCount
