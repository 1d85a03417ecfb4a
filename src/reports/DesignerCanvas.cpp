/*
 * Paints the page that TReportDesigner holds and turns mouse input into selection, moves and
 * resizes. Paper size and margins are stored in millimetres and converted with kPxPerMm, with an
 * offset of kOrigin around the paper. Band positions are pixels measured from the content origin,
 * and object positions are measured from their band. The selection lives in the designer's m_sel
 * as a band index and an object index, with -1 meaning the band itself. A press picks the drag
 * kind, and moves then hand pixel deltas to the designer's moveSelected and resizeSelected. An
 * undo step is pushed once per drag. Release ends the drag.
 */
#include "DesignerCanvas.h"

#include "ReportPainter.h"
#include "ReportSpec.h"

#include <QMouseEvent>
#include <QPainter>

TReportDesigner::Canvas::Canvas(TReportDesigner* d) : QWidget(d), m_d(d)
{
    // Strong focus lets the canvas take key input after a click. Mouse tracking delivers moves
    // with no button held, which keep the cursor shape up to date.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("模板页面"));
}

QSize TReportDesigner::Canvas::sizeHint() const
{
    const FrxNode* p = m_d->page();
    if (!p) return {400, 400};
    // The height takes whichever is lower, the paper's foot or the last band's foot, so bands that
    // run past the paper can still be scrolled to. A4 at the defaults gives 210 × kPxPerMm + 2 ×
    // kOrigin wide.
    return QSize(int(p->number("PaperWidth", 210) * kPxPerMm + 2 * kOrigin),
                 int(qMax(p->number("PaperHeight", 297) * kPxPerMm, bandsBottom()) + 2 * kOrigin));
}

double TReportDesigner::Canvas::bandsBottom() const
{
    double b = 0;
    const FrxNode* p = m_d->page();
    for (const FrxNode& n : p->children)
        if (isBandTag(n.tag)) b = qMax(b, n.number("Top") + n.number("Height"));
    // The lowest band's bottom is measured from the content origin, so the top margin is added
    // back, plus 40 px of room below. kOrigin is left for sizeHint to add.
    return b + p->number("TopMargin", 10) * kPxPerMm + 40;
}

QPointF TReportDesigner::Canvas::origin() const
{
    const FrxNode* p = m_d->page();
    // Margins default to 10 mm when the page does not set them.
    return {kOrigin + p->number("LeftMargin", 10) * kPxPerMm, kOrigin + p->number("TopMargin", 10) * kPxPerMm};
}

QRectF TReportDesigner::Canvas::bandRect(const FrxNode& b) const
{
    // Band attributes are already in pixels, so no kPxPerMm is applied, only the offset of the
    // content origin.
    return QRectF(origin() + QPointF(b.number("Left"), b.number("Top")), QSizeF(b.number("Width"), b.number("Height")));
}

QRectF TReportDesigner::Canvas::objectRect(const FrxNode& band, const FrxNode& o) const
{
    const QRectF br = bandRect(band);
    return QRectF(br.topLeft() + QPointF(o.number("Left"), o.number("Top")), QSizeF(o.number("Width"), o.number("Height")));
}

void TReportDesigner::Canvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(150, 150, 150));
    const FrxNode* pg = m_d->page();
    if (!pg) return;
    // The paper starts kOrigin pixels in, and the gray fill shows around it as the desk.
    const QRectF paper(kOrigin, kOrigin, pg->number("PaperWidth", 210) * kPxPerMm, pg->number("PaperHeight", 297) * kPxPerMm);
    p.fillRect(paper, Qt::white);
    const QRectF content(origin(), QPointF(paper.right() - pg->number("RightMargin", 10) * kPxPerMm,
                                           paper.bottom() - pg->number("BottomMargin", 10) * kPxPerMm));
    p.setPen(QPen(QColor(180, 180, 220), 1, Qt::DashLine));
    p.drawRect(content);
    // Fonts cascade: the page font is the default for each band's font, and the band font is the
    // default for its objects.
    const FontSpec pageFont = readFont(*pg, FontSpec());
    QFont labelFont = font();
    labelFont.setPointSizeF(7.5);
    for (int bi = 0; bi < pg->children.size(); ++bi) {
        const FrxNode& b = pg->children[bi];
        if (!isBandTag(b.tag)) continue;
        const QRectF br = bandRect(b);
        // A band is highlighted only when it is selected with no object chosen.
        const bool sel = m_d->m_sel.band == bi && m_d->m_sel.object < 0;
        p.fillRect(br, sel ? QColor(255, 240, 200) : QColor(246, 248, 252));
        p.setPen(QPen(QColor(170, 180, 200), 1, Qt::DotLine));
        p.drawLine(br.bottomLeft(), br.bottomRight());
        p.setFont(labelFont);
        p.setPen(QColor(120, 130, 160));
        QString label = b.attr("Name") + QStringLiteral(" : ") + b.tag.mid(4);
        if (b.has("DataSetName")) label += QStringLiteral(" (%1)").arg(b.attr("DataSetName"));
        p.drawText(br.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignBottom, label);
        const FontSpec bandFont = readFont(b, pageFont);
        for (int oi = 0; oi < b.children.size(); ++oi) {
            const FrxNode& on = b.children[oi];
            if (!isObjectTag(on.tag)) continue;
            const ObjectSpec o = readObject(on, bandFont);
            const QRectF r = objectRect(b, on);
            // A barcode shows its sample text, or the expression it will encode.
            const QString shown = o.kind == ObjKind::Barcode && o.text.isEmpty() && !o.barSource.isEmpty()
                                      ? QStringLiteral("[%1]").arg(o.barSource)
                                      : o.text;
            ReportPainter::paintObject(p, o, r, shown);
            // Objects without a frame get a faint dotted outline so invisible ones can still be
            // found. Lines are skipped, since an outline would hide them.
            if (o.kind != ObjKind::Line && !o.frame.typ) {
                p.setPen(QPen(QColor(200, 200, 200), 0.5, Qt::DotLine));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
            }
            if (m_d->m_sel.band == bi && m_d->m_sel.object == oi) {
                p.setPen(QPen(QColor(0, 90, 220), 1, Qt::DashLine));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r.normalized().adjusted(-1, -1, 1, 1));
                p.fillRect(handle(r), QColor(0, 90, 220));
            }
        }
    }
}

