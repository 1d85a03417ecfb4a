/*
 * Registers four window factories with WindowRegistry, each under its class name and with its
 * kind: free, MDI child or modal. Every factory lambda holds its own copy of `session` and calls
 * it only when a window is created, so each window gets the session that call returns then. The
 * two modal factories also take the QVariant argument as the order id, as text.
 */
#include "WaybillWindows.h"

#include "TNewOrder.h"
#include "TOrderDetail.h"
#include "TOrderList.h"
#include "TOrderTDDialog.h"
#include "widgets/WindowRegistry.h"

void registerWaybillWindows(const SessionSource& session)
{
    using WindowRegistry::Kind;
    WindowRegistry::add(QStringLiteral("TNewOrder"), Kind::Free, [session](QWidget* parent, const QVariant&) -> QWidget* {
        return new TNewOrder(session(), parent);
    });
    WindowRegistry::add(QStringLiteral("TOrderList"), Kind::MdiChild,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TOrderList(session(), parent);
                        });
    WindowRegistry::add(QStringLiteral("TOrderDetail"), Kind::Modal,
                        [session](QWidget* parent, const QVariant& id) -> QWidget* {
                            auto* d = new TOrderDetail(session(), parent);
                            // The id arrives as a QVariant and is stored as its toString text; an
                            // empty QVariant gives an empty id.
                            d->orderid = id.toString();
                            return d;
                        });
    WindowRegistry::add(QStringLiteral("TOrderTDDialog"), Kind::Modal,
                        [session](QWidget* parent, const QVariant& id) -> QWidget* {
                            auto* d = new TOrderTDDialog(session(), parent);
                            d->OrderID = id.toString();
                            return d;
                        });
}
