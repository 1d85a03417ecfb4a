/*
 * Creates the distribution-centre windows. openConsignment shows the consignment dialog modally,
 * and registerDispatchWindows gives WindowRegistry one factory per window name. Each factory
 * captures the SessionSource and calls it at open time, so a window opens in the session current
 * at that moment. dispatchListSpec fills the ListSpec that both distribution-centre lists start
 * from.
 */
#include "DispatchWindows.h"

#include "TOrderHere.h"
#include "TOrderHereForm.h"
#include "TScanArrival.h"
#include "TZhuanXianOrder.h"
#include "TZhuanxMin.h"
#include "widgets/WindowRegistry.h"

namespace {

TZhuanXianOrder* makeConsignment(const Session& session, QWidget* parent, const QString& id,
                                 ConsignmentOpener opener)
{
    // Tracking and CollectOnDelivery hide the actions, and CollectOnDelivery also locks arrival.
    // Dispatch keeps every action.
    auto* d = new TZhuanXianOrder(session, parent);
    d->OrderID = id;
    if (opener != ConsignmentOpener::Dispatch) d->hideActions();
    if (opener == ConsignmentOpener::CollectOnDelivery) d->lockArrival();
    return d;
}

} // namespace

void openConsignment(const Session& session, QWidget* parent, const QString& id, ConsignmentOpener opener)
{
    TZhuanXianOrder* d = makeConsignment(session, parent, id, opener);
    d->exec();
    // exec blocks until the dialog closes; the dialog is then deleted here rather than left to its
    // parent.
    delete d;
}

void registerDispatchWindows(const SessionSource& session)
{
    using WindowRegistry::Kind;
    // MdiChild windows ignore the argument.
    WindowRegistry::add(QStringLiteral("TZhuanxMin"), Kind::MdiChild,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TZhuanxMin(session(), parent);
                        });
    WindowRegistry::add(QStringLiteral("TOrderHereForm"), Kind::MdiChild,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TOrderHereForm(session(), parent);
                        });
    // The carrier-payment list opens every action; the collect-on-delivery list only looks.
    WindowRegistry::add(QStringLiteral("TZhuanXianOrder"), Kind::Modal,
                        [session](QWidget* parent, const QVariant& id) -> QWidget* {
                            // Modal entries receive the waybill id through the QVariant argument.
                            return makeConsignment(session(), parent, id.toString(), ConsignmentOpener::Dispatch);
                        });
    WindowRegistry::add(QStringLiteral("TZhuanXianOrderView"), Kind::Modal,
                        [session](QWidget* parent, const QVariant& id) -> QWidget* {
                            return makeConsignment(session(), parent, id.toString(),
                                                   ConsignmentOpener::CollectOnDelivery);
                        });
    WindowRegistry::add(QStringLiteral("TScanArrival"), Kind::Modal,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TScanArrival(session(), parent);
                        });
    WindowRegistry::add(QStringLiteral("TOrderHere"), Kind::Modal,
                        [session](QWidget* parent, const QVariant& id) -> QWidget* {
                            auto* d = new TOrderHere(session(), parent);
                            // The id must be set before the dialog is shown, because its first
                            // showEvent reads it.
                            d->orderid = id.toString();
                            return d;
                        });
}

ListSpec dispatchListSpec(const Session& session, DispatchListQuery::Stage stage, const QString& className,
                          const QString& caption)
{
    ListSpec s;
    s.className = className;
    s.caption = caption;
    s.initial = DispatchListQuery::query(stage, session.AdminUser, session.Dept);
    // The search starts from the same stage and branch filter as the first list.
    s.search = s.initial;
    s.searchSpec = DispatchListQuery::searchSpec(stage);
    s.columns = DispatchListQuery::columns();
    s.footerSums = DispatchListQuery::footerSums();
    s.selection = DataGrid::Selection::Multi;
    s.fitColumns = true;
    return s;
}
