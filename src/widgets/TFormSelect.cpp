/*
 * Implements one shared value popup. ShowSelectPopup creates it or reuses the open one. setDataSet
 * binds the model, field list and callback, and popUp fits columns, places the popup against the
 * anchor and focuses the grid. Double-click or Enter reads the row's value, closes, then calls the
 * callback; Escape or lost activation just closes. Closing deletes the widget, so the guarded
 * pointer turns null and the next call builds a new popup.
 */
#include "TFormSelect.h"

#include "widgets/logic/PopupPlacement.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// QPointer, so it reads null once the closed popup has been deleted.
QPointer<TFormSelect> g_popup;
constexpr int kWidth = 115;
constexpr int kHeight = 82;
// Cap in pixels on each column's width after fitting to contents.
constexpr int kMaxColumn = 120;
} // namespace

TFormSelect::TFormSelect(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("请选择"));
    // Closing deletes the popup, which also frees a value model parented to it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_grid = new QTableView(this);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // The filter catches Escape and Enter before the table view handles them.
    m_grid->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    resize(kWidth, kHeight);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { pickRow(i.row()); });
}

TFormSelect* TFormSelect::current()
{
    return g_popup;
}

void TFormSelect::setDataSet(QAbstractItemModel* dataSet, const QStringList& fieldList, PickCallback pick)
{
    m_dataSet = dataSet;
    m_fieldList = fieldList;
    m_pick = std::move(pick);
    m_grid->setModel(dataSet);
    // The first row is current from the start, so Enter picks it without any arrow key.
    if (dataSet && dataSet->rowCount() > 0) m_grid->setCurrentIndex(dataSet->index(0, 0));
}

void TFormSelect::popUp(QWidget* anchor, const QRect& anchorRect)
{
    m_grid->resizeColumnsToContents();
    for (int c = 0; m_dataSet && c < m_dataSet->columnCount(); ++c)
        if (m_grid->columnWidth(c) > kMaxColumn) m_grid->setColumnWidth(c, kMaxColumn);
    const QRect r = anchorRect.isEmpty() ? anchor->rect() : anchorRect;
    const QPoint p = anchor->mapToGlobal(r.topLeft());
    QScreen* screen = anchor->screen();
    // Without a screen, a 1024x768 work area is assumed.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect placed = PopupPlacement::place(work, p, r.height(), QSize(kWidth, kHeight));
    setGeometry(placed);
    show();
    raise();
    activateWindow();
    m_grid->setFocus();
}

void TFormSelect::pickRow(int row)
{
    // Out-of-range rows, such as -1 when nothing is current, are ignored.
    if (!m_dataSet || row < 0 || row >= m_dataSet->rowCount()) return;
    int column = 0;
    if (!m_fieldList.isEmpty()) {
        // Heading match ignores case. If several headings match, the last one wins, and with none,
        // column 0 is used.
        for (int c = 0; c < m_dataSet->columnCount(); ++c)
            if (m_dataSet->headerData(c, Qt::Horizontal).toString().compare(m_fieldList.first(), Qt::CaseInsensitive) ==
                0)
                column = c;
    }
    const QString value = m_dataSet->index(row, column).data().toString();
    // Copied before close(), which schedules the popup's deletion, so the callback runs from a
    // local copy.
    PickCallback pick = m_pick;
    close();
    if (pick) pick(value);
}

void TFormSelect::changeEvent(QEvent* event)
{
    // Closes only on losing activation while still visible, so a hidden popup is left alone.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) close();
    QWidget::changeEvent(event);
}

bool TFormSelect::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            pickRow(m_grid->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TFormSelect* ShowSelectPopup(QWidget* anchor, QAbstractItemModel* dataSet, const QStringList& fieldList,
                             TFormSelect::PickCallback pick, const QRect& anchorRect)
{
    // The popup is a child of the anchor's top-level window; reuse keeps the earlier parent.
    if (!g_popup) g_popup = new TFormSelect(anchor ? anchor->window() : nullptr);
    g_popup->setDataSet(dataSet, fieldList, std::move(pick));
    g_popup->popUp(anchor, anchorRect);
    return g_popup;
}

TFormSelect* ShowSelectPopup(QWidget* anchor, const QStringList& values, const QString& heading,
                             TFormSelect::PickCallback pick, const QRect& anchorRect)
{
    auto* model = new QStandardItemModel(values.size(), 1);
    model->setHorizontalHeaderLabels({heading});
    for (int r = 0; r < values.size(); ++r)
        model->setItem(r, 0, new QStandardItem(values.at(r)));
    TFormSelect* popup = ShowSelectPopup(anchor, model, {heading}, std::move(pick), anchorRect);
    // The popup owns the values it was given; a re-used popup drops them when it closes.
    model->setParent(popup);
    return popup;
}
