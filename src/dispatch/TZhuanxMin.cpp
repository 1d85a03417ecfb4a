/*
 * Builds the pending-dispatch list window from the shared dispatch list spec for the waiting
 * stage, adding a context menu and a double-click that act on the chosen waybill id. Consigning
 * opens the consignment dialog with this window as its opener; the other entries open the
 * registered detail and tracking windows by name.
 */
#include "TZhuanxMin.h"

#include "DispatchWindows.h"
#include "logic/DispatchListQuery.h"
#include "widgets/WindowRegistry.h"

#include <QApplication>

// makeSpec is static because the spec must exist before ListWindow is built; the lambdas only
// capture self and call it later.
ListSpec TZhuanxMin::makeSpec(const Session& session, TZhuanxMin* self)
{
    ListSpec s = dispatchListSpec(session, DispatchListQuery::Stage::Waiting, QStringLiteral("TZhuanxMin"),
                                  QStringLiteral("货物分拨中心"));
    s.menu = {MenuEntry::item(QStringLiteral("货物分拨"), [self](const QString& id) { self->consign(id); }),
              MenuEntry::line(),
              MenuEntry::item(QStringLiteral("订单详情"), [self](const QString& id) { self->showDetail(id); }),
              MenuEntry::line(),
              MenuEntry::item(QStringLiteral("订单跟踪"), [self](const QString& id) { self->track(id); })};
    s.doubleClick = [self](const QString& id) { self->consign(id); };
    return s;
}

TZhuanxMin::TZhuanxMin(const Session& session, QWidget* parent)
    : ListWindow(makeSpec(session, this), session.db(), parent), m_session(session)
{
}

void TZhuanxMin::refreshOpen()
{
    // Scans every application widget, so each open instance of this list is refreshed, not just
    // one.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* list = qobject_cast<TZhuanxMin*>(w)) list->refresh();
}

void TZhuanxMin::consign(const QString& id)
{
    if (id.isEmpty()) return;
    openConsignment(m_session, this, id, ConsignmentOpener::Dispatch);
}

void TZhuanxMin::showDetail(const QString& id)
{
    if (id.isEmpty()) return;
    WindowRegistry::open(QStringLiteral("TOrderDetail"), id, this);
}

void TZhuanxMin::track(const QString& id)
{
    if (id.isEmpty()) return;
    WindowRegistry::open(QStringLiteral("TOrderHere"), id, this);
}
