/*
 * Puts a search bar above a DataGrid, set up from a ListSpec, and builds a context and button menu
 * from the spec's entries. Every query goes through runQuery, which keeps it in m_current for
 * refresh, clears the grid when the query throws, and emits queried. search and findNumber each
 * start from the spec's search query and prepend their own condition. Enter in the value box
 * follows a scanner-style path that finds by number, and a second Enter opens a single hit.
 */
#include "ListWindow.h"

#include "Prompt.h"
#include "data/Database.h"
#include "data/PieceCode.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

ListWindow::ListWindow(const ListSpec& spec, Database& db, QWidget* parent) : QWidget(parent), m_spec(spec), m_db(db)
{
    setObjectName(spec.className);
    setWindowTitle(spec.caption);

    m_bar = new SearchBar(spec.searchSpec, spec.captions, this);
    m_grid = new DataGrid(this);
    m_grid->rememberWidths(spec.className);
    m_grid->setFilters(spec.filters);
    m_grid->setColumns(spec.columns);
    m_grid->setSelection(spec.selection);
    m_grid->setRowNumbers(spec.rowNumbers);
    m_grid->setFooterSums(spec.footerSums);
    m_grid->setFitColumns(spec.fitColumns);

    m_menu = new QMenu(this);
    for (const MenuEntry& entry : spec.menu) {
        if (entry.separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* a = m_menu->addAction(entry.text);
        a->setEnabled(entry.enabled);
        // Only entries with a shortcut are added to the view. The widget-with-children context
        // makes the key work only while focus is in the grid.
        if (!entry.shortcut.isEmpty()) {
            a->setShortcut(entry.shortcut);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            m_grid->view()->addAction(a);
        }
        // The entry is captured by value, so each action keeps its own copy after the loop.
        connect(a, &QAction::triggered, this, [this, entry] { runEntry(entry); });
    }
    m_grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (!m_menu->isEmpty()) m_menu->popup(m_grid->view()->viewport()->mapToGlobal(pos));
    });
    if (!spec.menuButton.isEmpty()) {
        auto* button = new QPushButton(spec.menuButton, this);
        button->setMenu(m_menu);
        m_bar->insertButton(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_grid, 1);

    for (const SearchField& f : spec.searchSpec.fields)
        if (f.item.trimmed() == QStringLiteral("运单号")) m_numberColumn = f.column;
    // The scanner-style Enter handling is installed only when such a column exists.
    if (!m_numberColumn.isEmpty()) m_bar->setEnterHandler([this] { enterInValueBox(); });
    connect(m_bar, &SearchBar::searchRequested, this, &ListWindow::search);
    connect(m_bar, &SearchBar::refreshRequested, this, &ListWindow::refresh);
    connect(m_bar, &SearchBar::backRequested, this, &ListWindow::closeWindow);
    connect(m_grid, &DataGrid::activated, this, [this](int) {
        if (m_spec.doubleClick) {
            const QString id = currentId();
            if (!id.isEmpty()) m_spec.doubleClick(id);
        }
    });

    runQuery(spec.initial);
}

bool ListWindow::runQuery(const ListQuery& query)
{
    m_current = query;
    // guarded reports false when run throws; queried is emitted in both cases.
    const bool ok = guarded(this, [&] { m_grid->run(m_db, query); });
    if (!ok) m_grid->clear();
    emit queried(ok);
    return ok;
}

void ListWindow::refresh()
{
    runQuery(m_current);
}

void ListWindow::search()
{
    // Starts from the spec's query each time, so conditions from earlier searches never pile up.
    ListQuery q = m_spec.search;
    q.where.prepend(m_bar->condition(m_db));
    runQuery(q);
}

void ListWindow::enterInValueBox()
{
    const QString value = m_bar->valueBox()->text().trimmed();
    // Example: scanning "0001" finds and selects one row. Pressing Enter again with "0001" still
    // in the box opens that row through doubleClick.
    if (!value.isEmpty() && value == m_entered && m_grid->rowCount() == 1) {
        m_grid->selectRow(0);
        const QString id = currentId();
        if (m_spec.doubleClick && !id.isEmpty()) guarded(this, [&] { m_spec.doubleClick(id); });
        return;
    }
    m_entered = value;
    // When the value is unsuitable, no reading finds rows, or a query fails, an ordinary search
    // runs instead.
    if (!findNumber(value)) search();
    if (m_grid->rowCount() > 0) m_grid->selectRow(0);
    else QApplication::beep();
    // A scanner types the next number straight over this one.
    m_bar->valueBox()->selectAll();
}

bool ListWindow::findNumber(const QString& value)
{
    // Scanned labels carry the number, or the number and piece ("0001-3"): no spaces, never long.
    if (value.isEmpty() || value.size() > 40 || value.contains(QRegularExpression(QStringLiteral("\\s")))) return false;
    // Tries each reading in turn, binding its number as a parameter, and stops at the first that
    // returns rows.
    for (const PieceCode::Parts& reading : PieceCode::readings(value)) {
        ListQuery q = m_spec.search;
        q.where.prepend({m_numberColumn + QStringLiteral("=?"), {reading.number}});
        if (!runQuery(q)) return false;
        if (m_grid->rowCount() > 0) return true;
    }
    return false;
}

QString ListWindow::currentId() const
{
    const QVariant v = m_grid->currentValue(m_spec.idField);
    // A null value becomes an empty string, which callers test for.
    return v.isNull() ? QString() : v.toString();
}

QStringList ListWindow::selectedIds() const
{
    QStringList ids;
    for (int row : m_grid->selectedRows())
        ids << m_grid->value(row, m_spec.idField).toString();
    return ids;
}

QAction* ListWindow::menuAction(const QString& text) const
{
    // Returns the first action whose text matches exactly, or null when none does.
    for (QAction* a : m_menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

void ListWindow::runEntry(const MenuEntry& entry)
{
    if (!entry.action) return;
    const QString id = currentId();
    // Entries that need a row do nothing when no row is current.
    if (entry.needsRow && id.isEmpty()) return;
    guarded(this, [&] { entry.action(id); });
}

void ListWindow::closeWindow()
{
    // Inside an MDI area the frame is closed; otherwise the widget closes itself.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->close();
    else
        close();
}
