#include "ReportPainter.h"

#include "Barcode.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHashFunctions>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <unordered_map>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ReportPainter {

namespace {

double deviceDpi(QPainter& p) { return p.device() ? p.device()->logicalDpiY() : 96.0; }

void paintFrame(QPainter& p, const ObjectSpec& o, const QRectF& r)
{
    if (!o.frame.typ) return;
    auto edge = [&](int side, QLineF line, QPointF inward) {
        const FrameSpec::Line& l = o.frame.lines[side];
        QPen pen(l.color.isValid() ? l.color : Qt::black, qMax(0.5, l.width), l.style);
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        p.drawLine(line);
        if (l.doubleLine) p.drawLine(line.translated(inward * (l.width + 1.5)));
    };
    if (o.frame.typ & 1) edge(0, QLineF(r.topLeft(), r.bottomLeft()), {1, 0});
    if (o.frame.typ & 2) edge(1, QLineF(r.topRight(), r.bottomRight()), {-1, 0});
    if (o.frame.typ & 4) edge(2, QLineF(r.topLeft(), r.topRight()), {0, 1});
    if (o.frame.typ & 8) edge(3, QLineF(r.bottomLeft(), r.bottomRight()), {0, -1});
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

// A paint device that paints nothing and notes where drawText puts the ink of each piece of
// text, laid out exactly as on the real device (same resolution, hence the same font sizes).
class InkEngine : public QPaintEngine
{
public:
    InkEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        const QRectF b = QFontMetricsF(item.font(), paintDevice()).tightBoundingRect(item.text());
        ink = ink.united(b.translated(at));
        starts << at;
    }
    Type type() const override { return QPaintEngine::User; }
    QRectF ink;
    QList<QPointF> starts; // where each piece of text begins on its baseline
};

class InkDevice : public QPaintDevice
{
public:
    explicit InkDevice(int dpi) : m_dpi(dpi) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    InkEngine& engine() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight: return 1 << 20;
        case PdmWidthMM:
        case PdmHeightMM: return int((1 << 20) * 25.4 / m_dpi);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return m_dpi;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int m_dpi;
    mutable InkEngine m_engine;
};

struct TextExtent
{
    QRectF lines; // the laid-out lines, as drawText measures them
    // The glyphs' ink (whole pixels, rounded outwards), widened for bold: a face without a bold
    // weight is emboldened by drawing it twice, a fraction of a line apart.
    QRectF ink;
    // The shaped glyphs of a one-line text, placed as drawText places them in the box; empty
    // when drawText has to lay the text out each time.
    QList<QGlyphRun> glyphs;
};

// One line of text shaped once, for a text repeated on many pages. Kept only when its pieces
// start exactly where drawText starts them, so drawing the glyphs paints what drawText paints.
QList<QGlyphRun> shapedLine(const QFont& font, const QPaintDevice* device, int flags, const QString& text,
                            const QList<QPointF>& starts)
{
    if (flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere | Qt::AlignJustify | Qt::TextShowMnemonic)) return {};
    for (QChar c : text)
        if (c == u'\n' || c == u'\t' || c == u'&' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || c.direction() == QChar::DirR || c.direction() == QChar::DirAL)
            return {};
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return {};
    line.setPosition(QPointF(0, 0));
    const bool oneLine = !layout.createLine().isValid();
    layout.endLayout();
    if (!oneLine) return {};
    QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != starts.size() || runs.isEmpty()) return {};
    QPointF shift;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QList<QPointF> at = runs[i].positions();
        if (at.isEmpty()) return {};
        if (i == 0) shift = starts[0] - at[0];
        const QPointF d = starts[i] - at[0] - shift;
        if (qAbs(d.x()) > 1e-6 || qAbs(d.y()) > 1e-6) return {};
    }
    for (QGlyphRun& run : runs) {
        QList<QPointF> at = run.positions();
        for (QPointF& pt : at) pt += shift;
        run.setPositions(at);
    }
    return runs;
}

// Where drawText puts `text` in a box of `box` at the origin, on a device of `dpi`; cached, as a
// run of labels repeats most texts. Knowing the ink stays inside the clips lets painting skip
// them: on a PDF each clip costs the whole graphics state written out before and after the text.
// `font` is made from `spec` for that device, so the spec stands for it in the cache's key.
TextExtent textExtent(const FontSpec& spec, const QFont& font, int dpi, const QSizeF& box, int flags,
                      const QString& text)
{
    struct Key
    {
        QString family;
        QString text;
        double px, w, h;
        int style, flags, dpi;
        bool operator==(const Key& o) const
        {
            return px == o.px && w == o.w && h == o.h && style == o.style && flags == o.flags && dpi == o.dpi
                   && text == o.text && family == o.family;
        }
    };
    struct KeyHash
    {
        size_t operator()(const Key& k) const
        {
            return qHashMulti(0, k.family, k.text, k.px, k.w, k.h, k.style, k.flags, k.dpi);
        }
    };
    thread_local std::unordered_map<Key, TextExtent, KeyHash> cache;
    Key key{spec.name, text, spec.px, box.width(), box.height(), spec.style, flags, dpi};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    if (cache.size() > 4096) cache.clear();
    InkDevice device(dpi);
    TextExtent e;
    {
        QPainter p(&device);
        p.setFont(font);
        p.drawText(QRectF(QPointF(0, 0), box), flags | Qt::TextDontClip, text, &e.lines);
    }
    e.ink = device.engine().ink;
    e.glyphs = shapedLine(font, &device, flags, text, device.engine().starts);
    if (font.bold() && !e.ink.isNull()) {
        const double gx = qMax(1.0, QFontMetricsF(font, &device).lineWidth());
        e.ink.adjust(-gx, -0.5, gx, 0.5);
    }
    cache.emplace(std::move(key), e);
    return e;
}

