/*
 * Sets up the 回扣 list, which opens a new TOrderHKPayDialog for each payment.
 */
#include "TOrderHKPay.h"

#include "TOrderHKPayDialog.h"

TOrderHKPay::TOrderHKPay(const Session& session, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderHKPay"), session, [session](QWidget* p) { return new TOrderHKPayDialog(session, p); }, parent)
{
}
