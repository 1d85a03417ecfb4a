/*
 * Shows a ListQuery's result as a table: a PagedQueryModel fetches the rows, a GridFilterProxy
 * between it and the view applies typed text filters, and optional strips above and below the view
 * hold one filter edit or footer sum per column, kept aligned with the columns. run() calls
 * clear(), then runs the query on the given connection and keeps both; heading filters rerun the
 * query narrowed at the database (shownQuery), while footer sums go to a BackgroundQuery or the
 * grid's own connection. m_generation rises with each clear and re-query, and every deferred sum
 * checks it so a stale result is dropped.
 */
#include "DataGrid.h"
#include "logic/GridFit.h"

#include "HeadingFilterHeader.h"
#include "Prompt.h"
#include "RowNumberHeader.h"
#include "data/Database.h"
#include "data/Money.h"
#include "widgets/logic/BackgroundQuery.h"
#include "widgets/logic/GridFilterProxy.h"
#include "widgets/logic/PagedQueryModel.h"

#include <QSqlRecord>
#include <QDate>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The first entry of a heading filter's list; choosing it gives a null value, which removes that
// column's filter.
const QString kAll = QStringLiteral("(全部)");
// A heading filter's list is tall enough for this many values besides the first entry.
constexpr int kFilterRows = 5;
constexpr int kFilterValues = 1000; // values a heading filter offers at most
} // namespace

DataGrid::DataGrid(QWidget* parent) : QWidget(parent)
{
    m_model = new PagedQueryModel(this);
    m_proxy = new GridFilterProxy(this);
    m_proxy->setSourceModel(m_model);

    m_view = new QTableView(this);
    m_header = new HeadingFilterHeader(m_view);
    m_rowHeader = new RowNumberHeader(m_view);
    m_view->setHorizontalHeader(m_header);
    m_view->setVerticalHeader(m_rowHeader);
    m_view->setModel(m_proxy);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setAlternatingRowColors(false);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    // No column is sorted at first, and a click can bring the grid back to that state.
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
    m_header->setSortIndicatorClearable(true);
    m_view->setSortingEnabled(true);
    m_view->installEventFilter(this);

    m_filterStrip = new QWidget(this);
    m_filterStrip->hide();
    m_footerStrip = new QWidget(this);
    m_footerStrip->setFixedHeight(m_view->fontMetrics().height() + 8);
    m_footerStrip->setAutoFillBackground(true);
    m_footerStrip->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_filterStrip);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_footerStrip);

    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) emit activated(i.row());
    });
    // The row header is redrawn on each selection change so it follows the new selection.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, m_rowHeader->viewport(),
            qOverload<>(&QWidget::update));
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) { emit currentRowChanged(cur.isValid() ? cur.row() : -1); });
    connect(m_header, &HeadingFilterHeader::filterButtonClicked, this, &DataGrid::showHeadingFilter);
    // Any change to where columns lie, including horizontal scrolling, moves the strips to match.
    connect(m_header, &QHeaderView::sectionResized, this, &DataGrid::placeStrips);
    connect(m_header, &QHeaderView::sectionMoved, this, &DataGrid::placeStrips);
    connect(m_header, &QHeaderView::geometriesChanged, this, &DataGrid::placeStrips);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &DataGrid::placeStrips);
    connect(m_model, &PagedQueryModel::fetchFailed, this, [this](const QString& msg) { Prompt::error(this, msg); });
    // A reset can change the column count, which the strips must follow.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::rebuildStrips);
}

DataGrid::~DataGrid()
{
    // A sum still running in the background is cancelled before the grid goes.
    stopSums();
    // The children outlive this object's members: what they signal while they go must not reach it.
    m_view->removeEventFilter(this);
    m_header->viewport()->removeEventFilter(this);
    disconnect(m_header, nullptr, this, nullptr);
    disconnect(m_view->horizontalScrollBar(), nullptr, this, nullptr);
    disconnect(m_model, nullptr, this, nullptr);
}

void DataGrid::stopSums()
{
    // Cancelling needs the connection the sum runs on; with no connection or no sum started there
    // is nothing to cancel.
    if (m_sums && m_db) m_sums->cancel(*m_db);
}

