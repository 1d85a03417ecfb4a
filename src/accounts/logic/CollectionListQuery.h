#pragma once

#include "widgets/logic/GridColumn.h"
#include "widgets/logic/ListQuery.h"
#include "widgets/logic/SearchCondition.h"

#include <QStringList>

// The lists of waybills with money still to be taken or paid, one per window class.
namespace CollectionListQuery {

// "TOrderMin", "TOrderToMin", "TOrderBakMin", "TOrderHKPay", "TOrderDSPay", "TZhuanxPayMin".
QStringList classNames();

struct Declaration
{
    QString caption;
    ListQuery query; // what the list shows; a search adds the bar's condition to it
    SearchSpec searchSpec;
    QList<GridColumn> columns;
    QStringList footerSums;
    QString firstEntry;      // the menu entry that double-click runs
    bool warnUnpaid = false; // money goes out: warn when the freight is not yet in
    bool rowNumbers = false;
};

// The declaration of window `className`. The carrier-payment list shows a non-administrator only
// the waybills bound for the own branch `dept`.
Declaration declaration(const QString& className, bool admin = true, const QString& dept = {});

} // namespace CollectionListQuery
