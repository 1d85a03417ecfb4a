#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class Database;

// The footer sums of the six lists of money still to take or pay, kept by the database itself on
// PostgreSQL, where a firm's lists span millions of open waybills: triggers on SaleOrder and
// ZhuanXianOrder add each change's difference to the table listtotal (rows are only inserted, so
// saving workstations never wait for each other there), and reading them folds the differences
// into one row per list and branch now and then. Other engines sum the rows as before.
namespace ListTotals {

// The lists: 现付收款, 到付收款 (到付 and 中转回扣), 回付收款, 回扣付款, 代收货款-付款, 专线付款 (承运费, by
// destination branch).
enum List { Prepaid = 1, OnDelivery, ReceiptReturned, Rebate, GoodsMoney, CarrierPayment };

// Creates the table, the functions and the triggers, and works the sums out from the rows.
void install(Database& db);
// Works the sums out from the rows again (after a restore loaded the tables with the triggers off).
void rebuild(Database& db);

// The statement reading a list's kept sums as columns a1 and a2, with its two values (the list;
// the branch, or NULL for every branch): `columns` is the select list over "k.a1"/"k.a2".
QString readSql(const QString& columns);

} // namespace ListTotals
