#pragma once

#include <QHash>
#include <QSortFilterProxyModel>
#include <QStringList>

// Sorting and the grid's local filters over the rows fetched so far (and any fetched later):
// a heading value filter keeps rows whose cell text equals the chosen value, a filter-row text
// keeps rows whose cell contains it.
class GridFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit GridFilterProxy(QObject* parent = nullptr);

    void setValueFilter(int column, const QString& value); // null QString: no filter
    void setTextFilter(int column, const QString& text);   // empty: no filter
    void clearFilters();
    bool hasValueFilter(int column) const { return m_values.contains(column); }
    QString valueFilter(int column) const { return m_values.value(column); }
    QString textFilter(int column) const { return m_texts.value(column); }

    // The distinct cell texts of a column over the fetched rows, sorted.
    QStringList distinctValues(int column) const;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // Sorting and filtering read every row: the source keeps them all meanwhile.
    void keepSourceRows();

    QHash<int, QString> m_values;
    QHash<int, QString> m_texts;
    bool m_sorted = false;
};
