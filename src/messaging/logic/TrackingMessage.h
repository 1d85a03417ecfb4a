#pragma once

#include <QList>
#include <QPair>
#include <QString>

class Database;

// The texts of a tracking message: one for the shipper, one for the consignee, with their mobiles.
struct TrackingTexts
{
    QString shipperMobile, shipperText, consigneeMobile, consigneeText;
};

// Mode 1: opened from the tracking-record dialog (signed with the firm's short name, hotline
// notice); mode 2: opened from the goods-tracking list (the catalogue suffixes msg1/msg2).
// Reads the waybill `orderId`, all its goods lines and the tracking record `orderHereId`; mode 1
// signs with `signature` (the firm's short name, CompanyProfile::signature).
TrackingTexts composeTrackingTexts(Database& db, int mode, qint64 orderId, qint64 orderHereId, const QString& msg1,
                                   const QString& msg2, const QString& hotline, const QString& signature);

namespace TrackingMessage {
// An address or party name up to its first "/", trimmed ("杭州/西湖区" gives "杭州").
QString cutAtSlash(const QString& text);
// "您发往_" + destination + "_的" + count + "件" + goods + "_" + here + ending; mode 1 ends with
// "【" + signature + "】" (nothing when the firm set no name) and is trimmed, mode 2 ends with `msg1`.
QString shipperText(int mode, const QString& destination, const QString& count, const QString& goods,
                    const QString& here, const QString& msg1, const QString& signature);

// The pieces and goods a message tells of: every line's pieces summed, the first line's goods
// with "等" when other goods follow ({"3","瓷砖"}, {"2","砖"} give "5" and "瓷砖等").
struct GoodsLine
{
    QString pieces, goods;
};
QPair<QString, QString> goodsSummary(const QList<GoodsLine>& lines);
// "您有来自_" + shipper + "_的" + count + "件" + goods + "_" + here + ending; mode 1 ends with
// "【业务咨询" + hotline + "】", mode 2 with `msg2`.
QString consigneeText(int mode, const QString& shipper, const QString& count, const QString& goods,
                      const QString& here, const QString& msg2, const QString& hotline);
} // namespace TrackingMessage

namespace TrackingMessage {
// Marks tracking record `orderHereId` as sent once the gateway accepted its message; false when it
// was already marked (or is gone).
bool markSent(Database& db, qint64 orderHereId);
} // namespace TrackingMessage
