#pragma once

#include "DataGrid.h"
#include "SearchBar.h"

#include <QKeySequence>
#include <QWidget>
#include <functional>

class Database;
class QAction;
class QMenu;

// One entry of a list window's context menu.
struct MenuEntry
{
    QString text;
    std::function<void(const QString& id)> action; // gets the current row's id as text
    bool needsRow = true;                          // does nothing while the list is empty
    bool enabled = true;
    QKeySequence shortcut;
    bool separator = false;

    static MenuEntry item(const QString& text, std::function<void(const QString& id)> action)
    {
        MenuEntry e;
        e.text = text;
        e.action = std::move(action);
        return e;
    }
    static MenuEntry line()
    {
        MenuEntry e;
        e.separator = true;
        return e;
    }
};

// What a concrete list window declares.
struct ListSpec
{
    QString className; // also the window's object name, by which the main window finds it
    QString caption;
    ListQuery initial; // run when the window opens
    ListQuery search;  // head, fixed conditions, order and limit of a search; the bar's condition joins them
    SearchSpec searchSpec;
    SearchBar::Captions captions;
    QString menuButton; // a button that drops the context menu down ("功能属性"); empty: none

    QList<GridColumn> columns; // empty: every column of the result
    QStringList footerSums;
    DataGrid::Selection selection = DataGrid::Selection::Single;
    bool rowNumbers = true;
    DataGrid::Filters filters = DataGrid::Filters::None;
    bool fitColumns = false;

    QList<MenuEntry> menu;
    std::function<void(const QString& id)> doubleClick; // with a row only
    QString idField = QStringLiteral("id");
};

// The list window: search bar, grid, context menu and double-click action over one list query.
// It lives in the main window's MDI area, one instance per class, and is freed on close.
class ListWindow : public QWidget
{
    Q_OBJECT
public:
    ListWindow(const ListSpec& spec, Database& db, QWidget* parent = nullptr);

    // Re-runs the last query, so the last search stays in force. Other windows call it after
    // they changed what the list shows.
    void refresh();
    // Runs the search bar's condition with the window's search query.
    void search();
    // Runs `query` and makes it the one "刷新" repeats. A failing query leaves the grid empty
    // and shows the error; returns false then.
    bool runQuery(const ListQuery& query);

    // The current row's id as text; empty when the list is empty.
    QString currentId() const;
    // Ids of the selected rows, in grid order.
    QStringList selectedIds() const;

    const ListSpec& spec() const { return m_spec; }
    const ListQuery& currentQuery() const { return m_current; }
    Database& db() const { return m_db; }
    DataGrid* grid() const { return m_grid; }
    SearchBar* searchBar() const { return m_bar; }
    QMenu* menu() const { return m_menu; }
    QAction* menuAction(const QString& text) const;

    // Closes the window (its MDI frame when it has one).
    void closeWindow();

    // Enter in the search value box. When the window searches by "运单号", a number typed or
    // scanned there shows exactly that waybill first, the code of one of its labels ("0001-3")
    // too; Enter again on a single row opens it.
    // Otherwise, and when no waybill has that number, the bar's search runs.
    void enterInValueBox();

signals:
    void queried(bool ok);

private:
    void runEntry(const MenuEntry& entry);
    bool findNumber(const QString& value);

    ListSpec m_spec;
    Database& m_db;
    ListQuery m_current;
    SearchBar* m_bar = nullptr;
    DataGrid* m_grid = nullptr;
    QMenu* m_menu = nullptr;
    QString m_numberColumn; // the search column standing for "运单号"; empty: none
    QString m_entered;      // the value the last Enter searched for
};
