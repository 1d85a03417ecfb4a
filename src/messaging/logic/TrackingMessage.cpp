/*
 * Builds the tracking text messages of a waybill, one for the shipper and one for the consignee,
 * and marks the tracking record as sent. composeTrackingTexts reads the waybill, its goods lines
 * in id order and the tracking record. goodsSummary condenses the goods lines into one count and
 * one goods name, and cutAtSlash shortens the address and the shipper name. shipperText and
 * consigneeText then join these with the mode's ending. markSent is separate and flips the
 * record's send flag at most once.
 */
#include "TrackingMessage.h"

#include "data/Database.h"

namespace TrackingMessage {

QString cutAtSlash(const QString& text)
{
    const int slash = text.indexOf(u'/');
    // Only the first slash counts, and text with no slash is kept whole, so "/西湖区" gives an empty
    // string.
    return (slash < 0 ? text : text.left(slash)).trimmed();
}

QString shipperText(int mode, const QString& destination, const QString& count, const QString& goods,
                    const QString& here, const QString& msg1, const QString& signature)
{
    const QString body = QStringLiteral("您发往_") + destination + QStringLiteral("_的") + count + QStringLiteral("件")
                         + goods + u'_' + here;
    // Any mode other than 1 takes the msg1 ending, whatever its number.
    if (mode == 1) {
        const QString sign = signature.trimmed();
        // With no signature the body is returned trimmed and without brackets. Trimming happens
        // after the signature is added.
        return (sign.isEmpty() ? body : body + QStringLiteral("【") + sign + QStringLiteral("】")).trimmed();
    }
    return body + msg1;
}

QString consigneeText(int mode, const QString& shipper, const QString& count, const QString& goods,
                      const QString& here, const QString& msg2, const QString& hotline)
{
    const QString body = QStringLiteral("您有来自_") + shipper + QStringLiteral("_的") + count + QStringLiteral("件")
                         + goods + u'_' + here;
    if (mode == 1) return body + QStringLiteral("【") + QStringLiteral("业务咨询") + hotline + QStringLiteral("】");
    return body + msg2;
}

QPair<QString, QString> goodsSummary(const QList<GoodsLine>& lines)
{
    // No lines gives two empty strings, so the texts read "的件".
    if (lines.isEmpty()) return {};
    // Pieces are typed as text: a line whose count is no number adds nothing.
    qint64 pieces = 0;
    bool anyNumber = false;
    for (const GoodsLine& l : lines) {
        bool ok = false;
        // " 3 " parses as 3, but text such as "三" fails and is skipped. If no line parses, the
        // first line's pieces are shown as typed.
        const qint64 n = l.pieces.trimmed().toLongLong(&ok);
        if (ok) {
            pieces += n;
            anyNumber = true;
        }
    }
    const QString first = lines.first().goods.trimmed();
    bool others = false;
    for (const GoodsLine& l : lines.mid(1))
        if (!l.goods.trimmed().isEmpty() && l.goods.trimmed() != first) others = true;
    return {anyNumber ? QString::number(pieces) : lines.first().pieces.trimmed(),
            others ? first + QStringLiteral("等") : first};
}

} // namespace TrackingMessage

TrackingTexts composeTrackingTexts(Database& db, int mode, qint64 orderId, qint64 orderHereId, const QString& msg1,
                                   const QString& msg2, const QString& hotline, const QString& signature)
{
    const QSqlRecord order =
        db.row(QStringLiteral("SELECT 发货方, 发货人手机, 收货人手机, 收货方地址 FROM SaleOrder WHERE id=?"), {orderId});
    QList<TrackingMessage::GoodsLine> lines;
    for (const QSqlRecord& r :
         db.rows(QStringLiteral("SELECT 件数, 货物名称 FROM SaleOrderDetail WHERE orderid=? ORDER BY id"), {orderId}))
        lines.append({r.value(0).toString(), r.value(1).toString()});
    const auto [count, goods] = TrackingMessage::goodsSummary(lines);
    // Matching orderid as well means a tracking record of another waybill gives a null value,
    // which becomes an empty "here".
    const QVariant here = db.value(QStringLiteral("SELECT here FROM OrderHere WHERE id=? AND orderid=?"),
                                   {orderHereId, orderId});

    auto text = [](const QSqlRecord& r, const char* field) {
        // An empty record gives empty strings, so every field of a missing order reads as blank
        // instead of failing.
        return r.isEmpty() ? QString() : r.value(QString::fromUtf8(field)).toString();
    };
    const QString destination = TrackingMessage::cutAtSlash(text(order, "收货方地址"));
    const QString shipper = TrackingMessage::cutAtSlash(text(order, "发货方"));
    const QString hereText = here.toString();

    TrackingTexts t;
    t.shipperMobile = text(order, "发货人手机");
    t.consigneeMobile = text(order, "收货人手机");
    t.shipperText = TrackingMessage::shipperText(mode, destination, count, goods, hereText, msg1,
                                                 mode == 1 ? signature : QString());
    t.consigneeText = TrackingMessage::consigneeText(mode, shipper, count, goods, hereText, msg2, hotline);
    return t;
}

bool TrackingMessage::markSent(Database& db, qint64 orderHereId)
{
    // The issend=0 condition makes a second call change no rows, so only the first mark of a
    // record returns true.
    return db.exec(QStringLiteral("UPDATE OrderHere SET issend=1 WHERE id=? AND issend=0"), {orderHereId}) > 0;
}
