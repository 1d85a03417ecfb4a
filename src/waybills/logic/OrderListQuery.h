#pragma once

#include "widgets/logic/GridColumn.h"
#include "widgets/logic/ListQuery.h"
#include "widgets/logic/SearchCondition.h"

class Dialect;

// The query, search bar and columns of the waybill list.
namespace OrderListQuery {

// Rows shown when the list opens: the newest of the branch.
constexpr int kInitialRows = 200;

// Chooser items "发货方", "发货人手机", "运单号", "收货方", "收货人手机", "收货方地址"; contains form;
// Enter searches.
SearchSpec searchSpec();
// The newest kInitialRows waybills; a user without the administrator right sees only those whose
// 起运站 is the own branch.
ListQuery initial(bool admin, const QString& dept);
// A search over every waybill the user may see, without a row limit.
ListQuery search(bool admin, const QString& dept, int field, int op, const QString& value, const Dialect& dialect);
// The grid's columns, in order.
QList<GridColumn> columns();

} // namespace OrderListQuery
