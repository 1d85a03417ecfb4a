#include "TOrderHKPay.h"

#include "TOrderHKPayDialog.h"

TOrderHKPay::TOrderHKPay(Database& db, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderHKPay"), db, [](QWidget* p) { return new TOrderHKPayDialog(p); }, parent)
{
}
