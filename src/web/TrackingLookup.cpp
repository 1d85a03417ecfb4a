#include "TrackingLookup.h"

#include "Masking.h"
#include "data/Database.h"

namespace {

const QString kColumns = QStringLiteral("id, %1 AS cancelled, 运单号, 起运站, 目的网点, 发货方, 发货人手机, 收货方, "
                                        "收货人手机, 接单日期, zxing, 到付, topay");
// A cancelled waybill lives on in RepealOrder under its old id, with its tracking records. Live and
// cancelled ones are read by two statements, newest first along the number's index: one statement
// over both tables had SQLite sort them through two temporary B-trees, built and freed on every
// lookup.
const QString kLive = QStringLiteral("SELECT %1 FROM SaleOrder WHERE 运单号=? ORDER BY id DESC").arg(kColumns.arg(0));
const QString kCancelled = QStringLiteral("SELECT %1 FROM RepealOrder WHERE 运单号=? ORDER BY id DESC").arg(kColumns.arg(1));
const QString kGoods = QStringLiteral("SELECT 货物名称, 件数 FROM SaleOrderDetail WHERE orderid=? ORDER BY id");
const QString kRecords = QStringLiteral("SELECT hdate, here FROM OrderHere WHERE orderid=? ORDER BY hdate DESC, id DESC");
const QString kCarrier = QStringLiteral("SELECT 承运方, 承运单号, 查货电话 FROM ZhuanXianOrder WHERE orderid=?");

QString text(const QSqlRecord& r, const char* column)
{
    return r.value(QString::fromUtf8(column)).toString().trimmed();
}

} // namespace

TrackingLookup::Statements TrackingLookup::statements(const Dialect& dialect)
{
    return {dialect.limit(kLive, kMaxCandidates), dialect.limit(kCancelled, kMaxCandidates), kGoods, kRecords, kCarrier};
}

std::optional<Journey> TrackingLookup::find(const QString& number, const QByteArray& tail)
{
    const Statements sql = statements(m_db.dialect());
    // Live waybills first, then cancelled ones; both statements run whatever the first one found.
    QList<QSqlRecord> rows = m_db.rows(sql.live, {number});
    rows += m_db.rows(sql.cancelled, {number});
    if (rows.size() > kMaxCandidates) rows.resize(kMaxCandidates);
    int chosen = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const QSqlRecord& r = rows.at(i);
        // Both mobiles of every candidate are compared, matched or not.
        const bool consignee = Masking::sameTail(tail, Masking::tail(text(r, "收货人手机")));
        const bool shipper = Masking::sameTail(tail, Masking::tail(text(r, "发货人手机")));
        if ((consignee | shipper) && chosen < 0) chosen = i;
    }
    if (chosen < 0) return std::nullopt;

    const QSqlRecord& r = rows.at(chosen);
    const qint64 id = r.value(QStringLiteral("id")).toLongLong();
    const int zxing = r.value(QStringLiteral("zxing")).toInt();
    const bool cancelled = r.value(QStringLiteral("cancelled")).toInt() == 1;

    Journey j;
    j.number = text(r, "运单号");
    j.origin = text(r, "起运站");
    j.destination = text(r, "目的网点");
    j.shipper = Masking::name(text(r, "发货方"));
    j.shipperMobile = Masking::mobile(text(r, "发货人手机"));
    j.consignee = Masking::name(text(r, "收货方"));
    j.consigneeMobile = Masking::mobile(text(r, "收货人手机"));
    j.acceptedAt = Db::toDateTime(r.value(QStringLiteral("接单日期")));
    j.stage = cancelled    ? Journey::Stage::Cancelled
              : zxing >= 2 ? Journey::Stage::Arrived
              : zxing == 1 ? Journey::Stage::Dispatched
                           : Journey::Stage::Created;

    for (const QSqlRecord& g : m_db.rows(sql.goods, {id})) {
        const Journey::Goods line{text(g, "货物名称"), text(g, "件数")};
        if (!line.name.isEmpty() || !line.pieces.isEmpty()) j.goods.append(line);
    }
    for (const QSqlRecord& h : m_db.rows(sql.records, {id}))
        j.records.append({Db::toDateTime(h.value(0)), h.value(1).toString().trimmed()});

    if (zxing >= 1) {
        const QSqlRecord c = m_db.row(sql.carrier, {id});
        if (!c.isEmpty()) {
            j.dispatched = true;
            j.carrier = text(c, "承运方");
            j.carrierNumber = text(c, "承运单号");
            j.carrierPhone = text(c, "查货电话");
        }
    }
    const Money due = Money::fromVariant(r.value(QStringLiteral("到付")));
    if (!cancelled && r.value(QStringLiteral("topay")).toInt() == 1 && due.cents() > 0) j.dueOnDelivery = due;
    return j;
}
