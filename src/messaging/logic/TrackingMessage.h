#pragma once

#include <QString>

class Database;

// The texts of a tracking message: one for the shipper, one for the consignee, with their mobiles.
struct TrackingTexts
{
    QString shipperMobile, shipperText, consigneeMobile, consigneeText;
};

// Mode 1: opened from the tracking-record dialog (fixed firm signature and hotline notice);
// mode 2: opened from the goods-tracking list (the catalogue suffixes msg1/msg2).
// Reads the waybill `orderId`, its first goods line and the tracking record `orderHereId`.
TrackingTexts composeTrackingTexts(Database& db, int mode, qint64 orderId, qint64 orderHereId, const QString& msg1,
                                   const QString& msg2, const QString& hotline);

namespace TrackingMessage {
// An address or party name up to its first "/", trimmed ("杭州/西湖区" gives "杭州").
QString cutAtSlash(const QString& text);
// "您发往_" + destination + "_的" + count + "件" + goods + "_" + here + ending; mode 1 ends with
// the firm's signature and is trimmed, mode 2 ends with `msg1`.
QString shipperText(int mode, const QString& destination, const QString& count, const QString& goods,
                    const QString& here, const QString& msg1);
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
