/*
 * Runs the line-carrier directory: a ListWindow whose list, search and look-alike queries come
 * from CarrierStore, with an edit panel and a look-alike grid in a scrollable side frame that
 * starts collapsed. Row changes and new queries call showCurrent, which reloads the chosen carrier
 * from the store and leaves the panel read-only. The first edit, or addCarrier, switches the panel
 * to editing. m_adding marks a new carrier: it enables name look-alike queries and makes
 * saveCarrier pass id 0. A set zEdit flag blocks adding and saving, and a set zDel flag hides and
 * blocks deleting.
 */
#include "TZhuanXian.h"

#include "RecordPanel.h"
#include "data/Catalogue.h"
#include "data/Database.h"
#include "logic/HomeLocation.h"
#include "widgets/Prompt.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

// Static because it runs in the base-class initializer, before any member exists. The double-click
// lambda only keeps the pointer and reads m_session and m_side later, once construction is done.
ListSpec TZhuanXian::makeSpec(TZhuanXian* self)
{
    ListSpec s;
    s.className = QStringLiteral("TZhuanXian");
    s.caption = QStringLiteral("专线联系信息");
    s.initial = CarrierStore::initial();
    s.search = CarrierStore::search();
    s.searchSpec = CarrierStore::searchSpec();
    s.captions.fieldLabel = QStringLiteral("查询字段：");
    s.captions.search = QStringLiteral("查询");
    s.captions.refresh.clear();
    s.filters = DataGrid::Filters::Row;
    s.doubleClick = [self](const QString&) {
        if (!self->m_session.zEdit) self->m_side->setVisible(!self->m_side->isVisible());
    };
    return s;
}

