/*
 * A dialog that lists freight quotes in a grid and edits the current one in a side panel, which a
 * double-click on the grid shows or hides. The city and province filters replace the grid's query
 * through run(). run() keeps the query in m_query so that save and delete can rerun it, and every
 * run reloads the panel from the current row. m_editId holds the quote being edited, or 0 after
 * addQuote, and saveQuote passes it to the store. When a guarded() database call fails, the grid
 * is cleared or the follow-up step is skipped.
 */
#include "TCargoBj.h"

#include "RecordPanel.h"
#include "SessionStores.h"
#include "data/Database.h"
#include "logic/CarrierStore.h"
#include "widgets/DataGrid.h"
#include "widgets/Prompt.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

TCargoBj::TCargoBj(const Session& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_store(sessionQuoteStore(session))
{
    setWindowTitle(QStringLiteral("运输报价"));
    resize(1000, 560);

    auto* cityLabel = new QLabel(QStringLiteral("城市（首字拼音）："), this);
    m_city = new QLineEdit(this);
    cityLabel->setBuddy(m_city);
    auto* provinceLabel = new QLabel(QStringLiteral("省份："), this);
    m_province = new QComboBox(this);
    m_province->addItems(QuoteStore::filterProvinces());
    // No province is selected at first. Only activated, which fires on a user choice, runs a
    // province query, so this line queries nothing.
    m_province->setCurrentIndex(-1);
    provinceLabel->setBuddy(m_province);
    auto* bar = new QHBoxLayout;
    bar->addWidget(cityLabel);
    bar->addWidget(m_city);
    bar->addWidget(provinceLabel);
    bar->addWidget(m_province);
    bar->addStretch(1);

    m_grid = new DataGrid(this);
    m_grid->setColumns({GridColumn::text("到达城市", "city"), GridColumn::money("轻货（元/m）", "QGoods"),
                        GridColumn::money("重货（元/T）", "ZGoods"),
                        GridColumn::money("整车（9.6单桥/9.6米双桥13/17）", "zc"),
                        GridColumn::money("整车（9.6m）", "night"), GridColumn::money("整车（13M）", "ThreeTeen"),
                        GridColumn::money("整车（17m）", "seventeen"), GridColumn::money("帐篷/件", "zhangpeng")});
    m_grid->setFilters(DataGrid::Filters::Row);
    m_grid->setRowNumbers(true);
    m_grid->setFitColumns(true);
    m_grid->view()->setAccessibleName(QStringLiteral("运输报价"));
    // Del deletes the current quote only while the grid has the focus, never while typing.
    auto* del = new QAction(QStringLiteral("删除"), m_grid->view());
    del->setShortcut(Qt::Key_Delete);
    del->setShortcutContext(Qt::WidgetShortcut);
    m_grid->view()->addAction(del);
    connect(del, &QAction::triggered, this, &TCargoBj::deleteQuote);

    m_panel = new RecordPanel(true, this);
    m_panel->addLine(QStringLiteral("city"), QStringLiteral("到达城市："));
    // The province combo is not editable, so a stored province that is not in the list gets a
    // temporary entry from RecordPanel::setValue.
    m_panel->addCombo(QStringLiteral("shengfen"), QStringLiteral("省份："), CarrierStore::provinces(), false);
    m_panel->addLine(QStringLiteral("QGoods"), QStringLiteral("轻货（元/M）："));
    m_panel->addLine(QStringLiteral("ZGoods"), QStringLiteral("重货（元/T）："));
    m_panel->addLine(QStringLiteral("zc"), QStringLiteral("整 车："));
    m_panel->addLine(QStringLiteral("night"), QStringLiteral("整车（9.6m）："));
    m_panel->addLine(QStringLiteral("ThreeTeen"), QStringLiteral("整车（13m）"));
    m_panel->addLine(QStringLiteral("seventeen"), QStringLiteral("整车（17m）："));
    m_panel->addLine(QStringLiteral("zhangpeng"), QStringLiteral("帐篷/件："));
    m_panel->addLine(QStringLiteral("zxm"), QStringLiteral("专线价m3："));
    m_panel->addLine(QStringLiteral("zxt"), QStringLiteral("专线价T："));
    // This panel's buttons are always usable: 增加, 保存, 删除, 取消.
    m_panel->setEditing(false);
    // setEditing(false) has just disabled these two buttons. Re-enabling them after that call
    // keeps all four buttons usable.
    m_panel->saveButton()->setEnabled(true);
    m_panel->cancelButton()->setEnabled(true);

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_panel);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(300);
    m_side = scroll;
    m_side->setVisible(false); // collapsed until the grid is double-clicked
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_grid);
    split->addWidget(m_side);
    // Only the grid grows with the window; the side panel keeps its width.
    split->setStretchFactor(0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);

    // Every change to the city text runs a new query, including clearing the box.
    connect(m_city, &QLineEdit::textChanged, this, [this](const QString& t) { run(m_store.byCity(t)); });
    connect(m_province, &QComboBox::activated, this,
            [this](int i) { run(m_store.byProvince(m_province->itemText(i))); });
    // A double-click on any row toggles the side panel; it does not load a different row.
    connect(m_grid, &DataGrid::activated, this, [this](int) { m_side->setVisible(!m_side->isVisible()); });
    connect(m_grid, &DataGrid::currentRowChanged, this, &TCargoBj::showCurrent);
    connect(m_panel->addButton(), &QPushButton::clicked, this, &TCargoBj::addQuote);
    connect(m_panel->saveButton(), &QPushButton::clicked, this, &TCargoBj::saveQuote);
    connect(m_panel->cancelButton(), &QPushButton::clicked, this, &TCargoBj::cancelEdit);
    connect(m_panel->deleteButton(), &QPushButton::clicked, this, &TCargoBj::deleteQuote);

    // Running the initial query also loads its current row into the panel through showCurrent.
    run(QuoteStore::initial());
}

