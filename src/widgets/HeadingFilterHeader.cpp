/*
 * Draws a drop-down arrow at the right end of each header section listed as filterable, grey
 * normally and blue while that section's filter is active. A left press on the arrow emits
 * filterButtonClicked and does not reach QHeaderView. The release that follows is swallowed too,
 * so the pair never becomes a section click. Both sets are set from outside, and each change
 * repaints the viewport.
 */
#include "HeadingFilterHeader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kButton = 14;
}

HeadingFilterHeader::HeadingFilterHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

void HeadingFilterHeader::setFilterable(const QSet<int>& sections)
{
    m_filterable = sections;
    viewport()->update();
}

void HeadingFilterHeader::setActive(int section, bool active)
{
    if (active)
        m_active.insert(section);
    else
        m_active.remove(section);
    viewport()->update();
}

QRect HeadingFilterHeader::buttonIn(const QRect& section) const
{
    // A 14-pixel square, 1 pixel in from the right edge and vertically centred. For a section with
    // right edge 199 and height 24, the square spans x 184 and y 5.
    return QRect(section.right() - kButton - 1, section.top() + (section.height() - kButton) / 2, kButton, kButton);
}

QRect HeadingFilterHeader::buttonRect(int section) const
{
    // Builds the same rectangle that paintSection receives, so hit-testing matches the drawing and
    // follows scrolling.
    const QRect r(sectionViewportPosition(section), 0, sectionSize(section), height());
    return buttonIn(r);
}

void HeadingFilterHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // Saving and restoring the painter keeps the base class's painter state from affecting the
    // arrow.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (!m_filterable.contains(logicalIndex)) return;
    const QRect b = buttonIn(rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    const QPointF c = QRectF(b).center();
    // A downward triangle 8 pixels wide and 5 tall around the button's centre.
    arrow.moveTo(c.x() - 4, c.y() - 2);
    arrow.lineTo(c.x() + 4, c.y() - 2);
    arrow.lineTo(c.x(), c.y() + 3);
    arrow.closeSubpath();
    painter->fillPath(arrow, m_active.contains(logicalIndex) ? QColor(0, 0, 200) : QColor(96, 96, 96));
    painter->restore();
}

void HeadingFilterHeader::mousePressEvent(QMouseEvent* event)
{
    const int section = logicalIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && m_filterable.contains(section) &&
        buttonRect(section).contains(event->position().toPoint())) {
        // The base class never saw this press, so the matching release is held back as well.
        m_swallowRelease = true;
        emit filterButtonClicked(section);
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void HeadingFilterHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_swallowRelease) {
        m_swallowRelease = false;
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}
