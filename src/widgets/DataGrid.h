#pragma once

#include "widgets/logic/GridColumn.h"
#include "widgets/logic/ListQuery.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QWidget>

class BackgroundQuery;
class Database;
class GridFilterProxy;
class HeadingFilterHeader;
class PagedQueryModel;
class QLabel;
class QLineEdit;
class QSqlRecord;

class RowNumberHeader;

// A read-only grid over a list query: whole-row selection, row numbers in the indicator, footer
// sums computed by the database over the whole result (on a second connection, after the first
// rows are shown), heading value filters or a filter row, and rows fetched as the user scrolls.
class DataGrid : public QWidget
{
    Q_OBJECT
public:
    enum class Selection { Single, Multi };
    enum class Filters { None, Heading, Row };

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // Declared columns; with none, every column of the result is shown under its own name.
    void setColumns(const QList<GridColumn>& columns);
    void setSelection(Selection selection);
    void setRowNumbers(bool numbered); // numbers in the indicator (otherwise a plain indicator)
    void setIndicatorVisible(bool visible);
    void setFooterSums(const QStringList& fields);
    void setFilters(Filters filters);
    void setFitColumns(bool fit); // columns share the grid's width
    void setPageSize(int rows);
    // Column widths the user sets are kept on this workstation under `key` (the window's class)
    // and used instead of the automatic widths next time.
    void rememberWidths(const QString& key);

    // Runs the query: the grid empties and shows the first page; the footer sums follow when the
    // database has them, while the window goes on, unless another run() comes first.
    // Throws DbError (the grid stays empty).
    void run(Database& db, const ListQuery& query);
    void clear();

    // Rows in the grid's current order (sorted and filtered, fetched so far).
    int rowCount() const;
    int currentRow() const;
    QVariant value(int row, const QString& field) const;
    QVariant currentValue(const QString& field) const;
    QList<int> selectedRows() const; // in grid order
    void selectRow(int row);

    // Footer text under `field`'s column ("" when 0 or not summed).
    QString footerText(const QString& field) const;
    bool sumsPending() const { return m_sumsPending; }

    // Heading value filters narrow the query itself (rows, paging and footer sums follow); the
    // values offered are those of the whole result, found by the database.
    QStringList distinctValues(const QString& field) const;
    void setValueFilter(const QString& field, const QString& value); // null: clear
    // The filter-row texts act on the fetched rows and on later ones.
    void setTextFilter(const QString& field, const QString& text);
    void clearFilters();

    QTableView* view() const { return m_view; }
    PagedQueryModel* model() const { return m_model; }
    GridFilterProxy* proxy() const { return m_proxy; }
    QLineEdit* filterEdit(const QString& field) const;

signals:
    void activated(int row); // double-click or Enter on a row
    void currentRowChanged(int row);
    void sumsReady();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The footer sums of the rows shown: worked out on a second connection, or on the grid's own.
    void sumsBeside(const SqlPart& sql, const QStringList& fields);
    void sumsHere(const SqlPart& sql, const QStringList& fields);
    void showSums(const QSqlRecord& row, const QStringList& fields);
    void stopSums();
    // The query with the heading value filters applied.
    ListQuery shownQuery() const;
    void applyValueFilter(int column, const QString& value);
    QStringList distinctValuesOf(int column) const;
    void scheduleSums();
    void sizeColumns();
    void saveWidths();
    QList<int> currentWidths() const;
    void fitToWidth();
    void rebuildStrips();
    void placeStrips();
    void showHeadingFilter(int column);
    int sourceRow(int row) const;

    QTableView* m_view = nullptr;
    PagedQueryModel* m_model = nullptr;
    GridFilterProxy* m_proxy = nullptr;
    RowNumberHeader* m_rowHeader = nullptr;
    HeadingFilterHeader* m_header = nullptr;
    QWidget* m_filterStrip = nullptr;
    QWidget* m_footerStrip = nullptr;
    QList<QLineEdit*> m_filterEdits;
    QList<QLabel*> m_footerLabels;
    BackgroundQuery* m_sums = nullptr;

    Database* m_db = nullptr;
    ListQuery m_query;                 // as run, without heading value filters
    QHash<int, QString> m_valueFilters; // column -> chosen value
    QStringList m_sumFields;
    QHash<QString, QString> m_footer; // lower-case field -> text
    Filters m_filters = Filters::None;
    bool m_fit = false;
    bool m_sumsPending = false;
    bool m_sizing = false;
    QString m_widthsKey;
    QList<int> m_sizedWidths;   // widths as last set by the grid itself
    QList<int> m_contentWidths; // fitted grids: the widths their contents ask for
    int m_generation = 0;
};
