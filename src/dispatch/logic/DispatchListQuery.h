#pragma once

#include "widgets/logic/GridColumn.h"
#include "widgets/logic/ListQuery.h"
#include "widgets/logic/SearchCondition.h"

// The queries, search bars and columns of the two distribution-centre lists: waybills waiting
// for a carrier (zxing 0) and waybills on their way (zxing 1).
namespace DispatchListQuery {

enum class Stage { Waiting = 0, OnTheWay = 1 };

// Newest first; a user without the administrator right sees only the waybills whose 目的网点
// is the own branch. The same query is the base of a search (the bar's condition joins it).
ListQuery query(Stage stage, bool admin, const QString& dept);
// Chooser items "运单号", "发货方", "发货人手机"; "类似" matches from the start.
SearchSpec searchSpec(Stage stage);
// "运单号" ... "备注", as both lists show them.
QList<GridColumn> columns();
// The footer sums under "总金额".
QStringList footerSums();

} // namespace DispatchListQuery