void DataGrid::setColumns(const QList<GridColumn>& columns)
{
    m_model->setColumns(columns);
    QSet<int> filterable;
    for (int c = 0; c < columns.size(); ++c)
        if (columns.at(c).headingFilter) filterable.insert(c);
    // Filter buttons appear only in Filters::Heading mode; in any other mode the header gets an
    // empty set.
    m_header->setFilterable(m_filters == Filters::Heading ? filterable : QSet<int>());
    rebuildStrips();
}

void DataGrid::setSelection(Selection selection)
{
    m_view->setSelectionMode(selection == Selection::Multi ? QAbstractItemView::ExtendedSelection
                                                           : QAbstractItemView::SingleSelection);
}

void DataGrid::setRowNumbers(bool numbered)
{
    m_rowHeader->setNumbered(numbered);
}

void DataGrid::setIndicatorVisible(bool visible)
{
    m_rowHeader->setVisible(visible);
    placeStrips();
}

void DataGrid::setFooterSums(const QStringList& fields)
{
    m_sumFields = fields;
    m_footerStrip->setVisible(!fields.isEmpty());
    rebuildStrips();
}

void DataGrid::setFilters(Filters filters)
{
    m_filters = filters;
    m_filterStrip->setVisible(filters == Filters::Row);
    // Setting the same columns again recomputes which headings get filter buttons under the new
    // mode.
    setColumns(m_model->columns());
}

void DataGrid::setFitColumns(bool fit)
{
    // sizeColumns reads the flag, so fitting starts with the next run().
    m_fit = fit;
    // Fitted columns share the width in proportion to their contents (see fitToWidth).
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setStretchLastSection(false);
}

void DataGrid::setPageSize(int rows)
{
    m_model->setPageSize(rows);
}

void DataGrid::clear()
{
    m_valueFilters.clear();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_header->setActive(c, false);
    // Raising the generation drops any sum result or deferred sum still on its way from the
    // previous query.
    ++m_generation;
    m_sumsPending = false;
    stopSums();
    // Without a connection, value filters are only recorded, sums come out empty and distinct
    // values come from the rows in memory.
    m_db = nullptr;
    m_footer.clear();
    m_model->clear();
}

void DataGrid::run(Database& db, const ListQuery& query)
{
    clear();
    m_model->run(db, query);
    m_db = &db;
    m_query = query;
    // Columns are sized once the first rows are in, since sizing measures contents.
    sizeColumns();
    // When rows came back and nothing is current, the first row is made current, so Enter and
    // currentValue() have a row to work on.
    if (m_view->model()->rowCount() > 0 && !m_view->currentIndex().isValid())
        m_view->setCurrentIndex(m_proxy->index(0, 0));
    scheduleSums();
}

void DataGrid::scheduleSums()
{
    if (m_sumFields.isEmpty()) return;
    m_sumsPending = true;
    QStringList fields;
    // Only fields the result holds are summed, matched case-insensitively: with sum fields
    // "Amount" and "Fee" and only "amount" in the result, just "Amount" is summed.
    for (const QString& f : std::as_const(m_sumFields))
        if (m_model->resultFields().contains(f, Qt::CaseInsensitive)) fields << f;
    // No connection or no field to sum: the footer is emptied at once and sumsReady still comes.
    if (!m_db || fields.isEmpty()) {
        showSums({}, {});
        return;
    }
    const SqlPart sql = shownQuery().sums(m_db->dialect(), fields);
    // Outside a transaction the sum goes through a BackgroundQuery instead of the grid's own
    // connection.
    if (!m_db->inTransaction()) {
        sumsBeside(sql, fields);
        return;
    }
    // Rows written in an open transaction are seen on this connection only: the sum runs here,
    // once the first rows are on screen.
    const int generation = m_generation;
    // The generation taken now lets a clear() or a new filter before the timer fires cancel this
    // sum.
    QTimer::singleShot(0, this, [this, generation, sql, fields] {
        if (generation == m_generation) sumsHere(sql, fields);
    });
}

