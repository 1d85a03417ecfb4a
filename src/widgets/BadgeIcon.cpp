/*
 * Paints the glyph in bold white over a rounded square of the given colour at 16, 30 and 60
 * pixels, and gathers the three pixmaps in one icon for it to choose among.
 */
#include "BadgeIcon.h"

#include <QPainter>
#include <QPixmap>

QIcon badgeIcon(const QString& glyph, const QColor& colour)
{
    QIcon icon;
    for (const int size : {16, 30, 60}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // Inset by one pixel, with corners a fifth of the side: a radius of 12 at 60 pixels.
        p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 5.0, size / 5.0);
        QFont f = p.font();
        // The glyph is 60% of the side by integer division: 36 pixels at 60, 9 at 16.
        f.setPixelSize(size * 6 / 10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(pm.rect(), Qt::AlignCenter, glyph);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
