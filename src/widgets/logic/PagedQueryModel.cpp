/*
 * Backs a read-only table with the rows of a ListQuery, fetched in pages. run reads the first page
 * and the result's field names; fetchMore follows with keyset pages after m_lastKey as the view
 * asks. Each Page records its model rows and the keys around it, so dropOldPages can free the
 * least recently used pages once more than m_keptPages hold rows, and rowAt reads a freed page
 * back through load by key range. m_held counts pages holding rows and m_clock stamps their use;
 * both are mutable because reading data may load and drop pages.
 */
#include "PagedQueryModel.h"

#include "data/Database.h"

#include <QSqlRecord>
#include <algorithm>

PagedQueryModel::PagedQueryModel(QObject* parent) : QAbstractTableModel(parent) {}

void PagedQueryModel::setColumns(const QList<GridColumn>& columns)
{
    beginResetModel();
    m_declared = columns;
    m_columns = columns;
    // Every column reads -1 (no result field) until run matches the columns to a result.
    m_columnFields.fill(-1, m_columns.size());
    endResetModel();
}

void PagedQueryModel::clear()
{
    beginResetModel();
    m_pages.clear();
    m_rowCount = 0;
    m_held = 0;
    m_lastKey = {};
    m_fields.clear();
    m_fieldIndex.clear();
    // Restores the declared columns, since run may have replaced an empty declaration with the
    // result's fields.
    m_columns = m_declared;
    m_columnFields.fill(-1, m_columns.size());
    m_db = nullptr;
    m_atEnd = true;
    m_keyIndex = -1;
    endResetModel();
}

void PagedQueryModel::run(Database& db, const ListQuery& query)
{
    // The query runs between this reset and the next, so a DbError thrown by db.query leaves the
    // model empty with m_db null.
    clear();
    // For example a limit of 50 with a page size of 200 asks for 50 rows first.
    const int first = query.limit > 0 ? qMin(query.limit, m_pageSize) : m_pageSize;
    const SqlPart sql = query.paged() ? query.page(db.dialect(), {}, first) : query.full(db.dialect());
    QSqlQuery q = db.query(sql.sql, sql.params);

    beginResetModel();
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) {
        m_fields << rec.fieldName(i);
        // Names are stored lower-cased so fieldIndex matches them in any case.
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
    // -1 when the result lacks the key field, which makes fetchMore stop at the end.
    m_keyIndex = query.paged() ? fieldIndex(query.keyResultField()) : -1;
    // Without a key the whole (small, limited) result is read now, as one page that stays.
    Page page = pageOf(readRows(q, query.paged() ? first : -1), 0, {});
    m_rowCount = page.count;
    if (page.count > 0) {
        m_lastKey = page.last;
        m_pages.append(std::move(page));
        m_held = 1;
    }
    // For example with a page size of 200, a first page of 137 rows means nothing follows.
    m_atEnd = !query.paged() || m_rowCount < first || (query.limit > 0 && m_rowCount >= query.limit);
    endResetModel();
}

QVector<PagedQueryModel::Row> PagedQueryModel::readRows(QSqlQuery& q, int max) const
{
    const int n = m_fields.size();
    QVector<Row> rows;
    if (max > 0) rows.reserve(max);
    // A negative max reads the whole result.
    while ((max < 0 || rows.size() < max) && q.next()) {
        Row row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q.value(i);
        rows.append(std::move(row));
    }
    return rows;
}

PagedQueryModel::Page PagedQueryModel::pageOf(QVector<Row> rows, int first, const QVariant& after) const
{
    Page page;
    page.first = first;
    page.count = rows.size();
    page.after = after;
    // A new page counts as the most recently used.
    page.used = ++m_clock;
    if (m_keyIndex >= 0 && !rows.isEmpty()) {
        page.last = rows.constLast().at(m_keyIndex);
        page.keys.reserve(rows.size());
        for (const Row& r : std::as_const(rows)) {
            bool whole = false;
            // Keys are kept only when all are whole numbers; one other key clears the list, and
            // load then cannot put rows back in place.
            page.keys.append(r.at(m_keyIndex).toLongLong(&whole));
            if (!whole) {
                page.keys.clear();
                break;
            }
        }
    }
    page.rows = std::move(rows);
    return page;
}

bool PagedQueryModel::canFetchMore(const QModelIndex& parent) const
{
    // Only the top level has rows, and nothing is fetched before run or after the end.
    return !parent.isValid() && m_db && !m_atEnd;
}

void PagedQueryModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) return;
    int n = m_pageSize;
    // For example a limit of 500 with 400 rows fetched asks for 100 more rather than 200.
    if (m_query.limit > 0) n = qMin(n, m_query.limit - m_rowCount);
    // Without a key the whole result was read at once, so there is nothing more to fetch.
    if (n <= 0 || m_keyIndex < 0 || m_rowCount == 0) {
        m_atEnd = true;
        return;
    }
    try {
        const SqlPart sql = m_query.page(m_db->dialect(), m_lastKey, n);
        QSqlQuery q = m_db->query(sql.sql, sql.params);
        Page page = pageOf(readRows(q, n), m_rowCount, m_lastKey);
        // A short page means the result is exhausted.
        m_atEnd = page.count < n || (m_query.limit > 0 && m_rowCount + page.count >= m_query.limit);
        // An empty page inserts nothing; m_atEnd is already true.
        if (page.count == 0) return;
        m_lastKey = page.last;
        beginInsertRows({}, m_rowCount, m_rowCount + page.count - 1);
        m_rowCount += page.count;
        m_pages.append(std::move(page));
        ++m_held;
        endInsertRows();
        // The new page is protected so dropping never frees what was just fetched.
        dropOldPages(&m_pages.constLast());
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

void PagedQueryModel::setKeepAll(bool all)
{
    m_keepAll = all;
    // Turning keepAll off drops surplus pages at once, with no page protected.
    if (!all) dropOldPages(nullptr);
}

int PagedQueryModel::rowsHeld() const
{
    int n = 0;
    for (const Page& p : std::as_const(m_pages))
        n += p.rows.size();
    return n;
}

const PagedQueryModel::Row* PagedQueryModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rowCount) return nullptr;
    // Pages are in row order: the last one starting at or before the row holds it.
    const auto it = std::upper_bound(m_pages.begin(), m_pages.end(), row,
                                     [](int r, const Page& p) { return r < p.first; });
    Page& page = *(it - 1);
    // A dropped page is read again before its row is returned.
    if (page.rows.isEmpty()) load(page);
    page.used = ++m_clock;
    const int i = row - page.first;
    // A row past what the page holds yields null.
    return i < page.rows.size() ? &page.rows.at(i) : nullptr;
}

void PagedQueryModel::load(Page& page) const
{
    // A dropped page is read again between the keys around it: rows added or removed elsewhere
    // since do not shift it, and a row removed from it meanwhile comes back empty in its place.
    try {
        ListQuery between = m_query;
        // The page's own last key bounds it inclusively, while page() bounds it exclusively by the
        // key before it, so exactly its former key range is read.
        between.where.append({m_query.keyColumn + (m_query.descending ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?")),
                              {page.last}});
        const SqlPart sql = between.page(m_db->dialect(), page.after, page.count);
        QSqlQuery q = m_db->query(sql.sql, sql.params);
        QVector<Row> rows = readRows(q, page.count);
        // When rows are missing and every key was a whole number, each row returns to its old slot
        // by key and the missing ones stay empty, so later rows keep their model positions.
        if (page.keys.size() == page.count && rows.size() < page.count) {
            QHash<qint64, int> at;
            for (int i = 0; i < rows.size(); ++i)
                at.insert(rows.at(i).at(m_keyIndex).toLongLong(), i);
            QVector<Row> placed(page.count, Row(m_fields.size()));
            for (int i = 0; i < page.count; ++i)
                if (const int j = at.value(page.keys.at(i), -1); j >= 0) placed[i] = rows.at(j);
            rows = std::move(placed);
        }
        page.rows = std::move(rows);
    } catch (const DbError& e) {
        page.rows.clear();
        // Rows are read while painting: the message waits for the event loop.
        QMetaObject::invokeMethod(const_cast<PagedQueryModel*>(this),
                                  [this, message = e.message()] { emit const_cast<PagedQueryModel*>(this)->fetchFailed(message); },
                                  Qt::QueuedConnection);
    }
    // Padding keeps the page at count rows, whether after a failure or when rows could not be
    // placed by key.
    while (page.rows.size() < page.count)
        page.rows.append(Row(m_fields.size()));
    // The loaded page is protected while older ones are dropped to make room.
    ++m_held;
    dropOldPages(&page);
}

void PagedQueryModel::dropOldPages(const Page* keep) const
{
    // Nothing is dropped while keeping all or when unpaged, as an unpaged result cannot be read
    // again by key.
    if (m_keepAll || m_keyIndex < 0) return;
    while (m_held > m_keptPages) {
        Page* oldest = nullptr;
        for (Page& p : m_pages)
            if (!p.rows.isEmpty() && &p != keep && (!oldest || p.used < oldest->used)) oldest = &p;
        // When only the protected page holds rows nothing more can be freed.
        if (!oldest) return;
        oldest->rows = {};
        --m_held;
    }
}

int PagedQueryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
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
    if (!index.isValid() || index.row() >= m_rowCount || index.column() >= m_columns.size()) return {};
    // -1 when the result lacks the column's field; the cell then reads as an empty value.
    const int field = m_columnFields.value(index.column(), -1);
    const GridColumn& col = shownColumn(index.column());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(col.align);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != SortRole && role != RawRole) return {};
    // Rows are read only for the value roles, so asking for the alignment never loads a page.
    const Row* row = field < 0 ? nullptr : rowAt(index.row());
    const QVariant raw = row ? row->at(field) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return GridFormat::cell(raw, col.format);
    case SortRole:
        return GridFormat::sortKey(raw, col.format);
    default:
        return raw;
    }
}

QVariant PagedQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_columns.size()) {
        if (role == Qt::DisplayRole) return m_columns.at(section).heading;
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    }
    // Vertical headings are 1-based row numbers.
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
    if (f < 0) return {};
    const Row* r = rowAt(row);
    return r ? r->at(f) : QVariant();
}
