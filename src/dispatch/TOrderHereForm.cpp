/*
 * Extends the goods-tracking ListWindow with a TrackingPanel placed under the grid in a splitter.
 * The splitter's sizes are saved to an INI file on destruction and restored at construction. Grid
 * row changes and every re-run query call followCurrent, which points the panel at the current
 * waybill. The menu entries and double-click call back into the window through the pointer
 * makeSpec captures.
 */
#include "TOrderHereForm.h"

#include "DispatchWindows.h"
#include "TScanArrival.h"
#include "TrackingPanel.h"
#include "logic/DispatchListQuery.h"
#include "logic/DispatchStore.h"
#include "widgets/Prompt.h"
#include "widgets/WindowRegistry.h"

#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
QSettings layoutSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Karvel"), QStringLiteral("layout"));
}
const QString kSplitterKey = QStringLiteral("TOrderHereForm/splitter");
} // namespace

ListSpec TOrderHereForm::makeSpec(const Session& session, TOrderHereForm* self)
{
    ListSpec s = dispatchListSpec(session, DispatchListQuery::Stage::OnTheWay, QStringLiteral("TOrderHereForm"),
                                  QStringLiteral("货物跟踪记录"));
    // self is only stored by the lambdas here, since the spec is built before the window's own
    // members exist.
    s.menu = {
        MenuEntry::item(QStringLiteral("订单详情"), [self](const QString& id) { self->showDetail(id); }),
        MenuEntry::item(QStringLiteral("货物已到达"), [self](const QString&) { self->arriveSelected(); }),
        MenuEntry::item(QStringLiteral("货物分拨详情"), [self](const QString& id) { self->showConsignment(id); })};
    MenuEntry scan = MenuEntry::item(QStringLiteral("扫描到货"), [self](const QString&) { self->scanArrivals(); });
    scan.needsRow = false; // labels of waybills the list does not show are refused with a reason
    s.menu << MenuEntry::line() << scan;
    s.doubleClick = [self](const QString& id) { self->showConsignment(id); };
    return s;
}

TOrderHereForm::TOrderHereForm(const Session& session, QWidget* parent)
    : ListWindow(makeSpec(session, this), session.db(), parent), m_session(session)
{
    TrackingPanel::Options options;
    options.messageMode = 2;
    options.margin = 6;
    m_tracking = new TrackingPanel(session, options, this);

    // The waybills above, the tracking records of the current one below.
    auto* root = qobject_cast<QVBoxLayout*>(layout());
    // The grid moves from the base layout into the splitter, with the panel below it.
    root->removeWidget(grid());
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->addWidget(grid());
    m_splitter->addWidget(m_tracking);
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);
    m_splitter->setChildrenCollapsible(false);
    root->addWidget(m_splitter, 1);
    const QByteArray state = layoutSettings().value(kSplitterKey).toByteArray();
    // On first use there is no saved state, so the 3:2 stretch factors decide the split.
    if (!state.isEmpty()) m_splitter->restoreState(state);

    connect(grid(), &DataGrid::currentRowChanged, this, [this] { followCurrent(false); });
    // A re-run list shows the records afresh, even for the same waybill.
    connect(this, &ListWindow::queried, this, [this] { followCurrent(true); });
    followCurrent(true);
}

TOrderHereForm::~TOrderHereForm()
{
    // Saved here so the split the clerk left is restored next time.
    layoutSettings().setValue(kSplitterKey, m_splitter->saveState());
}

void TOrderHereForm::followCurrent(bool rerun)
{
    // With no panel yet, there is nothing to follow.
    if (!m_tracking) return;
    const qint64 id = currentId().toLongLong();
    // A row change that stays on the same waybill does not reload it.
    if (!rerun && id == m_tracking->orderId()) return;
    m_tracking->setOrder(id);
}

void TOrderHereForm::showDetail(const QString& id)
{
    if (id.isEmpty()) return;
    WindowRegistry::open(QStringLiteral("TOrderDetail"), id, this);
}

void TOrderHereForm::arriveSelected()
{
    // The selected ids are read before the question is asked, and non-numeric ones become 0.
    QList<qint64> ids;
    for (const QString& id : selectedIds())
        ids << id.toLongLong();
    if (!Prompt::ask(this, QStringLiteral("所选订单已全部到货？"))) return;
    DispatchStore::BulkArrival result;
    const bool ok = guarded(this, [&] { result = DispatchStore(db(), m_session.UserName).arriveAll(ids); });
    // The panel reloads whether or not arriveAll succeeded, but the summary is shown only on
    // success.
    m_tracking->reload();
    if (ok) Prompt::info(this, DispatchStore::bulkArrivalMessage(result));
}

void TOrderHereForm::scanArrivals()
{
    TScanArrival d(m_session, this);
    d.exec();
    // Arrived waybills leave the list.
    if (d.anyRecorded()) refresh();
}

void TOrderHereForm::showConsignment(const QString& id)
{
    if (id.isEmpty()) return;
    // The Tracking opener hides the actions the dispatch list offers.
    openConsignment(m_session, this, id, ConsignmentOpener::Tracking);
}
