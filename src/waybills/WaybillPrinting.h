#pragma once

#include <QList>
#include <QString>

class QWidget;

// Printing of waybills through the preview window: one waybill with its print count, or the
// shipping list of several.
class Database;

namespace WaybillPrinting {
// `templateFile` is a file of the Report folder ("SaleOrder.fr3", "SaleOrder1.fr3").
void printWaybill(QWidget* parent, Database& db, qint64 orderId, const QString& templateFile);
// Every waybill of `ids` with only its own goods lines, through "OrderDetail.fr3"; no print count.
void printShippingList(QWidget* parent, Database& db, const QList<qint64>& ids);
// One label per piece of every waybill of `ids`, through "Label.fr3"; no print count. Asks first
// when that makes more than a few hundred labels (a mistyped 件数).
void printLabels(QWidget* parent, Database& db, const QList<qint64>& ids);
} // namespace WaybillPrinting
