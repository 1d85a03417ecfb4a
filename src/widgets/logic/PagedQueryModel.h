#pragma once

#include "GridColumn.h"
#include "ListQuery.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVector>

class Database;
class QSqlQuery;

// A read-only table over a list query. Rows arrive page by page as the view scrolls (keyset
// pages when the query has a key); the columns are the declared ones, or every column of the
// result when none are declared.
//
// Only the pages used last stay in memory: a page far from where the rows are read is dropped
// and read again by its key when needed, so scrolling through a million rows keeps the memory
// flat. While the rows are kept sorted or filtered (keepAll) every fetched page stays.
class PagedQueryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role { SortRole = Qt::UserRole + 1, RawRole };
    static constexpr int kKeptPages = 40;

    explicit PagedQueryModel(QObject* parent = nullptr);

    void setColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& columns() const { return m_columns; }
    void setPageSize(int rows) { m_pageSize = rows; } // from the next run()
    int pageSize() const { return m_pageSize; }
    // Pages held at most before the least recently used one is dropped (at least 2).
    void setKeptPages(int pages) { m_keptPages = qMax(pages, 2); }
    // Keeps every fetched page (sorting or filtering reads all rows); dropped pages come back as read.
    void setKeepAll(bool all);
    // Rows held in memory now.
    int rowsHeld() const;

    // Empties the model, then fetches the first page. Throws DbError; the model stays empty.
    void run(Database& db, const ListQuery& query);
    void clear();
    bool isOpen() const { return m_db != nullptr; }

    // Fetches every remaining row (for actions that need them all).
    void fetchAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;

    // A field of a fetched row by result column name (any column of the result, shown or not).
    QVariant value(int row, const QString& field) const;
    int columnOf(const QString& field) const; // model column showing `field`, or -1
    QStringList resultFields() const { return m_fields; }

signals:
    // A page fetched while scrolling (or read again) failed; the rows fetched so far stay.
    void fetchFailed(const QString& message);

private:
    using Row = QVector<QVariant>;
    struct Page
    {
        int first = 0;         // model row of its first row
        int count = 0;         // rows it holds in the model
        QVariant after;        // key of the row before it (invalid for the first page)
        QVariant last;         // key of its last row
        QVector<qint64> keys;  // its rows' keys when they are whole numbers, to put rows back in place
        QVector<Row> rows;     // empty while dropped
        mutable quint64 used = 0;
    };

    QVector<Row> readRows(QSqlQuery& q, int max) const;
    Page pageOf(QVector<Row> rows, int first, const QVariant& after) const;
    const Row* rowAt(int row) const;
    void load(Page& page) const;
    void dropOldPages(const Page* keep) const;
    int fieldIndex(const QString& field) const;
    const GridColumn& shownColumn(int column) const;

    QList<GridColumn> m_declared;
    QList<GridColumn> m_columns; // what is shown
    QVector<int> m_columnFields; // result column of each shown column (-1 when the result lacks it)
    QStringList m_fields;
    QHash<QString, int> m_fieldIndex; // lower-case name -> result column
    mutable QVector<Page> m_pages;
    int m_rowCount = 0;
    QVariant m_lastKey; // key of the last fetched row
    Database* m_db = nullptr;
    ListQuery m_query;
    int m_pageSize = 200;
    int m_keptPages = kKeptPages;
    bool m_keepAll = false;
    mutable quint64 m_clock = 0;
    mutable int m_held = 0; // pages holding their rows
    int m_keyIndex = -1;
    bool m_atEnd = true;
};
