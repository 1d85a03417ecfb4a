#include "TOrderDSPay.h"

#include "TOrderDSPayDialog.h"

TOrderDSPay::TOrderDSPay(Database& db, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderDSPay"), db, [](QWidget* p) { return new TOrderDSPayDialog(p); }, parent)
{
}