QRectF TReportDesigner::Canvas::handle(const QRectF& r)
{
    // The 8 px square sits on the corner where Width and Height end. The rect is not normalized,
    // so after a negative width the handle follows that corner.
    const QPointF c = QPointF(r.left() + r.width(), r.top() + r.height());
    return QRectF(c - QPointF(4, 4), QSizeF(8, 8));
}

void TReportDesigner::Canvas::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    const QPointF pos = e->position();
    m_drag = Drag::None;
    const FrxNode* pg = m_d->page();
    // The selected object's handle first, then objects (top-most first), then bands.
    if (const FrxNode* sel = m_d->selectedNode(); sel && m_d->m_sel.object >= 0) {
        const QRectF r = objectRect(pg->children[m_d->m_sel.band], *sel);
        if (handle(r).contains(pos)) return startDrag(Drag::Resize, pos);
    }
    // Later children are painted on top, so walking backwards hits the top-most object first.
    for (int bi = pg->children.size() - 1; bi >= 0; --bi) {
        const FrxNode& b = pg->children[bi];
        if (!isBandTag(b.tag)) continue;
        for (int oi = b.children.size() - 1; oi >= 0; --oi) {
            if (!isObjectTag(b.children[oi].tag)) continue;
            // The hit area grows by 3 px on each side, so zero-width lines can still be picked.
            const QRectF r = objectRect(b, b.children[oi]).normalized().adjusted(-3, -3, 3, 3);
            if (r.contains(pos)) {
                m_d->m_sel = {bi, oi};
                m_d->refresh();
                return startDrag(Drag::Move, pos);
            }
        }
    }
    for (int bi = pg->children.size() - 1; bi >= 0; --bi) {
        const FrxNode& b = pg->children[bi];
        if (!isBandTag(b.tag)) continue;
        const QRectF r = bandRect(b);
        // A band's bottom edge, within 3 px, is tested before its inside, so near the edge a press
        // resizes the band instead of moving it.
        if (qAbs(pos.y() - r.bottom()) <= 3 && pos.x() >= r.left() && pos.x() <= r.right()) {
            m_d->m_sel = {bi, -1};
            update();
            return startDrag(Drag::BandResize, pos);
        }
        if (r.contains(pos)) {
            m_d->m_sel = {bi, -1};
            update();
            return startDrag(Drag::BandMove, pos);
        }
    }
    // A press on empty desk or paper clears the selection.
    m_d->m_sel = {};
    update();
}

void TReportDesigner::Canvas::startDrag(Drag d, QPointF pos)
{
    m_drag = d;
    m_start = pos;
    m_last = pos;
    // Clearing m_pushed lets each new drag push its own undo step.
    m_pushed = false;
    update();
}

void TReportDesigner::Canvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    if (m_drag == Drag::None || !(e->buttons() & Qt::LeftButton)) {
        updateCursor(pos);
        return;
    }
    const QPointF delta = pos - m_last;
    // Moves of under 3 px from the start are ignored, so a shaky click neither moves anything nor
    // pushes an undo step. m_last stays at the start meanwhile, so the first real delta still
    // carries the whole movement.
    if (!m_pushed && (pos - m_start).manhattanLength() < 3) return;
    if (!m_pushed) {
        m_d->pushUndo();
        m_pushed = true;
    }
    // Deltas are incremental, from the last handled position, so each call to moveSelected or
    // resizeSelected gets only the new movement.
    m_last = pos;
    switch (m_drag) {
    case Drag::Move:
    case Drag::BandMove: m_d->moveSelected(delta.x(), delta.y(), false); break;
    case Drag::Resize:
    case Drag::BandResize: m_d->resizeSelected(delta.x(), delta.y(), false); break;
    default: break;
    }
}

void TReportDesigner::Canvas::mouseReleaseEvent(QMouseEvent*) { m_drag = Drag::None; }

void TReportDesigner::Canvas::mouseDoubleClickEvent(QMouseEvent*)
{
    // The press before a double-click has already selected the object under the pointer, so this
    // edits that object.
    if (m_d->m_sel.object >= 0) m_d->editText();
}

void TReportDesigner::Canvas::updateCursor(QPointF pos)
{
    const FrxNode* sel = m_d->selectedNode();
    if (sel && m_d->m_sel.object >= 0
        && handle(objectRect(m_d->page()->children[m_d->m_sel.band], *sel)).contains(pos)) {
        setCursor(Qt::SizeFDiagCursor);
        return;
    }
    for (const FrxNode& b : m_d->page()->children)
        if (isBandTag(b.tag) && qAbs(pos.y() - bandRect(b).bottom()) <= 3) {
            setCursor(Qt::SizeVerCursor);
            return;
        }
    unsetCursor();
}