void paintText(QPainter& p, const ObjectSpec& o, const QRectF& r, const QString& text)
{
    const QFont font = o.font.qfont(deviceDpi(p));
    const int flags = textFlags(o);
    const bool sideways = o.rotation == 90 || o.rotation == 270;
    QRectF tr = r.adjusted(o.gapX, o.gapY, -o.gapX, -o.gapY);
    if (sideways)
        tr = QRectF(-r.height() / 2 + o.gapY, -r.width() / 2 + o.gapX, r.height() - 2 * o.gapY, r.width() - 2 * o.gapX);
    // Clipped text is clipped to the object; drawText itself clips lines that overflow their box
    // to that box. Text whose ink stays inside those clips is drawn without them, as they would
    // cut nothing. Underlines and strike-outs are drawn apart from the glyphs: those keep them.
    bool measured = false;
    bool inside = false;
    QRectF clip; // where the clips leave the text to show, in painter units
    TextExtent e;
    if (!sideways && !font.underline() && !font.strikeOut()) {
        measured = true;
        const QRectF box(QPointF(0, 0), tr.size());
        e = textExtent(o.font, font, p.device() ? p.device()->logicalDpiY() : 96, box.size(), flags, text);
        bool clips = !box.contains(e.lines);
        QRectF limit = box;
        if (o.clipped) {
            const QRectF obj = r.translated(-tr.topLeft());
            limit = clips ? limit.intersected(obj) : obj;
            clips = true;
        }
        inside = !clips || e.ink.isNull() || limit.contains(e.ink);
        clip = limit.translated(tr.topLeft());
    }
    p.setFont(font);
    p.setPen(o.font.color);
    auto draw = [&] {
        // A text shaped before is drawn from its glyphs, without laying it out again.
        if (!e.glyphs.isEmpty()) {
            for (const QGlyphRun& run : e.glyphs) p.drawGlyphRun(tr.topLeft(), run);
        } else {
            p.drawText(tr, flags | Qt::TextDontClip, text);
        }
    };
    if (inside) {
        draw();
        return;
    }
    p.save();
    if (measured) {
        // The object's clip and drawText's own as one.
        p.setClipRect(clip, Qt::IntersectClip);
        draw();
        p.restore();
        return;
    }
    if (o.clipped) p.setClipRect(r, Qt::IntersectClip);
    if (sideways) {
        p.translate(r.center());
        p.rotate(-o.rotation);
    }
    p.drawText(tr, flags, text);
    p.restore();
}

// Paints without saving the painter's state: each kind sets the pen, brush and font it uses,
// and whatever it changes beyond those (clip, transform) it restores itself. Saving and
// restoring around every object would make the PDF engine write the whole state out twice
// per object.
void paintObjectUnsaved(QPainter& p, const ObjectSpec& o, const QRectF& r, const QString& text)
{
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
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, o.image);
            p.restore();
        }
        paintFrame(p, o, r);
        break;
    }
    default: {
        if (o.fill.isValid()) p.fillRect(r, o.fill);
        if (!text.isEmpty()) paintText(p, o, r, text);
        paintFrame(p, o, r);
    }
    }
}

#ifdef __GLIBC__
// Qt's PDF writer (also behind printing) compresses each page through a fresh zlib stream and
// buffers of 16 MB. glibc serves those from mmap and gives them back after every page, so every
// page costs map, page faults and unmap: a third of the time of a run of labels. While pages are
// painted they come from the heap instead, which keeps them; the memory is returned at the end.
class HeapKeeper
{
public:
    HeapKeeper()
    {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }
    ~HeapKeeper()
    {
        mallopt(M_MMAP_THRESHOLD, 128 << 10); // glibc's defaults
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
        malloc_trim(0);
    }
    Q_DISABLE_COPY(HeapKeeper)
};
#else
struct HeapKeeper
{
};
#endif

} // namespace

void paintObject(QPainter& p, const ObjectSpec& o, const QRectF& r, const QString& text)
{
    p.save();
    paintObjectUnsaved(p, o, r, text);
    p.restore();
}

void paintPage(QPainter& p, const PreparedPage& page)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setBrush(Qt::NoBrush);
    for (const PreparedItem& it : page.items) paintObjectUnsaved(p, *it.object, it.rect, it.text);
    p.restore();
}

bool render(const PreparedReport& report, QPagedPaintDevice& device, QString* error, int fromPage, int toPage)
{
    if (toPage < 0 || toPage >= report.pages.size()) toPage = report.pages.size() - 1;
    if (report.pages.isEmpty() || fromPage > toPage) {
        if (error) *error = report.noPagesReason.isEmpty() ? QStringLiteral("报表没有页面") : report.noPagesReason;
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
    [[maybe_unused]] const HeapKeeper keepHeap;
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