void DataGrid::sumsBeside(const SqlPart& sql, const QStringList& fields)
{
    // Created on first use and kept for later sums.
    if (!m_sums) m_sums = new BackgroundQuery(this);
    const int generation = m_generation;
    m_sums->run(
        *m_db, sql,
        [this, generation, fields](const QSqlRecord& row) {
            // Results for an older query are ignored, since the generation has moved on.
            if (generation == m_generation) showSums(row, fields);
        },
        [this, generation, sql, fields](const QString& message, bool connected) {
            if (generation != m_generation) return;
            // Without a second connection the sum takes the grid's own, as the last resort.
            if (!connected && m_db) return sumsHere(sql, fields);
            // Any other failure is shown and the footer emptied.
            Prompt::error(this, message);
            showSums({}, {});
        });
}

// Runs the sum synchronously on the grid's connection; a DbError is shown and leaves an empty
// footer, so sumsReady comes either way.
void DataGrid::sumsHere(const SqlPart& sql, const QStringList& fields)
{
    if (!m_db) return showSums({}, {});
    try {
        showSums(m_db->row(sql.sql, sql.params), fields);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        showSums({}, {});
    }
}

// Turns each value filter into an SQL condition on its column under the t. prefix. A blank value
// matches NULL, and for text also the empty string; a date value matches its whole day, from the
// midnight of the day read from its first ten characters as yyyy-MM-dd up to the next midnight;
// any other value matches by equality with a bound parameter. m_query itself is never changed:
// narrowed() gets all current conditions each time.
ListQuery DataGrid::shownQuery() const
{
    QList<SqlPart> conditions;
    for (auto it = m_valueFilters.cbegin(); it != m_valueFilters.cend(); ++it) {
        const GridColumn& c = m_model->columns().at(it.key());
        const QString col = QStringLiteral("t.") + c.field;
        const QString& v = it.value();
        const bool dated = c.format == CellFormat::Date || c.format == CellFormat::DateTime;
        if (v.isEmpty()) {
            conditions.append({dated ? QStringLiteral("%1 IS NULL").arg(col)
                                     : QStringLiteral("%1 IS NULL OR %1 = ''").arg(col),
                               {}});
        } else if (dated) {
            // The day shown: from its start to the next day's, so an index on the column serves.
            const QDate day = QDate::fromString(v.left(10), QStringLiteral("yyyy-MM-dd"));
            conditions.append({QStringLiteral("%1 >= ? AND %1 < ?").arg(col),
                               {QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))}});
        } else {
            conditions.append({col + QStringLiteral(" = ?"), {v}});
        }
    }
    return m_query.narrowed(conditions);
}

// A null value removes the column's filter, while an empty but non-null one filters for blank
// cells; without a connection only the filter and its header mark change.
void DataGrid::applyValueFilter(int column, const QString& value)
{
    if (value.isNull())
        m_valueFilters.remove(column);
    else
        m_valueFilters.insert(column, value);
    m_header->setActive(column, !value.isNull());
    if (!m_db) return;
    // The database narrows the result: rows not fetched yet count, and the footer sums the rows shown.
    ++m_generation;
    m_footer.clear();
    try {
        m_model->run(*m_db, shownQuery());
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        // On a failed query the footer stays empty and no sum is scheduled.
        return;
    }
    if (m_view->model()->rowCount() > 0) m_view->setCurrentIndex(m_proxy->index(0, 0));
    scheduleSums();
}

QStringList DataGrid::distinctValuesOf(int column) const
{
    if (!m_db || column < 0 || column >= m_model->columns().size()) return {};
    const GridColumn& c = m_model->columns().at(column);
    const QString col = QStringLiteral("t.") + c.field;
    const bool day = c.format == CellFormat::Date || c.format == CellFormat::DateTime;
    QStringList out;
    try {
        // Values come from the query as run, not narrowed by the value filters already set, at
        // most kFilterValues of them; a date or date-time column is grouped by day, so one entry
        // stands for every time on that day.
        const SqlPart sql = m_query.distinct(m_db->dialect(), day ? m_db->dialect().dayOf(col) : col, kFilterValues);
        for (const QSqlRecord& r : m_db->rows(sql.sql, sql.params)) {
            const QString text = GridFormat::cell(r.value(0), day ? CellFormat::Date : c.format);
            // Formatting can make two raw values look alike, so duplicates are dropped by their
            // shown text.
            if (!out.contains(text)) out << text;
        }
    } catch (const DbError& e) {
        // Prompt needs a non-const parent; on failure the list is empty.
        Prompt::error(const_cast<DataGrid*>(this), e.message());
        return {};
    }
    // Sorted in the user's locale order, not in the database's.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    return out;
}

