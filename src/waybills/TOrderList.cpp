/*
 * Builds the waybill list on ListWindow and carries out its menu actions. makeSpec describes the
 * queries, columns, footer sum and the menu. Each menu entry is a lambda that calls a member on
 * the list for the chosen row's id or for the current selection. Most actions open a modal dialog
 * (TNewOrder, TOrderDetail or TOrderTDDialog) for that id; printing goes through WaybillPrinting,
 * and refreshOpen lets other windows reload every open list.
 */
#include "TOrderList.h"

#include "TNewOrder.h"
#include "TOrderDetail.h"
#include "TOrderTDDialog.h"
#include "WaybillPrinting.h"
#include "data/Database.h"
#include "logic/OrderListQuery.h"
#include "logic/WaybillStore.h"
#include "widgets/Prompt.h"
#include "widgets/WindowRegistry.h"

#include <QApplication>

// Runs before the ListWindow base is built, so self is not yet fully constructed. The lambdas only
// store the pointer and use it when a menu entry or double-click fires.
ListSpec TOrderList::makeSpec(const Session& session, TOrderList* self)
{
    const Session& dm = session;
    ListSpec s;
    s.className = QStringLiteral("TOrderList");
    s.caption = QStringLiteral("业务订单");
    s.initial = OrderListQuery::initial(dm.AdminUser, dm.Dept);
    s.search = OrderListQuery::search(dm.AdminUser, dm.Dept, -1, 0, {}, dm.db().dialect());
    s.searchSpec = OrderListQuery::searchSpec();
    s.menuButton = QStringLiteral("功能属性");
    s.columns = OrderListQuery::columns();
    s.footerSums = {QStringLiteral("总金额")};
    s.selection = DataGrid::Selection::Multi;
    s.filters = DataGrid::Filters::Heading;
    s.fitColumns = true;

    // Wraps a member taking the row id into a menu entry; enabled defaults to true.
    auto entry = [self](const QString& text, void (TOrderList::*action)(const QString&), bool enabled = true) {
        MenuEntry e;
        e.text = text;
        e.action = [self, action](const QString& id) { (self->*action)(id); };
        e.enabled = enabled;
        return e;
    };
    MenuEntry create;
    create.text = QStringLiteral("托运开单");
    // 托运开单 works with no row selected.
    create.needsRow = false;
    create.action = [self](const QString&) { self->newOrder(); };
    MenuEntry list;
    list.text = QStringLiteral("打印发货清单");
    // The printing entries read the multi-row selection rather than the id they are given.
    list.action = [self](const QString&) { self->printShippingList(); };
    MenuEntry labels;
    labels.text = QStringLiteral("打印标签");
    labels.action = [self](const QString&) { self->printLabels(); };
    s.menu = {create,
              entry(QStringLiteral("打印托运单"), &TOrderList::printOrder),
              list,
              labels,
              MenuEntry::line(),
              entry(QStringLiteral("业务退单"), &TOrderList::cancelOrder, !dm.oRepeal),
              entry(QStringLiteral("修改订单"), &TOrderList::modifyOrder, !dm.oEdit),
              MenuEntry::line(),
              entry(QStringLiteral("订单跟踪"), &TOrderList::trackOrder, !dm.oMsg),
              entry(QStringLiteral("复制订单"), &TOrderList::copyOrder)};
    s.doubleClick = [self](const QString& id) { self->showDetail(id); };
    return s;
}

TOrderList::TOrderList(const Session& session, QWidget* parent)
    : ListWindow(makeSpec(session, this), session.db(), parent), m_session(session)
{
}

void TOrderList::refreshOpen()
{
    // Walks every widget in the application and refreshes each TOrderList it finds, so every open
    // list reloads.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* list = qobject_cast<TOrderList*>(w)) list->refresh();
}

void TOrderList::newOrder()
{
    TNewOrder w(m_session, this);
    w.exec();
}

void TOrderList::printOrder(const QString& id)
{
    WaybillPrinting::printWaybill(this, db(), WaybillStore::idFromText(id), QStringLiteral("SaleOrder.fr3"));
}

void TOrderList::printShippingList()
{
    QList<qint64> ids;
    for (const QString& id : selectedIds())
        ids << WaybillStore::idFromText(id);
    // With nothing selected, nothing is printed.
    if (ids.isEmpty()) return;
    WaybillPrinting::printShippingList(this, db(), ids);
}

void TOrderList::printLabels()
{
    QList<qint64> ids;
    for (const QString& id : selectedIds())
        ids << WaybillStore::idFromText(id);
    // The id list goes on unchanged, even when it is empty.
    WaybillPrinting::printLabels(this, db(), ids);
}

void TOrderList::cancelOrder(const QString& id)
{
    TOrderTDDialog d(m_session, this);
    d.OrderID = id;
    d.exec();
}

void TOrderList::modifyOrder(const QString& id)
{
    bool paid = false;
    // If the check cannot be run, the edit window does not open; a paid waybill is refused with a
    // message.
    if (!guarded(this, [&] { paid = WaybillStore(db()).isPaid(WaybillStore::idFromText(id)); })) return;
    if (paid) {
        Prompt::info(this, QStringLiteral("订单已付款，不能修改！"));
        return;
    }
    TNewOrder w(m_session, this);
    w.orderid = id;
    // orderid and EditOrder are set before exec, so the window opens on this waybill in edit mode.
    w.EditOrder = true;
    w.exec();
}

void TOrderList::trackOrder(const QString& id)
{
    WindowRegistry::open(QStringLiteral("TOrderHere"), id, this);
}

void TOrderList::copyOrder(const QString& id)
{
    TNewOrder w(m_session, this);
    w.orderid = id;
    // Opens the entry window on a copy of the waybill rather than in edit mode.
    w.CopyOrder = true;
    w.exec();
}

void TOrderList::showDetail(const QString& id)
{
    TOrderDetail d(m_session, this);
    d.orderid = id;
    d.exec();
}
