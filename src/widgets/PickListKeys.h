#pragma once

#include <QObject>
#include <functional>

class DataGrid;
class QLineEdit;

// The keys of a pick list's search box: Down goes into the list, Enter picks the current row, so a
// clerk picks without the mouse. Owned by the search box.
class PickListKeys : public QObject
{
public:
    PickListKeys(QLineEdit* search, DataGrid* grid, std::function<void(int row)> pick);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DataGrid* m_grid;
    std::function<void(int)> m_pick;
};
