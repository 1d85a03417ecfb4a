/*
 * Fills the named datasets and company variables that report templates read, from database views
 * and tables. The constructor creates five empty datasets and links OrderDeiail to saleorder on
 * orderid. The first call to data() or a fill method loads design-time contents from waybill 1 and
 * the company row. The fill methods then replace datasets for real orders, fetching id lists in
 * chunks through rowsIn, and fillPieces expands each order into one row per piece.
 */
#include "ReportDatasets.h"

#include "data/Database.h"
#include "data/PhoneMask.h"
#include "data/PieceCode.h"

#include <QSet>
#include <QSqlField>
#include <cmath>

namespace {
const int kChunk = 500; // keeps IN lists under every engine's bound-parameter limit
}

ReportDatasets::ReportDatasets(Database& db) : m_db(db)
{
    m_data.dataset(QStringLiteral("Order"));
    m_data.dataset(QStringLiteral("OrderItem"));
    m_data.dataset(QStringLiteral("saleorder"));
    m_data.dataset(QStringLiteral("OrderDeiail"));
    m_data.dataset(QStringLiteral("OrderPiece"));
    m_data.link(QStringLiteral("OrderDeiail"), QStringLiteral("saleorder"), QStringLiteral("orderid"),
                QStringLiteral("orderid"));
}

QStringList ReportDatasets::datasetNames() { return {"Order", "OrderItem", "saleorder", "OrderDeiail", "OrderPiece"}; }

void ReportDatasets::ensureLoaded()
{
    if (m_loaded) return;
    // This is set before loading because loadDesignContents calls fillPieces, which calls
    // ensureLoaded again and would otherwise recurse.
    m_loaded = true; // fillPieces below comes back here
    try {
        loadDesignContents();
    } catch (...) {
        // Not loaded: the next use tries again instead of keeping empty datasets for good.
        m_loaded = false;
        throw;
    }
}

void ReportDatasets::loadDesignContents()
{
    // Design-time contents: waybill 1 through the views, so the designer lists every field.
    auto shaped = [&](const QString& name, const QString& sql) {
        QSqlQuery q = m_db.query(sql, {1});
        QList<QSqlRecord> recs;
        while (q.next()) recs << q.record();
        // Passing the query's record as the shape keeps the column names even when waybill 1 does
        // not exist.
        m_data.dataset(name).setRecords(recs, q.record());
    };
    shaped(QStringLiteral("Order"), QStringLiteral("select * from Vsaleorder where id=?"));
    shaped(QStringLiteral("OrderItem"), QStringLiteral("select * from VorderDetail where orderid=? order by id"));
    shaped(QStringLiteral("saleorder"), QStringLiteral("select * from Vsaleorder where id=?"));
    shaped(QStringLiteral("OrderDeiail"), QStringLiteral("select * from VorderDetail where orderid=? order by id"));
    fillPieces({1});
    loadCompany();
}

