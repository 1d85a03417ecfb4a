#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace PopupPlacement {
// Where a drop-down popup of `popup` size goes for an anchor whose top-left corner is at
// `anchor` (screen coordinates) and which is `anchorHeight` high, within the work area: under
// the anchor, pushed back inside the work area, opening upward when it does not fit below and
// there is more room above, and shortened to fit.
QRect place(const QRect& workArea, const QPoint& anchor, int anchorHeight, const QSize& popup);
} // namespace PopupPlacement
