/*
 * The customer directory: a ListWindow over the customer table with a grade filter and a record
 * count on its search bar. It has tabs of contact records and contact persons for the current
 * customer, and a side edit panel. Each row change or new query calls fillHomeLocation for the
 * current customer, then reloads the panel and both tabs. The session flags gate the actions:
 * cEdit hides the panel and blocks adding, saving and the contact dialogs, while cDel hides and
 * blocks delete. The first user edit starts the panel's editing state; saving stores the row,
 * refreshes the list and reselects the saved row.
 */
#include "TCustomer.h"

#include "RecordPanel.h"
#include "SessionStores.h"
#include "TCustLink.h"
#include "TCustMan.h"
#include "data/Catalogue.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "widgets/Prompt.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// This is the first entry of the grade filter, at index 0, which the activated handler ignores.
const QString kGradePlaceholder = QStringLiteral("客户等级");

// A tab's grid with its menu; entries without an action are shown but do nothing.
DataGrid* tabGrid(QWidget* parent, const QList<std::pair<QString, std::function<void()>>>& entries)
{
    auto* grid = new DataGrid(parent);
    grid->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const auto& [text, action] : entries) {
        auto* a = new QAction(text, grid->view());
        a->setEnabled(bool(action));
        if (text == QStringLiteral("刷新")) {
            a->setShortcut(Qt::Key_F5);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        if (action) QObject::connect(a, &QAction::triggered, parent, [action] { action(); });
        grid->view()->addAction(a);
    }
    return grid;
}
} // namespace

// makeSpec is static because it runs in the base-class initializer, before the window exists. self
// is used only inside lambdas, which run after construction.
ListSpec TCustomer::makeSpec(const Session& session, TCustomer* self)
{
    ListSpec s;
    s.className = QStringLiteral("TCustomer");
    s.caption = QStringLiteral("客户信息");
    // A temporary store supplies the queries because m_store is built only after the base class.
    const CustomerStore store = sessionCustomerStore(session);
    s.initial = store.initial();
    s.search = store.search();
    s.searchSpec = CustomerStore::searchSpec();
    // Every column of the table, each under a Chinese heading: 性别 holds the contact's position.
    const QHash<QString, QString> headings = {{QStringLiteral("id"), QStringLiteral("编号")},
                                              {QStringLiteral("性别"), QStringLiteral("担任职务")}};
    // Grid columns follow Schema's stored order. If the table is unknown, the grid gets no
    // columns.
    if (const Schema::Table* t = Schema::table(QStringLiteral("customer")))
        for (const Schema::Column& c : t->columns) s.columns << GridColumn::text(headings.value(c.name, c.name), c.name);
    s.captions.fieldLabel = QStringLiteral("查询字段：");
    s.captions.search = QStringLiteral("查询");
    s.captions.refresh.clear();
    // The SMS entry has no action and is shown disabled.
    MenuEntry sms = MenuEntry::item(QStringLiteral("发送短信"), nullptr);
    sms.enabled = false;
    s.menu = {sms, MenuEntry::item(QStringLiteral("访问网站"), [self](const QString&) { self->openWebsite(); })};
    // Without the customer-edit right, a double-click does nothing, so the hidden panel stays
    // hidden.
    s.doubleClick = [self](const QString&) {
        if (!self->m_session.cEdit) self->m_side->setVisible(!self->m_side->isVisible());
    };
    return s;
}

