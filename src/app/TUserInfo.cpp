/*
 * A dialog for managing accounts: tool buttons, boxes for name, password and branch, and a grid of
 * id, name and branch. It works in three modes. In Browsing the boxes show the grid's current row
 * and cannot be edited. In Adding and Editing the boxes are enabled while the grid, Add and Delete
 * are disabled. save() checks the input with UserAdmin, creates or updates the account, returns to
 * Browsing and reloads the grid on the saved id. m_editedId holds the account being edited and is
 * 0 while adding. Database calls run inside guarded, which reports failures.
 */
#include "TUserInfo.h"

#include "data/Catalogue.h"
#include "data/Database.h"
#include "session/UserAdmin.h"
#include "widgets/Prompt.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TUserInfo::TUserInfo(Database& db, QWidget* parent) : QDialog(parent), m_db(db)
{
    setWindowTitle(QStringLiteral("用户管理"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(560, 460);

    btnAdd = new QPushButton(QStringLiteral("新增 "), this);
    btnCancel = new QPushButton(QStringLiteral("取消 "), this);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnDelete = new QPushButton(QStringLiteral("删除"), this);
    btnClose = new QPushButton(QStringLiteral("返回"), this);
    auto* tools = new QHBoxLayout;
    for (QPushButton* b : {btnAdd, btnCancel, btnSave, btnDelete, btnClose}) {
        b->setAutoDefault(false);
        tools->addWidget(b);
    }
    tools->addStretch(1);

    edtName = new QLineEdit(this);
    edtPassword = new QLineEdit(this);
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setPlaceholderText(QStringLiteral("修改时留空则不变"));
    cbDept = new QComboBox(this);
    // Editable, so a branch not in the catalogue list can be typed; save takes its current text.
    cbDept->setEditable(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("用户名："), edtName);
    form->addRow(QStringLiteral("密码："), edtPassword);
    form->addRow(QStringLiteral("所属网点："), cbDept);
    auto* note = new QLabel(QStringLiteral("说明：新增的用户需要先分配权限才能使用系统；\n"
                                           "admin 为系统管理员，请及时修改其密码，该用户不能删除。"),
                            this);
    note->setWordWrap(true);
    auto* edits = new QHBoxLayout;
    edits->addLayout(form, 1);
    edits->addWidget(note, 1);

    grid = new QTableWidget(0, 3, this);
    grid->setHorizontalHeaderLabels({QStringLiteral("编码"), QStringLiteral("用户名"), QStringLiteral("所属网点")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setAccessibleName(QStringLiteral("用户列表"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addLayout(edits);
    layout->addWidget(grid, 1);

    connect(btnAdd, &QPushButton::clicked, this, &TUserInfo::addAccount);
    connect(btnCancel, &QPushButton::clicked, this, &TUserInfo::cancel);
    connect(btnSave, &QPushButton::clicked, this, &TUserInfo::save);
    connect(btnDelete, &QPushButton::clicked, this, &TUserInfo::deleteCurrent);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this] { editCurrent(); });
    // Fired by every change of current cell, including the ones reload makes; showCurrent ignores
    // it outside Browsing.
    connect(grid, &QTableWidget::currentCellChanged, this, [this] { showCurrent(); });

    guarded(this, [&] {
        cbDept->addItems(Catalogue::values(m_db, QStringLiteral("网点信息")));
        // reload(0) selects the first row, if there is one.
        reload(0);
    });
    // Widgets start enabled, so this call locks the boxes and the Cancel and Save buttons until
    // Add or a double-click.
    setMode(Mode::Browsing);
}

qint64 TUserInfo::currentId() const
{
    const int row = grid->currentRow();
    // The id is read back from the text of column 0.
    return row < 0 ? 0 : grid->item(row, 0)->text().toLongLong();
}

void TUserInfo::reload(qint64 selectId)
{
    const auto accounts = UserAdmin::accounts(m_db);
    grid->setRowCount(0);
    grid->setRowCount(int(accounts.size()));
    // If no account has selectId, the first row is chosen. For example, with ids 1, 5 and 7,
    // selectId 5 picks row 1 and selectId 9 picks row 0.
    int select = accounts.isEmpty() ? -1 : 0;
    for (int i = 0; i < accounts.size(); ++i) {
        const auto& a = accounts[i];
        grid->setItem(i, 0, new QTableWidgetItem(QString::number(a.id)));
        grid->setItem(i, 1, new QTableWidgetItem(a.name));
        grid->setItem(i, 2, new QTableWidgetItem(a.dept));
        if (a.id == selectId) select = i;
    }
    if (select >= 0) grid->setCurrentCell(select, 0);
    // Called directly as well, so an empty list also clears the boxes.
    showCurrent();
}

void TUserInfo::showCurrent()
{
    // While adding or editing, a change of current cell must not overwrite what was typed.
    if (m_mode != Mode::Browsing) return;
    const int row = grid->currentRow();
    edtName->setText(row < 0 ? QString() : grid->item(row, 1)->text());
    cbDept->setCurrentText(row < 0 ? QString() : grid->item(row, 2)->text());
    // The stored password is a hash: it is never shown, the box only takes a new one.
    edtPassword->clear();
}

void TUserInfo::setMode(Mode mode)
{
    m_mode = mode;
    const bool browsing = mode == Mode::Browsing;
    btnAdd->setEnabled(browsing);
    btnCancel->setEnabled(!browsing);
    btnSave->setEnabled(!browsing);
    btnDelete->setEnabled(browsing);
    for (QWidget* w : std::initializer_list<QWidget*>{edtName, edtPassword, cbDept})
        w->setEnabled(!browsing);
    // While a row is being added or edited the grid stays on it.
    grid->setEnabled(browsing);
}

void TUserInfo::addAccount()
{
    // The button is disabled outside Browsing, but the public method can still be called directly.
    if (m_mode != Mode::Browsing) return;
    m_editedId = 0;
    setMode(Mode::Adding);
    edtName->clear();
    edtPassword->clear();
    cbDept->setCurrentText(QString());
    edtName->setFocus();
}

void TUserInfo::editCurrent()
{
    // Editing needs a current row; a double-click on an empty grid does nothing.
    if (m_mode != Mode::Browsing || currentId() == 0) return;
    m_editedId = currentId();
    setMode(Mode::Editing);
    edtName->setFocus();
}

void TUserInfo::save()
{
    if (m_mode == Mode::Browsing) return;
    // The id is 0 when adding, which check and create receive as a new account.
    const UserAdmin::Account account{m_editedId, edtName->text(), cbDept->currentText()};
    const QString password = edtPassword->text();
    guarded(this, [&] {
        const QString failed = UserAdmin::check(m_db, account, password);
        // check returns a message when the input is refused. The mode and the typed values stay,
        // so the user can correct them.
        if (!failed.isEmpty()) {
            Prompt::info(this, failed);
            return;
        }
        qint64 id = account.id;
        // create returns the new account's id, so reload selects the new row.
        if (m_mode == Mode::Adding)
            id = UserAdmin::create(m_db, account.name, password, account.dept);
        else
            UserAdmin::update(m_db, account.id, account.name, password, account.dept);
        // The mode goes back to Browsing before reload, because showCurrent fills the boxes only
        // while browsing. If create or update throws, this is skipped and the dialog stays in its
        // editing mode.
        setMode(Mode::Browsing);
        m_editedId = 0;
        reload(id);
    });
}

void TUserInfo::cancel()
{
    if (m_mode == Mode::Browsing) return;
    m_editedId = 0;
    setMode(Mode::Browsing);
    // After the mode change, this puts the current row's values back over what was typed.
    showCurrent();
}

void TUserInfo::deleteCurrent()
{
    if (m_mode != Mode::Browsing) return;
    const qint64 id = currentId();
    if (id == 0) return;
    // The administrator is refused before the confirmation is asked.
    if (id == UserAdmin::kAdminId) {
        Prompt::info(this, QStringLiteral("系统管理员不能删除！"));
        return;
    }
    if (!Prompt::ask(this, QStringLiteral("确定删除记录吗？"))) return;
    guarded(this, [&] {
        UserAdmin::remove(m_db, id);
        // After a delete the first row becomes current.
        reload(0);
    });
}