// db() comes from the ListWindow base, which is already built at this point, so m_store can use it
// here.
TZhuanXian::TZhuanXian(const Session& session, QWidget* parent)
    : ListWindow(makeSpec(this), session.db(), parent), m_session(session), m_store(db())
{
    const Session& dm = m_session;
    QStringList grades;
    guarded(this, [&] { grades = Catalogue::values(db(), QStringLiteral("客户等级")); });

    m_count = new QLabel(this);
    searchBar()->addTrailing(m_count);

    m_panel = new RecordPanel(true, this);
    auto* name = m_panel->addLine(QStringLiteral("公司名称"), QStringLiteral("公司名称："));
    m_panel->addLine(QStringLiteral("联系人"), QStringLiteral("    联系人："));
    auto* mobile = m_panel->addLine(QStringLiteral("联系手机"), QStringLiteral("联系手机："));
    m_panel->addLine(QStringLiteral("归属地"), QStringLiteral("    归属地："), true);
    m_panel->addLine(QStringLiteral("公司电话"), QStringLiteral("公司电话："));
    m_panel->addCombo(QStringLiteral("客户等级"), QStringLiteral("客户等级："), grades, false);
    auto* route = new QWidget(m_panel);
    auto* province = new QComboBox(route);
    province->addItems(CarrierStore::provinces());
    province->setCurrentIndex(-1);
    province->setAccessibleName(QStringLiteral("省份"));
    auto* city = new QLineEdit(route);
    city->setAccessibleName(QStringLiteral("城市"));
    auto* routeLayout = new QHBoxLayout(route);
    routeLayout->setContentsMargins(0, 0, 0, 0);
    routeLayout->addWidget(province);
    routeLayout->addWidget(city, 1);
    // Province and city are bound as two separate columns but share one route row in the form.
    m_panel->bind(QStringLiteral("省份"), province);
    m_panel->bind(QStringLiteral("城市"), city);
    m_panel->addRow(QStringLiteral("营运路线："), route, province);
    m_panel->addText(QStringLiteral("公司地址"), QStringLiteral("公司地址："));
    m_panel->addText(QStringLiteral("备注"), QStringLiteral("备注："));
    m_panel->deleteButton()->setVisible(!dm.zDel);

    m_lookAlike = new DataGrid(this);
    m_lookAlike->setColumns({GridColumn::text("公司名称"), GridColumn::text("联系人"), GridColumn::text("联系手机")});
    m_lookAlike->setFitColumns(true);
    m_lookAlike->view()->setAccessibleName(QStringLiteral("相似专线"));

    auto* sideBox = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(sideBox);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(m_panel);
    sideLayout->addWidget(m_lookAlike, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(sideBox);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(320);
    m_side = scroll;
    m_side->setVisible(false); // collapsed when the window opens

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(grid());
    split->addWidget(scroll);
    split->setStretchFactor(0, 1);
    layout()->addWidget(split);
    // This cast assumes the base window's layout is a QVBoxLayout. The stretch lets the splitter
    // take the spare height.
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(split, 1);

    connect(m_panel->addButton(), &QPushButton::clicked, this, &TZhuanXian::addCarrier);
    connect(m_panel->saveButton(), &QPushButton::clicked, this, &TZhuanXian::saveCarrier);
    connect(m_panel->cancelButton(), &QPushButton::clicked, this, &TZhuanXian::cancelEdit);
    connect(m_panel->deleteButton(), &QPushButton::clicked, this, &TZhuanXian::deleteCarrier);
    auto* f1 = new QShortcut(Qt::Key_F1, this, [this] {
        if (m_panel->addButton()->isEnabled()) addCarrier(); // opens the collapsed panel
    });
    auto* f2 = new QShortcut(Qt::Key_F2, this, [this] {
        if (m_side->isVisible() && m_panel->saveButton()->isEnabled()) saveCarrier();
    });
    // Scoped to this window and its children, so the keys do not reach other windows.
    f1->setContext(Qt::WidgetWithChildrenShortcut);
    f2->setContext(Qt::WidgetWithChildrenShortcut);
    // Only the first edit of a shown record switches to editing and marks it as an update. While
    // adding, the panel is already editing, so m_adding stays true.
    connect(m_panel, &RecordPanel::edited, this, [this] {
        if (m_panel->editing()) return;
        m_panel->setEditing(true);
        m_adding = false; // editing an existing row
    });
    // The name reacts to textChanged but the mobile only to textEdited, so filling the panel from
    // a record never triggers a location lookup.
    connect(name, &QLineEdit::textChanged, this, &TZhuanXian::nameTyped);
    connect(mobile, &QLineEdit::textEdited, this, &TZhuanXian::mobileTyped);
    connect(grid(), &DataGrid::currentRowChanged, this, &TZhuanXian::showCurrent);
    connect(this, &ListWindow::queried, this, &TZhuanXian::showCurrent);
    connect(searchBar(), &SearchBar::searchRequested, this,
            [this] { m_count->setText(QStringLiteral("记录数：%1").arg(grid()->rowCount())); });
    showCurrent();
}

void TZhuanXian::showCurrent()
{
    m_editId = currentId().toLongLong();
    QSqlRecord r;
    // The full record is re-read by id. If loading fails, r stays empty and the panel is cleared.
    if (m_editId) guarded(this, [&] { r = m_store.load(m_editId); });
    m_panel->setRecord(r);
    m_panel->setEditing(false);
    m_adding = false;
    m_lookAlike->clear();
}

void TZhuanXian::nameTyped(const QString& name)
{
    // Look-alikes are searched only for a new carrier, and never for a blank name such as two
    // spaces.
    if (!m_adding || name.trimmed().isEmpty()) return;
    if (!guarded(this, [&] { m_lookAlike->run(db(), m_store.lookAlike(name)); })) m_lookAlike->clear();
}

void TZhuanXian::mobileTyped(const QString& mobile)
{
    // textEdited fires on each keystroke. So reaching seven characters, for example 1381234, looks
    // up the home location from those seven, and a twelfth character warns at once.
    if (mobile.size() > 11) {
        Prompt::info(this, QStringLiteral("号码有误！"));
    } else if (mobile.size() == 7) {
        QString city;
        if (guarded(this, [&] { city = HomeLocation::lookup(db(), mobile); }))
            m_panel->setValue(QStringLiteral("归属地"), city);
    }
}

void TZhuanXian::addCarrier()
{
    if (m_session.zEdit) return;
    m_side->setVisible(true);
    m_panel->setRecord({});
    m_editId = 0;
    m_panel->setEditing(true);
    // m_adding is set last, after setEditing(true), and the edited handler returns early while
    // editing, so it cannot clear the flag.
    m_adding = true;
    m_panel->field(QStringLiteral("公司名称"))->setFocus();
}

void TZhuanXian::selectId(qint64 id)
{
    for (int row = 0; row < grid()->rowCount(); ++row)
        if (grid()->value(row, QStringLiteral("id")).toLongLong() == id) grid()->selectRow(row);
}

void TZhuanXian::saveCarrier()
{
    if (!m_panel->editing() || m_session.zEdit) return;
    CarrierStore::Result r;
    // In add mode, id 0 makes the store insert. A thrown error returns here with the panel still
    // editing, so the input can be tried again.
    if (!guarded(this, [&] { r = m_store.save(m_adding ? 0 : m_editId, m_panel->values()); })) return;
    switch (r.outcome) {
    case CarrierStore::Outcome::Empty:
    case CarrierStore::Outcome::BadLength:
        Prompt::info(this, r.message);
        return;
    case CarrierStore::Outcome::Duplicate:
        // On an update the panel keeps the user's edits. On an insert, the grid is replaced by the
        // rows that hold the number.
        if (m_adding) {
            // Show the carrier that has the number; the new one is dropped.
            runQuery(CarrierStore::withMobile(m_panel->value(QStringLiteral("联系手机"))));
            showCurrent();
        }
        Prompt::info(this, r.message);
        return;
    case CarrierStore::Outcome::Saved:
        break;
    }
    refresh();
    selectId(r.id);
    showCurrent();
}

void TZhuanXian::cancelEdit()
{
    showCurrent();
}

void TZhuanXian::deleteCarrier()
{
    const qint64 id = currentId().toLongLong();
    if (!id || m_session.zDel) return;
    if (!Prompt::ask(this, QStringLiteral("确定删除记录吗？"))) return;
    if (guarded(this, [&] { m_store.remove(id); })) refresh();
}
