/*
 * Runs a dialog of truck brokers grouped by dispatch route. The route names are read once, at
 * construction, into the left tree. Choosing a route stores it in m_route and reloads the
 * right-hand grid with that route's brokers, and moving the grid's current row copies its values
 * into the edit panel. F1 or the menu clears the panel for a new broker, and F2 saves through
 * BrokerStore, then reloads and reselects the saved row by id. m_route, m_editId and m_adding
 * decide whether a save inserts, updates or does nothing.
 */
#include "THuangNiu.h"

#include "RecordPanel.h"
#include "data/Database.h"
#include "widgets/DataGrid.h"
#include "widgets/Prompt.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QShortcut>
#include <QSplitter>
#include <QSqlField>
#include <QTreeWidget>
#include <QVBoxLayout>

THuangNiu::THuangNiu(const Session& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_store(session.db())
{
    setWindowTitle(QStringLiteral("调车团队"));
    resize(760, 480);

    m_routes = new QTreeWidget(this);
    m_routes->setHeaderHidden(true);
    m_routes->setAccessibleName(QStringLiteral("调车路线"));

    m_brokers = new DataGrid(this);
    m_brokers->setColumns(
        {GridColumn::text("姓名", "Hname"), GridColumn::text("电话", "Htel"), GridColumn::text("备注", "Readme")});
    m_brokers->setFitColumns(true);
    m_brokers->view()->setAccessibleName(QStringLiteral("调车黄牛"));
    m_brokers->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each action joins the grid's context menu. Only keyed actions are also added to the dialog
    // with a window context, so their shortcut works wherever focus is inside the dialog.
    auto menuAction = [this](const QString& text, void (THuangNiu::*slot)(), const QKeySequence& key = {}) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        m_brokers->view()->addAction(a);
    };
    menuAction(QStringLiteral("刷新"), &THuangNiu::reload);
    menuAction(QStringLiteral("增加"), &THuangNiu::addBroker, Qt::Key_F1);
    menuAction(QStringLiteral("删除"), &THuangNiu::deleteBroker);
    auto* f2 = new QShortcut(Qt::Key_F2, this);
    connect(f2, &QShortcut::activated, this, &THuangNiu::saveBroker);

    m_panel = new RecordPanel(false, this);
    m_panel->addLine(QStringLiteral("Hname"), QStringLiteral("姓名："));
    m_panel->addLine(QStringLiteral("Htel"), QStringLiteral("电话："));
    m_panel->addLine(QStringLiteral("Readme"), QStringLiteral("备注："));

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_brokers, 1);
    rightLayout->addWidget(m_panel);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_routes);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(split);

    QStringList routes;
    guarded(this, [&] { routes = m_store.routes(); });
    for (const QString& r : routes)
        m_routes->addTopLevelItem(new QTreeWidgetItem(QStringList{r}));
    connect(m_routes, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) chooseRoute(item->text(0));
    });
    connect(m_brokers, &DataGrid::currentRowChanged, this, &THuangNiu::showCurrent);
}

void THuangNiu::chooseRoute(const QString& route)
{
    m_route = route;
    reload();
}

void THuangNiu::reload()
{
    // Before any route is chosen there is nothing to list. A failed query empties the grid, so the
    // previous route's brokers are not left showing under the new route.
    if (m_route.isEmpty()) return;
    if (!guarded(this, [&] { m_brokers->run(m_session.db(), BrokerStore::brokers(m_route)); })) m_brokers->clear();
    showCurrent();
}

void THuangNiu::showCurrent()
{
    // Any change of row ends add mode, so a later save updates the shown row instead of inserting.
    m_adding = false;
    m_editId = m_brokers->currentValue(QStringLiteral("id")).toLongLong();
    QSqlRecord r;
    // The panel is filled from the grid's own values and is not re-read from the database. Every
    // field has to be appended before setValue can fill it. With no current row the id is 0, and
    // the empty record clears the panel.
    if (m_editId) {
        for (const QString& c : BrokerStore::columns())
            r.append(QSqlField(c, QMetaType(QMetaType::QString)));
        for (const QString& c : BrokerStore::columns())
            r.setValue(c, m_brokers->currentValue(c));
    }
    m_panel->setRecord(r);
}

void THuangNiu::addBroker()
{
    if (m_route.isEmpty()) return; // a broker belongs to a route
    m_panel->setRecord({});
    m_editId = 0;
    m_adding = true;
    m_panel->field(QStringLiteral("Hname"))->setFocus();
}

void THuangNiu::saveBroker()
{
    if (m_route.isEmpty() || (!m_adding && !m_editId)) return;
    qint64 id = m_editId;
    // m_editId is 0 in add mode, so the store inserts under m_route. The variable id keeps the old
    // value on an update and takes the new id on an insert.
    if (!guarded(this, [&] { id = m_store.save(m_editId, m_route, m_panel->values()); })) return;
    reload();
    // Reloading resets the selection, so the rows are scanned for the saved id to put it back
    // under the cursor.
    for (int row = 0; row < m_brokers->rowCount(); ++row)
        if (m_brokers->value(row, QStringLiteral("id")).toLongLong() == id) m_brokers->selectRow(row);
    showCurrent();
}

void THuangNiu::deleteBroker()
{
    const qint64 id = m_brokers->currentValue(QStringLiteral("id")).toLongLong();
    if (!id) return;
    if (guarded(this, [&] { m_store.remove(id); })) reload();
}
