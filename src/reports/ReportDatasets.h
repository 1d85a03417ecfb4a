#pragma once

#include "ReportData.h"

#include <QList>
#include <QString>
#include <QVariantList>

class Database;

// The four report datasets of the data module, filled with bound queries:
//   "Order"       one waybill header (statistics put their own result sets here)
//   "OrderItem"   that waybill's goods lines
//   "saleorder"   the headers of a shipping list
//   "OrderDeiail" the lines of a shipping list, detail of "saleorder" by orderid
//   "OrderPiece"  one row per piece for labels: the waybill's header fields, the goods name and
//                 packing of the piece's line, 件序 (n), 总件数 (N), 件号 ("n/N") and
//                 收货人手机隐号 (the consignee's mobile with its middle four digits hidden) and
//                 件码 (the piece's own scanner code, "运单号-n")
// Until something fills them, "Order"/"OrderItem" hold waybill 1 (what the designer shows).
// The variables CompanyName, CAddress, CTel, CFax come from the company profile.
class ReportDatasets
{
public:
    explicit ReportDatasets(Database& db);

    // Printing one waybill: "Order" and "OrderItem". Throws DbError.
    void fillOrder(qint64 id);
    // A shipping list: "saleorder" and "OrderDeiail", each waybill with only its own lines.
    void fillShippingList(const QList<qint64>& ids);
    // Labels: "OrderPiece" for the waybills, in the order given; returns the number of labels.
    // A waybill whose lines give no piece count gets one label, 1/1.
    int fillPieces(const QList<qint64>& ids);
    // The number of labels fillPieces would make, without loading them.
    int countPieces(const QList<qint64>& ids);
    // Statistics: any result set into "Order".
    void fillOrderWith(const QString& sql, const QVariantList& params = {});

    // The datasets as templates see them (design-time contents loaded on first use).
    ReportData& data();
    static QStringList datasetNames();
    Database* database() const { return &m_db; }

private:
    void ensureLoaded();
    void loadDesignContents();
    void loadCompany();
    QList<QSqlRecord> rowsIn(const QString& sqlPrefix, const QString& column, const QList<qint64>& ids,
                             const QString& orderBy);

    Database& m_db;
    ReportData m_data;
    bool m_loaded = false;
};

// The print count of a waybill (SaleOrder.isprint): how many times it went through "打印".
namespace PrintCount {
// The number of the print about to happen: isprint + 1.
int next(Database& db, qint64 orderId);
// After a successful print: isprint := n.
void store(Database& db, qint64 orderId, int n);
QString note(int n); // "第  n  次打印"
} // namespace PrintCount

namespace LabelText {
// "13900139000" -> "139****9000", "+86 139 0013 9000" -> "+86 139 **** 9000" (PhoneMask::mask).
QString maskMobile(const QString& mobile);
// A goods line's 件数 as a count of pieces: text that is no positive whole number counts 0.
int pieceCount(const QVariant& value);
} // namespace LabelText
