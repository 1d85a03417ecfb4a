// make-icons: draws the application icon at the hicolor sizes (the same shape as the SVG).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

// Renders a rounded blue square with a white twelve-point polygon on top at eight square sizes
// from 16 to 256 pixels, and saves each as outDir/NxN/apps/name.png; it exits with 2 on wrong
// arguments, 1 on a failed save and 0 otherwise.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Requires exactly an output directory and an icon name; otherwise it returns before drawing
    // anything.
    if (argc != 3) return 2;
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes are laid out on a 128-unit canvas, so at 16 px the scale is 0.125 and the
        // 120-unit square becomes 15 px.
        p.scale(size / 128.0, size / 128.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x6f, 0xb2));
        p.drawRoundedRect(QRectF(4, 4, 120, 120), 24, 24);
        QPainterPath k;
        k.moveTo(40, 28);
        k.lineTo(54, 28);
        k.lineTo(54, 58);
        k.lineTo(82, 28);
        k.lineTo(99, 28);
        k.lineTo(68, 61);
        k.lineTo(101, 100);
        k.lineTo(83, 100);
        k.lineTo(59, 71);
        k.lineTo(54, 76);
        k.lineTo(54, 100);
        k.lineTo(40, 100);
        k.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(k);
        // Painting is ended before the image is saved.
        p.end();
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        QDir().mkpath(dir);
        // Stops at the first failed save, so sizes already written stay on disk.
        if (!img.save(QStringLiteral("%1/%2.png").arg(dir, name))) return 1;
    }
    return 0;
}
