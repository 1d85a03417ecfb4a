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
class PagedQueryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role { SortRole = Qt::UserRole + 1, RawRole };

    explicit PagedQueryModel(QObject* parent = nullptr);

    void setColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& columns() const { return m_columns; }
    void setPageSize(int rows) { m_pageSize = rows; }
    int pageSize() const { return m_pageSize; }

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
    // A page fetched while scrolling failed; the rows fetched so far stay.
    void fetchFailed(const QString& message);

private:
    void appendRows(QSqlQuery& q, int max);
    int fieldIndex(const QString& field) const;
    const GridColumn& shownColumn(int column) const;

    QList<GridColumn> m_declared;
    QList<GridColumn> m_columns; // what is shown
    QVector<int> m_columnFields; // result column of each shown column (-1 when the result lacks it)
    QStringList m_fields;
    QHash<QString, int> m_fieldIndex; // lower-case name -> result column
    QVector<QVector<QVariant>> m_rows;
    Database* m_db = nullptr;
    ListQuery m_query;
    int m_pageSize = 200;
    int m_keyIndex = -1;
    bool m_atEnd = true;
};