TCustomer::TCustomer(const Session& session, QWidget* parent)
    : ListWindow(makeSpec(session, this), session.db(), parent), m_session(session),
      m_store(sessionCustomerStore(session))
{
    const Session& dm = m_session;
    QStringList grades;
    // If the catalogue read fails, the grade filter and the grade field have no grades to offer.
    guarded(this, [&] { grades = Catalogue::values(db(), QStringLiteral("客户等级")); });

    m_gradeFilter = new QComboBox(this);
    m_gradeFilter->setAccessibleName(QStringLiteral("客户等级筛选"));
    m_gradeFilter->addItem(kGradePlaceholder);
    m_gradeFilter->addItems(grades);
    searchBar()->addTrailing(m_gradeFilter);
    m_count = new QLabel(this);
    searchBar()->addTrailing(m_count);

    m_panel = new RecordPanel(true, this);
    // The event filter turns a double-click on this field into a name search (see eventFilter).
    m_panel->addLine(QStringLiteral("公司名称"), QStringLiteral("公司名称："))->installEventFilter(this);
    m_panel->addLine(QStringLiteral("联系人"), QStringLiteral("    联系人："));
    // A mobile number is capped at 11 characters.
    m_panel->addLine(QStringLiteral("手机"), QStringLiteral("联系手机："))->setMaxLength(11);
    m_panel->addLine(QStringLiteral("归属地"), QStringLiteral("    归属地："), true);
    m_panel->addLine(QStringLiteral("性别"), QStringLiteral("担任职务："));
    m_panel->addLine(QStringLiteral("电话"), QStringLiteral("公司电话："));
    m_panel->addLine(QStringLiteral("传真"), QStringLiteral("公司传真："));
    // The grade combo is not editable, so a stored grade missing from the catalogue gets a
    // temporary entry.
    m_panel->addCombo(QStringLiteral("客户等级"), QStringLiteral("客户等级："), grades, false);
    m_panel->addCombo(QStringLiteral("类别"), QStringLiteral("客户类型："),
                      {QStringLiteral("免费会员"), QStringLiteral("诚信通"), QStringLiteral("个人资料")}, false);
    m_panel->addLine(QStringLiteral("地址"), QStringLiteral("公司地址："));
    m_panel->addLine(QStringLiteral("网址"), QStringLiteral("网站地址："));
    m_panel->addText(QStringLiteral("备注"), QStringLiteral("备注："));
    m_panel->deleteButton()->setVisible(!dm.cDel);

    m_tabs = new QTabWidget(this);
    // Without the customer-edit right the tabs only show; the actions check the right again.
    const bool mayEdit = !dm.cEdit;
    // With cEdit set, ifEditing returns an empty function, which tabGrid shows as a disabled
    // entry.
    auto ifEditing = [mayEdit](std::function<void()> action) { return mayEdit ? action : nullptr; };
    m_records = tabGrid(this, {{QStringLiteral("新增记录"), ifEditing([this] { addRecord(); })},
                               {QStringLiteral("编辑"), nullptr},
                               {QStringLiteral("删除"), nullptr},
                               {QStringLiteral("刷新"), [this] { reloadRecords(); }}});
    m_persons = tabGrid(this, {{QStringLiteral("新增联系人"), ifEditing([this] { addPerson(); })},
                               {QStringLiteral("编辑"), ifEditing([this] { editPerson(); })},
                               {QStringLiteral("删除"), nullptr},
                               {QStringLiteral("刷新"), [this] { reloadPersons(); }}});
    m_records->setColumns(
        {GridColumn::date("日期"), GridColumn::text("事项"), GridColumn::text("备注"), GridColumn::text("操作员")});
    m_persons->setColumns({GridColumn::text("姓名"), GridColumn::text("职务"), GridColumn::text("手机"),
                           GridColumn::text("电话"), GridColumn::text("备注"), GridColumn::text("操作员")});
    // A double-click on a contact person opens it for editing, under the same right check as the
    // menu.
    connect(m_persons, &DataGrid::activated, this, [this](int) { editPerson(); });
    m_tabs->addTab(m_records, QStringLiteral("联系记录"));
    m_tabs->addTab(m_persons, QStringLiteral("联系人"));
    // The business tab's menu is there; its entries do nothing yet.
    m_tabs->addTab(tabGrid(this, {{QStringLiteral("新增托运单"), nullptr},
                                  {QStringLiteral("订单详情"), nullptr},
                                  {QStringLiteral("刷新"), nullptr}}),
                   QStringLiteral("业务来往"));

    auto* left = new QSplitter(Qt::Vertical, this);
    left->addWidget(grid());
    left->addWidget(m_tabs);
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_panel);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(300);
    // Without the edit right the panel is hidden from the start.
    scroll->setVisible(!dm.cEdit);
    m_side = scroll;
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(left);
    split->addWidget(scroll);
    split->setStretchFactor(0, 1);
    layout()->addWidget(split);
    // Stretch 1 gives the splitter the window's spare height.
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(split, 1);

    connect(m_panel->addButton(), &QPushButton::clicked, this, &TCustomer::addCustomer);
    connect(m_panel->saveButton(), &QPushButton::clicked, this, &TCustomer::saveCustomer);
    connect(m_panel->cancelButton(), &QPushButton::clicked, this, &TCustomer::cancelEdit);
    connect(m_panel->deleteButton(), &QPushButton::clicked, this, &TCustomer::deleteCustomer);
    // The first user change switches the panel into editing, which enables save and cancel.
    // Loading a row with setRecord never triggers this.
    connect(m_panel, &RecordPanel::edited, this, [this] {
        if (!m_panel->editing()) m_panel->setEditing(true);
    });
    connect(grid(), &DataGrid::currentRowChanged, this, &TCustomer::rowChanged);
    // After every query the current row may be different, so the panel and tabs are reloaded.
    connect(this, &ListWindow::queried, this, [this] { rowChanged(); });
    connect(searchBar(), &SearchBar::searchRequested, this, &TCustomer::afterSearch);
    connect(searchBar()->fieldBox(), &QComboBox::currentIndexChanged, this, &TCustomer::fieldChosen);
    // Choosing the placeholder at index 0 runs nothing and does not undo an earlier grade query.
    connect(m_gradeFilter, &QComboBox::activated, this, [this](int i) {
        if (i > 0) runQuery(m_store.byGrade(m_gradeFilter->itemText(i)));
    });

    guarded(this, [&] { m_store.logOpened(); });
    rowChanged();
}

qint64 TCustomer::currentCustomer() const
{
    return currentId().toLongLong();
}

void TCustomer::afterSearch()
{
    // The count is the number of grid rows after the search, for example "记录数：12".
    m_count->setText(QStringLiteral("记录数：%1").arg(grid()->rowCount()));
    guarded(this, [&] { m_store.logSearch(searchBar()->valueBox()->text()); });
}

