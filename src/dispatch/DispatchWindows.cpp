#include "DispatchWindows.h"

#include "TOrderHere.h"
#include "TOrderHereForm.h"
#include "TScanArrival.h"
#include "TZhuanXianOrder.h"
#include "TZhuanxMin.h"
#include "session/TDBM.h"
#include "widgets/WindowRegistry.h"

namespace {

TZhuanXianOrder* makeConsignment(QWidget* parent, const QString& id, ConsignmentOpener opener)
{
    auto* d = new TZhuanXianOrder(parent);
    d->OrderID = id;
    if (opener != ConsignmentOpener::Dispatch) d->hideActions();
    if (opener == ConsignmentOpener::CollectOnDelivery) d->lockArrival();
    return d;
}

} // namespace

void openConsignment(QWidget* parent, const QString& id, ConsignmentOpener opener)
{
    TZhuanXianOrder* d = makeConsignment(parent, id, opener);
    d->exec();
    delete d;
}

void registerDispatchWindows()
{
    using WindowRegistry::Kind;
    WindowRegistry::add(QStringLiteral("TZhuanxMin"), Kind::MdiChild, [](QWidget* parent, const QVariant&) -> QWidget* {
        return new TZhuanxMin(TDBM::dm().db(), parent);
    });
    WindowRegistry::add(
        QStringLiteral("TOrderHereForm"), Kind::MdiChild,
        [](QWidget* parent, const QVariant&) -> QWidget* { return new TOrderHereForm(TDBM::dm().db(), parent); });
    // The carrier-payment list opens every action; the collect-on-delivery list only looks.
    WindowRegistry::add(QStringLiteral("TZhuanXianOrder"), Kind::Modal,
                        [](QWidget* parent, const QVariant& id) -> QWidget* {
                            return makeConsignment(parent, id.toString(), ConsignmentOpener::Dispatch);
                        });
    WindowRegistry::add(QStringLiteral("TZhuanXianOrderView"), Kind::Modal,
                        [](QWidget* parent, const QVariant& id) -> QWidget* {
                            return makeConsignment(parent, id.toString(), ConsignmentOpener::CollectOnDelivery);
                        });
    WindowRegistry::add(QStringLiteral("TScanArrival"), Kind::Modal, [](QWidget* parent, const QVariant&) -> QWidget* {
        return new TScanArrival(TDBM::dm().db(), parent);
    });
    WindowRegistry::add(QStringLiteral("TOrderHere"), Kind::Modal, [](QWidget* parent, const QVariant& id) -> QWidget* {
        auto* d = new TOrderHere(parent);
        d->orderid = id.toString();
        return d;
    });
}

ListSpec dispatchListSpec(DispatchListQuery::Stage stage, const QString& className, const QString& caption)
{
    const TDBM& dm = TDBM::dm();
    ListSpec s;
    s.className = className;
    s.caption = caption;
    s.initial = DispatchListQuery::query(stage, dm.AdminUser, dm.Dept);
    s.search = s.initial;
    s.searchSpec = DispatchListQuery::searchSpec(stage);
    s.columns = DispatchListQuery::columns();
    s.footerSums = DispatchListQuery::footerSums();
    s.selection = DataGrid::Selection::Multi;
    s.fitColumns = true;
    return s;
}