namespace {
QSettings layoutSettings()
{
    // One ini file per user, shared by every grid; each grid keeps its widths under its own key.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Karvel"), QStringLiteral("layout"));
}
} // namespace

void DataGrid::rememberWidths(const QString& key)
{
    m_widthsKey = key;
    // Widths dragged on the header are noticed through mouse releases on its viewport (see
    // eventFilter).
    m_header->viewport()->installEventFilter(this);
}

QList<int> DataGrid::currentWidths() const
{
    QList<int> widths;
    for (int c = 0; c < m_model->columnCount(); ++c) widths << m_view->columnWidth(c);
    return widths;
}

void DataGrid::sizeColumns()
{
    if (m_model->columnCount() == 0) return;
    m_sizing = true;
    if (m_fit) {
        // Fit mode measures only the first 40 rows, keeps each column's width between 50 and 400
        // pixels as its share weight, then divides the view's width by these.
        m_header->setResizeContentsPrecision(40);
        m_view->resizeColumnsToContents();
        m_contentWidths.clear();
        for (int c = 0; c < m_model->columnCount(); ++c)
            m_contentWidths << qMin(qMax(m_view->columnWidth(c), 50), 400);
        m_sizing = false;
        fitToWidth();
        return;
    }
    QList<int> saved;
    if (!m_widthsKey.isEmpty()) {
        const QStringList parts =
            layoutSettings().value(QStringLiteral("grids/%1/widths").arg(m_widthsKey)).toString().split(u',');
        for (const QString& p : parts)
            if (const int w = p.toInt(); w > 0) saved << w;
    }
    // Saved widths are used only when there is one per column; a changed column set is sized
    // afresh.
    if (saved.size() == m_model->columnCount()) {
        for (int c = 0; c < saved.size(); ++c) m_view->setColumnWidth(c, saved[c]);
    } else {
        // Sized from the first rows only: measuring every row would read them all.
        m_header->setResizeContentsPrecision(40);
        m_view->resizeColumnsToContents();
        for (int c = 0; c < m_model->columnCount(); ++c)
            m_view->setColumnWidth(c, qMin(qMax(m_view->columnWidth(c), 60), 260));
    }
    // The widths as sized, against which eventFilter decides whether the user changed anything.
    m_sizedWidths = currentWidths();
    m_sizing = false;
}

void DataGrid::fitToWidth()
{
    // Needs content widths measured for the current columns; otherwise nothing changes.
    if (!m_fit || m_contentWidths.size() != m_model->columnCount() || m_contentWidths.isEmpty()) return;
    const int available = m_view->viewport()->width();
    int total = 0;
    for (const int w : std::as_const(m_contentWidths)) total += w;
    // A view not laid out yet has no width, so fitting waits for the next resize.
    if (available <= 0 || total <= 0) return;
    m_sizing = true;
    // GridFit::share divides the available width among the columns by their content widths.
    const QList<int> widths = GridFit::share(m_contentWidths, available);
    for (int c = 0; c < widths.size(); ++c) m_view->setColumnWidth(c, widths[c]);
    m_sizing = false;
}

void DataGrid::saveWidths()
{
    // Nothing is saved without a key or while there are no columns.
    if (m_widthsKey.isEmpty() || m_model->columnCount() == 0) return;
    QStringList widths;
    for (const int w : currentWidths()) widths << QString::number(w);
    // Saved widths become the new baseline, so a release without a drag saves nothing more.
    m_sizedWidths = currentWidths();
    layoutSettings().setValue(QStringLiteral("grids/%1/widths").arg(m_widthsKey), widths.join(u','));
}

