/*
 * Draws a fixed-width vertical header whose sections show each row's 1-based position. It paints
 * the plain header background first, then the number over it, bold red when the row is selected.
 * setNumbered switches the numbers off or on and repaints.
 */
#include "RowNumberHeader.h"

#include <QItemSelectionModel>
#include <QPainter>

RowNumberHeader::RowNumberHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent)
{
    // Sections neither react to clicks nor highlight, so the selection shows only through the
    // number's colour.
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setFixedWidth(Width);
}

void RowNumberHeader::setNumbered(bool numbered)
{
    m_numbered = numbered;
    viewport()->update();
}

QSize RowNumberHeader::sizeHint() const
{
    return {Width, QHeaderView::sizeHint().height()};
}

void RowNumberHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid()) return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    // Cleared so every section is drawn raised, never pressed or checked, whatever the selection.
    opt.state &= ~(QStyle::State_Sunken | QStyle::State_On);
    opt.state |= QStyle::State_Raised;
    opt.text.clear();
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    if (!m_numbered) return;

    // The vertical header's sections are the view's rows in their current (sorted, filtered)
    // order, so the section is the row's position.
    const bool selected = selectionModel() && selectionModel()->isRowSelected(logicalIndex, rootIndex());
    QFont f = font();
    f.setBold(selected);
    painter->save();
    painter->setClipRect(rect);
    painter->setFont(f);
    painter->setPen(selected ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
    painter->drawText(rect.adjusted(2, 1, -2, -1), Qt::AlignCenter | Qt::TextSingleLine,
                      QString::number(logicalIndex + 1));
    painter->restore();
}
