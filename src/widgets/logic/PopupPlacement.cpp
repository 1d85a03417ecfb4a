/*
 * Places a popup below its anchor with a one-pixel gap, clamps it horizontally into the work area,
 * flips it above when it overflows below and there is more room above, then trims its height to
 * the work area.
 */
#include "PopupPlacement.h"

namespace PopupPlacement {

QRect place(const QRect& workArea, const QPoint& anchor, int anchorHeight, const QSize& popup)
{
    // Right and bottom are exclusive edges here.
    const int wLeft = workArea.x();
    const int wTop = workArea.y();
    const int wRight = workArea.x() + workArea.width();
    const int wBottom = workArea.y() + workArea.height();

    int width = popup.width();
    int height = popup.height();
    int left = anchor.x();
    int top = anchor.y() + anchorHeight + 1;

    if (workArea.width() < width) width = workArea.width();
    if (left + width > wRight) left = wRight - width;
    if (left < wLeft) left = wLeft;
    // Flips only when the room above the anchor exceeds the room below it, since the height is
    // trimmed afterward either way.
    if (top + height > wBottom && (anchor.y() - wTop) > (wBottom - anchor.y() - anchorHeight))
        top = anchor.y() - height;
    if (top < wTop) {
        height -= wTop - top;
        top = wTop;
    }
    if (top + height > wBottom) height = wBottom - top;
    return QRect(left, top, width, height);
}

} // namespace PopupPlacement
