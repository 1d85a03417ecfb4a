#include "PagedQueryModel.h"

#include "data/Database.h"

#include <QSqlRecord>

PagedQueryModel::PagedQueryModel(QObject* parent) : QAbstractTableModel(parent) {}

void PagedQueryModel::setColumns(const QList<GridColumn>& columns)
{
    beginResetModel();
    m_declared = columns;
    m_columns = columns;
    m_columnFields.fill(-1, m_columns.size());
    endResetModel();
}

void PagedQueryModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_fields.clear();
    m_fieldIndex.clear();
    m_columns = m_declared;
    m_columnFields.fill(-1, m_columns.size());
    m_db = nullptr;
    m_atEnd = true;
    m_keyIndex = -1;
    endResetModel();
}

void PagedQueryModel::run(Database& db, const ListQuery& query)
{
    clear();
    const int first = query.limit > 0 ? qMin(query.limit, m_pageSize) : m_pageSize;
    const SqlPart sql = query.paged() ? query.page(db.dialect(), {}, first) : query.full(db.dialect());
    QSqlQuery q = db.query(sql.sql, sql.params);

    beginResetModel();
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) {
        m_fields << rec.fieldName(i);
        m_fieldIndex.insert(rec.fieldName(i).toLower(), i);
    }
    if (m_declared.isEmpty()) {
        m_columns.clear();
        for (const QString& f : std::as_const(m_fields))
            m_columns.append(GridColumn::text(f));
    }
    m_columnFields.resize(m_columns.size());
    for (int c = 0; c < m_columns.size(); ++c)
        m_columnFields[c] = fieldIndex(m_columns.at(c).field);
    m_db = &db;
    m_query = query;
    m_keyIndex = query.paged() ? fieldIndex(query.keyResultField()) : -1;
    // Without a key the whole (small, limited) result is read now.
    appendRows(q, query.paged() ? first : -1);
    m_atEnd = !query.paged() || m_rows.size() < first || (query.limit > 0 && m_rows.size() >= query.limit);
    endResetModel();
}

void PagedQueryModel::appendRows(QSqlQuery& q, int max)
{
    const int n = m_fields.size();
    int taken = 0;
    while ((max < 0 || taken < max) && q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q.value(i);
        m_rows.append(std::move(row));
        ++taken;
    }
}

bool PagedQueryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_db && !m_atEnd;
}

void PagedQueryModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) return;
    int n = m_pageSize;
    if (m_query.limit > 0) n = qMin(n, m_query.limit - int(m_rows.size()));
    if (n <= 0 || m_keyIndex < 0 || m_rows.isEmpty()) {
        m_atEnd = true;
        return;
    }
    const QVariant last = m_rows.constLast().at(m_keyIndex);
    try {
        const SqlPart sql = m_query.page(m_db->dialect(), last, n);
        QSqlQuery q = m_db->query(sql.sql, sql.params);
        QVector<QVector<QVariant>> fetched;
        std::swap(fetched, m_rows);
        appendRows(q, n);
        std::swap(fetched, m_rows); // m_rows back to the old rows, fetched holds the new ones
        m_atEnd = fetched.size() < n;
        if (m_query.limit > 0 && m_rows.size() + fetched.size() >= m_query.limit) m_atEnd = true;
        if (fetched.isEmpty()) return;
        beginInsertRows({}, m_rows.size(), m_rows.size() + fetched.size() - 1);
        m_rows += fetched;
        endInsertRows();
    } catch (const DbError& e) {
        m_atEnd = true;
        emit fetchFailed(e.message());
    }
}

void PagedQueryModel::fetchAll()
{
    while (canFetchMore())
        fetchMore();
}

int PagedQueryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int PagedQueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

const GridColumn& PagedQueryModel::shownColumn(int column) const
{
    return m_columns.at(column);
}

QVariant PagedQueryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size()) return {};
    const int field = m_columnFields.value(index.column(), -1);
    const GridColumn& col = shownColumn(index.column());
    const QVariant raw = field < 0 ? QVariant() : m_rows.at(index.row()).at(field);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return GridFormat::cell(raw, col.format);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(col.align);
    case SortRole:
        return GridFormat::sortKey(raw, col.format);
    case RawRole:
        return raw;
    default:
        return {};
    }
}

QVariant PagedQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_columns.size()) {
        if (role == Qt::DisplayRole) return m_columns.at(section).heading;
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    }
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) return section + 1;
    return {};
}

int PagedQueryModel::fieldIndex(const QString& field) const
{
    return m_fieldIndex.value(field.toLower(), -1);
}

int PagedQueryModel::columnOf(const QString& field) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns.at(c).field.compare(field, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

QVariant PagedQueryModel::value(int row, const QString& field) const
{
    const int f = fieldIndex(field);
    if (row < 0 || row >= m_rows.size() || f < 0) return {};
    return m_rows.at(row).at(f);
}
