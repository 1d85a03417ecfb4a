/*
 * Runs the parameter catalogue dialog: the tree lists the names LowFileStore::listNames returns,
 * choosing one loads its rows into the grid, and choosing a row copies it into four edit boxes.
 * Typing in a box copies the boxes into the in-memory row and its grid line at once, keeping the
 * row as it was in m_original, so the grid shows the pending edit. m_loading marks changes the
 * code makes itself, so the tree, grid and box signals ignore them. Only saveRow writes to the
 * database; discardPending, called before another row or list is shown, puts the original back or
 * drops an unsaved new row.
 */
#include "TFinanceLowFile.h"

#include "data/Database.h"
#include "widgets/Prompt.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The category every row this editor adds is stored under; LowFileStore::listNames reads names
// only from rows of this same category.
const QString kCategory = QStringLiteral("财务信息");
}

TFinanceLowFile::TFinanceLowFile(Database& db, QWidget* parent) : QDialog(parent), m_db(db)
{
    setWindowTitle(QStringLiteral("基本信息配置"));
    resize(720, 480);

    m_add = new QPushButton(QStringLiteral("增加"), this);
    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_exit = new QPushButton(QStringLiteral("退出"), this);
    auto* tools = new QHBoxLayout;
    for (QPushButton* b : {m_add, m_save, m_delete, m_cancel, m_exit}) {
        b->setAutoDefault(false);
        tools->addWidget(b);
    }
    tools->addStretch(1);

    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setAccessibleName(QStringLiteral("类别"));

    m_grid = new QTableWidget(0, 3, this);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("类别"), QStringLiteral("名称"), QStringLiteral("说明")});
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);

    m_paramname = new QLineEdit(this);
    m_parambm = new QLineEdit(this);
    m_str1 = new QLineEdit(this);
    m_readme = new QLineEdit(this);
    auto* form = new QGridLayout;
    auto addBox = [&](int row, int col, const QString& caption, QLineEdit* box) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(box);
        form->addWidget(label, row, col * 2);
        form->addWidget(box, row, col * 2 + 1);
    };
    addBox(0, 0, QStringLiteral("类别："), m_paramname);
    addBox(0, 1, QStringLiteral("编码："), m_parambm);
    addBox(1, 0, QStringLiteral("名称："), m_str1);
    addBox(1, 1, QStringLiteral("说明："), m_readme);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_grid, 1);
    rightLayout->addLayout(form);

    auto* split = new QSplitter(this);
    split->addWidget(m_tree);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({180, 540});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(split, 1);

    connect(m_add, &QPushButton::clicked, this, &TFinanceLowFile::addRow);
    connect(m_save, &QPushButton::clicked, this, &TFinanceLowFile::saveRow);
    connect(m_delete, &QPushButton::clicked, this, &TFinanceLowFile::deleteRow);
    connect(m_cancel, &QPushButton::clicked, this, &TFinanceLowFile::cancelRow);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A null item (no current entry) loads an empty list.
        if (!m_loading) loadList(item ? item->text(0) : QString());
    });
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Ignores the grid moving to the row already shown, which happens when showRow selects it
        // itself.
        if (m_loading || row == m_current) return;
        discardPending();
        showRow(row);
    });
    // Any change of a box counts, typed or set by an assistive tool (which only sets the text).
    for (QLineEdit* box : {m_paramname, m_parambm, m_str1, m_readme})
        connect(box, &QLineEdit::textChanged, this, [this] {
            // setText also fires textChanged, so showRow raises m_loading to keep showing a row
            // from counting as an edit.
            if (!m_loading) startEditing();
        });

    setEditing(false);
    guarded(this, [&] {
        m_loading = true;
        for (const QString& name : LowFileStore::listNames(m_db))
            m_tree->addTopLevelItem(new QTreeWidgetItem({name}));
        m_loading = false;
        // Making the first name current fires currentItemChanged, which loads its list; with no
        // names the empty list is loaded directly so the boxes end up disabled.
        if (m_tree->topLevelItemCount() > 0)
            m_tree->setCurrentItem(m_tree->topLevelItem(0));
        else
            loadList({});
    });
    // Clears the flag however the guarded block ended.
    m_loading = false;
}

QString TFinanceLowFile::currentList() const
{
    return m_tree->currentItem() ? m_tree->currentItem()->text(0) : QString();
}

void TFinanceLowFile::selectList(const QString& name)
{
    const auto found = m_tree->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty()) m_tree->setCurrentItem(found.first());
}

void TFinanceLowFile::loadList(const QString& name)
{
    // A pending edit belongs to the list being left, so it is undone before m_rows is replaced.
    discardPending();
    m_rows.clear();
    // A failed load leaves the grid empty instead of holding the previous list.
    if (!name.isEmpty()) guarded(this, [&] { m_rows = LowFileStore::rows(m_db, name); });
    m_loading = true;
    m_grid->setRowCount(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r)
        fillGridRow(r);
    m_loading = false;
    m_current = -1;
    showRow(m_rows.isEmpty() ? -1 : 0);
}

