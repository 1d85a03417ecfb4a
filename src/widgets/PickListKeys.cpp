/*
 * Filters key presses in a pick list's search box. Down or PageDown moves focus into the grid,
 * making the first row current when none is. Enter hands a row index to the pick callback, and
 * every other key passes through to the box.
 */
#include "PickListKeys.h"

#include "widgets/DataGrid.h"

#include <QKeyEvent>
#include <QLineEdit>

// Parented to the search box, so the filter is freed together with it.
PickListKeys::PickListKeys(QLineEdit* search, DataGrid* grid, std::function<void(int)> pick)
    : QObject(search), m_grid(grid), m_pick(std::move(pick))
{
    search->installEventFilter(this);
}

bool PickListKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Down || key == Qt::Key_PageDown) {
        // An empty grid swallows the key and keeps focus in the box.
        if (m_grid->rowCount() == 0) return true;
        if (m_grid->currentRow() < 0) m_grid->selectRow(0);
        m_grid->view()->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // With no current row, Enter still picks when exactly one row is listed. One row gives row
        // 0; zero or three rows give -1, nothing is picked, and the key is swallowed either way.
        const int row = m_grid->currentRow() >= 0 ? m_grid->currentRow() : (m_grid->rowCount() == 1 ? 0 : -1);
        if (row >= 0) m_pick(row);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