void TCargoBj::run(const ListQuery& query)
{
    m_query = query;
    // If the query fails, the grid is cleared. showCurrent still runs, so the panel is emptied as
    // well.
    if (!guarded(this, [&] { m_grid->run(m_session.db(), query); })) m_grid->clear();
    showCurrent();
}

void TCargoBj::showCurrent()
{
    // With no current row the id reads as 0, so the panel gets an empty record and is cleared.
    m_editId = m_grid->currentValue(QStringLiteral("id")).toLongLong();
    QSqlRecord r;
    if (m_editId)
        guarded(this,
                [&] { r = m_session.db().row(QStringLiteral("SELECT * FROM cargo_bj WHERE id=?"), {m_editId}); });
    m_panel->setRecord(r);
}

void TCargoBj::addQuote()
{
    m_side->setVisible(true);
    // m_editId 0 makes the next saveQuote pass 0 to QuoteStore::save.
    m_panel->setRecord({});
    m_editId = 0;
    m_panel->field(QStringLiteral("city"))->setFocus();
}

void TCargoBj::saveQuote()
{
    qint64 id = m_editId;
    // If the save fails, the panel keeps the typed values and the grid is left unchanged.
    if (!guarded(this, [&] { id = m_store.save(m_editId, m_panel->values()); })) return;
    run(m_query);
    // After the query is rerun, the row whose id save returned is selected. If that quote falls
    // outside the current filter, nothing is selected and showCurrent shows whatever row is
    // current.
    for (int row = 0; row < m_grid->rowCount(); ++row)
        if (m_grid->value(row, QStringLiteral("id")).toLongLong() == id) m_grid->selectRow(row);
    showCurrent();
}

void TCargoBj::cancelEdit()
{
    // Cancelling reloads the grid's current row, which discards both typed changes and an unsaved
    // new quote.
    showCurrent();
}

void TCargoBj::deleteQuote()
{
    // Deletion takes the grid's current row, not m_editId, so after addQuote Del still targets the
    // highlighted quote.
    const qint64 id = m_grid->currentValue(QStringLiteral("id")).toLongLong();
    if (!id) return;
    if (!Prompt::ask(this, QStringLiteral("确定删除记录吗？"))) return;
    // The grid is refreshed only when the delete succeeds.
    if (guarded(this, [&] { m_store.remove(id); })) run(m_query);
}