void TCustomer::fieldChosen(int index)
{
    const QList<SearchField>& fields = searchBar()->spec().fields;
    // Choosing the 客户等级 search field runs the prospects query at once.
    if (index >= 0 && index < fields.size() && fields.at(index).column == QStringLiteral("客户等级"))
        runQuery(m_store.prospects());
}

void TCustomer::showCurrent()
{
    m_editId = currentCustomer();
    QSqlRecord r;
    if (m_editId) guarded(this, [&] { r = m_store.load(m_editId); });
    m_panel->setRecord(r);
    // Showing a row always leaves editing, which also discards any unsaved changes in the panel.
    m_panel->setEditing(false);
}

void TCustomer::rowChanged()
{
    const qint64 id = currentCustomer();
    if (id) {
        guarded(this, [&] {
            // The lookup writes the row once; the grid shows it at its next query.
            m_store.fillHomeLocation(id);
        });
    }
    showCurrent();
    reloadPersons();
    reloadRecords();
}

void TCustomer::reloadPersons()
{
    const qint64 id = currentCustomer();
    // With no current customer the tab is emptied; the same happens when its query fails.
    if (!id) return m_persons->clear();
    if (!guarded(this, [&] { m_persons->run(db(), CustomerStore::persons(id)); })) m_persons->clear();
}

void TCustomer::reloadRecords()
{
    const qint64 id = currentCustomer();
    if (!id) return m_records->clear();
    if (!guarded(this, [&] { m_records->run(db(), CustomerStore::records(id)); })) m_records->clear();
}

void TCustomer::addCustomer()
{
    // Without the edit right, adding does nothing.
    if (m_session.cEdit) return;
    m_editId = 0;
    m_panel->setRecord({});
    m_panel->setEditing(true);
    m_panel->field(QStringLiteral("公司名称"))->setFocus();
}

void TCustomer::saveCustomer()
{
    // A save needs the editing state, so an unchanged row is never written.
    if (!m_panel->editing() || m_session.cEdit) return;
    qint64 id = m_editId;
    if (!guarded(this, [&] { id = m_store.save(m_editId, m_panel->values()); })) return;
    m_panel->setEditing(false);
    refresh();
    // The saved row is reselected by the id that save returned, and showCurrent then reloads it
    // from the store.
    for (int row = 0; row < grid()->rowCount(); ++row)
        if (grid()->value(row, QStringLiteral("id")).toLongLong() == id) grid()->selectRow(row);
    showCurrent();
}

void TCustomer::cancelEdit()
{
    showCurrent();
}

void TCustomer::deleteCustomer()
{
    const qint64 id = currentCustomer();
    // Without a current customer, or with cDel set, deleting does nothing.
    if (!id || m_session.cDel) return;
    if (!Prompt::ask(this, QStringLiteral("确定删除记录吗？"))) return;
    if (guarded(this, [&] { m_store.remove(id); })) refresh();
}

void TCustomer::lookUpName()
{
    // The search runs on the name as currently typed in the panel, saved or not.
    runQuery(m_store.byName(m_panel->value(QStringLiteral("公司名称"))));
}

void TCustomer::openWebsite()
{
    const QString text = grid()->currentValue(QStringLiteral("网址")).toString().trimmed();
    // fromUserInput turns text without a scheme into an http URL, so such entries pass the check
    // below.
    const QUrl url = QUrl::fromUserInput(text);
    // Only web pages: a stored address must not start programs or open local files.
    if (text.isEmpty() || !url.isValid() ||
        (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))) {
        Prompt::info(this, QStringLiteral("网站地址无效，只能打开 http 或 https 网址。"));
        return;
    }
    QDesktopServices::openUrl(url);
}

void TCustomer::addPerson()
{
    const qint64 id = currentCustomer();
    if (!id || m_session.cEdit) return;
    // The dialog runs modally on the stack; Accepted means a contact person was saved.
    TCustMan d(m_session, m_store, id, 0, this);
    if (d.exec() == QDialog::Accepted) reloadPersons();
}

void TCustomer::editPerson()
{
    const qint64 id = currentCustomer();
    // The selected row of the persons tab; with none selected the id is 0 and nothing opens.
    const qint64 person = m_persons->currentValue(QStringLiteral("id")).toLongLong();
    if (!id || !person || m_session.cEdit) return;
    TCustMan d(m_session, m_store, id, person, this);
    if (d.exec() == QDialog::Accepted) reloadPersons();
}

void TCustomer::addRecord()
{
    const qint64 id = currentCustomer();
    if (!id || m_session.cEdit) return;
    // Accepted means a contact record was saved, so the records tab is reloaded.
    TCustLink d(m_session, m_store, id, this);
    if (d.exec() == QDialog::Accepted) reloadRecords();
}

bool TCustomer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched == m_panel->field(QStringLiteral("公司名称")))
        lookUpName();
    // Every event is passed on to ListWindow, including the double-click, so nothing is swallowed.
    return ListWindow::eventFilter(watched, event);
}
