#include "AccountWindows.h"

#include "TFinance.h"
#include "TOrderBakMin.h"
#include "TOrderBakMinDialog.h"
#include "TOrderDSPay.h"
#include "TOrderDSPayDialog.h"
#include "TOrderHKPay.h"
#include "TOrderHKPayDialog.h"
#include "TOrderMin.h"
#include "TOrderMinDialog.h"
#include "TOrderToMin.h"
#include "TOrderToMinDialog.h"
#include "TZhuanxPayMin.h"
#include "session/TDBM.h"
#include "widgets/WindowRegistry.h"

namespace {

template <typename List> void addList(const char* className)
{
    WindowRegistry::add(QString::fromLatin1(className), WindowRegistry::Kind::MdiChild,
                        [](QWidget* parent, const QVariant&) -> QWidget* { return new List(TDBM::dm().db(), parent); });
}

template <typename Dialog> void addDialog(const char* className)
{
    WindowRegistry::add(QString::fromLatin1(className), WindowRegistry::Kind::Modal,
                        [](QWidget* parent, const QVariant& id) -> QWidget* {
                            auto* d = new Dialog(parent);
                            d->OrderID = id.toString();
                            d->Finance = true;
                            return d;
                        });
}

} // namespace

void registerAccountWindows()
{
    addList<TOrderMin>("TOrderMin");
    addList<TOrderToMin>("TOrderToMin");
    addList<TOrderBakMin>("TOrderBakMin");
    addList<TOrderHKPay>("TOrderHKPay");
    addList<TOrderDSPay>("TOrderDSPay");
    addList<TZhuanxPayMin>("TZhuanxPayMin");
    addList<TFinance>("TFinance");
    addDialog<TOrderMinDialog>("TOrderMinDialog");
    addDialog<TOrderToMinDialog>("TOrderToMinDialog");
    addDialog<TOrderBakMinDialog>("TOrderBakMinDialog");
    addDialog<TOrderHKPayDialog>("TOrderHKPayDialog");
    addDialog<TOrderDSPayDialog>("TOrderDSPayDialog");
}
