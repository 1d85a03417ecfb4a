/*
 * Sets up the 代收货款 list, which opens a new TOrderDSPayDialog for each payment.
 */
#include "TOrderDSPay.h"

#include "TOrderDSPayDialog.h"

TOrderDSPay::TOrderDSPay(const Session& session, QWidget* parent)
    : CollectionListWindow(
          QStringLiteral("TOrderDSPay"), session, [session](QWidget* p) { return new TOrderDSPayDialog(session, p); }, parent)
{
}
