#include "WaybillWindows.h"

#include "TNewOrder.h"
#include "TOrderDetail.h"
#include "TOrderList.h"
#include "TOrderTDDialog.h"
#include "session/TDBM.h"
#include "widgets/WindowRegistry.h"

void registerWaybillWindows()
{
    using WindowRegistry::Kind;
    WindowRegistry::add(QStringLiteral("TNewOrder"), Kind::Free,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new TNewOrder(parent); });
    WindowRegistry::add(QStringLiteral("TOrderList"), Kind::MdiChild, [](QWidget* parent, const QVariant&) -> QWidget* {
        return new TOrderList(TDBM::dm().db(), parent);
    });
    WindowRegistry::add(QStringLiteral("TOrderDetail"), Kind::Modal,
                        [](QWidget* parent, const QVariant& id) -> QWidget* {
                            auto* d = new TOrderDetail(parent);
                            d->orderid = id.toString();
                            return d;
                        });
    WindowRegistry::add(QStringLiteral("TOrderTDDialog"), Kind::Modal,
                        [](QWidget* parent, const QVariant& id) -> QWidget* {
                            auto* d = new TOrderTDDialog(parent);
                            d->OrderID = id.toString();
                            return d;
                        });
}
