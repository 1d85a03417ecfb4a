#include "ReportPainter.h"

#include "Barcode.h"

#include <QFile>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

namespace ReportPainter {

namespace {

double deviceDpi(QPainter& p) { return p.device() ? p.device()->logicalDpiY() : 96.0; }

void paintFrame(QPainter& p, const ObjectSpec& o, const QRectF& r)
{
    if (!o.frame.typ) return;
    QPen pen(o.frame.color.isValid() ? o.frame.color : Qt::black, qMax(0.5, o.frame.width), o.frame.style);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    auto edge = [&](QLineF line, QPointF inward) {
        p.drawLine(line);
        if (o.frame.doubleLine) p.drawLine(line.translated(inward * (o.frame.width + 1.5)));
    };
    if (o.frame.typ & 1) edge(QLineF(r.topLeft(), r.bottomLeft()), {1, 0});
    if (o.frame.typ & 2) edge(QLineF(r.topRight(), r.bottomRight()), {-1, 0});
    if (o.frame.typ & 4) edge(QLineF(r.topLeft(), r.topRight()), {0, 1});
    if (o.frame.typ & 8) edge(QLineF(r.bottomLeft(), r.bottomRight()), {0, -1});
}

int textFlags(const ObjectSpec& o)
{
    int f = 0;
    switch (o.hAlign) {
    case 1: f |= Qt::AlignRight; break;
    case 2: f |= Qt::AlignHCenter; break;
    case 3: f |= Qt::AlignJustify; break;
    default: f |= Qt::AlignLeft;
    }
    switch (o.vAlign) {
    case 1: f |= Qt::AlignBottom; break;
    case 2: f |= Qt::AlignVCenter; break;
    default: f |= Qt::AlignTop;
    }
    if (o.wordWrap) f |= Qt::TextWordWrap;
    return f;
}

} // namespace

void paintObject(QPainter& p, const ObjectSpec& o, const QRectF& r, const QString& text)
{
    p.save();
    switch (o.kind) {
    case ObjKind::Line: {
        QPen pen(o.frame.color.isValid() ? o.frame.color : Qt::black, qMax(0.5, o.frame.width), o.frame.style);
        p.setPen(pen);
        p.drawLine(QLineF(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
        break;
    }
    case ObjKind::Shape: {
        QPen pen(o.frame.color.isValid() ? o.frame.color : Qt::black, qMax(0.5, o.frame.width), o.frame.style);
        p.setPen(pen);
        p.setBrush(o.fill.isValid() ? QBrush(o.fill) : Qt::NoBrush);
        const QRectF n = r.normalized();
        switch (o.shape) {
        case 1: p.drawRoundedRect(n, qMin(n.width(), n.height()) / 8, qMin(n.width(), n.height()) / 8); break;
        case 2: p.drawEllipse(n); break;
        case 3: p.drawPolygon(QPolygonF({QPointF(n.center().x(), n.top()), n.bottomRight(), n.bottomLeft()})); break;
        case 4:
            p.drawPolygon(QPolygonF({QPointF(n.center().x(), n.top()), QPointF(n.right(), n.center().y()),
                                     QPointF(n.center().x(), n.bottom()), QPointF(n.left(), n.center().y())}));
            break;
        case 5: p.drawLine(n.bottomLeft(), n.topRight()); break;
        case 6: p.drawLine(n.topLeft(), n.bottomRight()); break;
        default: p.drawRect(n);
        }
        break;
    }
    case ObjKind::Barcode:
        Barcode::paint(p, o, r, text);
        paintFrame(p, o, r);
        break;
    case ObjKind::Picture: {
        if (o.fill.isValid()) p.fillRect(r, o.fill);
        if (!o.image.isNull()) {
            QRectF target = r;
            if (!o.picStretched) {
                target.setSize(QSizeF(o.image.width(), o.image.height()));
            } else if (o.keepAspect) {
                QSizeF s = QSizeF(o.image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                target.setSize(s);
            }
            if (o.center) target.moveCenter(r.center());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, o.image);
        }
        paintFrame(p, o, r);
        break;
    }
    default: {
        if (o.fill.isValid()) p.fillRect(r, o.fill);
        if (!text.isEmpty()) {
            p.setFont(o.font.qfont(deviceDpi(p)));
            p.setPen(o.font.color);
            QRectF tr = r.adjusted(o.gapX, o.gapY, -o.gapX, -o.gapY);
            if (o.clipped) p.setClipRect(r, Qt::IntersectClip);
            if (o.rotation == 90 || o.rotation == 270) {
                p.translate(r.center());
                p.rotate(-o.rotation);
                tr = QRectF(-r.height() / 2 + o.gapY, -r.width() / 2 + o.gapX, r.height() - 2 * o.gapY,
                            r.width() - 2 * o.gapX);
            }
            p.drawText(tr, textFlags(o), text);
            p.restore();
            p.save();
        }
        paintFrame(p, o, r);
    }
    }
    p.restore();
}

void paintPage(QPainter& p, const PreparedPage& page)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const PreparedItem& it : page.items) paintObject(p, *it.object, it.rect, it.text);
}

bool render(const PreparedReport& report, QPagedPaintDevice& device, QString* error, int fromPage, int toPage)
{
    if (toPage < 0 || toPage >= report.pages.size()) toPage = report.pages.size() - 1;
    if (report.pages.isEmpty() || fromPage > toPage) {
        if (error) *error = QStringLiteral("报表没有页面");
        return false;
    }
    auto layoutFor = [](const PreparedPage& pg) {
        const bool wide = pg.sizeMm.width() > pg.sizeMm.height();
        const QSizeF portrait = wide ? pg.sizeMm.transposed() : pg.sizeMm;
        return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                           wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                           QPageLayout::Millimeter);
    };
    device.setPageLayout(layoutFor(report.pages[fromPage]));
    QPainter p;
    if (!p.begin(&device)) {
        if (error) *error = QStringLiteral("无法在打印设备上绘制");
        return false;
    }
    for (int i = fromPage; i <= toPage; ++i) {
        if (i > fromPage) {
            device.setPageLayout(layoutFor(report.pages[i]));
            if (!device.newPage()) {
                if (error) *error = QStringLiteral("打印设备无法开始新页");
                p.end();
                return false;
            }
        }
        p.resetTransform();
        // The device's own paint rectangle starts at the paper's corner (no margins set).
        const double s = device.logicalDpiX() / 96.0;
        p.scale(s, device.logicalDpiY() / 96.0);
        paintPage(p, report.pages[i]);
    }
    return p.end();
}

bool writePdf(const PreparedReport& report, const QString& path, QString* error)
{
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Karvel"));
    const bool ok = render(report, writer, error);
    if (!ok) QFile::remove(path);
    return ok;
}

} // namespace ReportPainter