void DataGrid::showSums(const QSqlRecord& row, const QStringList& fields)
{
    m_sumsPending = false;
    // The i-th value of the sum row belongs to the i-th field; keys are lower-cased so
    // footerText() finds them in any case. With no fields nothing is added and the footer keeps
    // what it held.
    for (int i = 0; i < fields.size(); ++i)
        m_footer.insert(fields.at(i).toLower(), GridFormat::footerSum(Money::fromVariant(row.value(i))));
    for (int c = 0; c < m_footerLabels.size(); ++c)
        m_footerLabels.at(c)->setText(m_footer.value(m_model->columns().value(c).field.toLower()));
    emit sumsReady();
}

QString DataGrid::footerText(const QString& field) const
{
    return m_footer.value(field.toLower());
}

int DataGrid::rowCount() const
{
    return m_proxy->rowCount();
}

int DataGrid::currentRow() const
{
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Maps a view row through the filter proxy to the model's row; -1 for rows outside the view.
int DataGrid::sourceRow(int row) const
{
    if (row < 0 || row >= m_proxy->rowCount()) return -1;
    return m_proxy->mapToSource(m_proxy->index(row, 0)).row();
}

QVariant DataGrid::value(int row, const QString& field) const
{
    return m_model->value(sourceRow(row), field);
}

QVariant DataGrid::currentValue(const QString& field) const
{
    return value(currentRow(), field);
}

QList<int> DataGrid::selectedRows() const
{
    QList<int> rows;
    // View rows, sorted ascending whatever order they were selected in.
    for (const QModelIndex& i : m_view->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DataGrid::selectRow(int row)
{
    m_view->selectRow(row);
}

QStringList DataGrid::distinctValues(const QString& field) const
{
    const int c = m_model->columnOf(field);
    if (c < 0) return {};
    // With a connection the values come from the database, else from the rows the proxy holds.
    return m_db ? distinctValuesOf(c) : m_proxy->distinctValues(c);
}

void DataGrid::setValueFilter(const QString& field, const QString& value)
{
    const int c = m_model->columnOf(field);
    if (c < 0) return;
    applyValueFilter(c, value);
}

void DataGrid::setTextFilter(const QString& field, const QString& text)
{
    const int c = m_model->columnOf(field);
    if (c < 0) return;
    if (QLineEdit* e = m_filterEdits.value(c); e && e->text() != text) e->setText(text); // applies through textChanged
    // Also applied directly, for a grid without filter edits or an edit that already shows this
    // text.
    m_proxy->setTextFilter(c, text);
}

void DataGrid::clearFilters()
{
    for (QLineEdit* e : std::as_const(m_filterEdits)) {
        // Signals are blocked so clearing an edit does not filter column by column; the proxy is
        // cleared once below.
        const QSignalBlocker block(e);
        e->clear();
    }
    m_proxy->clearFilters();
    if (!m_valueFilters.isEmpty()) {
        const int any = m_valueFilters.constBegin().key();
        m_valueFilters.clear();
        // With the map already emptied, removing any one key changes nothing more but reruns the
        // query unnarrowed, once.
        applyValueFilter(any, QString()); // runs the query without them
    }
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_header->setActive(c, false);
}

QLineEdit* DataGrid::filterEdit(const QString& field) const
{
    return m_filterEdits.value(m_model->columnOf(field));
}

void DataGrid::showHeadingFilter(int column)
{
    // A popup list deleted when it closes, so each click builds a fresh one.
    auto* popup = new QListWidget(this);
    popup->setWindowFlags(Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->addItem(kAll);
    popup->addItems(m_db ? distinctValuesOf(column) : m_proxy->distinctValues(column));
    const int rowHeight = popup->sizeHintForRow(0) > 0 ? popup->sizeHintForRow(0) : fontMetrics().height() + 4;
    // Five values at a time, below the "(全部)" entry.
    popup->setFixedSize(qMax(m_header->sectionSize(column), 120),
                        rowHeight * (qMin(popup->count(), kFilterRows + 1)) + 2 * popup->frameWidth());
    const QRect b = m_header->buttonRect(column);
    // Placed under the column's filter button, at the section's left edge.
    popup->move(m_header->viewport()->mapToGlobal(QPoint(m_header->sectionViewportPosition(column), b.bottom() + 4)));
    connect(popup, &QListWidget::itemClicked, this, [this, popup, column](QListWidgetItem* item) {
        const bool all = popup->row(item) == 0;
        // The first entry gives a null value, which removes the filter; the popup closes before
        // the query reruns.
        const QString value = all ? QString() : item->text();
        popup->close();
        applyValueFilter(column, value);
    });
    popup->show();
    popup->setFocus();
}

void DataGrid::rebuildStrips()
{
    const int columns = m_model->columnCount();
    // Edits are rebuilt only when the column count differs, so typed filter text survives a reset
    // with as many columns; each edit filters the proxy as its text changes.
    if (m_filters == Filters::Row && m_filterEdits.size() != columns) {
        qDeleteAll(m_filterEdits);
        m_filterEdits.clear();
        for (int c = 0; c < columns; ++c) {
            auto* e = new QLineEdit(m_filterStrip);
            e->setAccessibleName(m_model->headerData(c, Qt::Horizontal).toString());
            e->setFrame(true);
            connect(e, &QLineEdit::textChanged, this, [this, c](const QString& t) { m_proxy->setTextFilter(c, t); });
            e->show();
            m_filterEdits << e;
        }
        m_filterStrip->setFixedHeight(m_filterEdits.isEmpty() ? 0 : m_filterEdits.first()->sizeHint().height());
    }
    // Footer labels are likewise rebuilt only on a count change, but their texts are refreshed
    // from m_footer every time.
    if (!m_sumFields.isEmpty() && m_footerLabels.size() != columns) {
        qDeleteAll(m_footerLabels);
        m_footerLabels.clear();
        for (int c = 0; c < columns; ++c) {
            auto* l = new QLabel(m_footerStrip);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setFrameShape(QFrame::Panel);
            l->setFrameShadow(QFrame::Sunken);
            l->show();
            m_footerLabels << l;
        }
    }
    for (int c = 0; c < m_footerLabels.size(); ++c)
        m_footerLabels.at(c)->setText(m_footer.value(m_model->columns().value(c).field.toLower()));
    placeStrips();
}

void DataGrid::placeStrips()
{
    // Strips start past the view's frame and, when shown, the row header, to line up with the
    // cells.
    const int x0 = m_view->frameWidth() + (m_rowHeader->isVisible() ? m_rowHeader->width() : 0);
    auto place = [&]<typename W>(const QList<W*>& widgets, int height) {
        for (int c = 0; c < widgets.size(); ++c) {
            // A widget is hidden when its section is hidden or the header has no such section;
            // otherwise it takes the section's current position, which moves with scrolling, and
            // its width.
            const bool shown = c < m_header->count() && !m_header->isSectionHidden(c);
            widgets.at(c)->setVisible(shown);
            if (shown)
                widgets.at(c)->setGeometry(x0 + m_header->sectionViewportPosition(c), 0, m_header->sectionSize(c),
                                           height);
        }
    };
    place(m_filterEdits, m_filterStrip->height());
    place(m_footerLabels, m_footerStrip->height());
}

bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on a current row emits activated, as a double click does, and is consumed so the
        // view does not handle it.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && currentRow() >= 0) {
            emit activated(currentRow());
            return true;
        }
    }
    if (watched == m_view && event->type() == QEvent::Resize) {
        // Deferred to the event loop so they run once the resize has been handled.
        QTimer::singleShot(0, this, &DataGrid::fitToWidth);
        QTimer::singleShot(0, this, &DataGrid::placeStrips);
    }
    // Only widths the user drags are kept: the grid's own sizing happens without the mouse.
    if (!m_fit && !m_widthsKey.isEmpty() && watched == m_header->viewport() &&
        event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, [this] {
            // Saved only when the widths differ from the last sized or saved ones, checked after
            // the header has finished handling the release.
            if (currentWidths() != m_sizedWidths) saveWidths();
        });
    return QWidget::eventFilter(watched, event);
}
