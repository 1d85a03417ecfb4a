/*
 * Registers each list and dialog class under its class name with the window registry, together
 * with a factory that builds the widget. Each factory opens the widget in the session `session`
 * yields at that moment. Lists open as MDI children. Dialogs open modal, with the passed value set
 * as OrderID and Finance set to true.
 */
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
#include "widgets/WindowRegistry.h"

namespace {

template <typename List> void addList(const char* className, const SessionSource& session)
{
    // The lambda keeps its own copy of `session` and calls it on each open, so every window gets
    // the session current at that time.
    WindowRegistry::add(QString::fromLatin1(className), WindowRegistry::Kind::MdiChild,
                        [session](QWidget* parent, const QVariant&) -> QWidget* { return new List(session(), parent); });
}

template <typename Dialog> void addDialog(const char* className, const SessionSource& session)
{
    WindowRegistry::add(QString::fromLatin1(className), WindowRegistry::Kind::Modal,
                        [session](QWidget* parent, const QVariant& id) -> QWidget* {
                            auto* d = new Dialog(session(), parent);
                            d->OrderID = id.toString();
                            d->Finance = true;
                            return d;
                        });
}

} // namespace

// TFinance and TZhuanxPayMin register only as lists; the other five classes register both a list
// and a dialog.
void registerAccountWindows(const SessionSource& session)
{
    addList<TOrderMin>("TOrderMin", session);
    addList<TOrderToMin>("TOrderToMin", session);
    addList<TOrderBakMin>("TOrderBakMin", session);
    addList<TOrderHKPay>("TOrderHKPay", session);
    addList<TOrderDSPay>("TOrderDSPay", session);
    addList<TZhuanxPayMin>("TZhuanxPayMin", session);
    addList<TFinance>("TFinance", session);
    addDialog<TOrderMinDialog>("TOrderMinDialog", session);
    addDialog<TOrderToMinDialog>("TOrderToMinDialog", session);
    addDialog<TOrderBakMinDialog>("TOrderBakMinDialog", session);
    addDialog<TOrderHKPayDialog>("TOrderHKPayDialog", session);
    addDialog<TOrderDSPayDialog>("TOrderDSPayDialog", session);
}