void TFinanceLowFile::fillGridRow(int row)
{
    const LowFileRow& r = m_rows.at(row);
    // Grid columns are list name, name and note; the code (parambm) appears only in its box.
    const QStringList cells = {r.paramname, r.str1, r.readme};
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = m_grid->item(row, c);
        // setRowCount leaves new cells without items, so they are made on first fill.
        if (!item) {
            item = new QTableWidgetItem;
            m_grid->setItem(row, c, item);
        }
        item->setText(cells.at(c));
    }
}

void TFinanceLowFile::showRow(int row)
{
    m_current = row;
    // Any row out of range, such as -1, shows an empty row.
    const LowFileRow r = row >= 0 && row < m_rows.size() ? m_rows.at(row) : LowFileRow();
    m_loading = true; // showing a row is no edit
    m_paramname->setText(r.paramname);
    m_parambm->setText(r.parambm);
    m_str1->setText(r.str1);
    m_readme->setText(r.readme);
    m_loading = false;
    if (row >= 0 && m_grid->currentRow() != row) {
        m_loading = true;
        // Selected under m_loading so the grid's signal does not discard the pending row.
        m_grid->setCurrentCell(row, 1);
        m_loading = false;
    }
    // With no row shown the boxes are disabled, so nothing can be typed without a row to hold it.
    for (QLineEdit* box : {m_paramname, m_parambm, m_str1, m_readme})
        box->setEnabled(row >= 0);
}

void TFinanceLowFile::setEditing(bool editing)
{
    m_editing = editing;
    m_add->setEnabled(!editing);
    m_save->setEnabled(editing);
    m_cancel->setEnabled(editing);
}

void TFinanceLowFile::startEditing()
{
    if (m_current < 0) return;
    // The first change to a row keeps its saved state; later keystrokes only update m_rows.
    if (!m_editing) {
        m_original = m_rows.at(m_current);
        setEditing(true);
    }
    LowFileRow& r = m_rows[m_current];
    r.paramname = m_paramname->text();
    r.parambm = m_parambm->text();
    r.str1 = m_str1->text();
    r.readme = m_readme->text();
    fillGridRow(m_current);
}

void TFinanceLowFile::addRow()
{
    discardPending();
    LowFileRow r;
    // paramcode has no box, so every new row gets this category, and paramname the list being
    // viewed.
    r.paramcode = kCategory;
    r.paramname = currentList();
    m_rows.append(r);
    m_loading = true;
    m_grid->setRowCount(m_rows.size());
    fillGridRow(m_rows.size() - 1);
    m_loading = false;
    showRow(m_rows.size() - 1);
    // A copy with id 0, so discarding removes the row instead of restoring it.
    m_original = r;
    setEditing(true);
    m_str1->setFocus();
}

void TFinanceLowFile::saveRow()
{
    if (!m_editing || m_current < 0) return;
    // Category and name are required; code and note may stay empty.
    if (m_paramname->text().isEmpty()) {
        Prompt::info(this, QStringLiteral("类别不能为空！"));
        return;
    }
    if (m_str1->text().isEmpty()) {
        Prompt::info(this, QStringLiteral("名称不能为空！"));
        return;
    }
    // What the boxes show is what is saved.
    LowFileRow row = m_rows.at(m_current);
    row.paramname = m_paramname->text();
    row.parambm = m_parambm->text();
    row.str1 = m_str1->text();
    row.readme = m_readme->text();
    // save writes a new row's id into `row`, and m_rows takes the copy only when guarded reports
    // success; otherwise the row stays pending.
    if (guarded(this, [&] { LowFileStore::save(m_db, row); })) {
        m_rows[m_current] = row;
        setEditing(false);
    }
}

void TFinanceLowFile::discardPending()
{
    if (!m_editing) return;
    setEditing(false);
    if (m_current < 0 || m_current >= m_rows.size()) return;
    // id 0 means the row was never saved.
    if (m_rows.at(m_current).id == 0) {
        // A new row that was never saved goes away.
        m_rows.removeAt(m_current);
        m_loading = true;
        m_grid->removeRow(m_current);
        m_loading = false;
        m_current = -1;
        return;
    }
    m_rows[m_current] = m_original;
    fillGridRow(m_current);
}

void TFinanceLowFile::cancelRow()
{
    const int row = m_current;
    discardPending();
    // Stays near the same place: cancelling a new row at index 3 of 4 shows index 2, the last one
    // left; an empty list gives -1.
    showRow(qMin(row, int(m_rows.size()) - 1));
}

void TFinanceLowFile::deleteRow()
{
    if (m_current < 0 || m_current >= m_rows.size()) return;
    if (!Prompt::ask(this, QStringLiteral("确定要删除吗？"))) return;
    const int row = m_current;
    // While editing, m_rows holds the edited copy, so the id is taken from the original.
    const qint64 id = m_editing ? m_original.id : m_rows.at(row).id;
    // An unsaved row (id 0) is only dropped from the dialog; a failed delete leaves everything as
    // it was.
    if (id != 0 && !guarded(this, [&] { LowFileStore::remove(m_db, id); })) return;
    setEditing(false);
    m_rows.removeAt(row);
    m_loading = true;
    m_grid->removeRow(row);
    m_loading = false;
    m_current = -1;
    // The next row takes the deleted one's place: deleting index 1 of 3 shows index 1, formerly 2.
    showRow(qMin(row, int(m_rows.size()) - 1));
}
