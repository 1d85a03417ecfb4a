/*
 * A dialog for assigning one user's rights: a combo box of accounts, a tree of modules and a
 * two-column grid of function names with tick boxes. Ticks the user changes are collected in
 * m_pending by right key, and post() writes them before anything replaces the grid: choosing
 * another user, opening a module, ticking all or none, or closing. showGrants refills the grid
 * with m_filling set, so the itemChanged handler ignores its own ticks. m_shown keeps the grants
 * in grid row order, so a row leads back to its key.
 */
#include "TRight.h"

#include "data/Database.h"
#include "widgets/Prompt.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

TRight::TRight(Database& db, QWidget* parent) : QDialog(parent), m_db(db)
{
    setWindowTitle(QStringLiteral("用户权限分配"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(640, 480);

    cbUser = new QComboBox(this);
    cbUser->setMinimumWidth(160);
    auto* userLabel = new QLabel(QStringLiteral("用户："), this);
    userLabel->setBuddy(cbUser);
    btnAll = new QPushButton(QStringLiteral("全选"), this);
    btnNone = new QPushButton(QStringLiteral("全移除"), this);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    auto* top = new QHBoxLayout;
    top->addWidget(userLabel);
    top->addWidget(cbUser);
    for (QPushButton* b : {btnAll, btnNone, btnSave}) {
        b->setAutoDefault(false);
        top->addWidget(b);
    }
    top->addStretch(1);

    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setAccessibleName(QStringLiteral("模块"));

    grid = new QTableWidget(0, 2, this);
    grid->setHorizontalHeaderLabels({QStringLiteral("功能"), QStringLiteral("授权")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setAccessibleName(QStringLiteral("权限"));

    auto* split = new QSplitter(this);
    split->addWidget(tree);
    split->addWidget(grid);
    split->setStretchFactor(1, 1);
    split->setSizes({180, 460});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    // Both lists are filled in one guarded block, so a failed read of the modules also skips the
    // accounts.
    guarded(this, [&] {
        for (const QString& module : UserAdmin::modules(m_db))
            new QTreeWidgetItem(tree, {module});
        for (const auto& a : UserAdmin::accounts(m_db))
            cbUser->addItem(a.name, a.id);
    });
    // The first addItem makes row 0 current; -1 leaves no user chosen, so userId() is 0 until one
    // is picked. The connect comes after this, so these changes never call chooseUser.
    cbUser->setCurrentIndex(-1);

    connect(cbUser, &QComboBox::currentIndexChanged, this, &TRight::chooseUser);
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { openModule(item->text(0)); });
    connect(btnAll, &QPushButton::clicked, this, [this] { setAll(true); });
    connect(btnNone, &QPushButton::clicked, this, [this] { setAll(false); });
    // Saving says so: the ticks look the same before and after.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        if (userId() != 0 && post()) Prompt::info(this, QStringLiteral("保存成功！"));
    });
    connect(grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Ticks set by showGrants and changes outside the tick column are not user edits.
        if (m_filling || item->column() != 1) return;
        // The row indexes m_shown, which showGrants keeps in step with the grid; ticking the same
        // row twice keeps only the last state.
        m_pending[m_shown[item->row()].key] = item->checkState() == Qt::Checked;
    });
}

qint64 TRight::userId() const
{
    // The item data is the account id stored with addItem in the constructor.
    return cbUser->currentIndex() < 0 ? 0 : cbUser->currentData().toLongLong();
}

void TRight::showGrants(const QList<UserAdmin::Grant>& grants)
{
    m_filling = true;
    m_shown = grants;
    // Dropping every row first discards the old items before the new ones are created.
    grid->setRowCount(0);
    grid->setRowCount(int(grants.size()));
    for (int i = 0; i < grants.size(); ++i) {
        grid->setItem(i, 0, new QTableWidgetItem(grants[i].name));
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        tick->setCheckState(grants[i].granted ? Qt::Checked : Qt::Unchecked);
        grid->setItem(i, 1, tick);
    }
    m_filling = false;
}

bool TRight::post()
{
    // With nothing pending, the database is not touched and callers go on.
    if (m_pending.isEmpty()) return true;
    const bool ok = guarded(this, [&] { UserAdmin::setGranted(m_db, m_pending); });
    // On failure the pending ticks stay, so the next post tries them again.
    if (ok) m_pending.clear();
    return ok;
}

void TRight::chooseUser(int)
{
    // A failed write stops here, so the ticks not yet stored stay on screen instead of being
    // replaced.
    if (!post()) return;
    const qint64 user = userId();
    if (user == 0) {
        showGrants({});
        return;
    }
    guarded(this, [&] { showGrants(UserAdmin::grants(m_db, user)); });
}

void TRight::openModule(const QString& module)
{
    if (!post()) return;
    const qint64 user = userId();
    if (user == 0) return;
    guarded(this, [&] { showGrants(UserAdmin::openModule(m_db, user, module)); });
}

void TRight::setAll(bool granted)
{
    // Ticks made by hand are written first, then every shown row is queued and written in a second
    // post. For example, three shown rows and setAll(false) put three false entries in m_pending.
    if (!post()) return;
    for (const auto& g : m_shown)
        m_pending[g.key] = granted;
    if (!post()) return;
    // The grid is redrawn from a copy of m_shown with the new state rather than read again, and
    // only after the write succeeded.
    QList<UserAdmin::Grant> shown = m_shown;
    for (auto& g : shown)
        g.granted = granted;
    showGrants(shown);
}

void TRight::done(int result)
{
    // Closing keeps the ticks made since the last save.
    post();
    // The result of post is not checked, so the dialog closes even when the write failed.
    QDialog::done(result);
}