void ReportDatasets::loadCompany()
{
    const QSqlRecord c = m_db.row(m_db.dialect().limit(QStringLiteral("select * from companyinfo order by id"), 1));
    for (const char* f : {"CompanyName", "CAddress", "CTel", "CFax"}) {
        const QString name = QString::fromLatin1(f);
        // A column missing from companyinfo, or no company row at all, leaves the variable as an
        // empty string.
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
    // The loop runs at least once, so an empty id list still queries. For example, 1200 ids give
    // three queries with 500, 500 and 200 placeholders, and the ORDER BY applies only within each
    // chunk.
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
    // Only the first position of a repeated id is kept. For ids 7, 3 the query returns 3 then 7,
    // and the sort restores 7, 3.
    for (int i = 0; i < ids.size(); ++i)
        if (!pos.contains(ids[i])) pos.insert(ids[i], i);
    std::stable_sort(heads.begin(), heads.end(), [&](const QSqlRecord& a, const QSqlRecord& b) {
        return pos.value(a.value(QStringLiteral("id")).toLongLong()) < pos.value(b.value(QStringLiteral("id")).toLongLong());
    });
    ReportDataset& master = m_data.dataset(QStringLiteral("saleorder"));
    const QStringList oldMasterFields = master.fields;
    master.setRecords(heads);
    // setRecords without a shape leaves no fields when nothing matched, so the previous column
    // names are put back for the template.
    if (heads.isEmpty()) master.fields = oldMasterFields;
    const QList<QSqlRecord> lines =
        rowsIn(QStringLiteral("select * from VorderDetail"), QStringLiteral("orderid"), ids, QStringLiteral("orderid, id"));
    ReportDataset& detail = m_data.dataset(QStringLiteral("OrderDeiail"));
    const QStringList oldDetailFields = detail.fields;
    detail.setRecords(lines);
    if (lines.isEmpty()) detail.fields = oldDetailFields;
}

namespace {
const QStringList kPieceFields = {"货物名称", "包装", "件序", "总件数", "件号", "收货人手机隐号", "件码"};
}

int ReportDatasets::countPieces(const QList<qint64>& ids)
{
    QHash<qint64, int> perOrder;
    for (const QSqlRecord& r : rowsIn(QStringLiteral("select orderid, 件数 from SaleOrderDetail"), QStringLiteral("orderid"), ids,
                                      QStringLiteral("orderid")))
        perOrder[r.value(0).toLongLong()] += LabelText::pieceCount(r.value(1));
    int total = 0;
    const QList<QSqlRecord> heads = rowsIn(QStringLiteral("select id from SaleOrder"), QStringLiteral("id"), ids, QStringLiteral("id"));
    // Each order found counts at least one piece. For example, lines of 2 and 3 pieces give 5, and
    // an order with no lines gives 1.
    for (const QSqlRecord& h : heads) total += qMax(1, perOrder.value(h.value(0).toLongLong()));
    return total;
}

int ReportDatasets::fillPieces(const QList<qint64>& ids)
{
    ensureLoaded();
    const QList<QSqlRecord> heads = rowsIn(QStringLiteral("select * from vsaleorder"), QStringLiteral("id"), ids, QStringLiteral("id"));
    const QList<QSqlRecord> lines =
        rowsIn(QStringLiteral("select * from SaleOrderDetail"), QStringLiteral("orderid"), ids, QStringLiteral("orderid, id"));
    QHash<qint64, QList<const QSqlRecord*>> linesOf;
    // The maps hold pointers into heads and lines, which stay unchanged for the rest of the
    // method.
    for (const QSqlRecord& l : lines) linesOf[l.value(QStringLiteral("orderid")).toLongLong()] << &l;
    QHash<qint64, const QSqlRecord*> headOf;
    for (const QSqlRecord& h : heads) headOf.insert(h.value(QStringLiteral("id")).toLongLong(), &h);

    ReportDataset& ds = m_data.dataset(QStringLiteral("OrderPiece"));
    ds.clear();
    // Header columns first, without those the piece brings itself.
    QList<int> headColumns;
    // With no matching header, a query for id -1 gives the view's columns without rows.
    QSqlRecord shape = heads.isEmpty() ? m_db.query(QStringLiteral("select * from vsaleorder where id=?"), {-1}).record()
                                       : heads.first();
    for (int i = 0; i < shape.count(); ++i)
        if (!kPieceFields.contains(shape.fieldName(i), Qt::CaseInsensitive)) {
            headColumns << i;
            ds.fields << shape.fieldName(i);
        }
    ds.fields << kPieceFields;
    // This index comes from the shape and is applied to every header row of the same view.
    const int mobileColumn = shape.indexOf(QStringLiteral("收货人手机"));

    QSet<qint64> done;
    for (qint64 id : ids) {
        const QSqlRecord* h = headOf.value(id);
        // Ids with no header row are skipped, and a repeated id produces its pieces only once, in
        // the order first given.
        if (!h || done.contains(id)) continue;
        done.insert(id);
        QVariantList base;
        base.reserve(ds.fields.size());
        for (int c : headColumns) base << h->value(c);
        const QString masked = mobileColumn >= 0 ? LabelText::maskMobile(h->value(mobileColumn).toString()) : QString();
        const QList<const QSqlRecord*> own = linesOf.value(id);
        int total = 0;
        for (const QSqlRecord* l : own) total += LabelText::pieceCount(l->value(QStringLiteral("件数")));
        // Appended values must follow kPieceFields order: the line's 货物名称 and 包装, the piece
        // number, the total, the text n/of, the masked mobile, and PieceCode::make of 运单号 with n.
        auto addRow = [&](const QSqlRecord* line, int n, int of) {
            QVariantList r = base;
            r << (line ? line->value(QStringLiteral("货物名称")) : QVariant(QString()))
              << (line ? line->value(QStringLiteral("包装")) : QVariant(QString())) << n << of
              << QStringLiteral("%1/%2").arg(n).arg(of) << masked
              << PieceCode::make(h->value(QStringLiteral("运单号")).toString(), n);
            ds.rows << r;
        };
        if (total == 0) {
            // An order with no counted pieces still gets one row numbered 1/1, with the first
            // line's values or empty ones when it has no lines.
            addRow(own.isEmpty() ? nullptr : own.first(), 1, 1);
            continue;
        }
        int n = 0;
        for (const QSqlRecord* l : own)
            for (int k = LabelText::pieceCount(l->value(QStringLiteral("件数"))); k > 0; --k) addRow(l, ++n, total);
    }
    return ds.rows.size();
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
    // A null isprint counts as zero prints, so a fresh order's next print is 1 and an order
    // printed twice gets 3.
    return (v.isNull() ? 0 : v.toInt()) + 1;
}

void store(Database& db, qint64 orderId, int n)
{
    // This writes n as given. next() only reads, so the stored count does not change until this is
    // called.
    db.exec(QStringLiteral("UPDATE saleorder SET isprint=? where id=?"), {n, orderId});
}

QString note(int n) { return QStringLiteral("第  %1  次打印").arg(n); }

} // namespace PrintCount

namespace LabelText {

QString maskMobile(const QString& mobile)
{
    return PhoneMask::mask(mobile);
}

int pieceCount(const QVariant& value)
{
    bool ok = false;
    const QString text = value.toString().trimmed();
    int n = text.toInt(&ok);
    if (!ok) {
        // "3.0" from a numeric column, or a whole number typed with decimals.
        const double d = text.toDouble(&ok);
        // A decimal text counts only when it is whole and below one million: "3.0" gives 3, and
        // "2.5" gives 0.
        n = ok && d == std::floor(d) && d < 1e6 ? int(d) : 0;
    }
    // Negative, empty and non-numeric values all give 0.
    return n > 0 ? n : 0;
}

} // namespace LabelText
