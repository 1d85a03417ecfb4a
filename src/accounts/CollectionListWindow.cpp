/*
 * Builds the list window for one collection list from the declaration that CollectionListQuery
 * gives for its class name, and sends the menu and double-click either to that list's booking
 * dialog or to a registered window. makeSpec copies the declaration into a ListSpec whose menu
 * lambdas hold a pointer back to this window. The constructor asks for the declaration a second
 * time and keeps it, so that collect can read warnUnpaid. collect builds a new modal dialog for
 * each waybill and refreshes the list on either of the dialog's outcome signals.
 */
#include "CollectionListWindow.h"

#include "CollectionDialog.h"
#include "widgets/Prompt.h"
#include "widgets/WindowRegistry.h"

ListSpec CollectionListWindow::makeSpec(const QString& className, const Session& session, CollectionListWindow* self)
{
    const CollectionListQuery::Declaration d =
        CollectionListQuery::declaration(className, session.AdminUser, session.Dept);
    ListSpec s;
    s.className = className;
    s.caption = d.caption;
    s.initial = d.query;
    s.search = d.query;
    s.searchSpec = d.searchSpec;
    s.columns = d.columns;
    s.footerSums = d.footerSums;
    s.rowNumbers = d.rowNumbers;
    s.fitColumns = true;
    // The lambdas only store self and run later, on a menu click, so the pointer handed in while
    // the base is still being built is not used before then.
    s.menu = {MenuEntry::item(d.firstEntry, [self](const QString& id) { self->collect(id); }),
              MenuEntry::item(QStringLiteral("订单详情"), [self](const QString& id) { self->showDetail(id); })};
    // Only the 到付 list gets the consignment view entry.
    if (className == QLatin1String("TOrderToMin"))
        s.menu.append(
            MenuEntry::item(QStringLiteral("货物分拨详情"), [self](const QString& id) { self->showConsignment(id); }));
    s.doubleClick = [self](const QString& id) { self->collect(id); };
    return s;
}

CollectionListWindow::CollectionListWindow(const QString& className, const Session& session, DialogFactory makeDialog,
                                           QWidget* parent)
    : ListWindow(makeSpec(className, session, this), session.db(), parent),
      m_declaration(CollectionListQuery::declaration(className, session.AdminUser, session.Dept)),
      m_makeDialog(std::move(makeDialog))
{
}

void CollectionListWindow::collect(const QString& id)
{
    // An empty id, for example when there is no current row, does nothing.
    if (id.isEmpty()) return;
    // A warning only: paying out before the freight is in is the clerk's call.
    if (m_declaration.warnUnpaid && grid()->currentValue(QStringLiteral("ispay")).toInt() != 1)
        Prompt::info(this, QStringLiteral("此单运费还没收到哦！"));
    // The carrier-payment list is built with an empty factory, so it takes this branch. The unpaid
    // warning above has already been shown, if it was due.
    if (!m_makeDialog) {
        WindowRegistry::open(QStringLiteral("TZhuanXianOrder"), id, this);
        return;
    }
    // A new dialog is made on each call, and this method deletes it after exec returns. OrderID
    // and Finance are set before exec, so they are in place when the dialog is first shown.
    CollectionDialog* d = m_makeDialog(this);
    d->OrderID = id;
    d->Finance = true;
    // Both outcomes refresh the list: collected changed a row, and refused means the rows are
    // stale.
    connect(d, &CollectionDialog::collected, this, &ListWindow::refresh);
    connect(d, &CollectionDialog::refused, this, &ListWindow::refresh);
    d->exec();
    delete d;
}

void CollectionListWindow::showDetail(const QString& id)
{
    if (id.isEmpty()) return;
    WindowRegistry::open(QStringLiteral("TOrderDetail"), id, this);
}

void CollectionListWindow::showConsignment(const QString& id)
{
    if (id.isEmpty()) return;
    WindowRegistry::open(QStringLiteral("TZhuanXianOrderView"), id, this);
}
