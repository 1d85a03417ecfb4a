/*
 * Filters and sorts a source model in memory: exact-value filters and case-insensitive substring
 * filters, each keyed by column, must all pass in filterAcceptsRow. Every change to the filters or
 * the sort first tells a PagedQueryModel source whether to keep all its fetched pages, then
 * re-runs the filter or the sort, so the rows being compared stay loaded.
 */
#include "GridFilterProxy.h"

#include "PagedQueryModel.h"

#include <QSet>

GridFilterProxy::GridFilterProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    // Sorting compares the source's SortRole keys rather than the display text.
    setSortRole(PagedQueryModel::SortRole);
}

void GridFilterProxy::setValueFilter(int column, const QString& value)
{
    // Only a null value removes the filter; an empty but non-null string stays a filter that
    // matches empty cells.
    if (value.isNull())
        m_values.remove(column);
    else
        m_values.insert(column, value);
    keepSourceRows();
    invalidateRowsFilter();
}

void GridFilterProxy::setTextFilter(int column, const QString& text)
{
    // An empty text removes the filter, since every cell would contain it anyway.
    if (text.isEmpty())
        m_texts.remove(column);
    else
        m_texts.insert(column, text);
    keepSourceRows();
    invalidateRowsFilter();
}

void GridFilterProxy::clearFilters()
{
    m_values.clear();
    m_texts.clear();
    keepSourceRows();
    invalidateRowsFilter();
}

void GridFilterProxy::sort(int column, Qt::SortOrder order)
{
    // A negative column turns sorting off, which lets the source drop pages again once no filter
    // remains either.
    m_sorted = column >= 0;
    // The source must start keeping pages before the base sort reads every row.
    keepSourceRows();
    QSortFilterProxyModel::sort(column, order);
}

void GridFilterProxy::keepSourceRows()
{
    // Only a PagedQueryModel source is told; any other source is left as it is.
    if (auto* paged = qobject_cast<PagedQueryModel*>(sourceModel()))
        paged->setKeepAll(m_sorted || !m_values.isEmpty() || !m_texts.isEmpty());
}

QStringList GridFilterProxy::distinctValues(int column) const
{
    QAbstractItemModel* src = sourceModel();
    if (!src) return {};
    QSet<QString> seen;
    QStringList out;
    for (int r = 0; r < src->rowCount(); ++r) {
        const QString v = src->index(r, column).data(Qt::DisplayRole).toString();
        // Repeats are dropped by text, so all empty cells give one empty value.
        if (!seen.contains(v)) {
            seen.insert(v);
            out << v;
        }
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    return out;
}

bool GridFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    QAbstractItemModel* src = sourceModel();
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        // The value must equal the cell's display text exactly, case included.
        if (src->index(sourceRow, it.key(), sourceParent).data(Qt::DisplayRole).toString() != it.value()) return false;
    }
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        if (!src->index(sourceRow, it.key(), sourceParent)
                 .data(Qt::DisplayRole)
                 .toString()
                 .contains(it.value(), Qt::CaseInsensitive))
            return false;
    }
    return true;
}
