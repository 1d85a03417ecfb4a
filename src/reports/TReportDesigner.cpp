#include "TReportDesigner.h"

#include "Barcode.h"
#include "ReportData.h"
#include "ReportPainter.h"
#include "ReportSpec.h"
#include "widgets/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
std::function<ReportData*()>& dataSource()
{
    static std::function<ReportData*()> f;
    return f;
}
constexpr double kOrigin = 24; // canvas margin around the paper
bool isBarcodeTag(const QString& tag)
{
    return tag.compare(QLatin1String("TfrxBarCodeView"), Qt::CaseInsensitive) == 0
           || tag.compare(QLatin1String("TfrxBarcode2DView"), Qt::CaseInsensitive) == 0;
}
} // namespace

void setDesignerDataSource(std::function<ReportData*()> source) { dataSource() = std::move(source); }

void openTemplateDesigner(QWidget* parent, const QString& path)
{
    if (!QFileInfo::exists(path)) return;
    // Loading the datasets' fields can fail like any query: say so and leave the designer closed.
    ReportData* data = nullptr;
    if (dataSource() && !guarded(parent, [&] { data = dataSource()(); })) return;
    TReportDesigner designer(path, data, parent);
    QString error;
    if (!designer.load(&error)) {
        Prompt::error(parent, error);
        return;
    }
    designer.exec();
}

// ---- the canvas ------------------------------------------------------------------------------

class TReportDesigner::Canvas : public QWidget
{
public:
    explicit Canvas(TReportDesigner* d) : QWidget(d), m_d(d)
    {
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAccessibleName(QStringLiteral("模板页面"));
    }

    QSize sizeHint() const override
    {
        const FrxNode* p = m_d->page();
        if (!p) return {400, 400};
        return QSize(int(p->number("PaperWidth", 210) * kPxPerMm + 2 * kOrigin),
                     int(qMax(p->number("PaperHeight", 297) * kPxPerMm, bandsBottom()) + 2 * kOrigin));
    }

    double bandsBottom() const
    {
        double b = 0;
        const FrxNode* p = m_d->page();
        for (const FrxNode& n : p->children)
            if (isBandTag(n.tag)) b = qMax(b, n.number("Top") + n.number("Height"));
        return b + p->number("TopMargin", 10) * kPxPerMm + 40;
    }

    QPointF origin() const
    {
        const FrxNode* p = m_d->page();
        return {kOrigin + p->number("LeftMargin", 10) * kPxPerMm, kOrigin + p->number("TopMargin", 10) * kPxPerMm};
    }

    QRectF bandRect(const FrxNode& b) const
    {
        return QRectF(origin() + QPointF(b.number("Left"), b.number("Top")), QSizeF(b.number("Width"), b.number("Height")));
    }

    QRectF objectRect(const FrxNode& band, const FrxNode& o) const
    {
        const QRectF br = bandRect(band);
        return QRectF(br.topLeft() + QPointF(o.number("Left"), o.number("Top")), QSizeF(o.number("Width"), o.number("Height")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(150, 150, 150));
        const FrxNode* pg = m_d->page();
        if (!pg) return;
        const QRectF paper(kOrigin, kOrigin, pg->number("PaperWidth", 210) * kPxPerMm, pg->number("PaperHeight", 297) * kPxPerMm);
        p.fillRect(paper, Qt::white);
        const QRectF content(origin(), QPointF(paper.right() - pg->number("RightMargin", 10) * kPxPerMm,
                                               paper.bottom() - pg->number("BottomMargin", 10) * kPxPerMm));
        p.setPen(QPen(QColor(180, 180, 220), 1, Qt::DashLine));
        p.drawRect(content);
        const FontSpec pageFont = readFont(*pg, FontSpec());
        QFont labelFont = font();
        labelFont.setPointSizeF(7.5);
        for (int bi = 0; bi < pg->children.size(); ++bi) {
            const FrxNode& b = pg->children[bi];
            if (!isBandTag(b.tag)) continue;
            const QRectF br = bandRect(b);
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

    static QRectF handle(const QRectF& r)
    {
        const QPointF c = QPointF(r.left() + r.width(), r.top() + r.height());
        return QRectF(c - QPointF(4, 4), QSizeF(8, 8));
    }

    enum class Drag { None, Move, Resize, BandMove, BandResize };

    void mousePressEvent(QMouseEvent* e) override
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
        for (int bi = pg->children.size() - 1; bi >= 0; --bi) {
            const FrxNode& b = pg->children[bi];
            if (!isBandTag(b.tag)) continue;
            for (int oi = b.children.size() - 1; oi >= 0; --oi) {
                if (!isObjectTag(b.children[oi].tag)) continue;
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
        m_d->m_sel = {};
        update();
    }

    void startDrag(Drag d, QPointF pos)
    {
        m_drag = d;
        m_start = pos;
        m_last = pos;
        m_pushed = false;
        update();
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPointF pos = e->position();
        if (m_drag == Drag::None || !(e->buttons() & Qt::LeftButton)) {
            updateCursor(pos);
            return;
        }
        const QPointF delta = pos - m_last;
        if (!m_pushed && (pos - m_start).manhattanLength() < 3) return;
        if (!m_pushed) {
            m_d->pushUndo();
            m_pushed = true;
        }
        m_last = pos;
        switch (m_drag) {
        case Drag::Move:
        case Drag::BandMove: m_d->moveSelected(delta.x(), delta.y(), false); break;
        case Drag::Resize:
        case Drag::BandResize: m_d->resizeSelected(delta.x(), delta.y(), false); break;
        default: break;
        }
    }

    void mouseReleaseEvent(QMouseEvent*) override { m_drag = Drag::None; }

    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        if (m_d->m_sel.object >= 0) m_d->editText();
    }

    void updateCursor(QPointF pos)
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

private:
    TReportDesigner* m_d;
    Drag m_drag = Drag::None;
    QPointF m_start, m_last;
    bool m_pushed = false;
};

// ---- the designer ----------------------------------------------------------------------------

TReportDesigner::TReportDesigner(const QString& path, ReportData* data, QWidget* parent)
    : QDialog(parent), m_path(path), m_data(data)
{
    setWindowTitle(QStringLiteral("报表设计 - %1").arg(QFileInfo(path).fileName()));
    setObjectName(QStringLiteral("TReportDesigner"));
    setSizeGripEnabled(true);
    auto* tb = new QToolBar(this);
    auto act = [&](const QString& text, const QKeySequence& key, auto fn) {
        QAction* a = tb->addAction(text);
        a->setObjectName(text);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    act(QStringLiteral("保存"), QKeySequence::Save, [this] { save(); });
    act(QStringLiteral("撤销"), QKeySequence::Undo, [this] { undo(); });
    tb->addSeparator();
    act(QStringLiteral("文本"), {}, [this] { addMemo(); });
    act(QStringLiteral("线条"), {}, [this] { addLine(); });
    act(QStringLiteral("条码"), {}, [this] { addBarcode(false); });
    act(QStringLiteral("二维码"), {}, [this] { addBarcode(true); });
    act(QStringLiteral("删除"), {}, [this] { deleteSelected(); });
    tb->addSeparator();
    act(QStringLiteral("编辑文本"), {}, [this] { editText(); });
    act(QStringLiteral("字体"), {}, [this] { chooseFont(); });
    auto* frameButton = new QToolButton(tb);
    frameButton->setText(QStringLiteral("边框"));
    frameButton->setPopupMode(QToolButton::InstantPopup);
    auto* frameMenu = new QMenu(frameButton);
    const QList<QPair<QString, int>> frames = {{"无边框", 0}, {"四周", 15}, {"上", 4}, {"下", 8}, {"左", 1}, {"右", 2}, {"上下", 12}};
    for (const auto& f : frames) {
        const int typ = f.second;
        frameMenu->addAction(f.first, this, [this, typ] {
            const FrxNode* n = selectedNode();
            const int cur = n ? int(n->number("Frame.Typ", 0)) : 0;
            // Single sides toggle; "无边框" and "四周" set.
            setSelectedFrame(typ == 0 || typ == 15 ? typ : (cur ^ typ));
        });
    }
    frameButton->setMenu(frameMenu);
    tb->addWidget(frameButton);
    act(QStringLiteral("左对齐"), {}, [this] { setSelectedHAlign(QStringLiteral("haLeft")); });
    act(QStringLiteral("居中"), {}, [this] { setSelectedHAlign(QStringLiteral("haCenter")); });
    act(QStringLiteral("右对齐"), {}, [this] { setSelectedHAlign(QStringLiteral("haRight")); });
    tb->addSeparator();
    act(QStringLiteral("页面设置"), {}, [this] { pageSetup(); });
    act(QStringLiteral("关闭"), {}, [this] { reject(); });

    m_tree = new QTreeWidget(this);
    m_tree->setHeaderLabel(QStringLiteral("数据集"));
    m_tree->setAccessibleName(QStringLiteral("数据集"));
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item->parent()) insertField(item->parent()->text(0), item->text(0));
    });
    m_canvas = new Canvas(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_canvas);
    scroll->setWidgetResizable(false);
    auto* split = new QSplitter(this);
    split->addWidget(m_tree);
    split->addWidget(scroll);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 800});
    m_status = new QLabel(this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addWidget(tb);
    lay->addWidget(split, 1);
    lay->addWidget(m_status);
    resize(1100, 800);
}

bool TReportDesigner::load(QString* error)
{
    auto t = Frx::load(m_path, error);
    if (!t) return false;
    m_model = *t;
    if (m_model.pages().isEmpty()) m_model.root.children << ReportTemplate::blank().root.children.last();
    m_undo.clear();
    m_sel = {};
    m_modified = false;
    fillDatasets();
    refresh();
    return true;
}

bool TReportDesigner::save()
{
    QString error;
    if (!Frx::save(m_model, m_path, &error)) {
        Prompt::error(this, error);
        return false;
    }
    m_modified = false;
    m_status->setText(QStringLiteral("已保存 %1").arg(m_path));
    return true;
}

void TReportDesigner::reject()
{
    if (m_modified && Prompt::ask(this, QStringLiteral("模板已修改，是否保存？")) && !save()) return;
    QDialog::reject();
}

QWidget* TReportDesigner::canvas() const { return m_canvas; }

FrxNode* TReportDesigner::page()
{
    const auto pages = m_model.pages();
    return pages.isEmpty() ? nullptr : pages.first();
}

const FrxNode* TReportDesigner::page() const
{
    const auto pages = m_model.pages();
    return pages.isEmpty() ? nullptr : pages.first();
}

FrxNode* TReportDesigner::selectedNode()
{
    FrxNode* p = page();
    if (!p || m_sel.band < 0 || m_sel.band >= p->children.size()) return nullptr;
    FrxNode* b = &p->children[m_sel.band];
    if (m_sel.object < 0) return b;
    return m_sel.object < b->children.size() ? &b->children[m_sel.object] : nullptr;
}

const FrxNode* TReportDesigner::selectedNode() const { return const_cast<TReportDesigner*>(this)->selectedNode(); }

FrxNode* TReportDesigner::targetBand()
{
    FrxNode* p = page();
    if (!p) return nullptr;
    if (m_sel.band >= 0 && m_sel.band < p->children.size()) return &p->children[m_sel.band];
    for (FrxNode& b : p->children)
        if (isBandTag(b.tag)) {
            m_sel.band = int(&b - p->children.data());
            return &b;
        }
    return nullptr;
}

bool TReportDesigner::selectObject(const QString& name)
{
    FrxNode* p = page();
    for (int bi = 0; p && bi < p->children.size(); ++bi) {
        const FrxNode& b = p->children[bi];
        if (!isBandTag(b.tag)) continue;
        if (b.attr("Name") == name) {
            m_sel = {bi, -1};
            refresh();
            return true;
        }
        for (int oi = 0; oi < b.children.size(); ++oi)
            if (b.children[oi].attr("Name") == name) {
                m_sel = {bi, oi};
                refresh();
                return true;
            }
    }
    return false;
}

QString TReportDesigner::selectedName() const
{
    const FrxNode* n = selectedNode();
    return n ? n->attr("Name") : QString();
}

QRectF TReportDesigner::screenRect(int band, int object) const
{
    const FrxNode* p = page();
    if (!p || band < 0 || band >= p->children.size()) return {};
    const FrxNode& b = p->children[band];
    if (object < 0) return m_canvas->bandRect(b);
    return m_canvas->objectRect(b, b.children[object]);
}

void TReportDesigner::pushUndo()
{
    m_undo << m_model;
    if (m_undo.size() > 100) m_undo.removeFirst();
}

bool TReportDesigner::undo()
{
    if (m_undo.isEmpty()) return false;
    m_model = m_undo.takeLast();
    FrxNode* p = page();
    if (m_sel.band >= (p ? p->children.size() : 0)) m_sel = {};
    else if (m_sel.object >= 0 && m_sel.object >= p->children[m_sel.band].children.size()) m_sel.object = -1;
    changed();
    return true;
}

void TReportDesigner::changed()
{
    m_modified = true;
    refresh();
}

void TReportDesigner::refresh()
{
    m_canvas->setMinimumSize(m_canvas->sizeHint());
    m_canvas->resize(m_canvas->sizeHint());
    m_canvas->update();
    const FrxNode* n = selectedNode();
    if (n)
        m_status->setText(QStringLiteral("%1  左 %2  上 %3  宽 %4  高 %5")
                              .arg(n->attr("Name"), frxNumberText(n->number("Left")), frxNumberText(n->number("Top")),
                                   frxNumberText(n->number("Width")), frxNumberText(n->number("Height"))));
}

void TReportDesigner::moveSelected(double dx, double dy, bool recordUndo)
{
    FrxNode* n = selectedNode();
    if (!n) return;
    if (recordUndo) pushUndo();
    if (m_sel.object < 0) {
        // A band moves only up and down: its place among the bands.
        n->setNumber("Top", qMax(0.0, n->number("Top") + dy));
    } else {
        n->setNumber("Left", n->number("Left") + dx);
        n->setNumber("Top", n->number("Top") + dy);
    }
    changed();
}

void TReportDesigner::resizeSelected(double dw, double dh, bool recordUndo)
{
    FrxNode* n = selectedNode();
    if (!n) return;
    if (recordUndo) pushUndo();
    if (m_sel.object < 0) {
        n->setNumber("Height", qMax(0.0, n->number("Height") + dh));
    } else {
        const bool line = n->tag == QLatin1String("TfrxLineView");
        n->setNumber("Width", line ? n->number("Width") + dw : qMax(1.0, n->number("Width") + dw));
        n->setNumber("Height", line ? n->number("Height") + dh : qMax(1.0, n->number("Height") + dh));
    }
    changed();
}

void TReportDesigner::setSelectedText(const QString& text)
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    pushUndo();
    n->setAttr("Text", text);
    changed();
}

void TReportDesigner::insertField(const QString& dataset, const QString& field)
{
    FrxNode* n = selectedNode();
    if (n && m_sel.object >= 0 && isBarcodeTag(n->tag)) {
        // A barcode encodes one field: the field replaces its expression.
        const ObjectSpec o = readObject(*n, FontSpec());
        setSelectedBarcode(o.barType, QStringLiteral("<%1.\"%2\">").arg(dataset, field), o.showText);
        return;
    }
    if (!n || m_sel.object < 0 || !n->tag.contains(QLatin1String("Memo"))) {
        m_status->setText(QStringLiteral("请先选中一个文本框"));
        return;
    }
    pushUndo();
    n->setAttr("Text", n->attr("Text") + QStringLiteral("[%1.\"%2\"]").arg(dataset, field));
    m_model.addDataset(dataset);
    changed();
}

void TReportDesigner::setSelectedFrame(int typ)
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    pushUndo();
    if (typ) n->setAttr("Frame.Typ", QString::number(typ));
    else n->removeAttr("Frame.Typ");
    changed();
}

void TReportDesigner::setSelectedHAlign(const QString& align)
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    pushUndo();
    if (align == QLatin1String("haLeft")) n->removeAttr("HAlign");
    else n->setAttr("HAlign", align);
    changed();
}

void TReportDesigner::setSelectedFont(const QString& family, double px, int style)
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    pushUndo();
    n->setAttr("Font.Charset", "134");
    n->setAttr("Font.Color", n->attr("Font.Color", "0"));
    n->setNumber("Font.Height", -px);
    n->setAttr("Font.Name", family);
    n->setAttr("Font.Style", QString::number(style));
    n->setAttr("ParentFont", "False");
    changed();
}

QString TReportDesigner::uniqueName(const QString& prefix) const
{
    QSet<QString> names;
    std::function<void(const FrxNode&)> walk = [&](const FrxNode& n) {
        names.insert(n.attr("Name"));
        for (const FrxNode& c : n.children) walk(c);
    };
    walk(m_model.root);
    for (int i = 1;; ++i)
        if (!names.contains(prefix + QString::number(i))) return prefix + QString::number(i);
}

void TReportDesigner::addMemo()
{
    pushUndo();
    FrxNode* b = targetBand();
    if (!b) {
        m_undo.removeLast();
        m_status->setText(QStringLiteral("页面上没有数据带"));
        return;
    }
    FrxNode memo{QStringLiteral("TfrxMemoView"),
                 {{"Name", uniqueName("Memo")}, {"Left", "0"}, {"Top", "0"}, {"Width", "120"}, {"Height", "18.89765"},
                  {"Text", QStringLiteral("文本")}},
                 {}};
    b->children << memo;
    m_sel.object = b->children.size() - 1;
    changed();
}

void TReportDesigner::addLine()
{
    pushUndo();
    FrxNode* b = targetBand();
    if (!b) {
        m_undo.removeLast();
        return;
    }
    FrxNode line{QStringLiteral("TfrxLineView"),
                 {{"Name", uniqueName("Line")}, {"Left", "0"}, {"Top", "0"}, {"Width", "200"}, {"Height", "0"}, {"Frame.Typ", "4"}},
                 {}};
    b->children << line;
    m_sel.object = b->children.size() - 1;
    changed();
}

void TReportDesigner::addBarcode(bool twoD)
{
    pushUndo();
    FrxNode* b = targetBand();
    if (!b) {
        m_undo.removeLast();
        m_status->setText(QStringLiteral("页面上没有数据带"));
        return;
    }
    // Start with the waybill number of the band's dataset when it has one.
    QString ds = b->attr("DataSetName");
    if (ds.isEmpty()) ds = m_model.datasetNames().value(0, QStringLiteral("Order"));
    const QString expr = QStringLiteral("<%1.\"运单号\">").arg(ds);
    FrxNode code{twoD ? QStringLiteral("TfrxBarcode2DView") : QStringLiteral("TfrxBarCodeView"),
                 {{"Name", uniqueName("BarCode")},
                  {"Left", "0"},
                  {"Top", "0"},
                  {"Width", twoD ? "75.5906" : "200"},
                  {"Height", twoD ? "75.5906" : "56.69295"},
                  {"BarType", twoD ? "bcCodeQR" : "bcCode128"},
                  {"Expression", expr},
                  {"Rotation", "0"},
                  {"ShowText", twoD ? "False" : "True"},
                  {"Zoom", "1"},
                  {"Text", "12345678"}},
                 {}};
    b->children << code;
    m_sel.object = b->children.size() - 1;
    m_model.addDataset(ds);
    changed();
}

void TReportDesigner::setSelectedBarcode(const QString& barType, const QString& expression, bool showText)
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0 || !isBarcodeTag(n->tag)) return;
    pushUndo();
    // The element follows the kind of symbol; everything else on it is kept.
    n->tag = Barcode::isTwoD(barType) ? QStringLiteral("TfrxBarcode2DView") : QStringLiteral("TfrxBarCodeView");
    n->setAttr("BarType", barType);
    n->setAttr("Expression", expression.trimmed());
    n->setAttr("ShowText", showText ? QStringLiteral("True") : QStringLiteral("False"));
    const QString ds = expression.trimmed().section(QLatin1Char('.'), 0, 0).remove(QLatin1Char('<')).trimmed();
    if (expression.contains(QLatin1Char('.')) && !ds.isEmpty()) m_model.addDataset(ds);
    changed();
}

void TReportDesigner::editBarcode()
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0 || !isBarcodeTag(n->tag)) return;
    const ObjectSpec o = readObject(*n, FontSpec());
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("条码 - %1").arg(n->attr("Name")));
    auto* type = new QComboBox(&dlg);
    for (const auto& t : Barcode::barTypes()) type->addItem(t.second, t.first);
    type->setCurrentIndex(qMax(0, type->findData(o.barType)));
    auto* expr = new QLineEdit(n->attr("Expression"), &dlg);
    auto* showText = new QCheckBox(QStringLiteral("条码下显示文字"), &dlg);
    showText->setChecked(o.showText);
    auto* fields = new QListWidget(&dlg);
    fields->setAccessibleName(QStringLiteral("字段"));
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* ds = m_tree->topLevelItem(i);
        for (int k = 0; k < ds->childCount(); ++k) fields->addItem(QStringLiteral("<%1.\"%2\">").arg(ds->text(0), ds->child(k)->text(0)));
    }
    connect(fields, &QListWidget::itemDoubleClicked, &dlg, [expr](QListWidgetItem* it) { expr->setText(it->text()); });
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("条码类型："), type);
    form->addRow(QStringLiteral("数据表达式："), expr);
    form->addRow(QString(), showText);
    form->addRow(QStringLiteral("字段："), fields);
    auto* lay = new QVBoxLayout(&dlg);
    lay->addLayout(form);
    lay->addWidget(box);
    dlg.resize(480, 420);
    if (dlg.exec() == QDialog::Accepted) setSelectedBarcode(type->currentData().toString(), expr->text(), showText->isChecked());
}

void TReportDesigner::deleteSelected()
{
    FrxNode* p = page();
    if (!p || !m_sel.isValid() || m_sel.object < 0) return; // bands stay: they carry the wiring
    pushUndo();
    p->children[m_sel.band].children.removeAt(m_sel.object);
    m_sel.object = -1;
    changed();
}

void TReportDesigner::setPageSize(double widthMm, double heightMm)
{
    FrxNode* p = page();
    if (!p) return;
    pushUndo();
    p->setNumber("PaperWidth", widthMm);
    p->setNumber("PaperHeight", heightMm);
    const bool a4 = qAbs(widthMm - 210) < 0.5 && qAbs(heightMm - 297) < 0.5;
    p->setAttr("PaperSize", a4 ? "9" : "256");
    if (widthMm > heightMm) p->setAttr("Orientation", "poLandscape");
    else p->removeAttr("Orientation");
    setMargins(p->number("LeftMargin", 10), p->number("TopMargin", 10), p->number("RightMargin", 10),
               p->number("BottomMargin", 10));
    m_undo.removeLast(); // setMargins pushed one more
}

void TReportDesigner::setMargins(double left, double top, double right, double bottom)
{
    FrxNode* p = page();
    if (!p) return;
    pushUndo();
    p->setNumber("LeftMargin", left);
    p->setNumber("TopMargin", top);
    p->setNumber("RightMargin", right);
    p->setNumber("BottomMargin", bottom);
    const double width = (p->number("PaperWidth", 210) - left - right) * kPxPerMm;
    for (FrxNode& b : p->children)
        if (isBandTag(b.tag)) b.setNumber("Width", width);
    changed();
}

void TReportDesigner::fillDatasets()
{
    m_tree->clear();
    QStringList names = m_model.datasetNames();
    if (m_data)
        for (const QString& n : m_data->names())
            if (!names.contains(n, Qt::CaseInsensitive)) names << n;
    for (const QString& n : names) {
        auto* top = new QTreeWidgetItem(m_tree, {n});
        if (m_data)
            if (const ReportDataset* ds = m_data->find(n))
                for (const QString& f : ds->fields) new QTreeWidgetItem(top, {f});
    }
    m_tree->expandAll();
}

void TReportDesigner::editText()
{
    FrxNode* n = selectedNode();
    if (n && m_sel.object >= 0 && isBarcodeTag(n->tag)) {
        editBarcode();
        return;
    }
    if (!n || m_sel.object < 0 || !n->tag.contains(QLatin1String("Memo"))) return;
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("编辑文本 - %1").arg(n->attr("Name")));
    auto* edit = new QPlainTextEdit(&dlg);
    edit->setPlainText(QString(n->attr("Text")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    edit->setAccessibleName(QStringLiteral("文本"));
    auto* fields = new QListWidget(&dlg);
    fields->setAccessibleName(QStringLiteral("字段"));
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* ds = m_tree->topLevelItem(i);
        for (int k = 0; k < ds->childCount(); ++k)
            fields->addItem(QStringLiteral("%1.\"%2\"").arg(ds->text(0), ds->child(k)->text(0)));
    }
    for (const char* v : {"Date", "Page#", "TotalPages#", "CompanyName", "CTel", "CAddress"}) fields->addItem(QString::fromUtf8(v));
    auto* insert = new QPushButton(QStringLiteral("插入字段"), &dlg);
    auto doInsert = [&] {
        if (QListWidgetItem* it = fields->currentItem()) {
            edit->insertPlainText(QStringLiteral("[%1]").arg(it->text()));
            const QString ds = it->text().section(QLatin1Char('.'), 0, 0);
            if (it->text().contains(QLatin1Char('.'))) m_model.addDataset(ds);
        }
        edit->setFocus();
    };
    connect(insert, &QPushButton::clicked, &dlg, doInsert);
    connect(fields, &QListWidget::itemDoubleClicked, &dlg, doInsert);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* side = new QVBoxLayout;
    side->addWidget(fields);
    side->addWidget(insert);
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 2);
    row->addLayout(side, 1);
    auto* lay = new QVBoxLayout(&dlg);
    lay->addLayout(row);
    lay->addWidget(box);
    dlg.resize(640, 360);
    if (dlg.exec() == QDialog::Accepted)
        setSelectedText(edit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
}

void TReportDesigner::chooseFont()
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    const FontSpec cur = readFont(*n, readFont(*page(), FontSpec()));
    QFont f(cur.name);
    f.setPointSizeF(cur.px * 72.0 / 96.0);
    f.setBold(cur.style & 1);
    f.setItalic(cur.style & 2);
    f.setUnderline(cur.style & 4);
    bool ok = false;
    f = QFontDialog::getFont(&ok, f, this, QStringLiteral("字体"));
    if (!ok) return;
    const int style = (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
    setSelectedFont(f.family(), std::round(f.pointSizeF() * 96.0 / 72.0 * 100) / 100, style);
}

void TReportDesigner::pageSetup()
{
    FrxNode* p = page();
    if (!p) return;
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("页面设置"));
    auto* form = new QFormLayout(&dlg);
    auto spin = [&](const QString& label, double value, double max) {
        auto* s = new QDoubleSpinBox(&dlg);
        s->setRange(0, max);
        s->setDecimals(1);
        s->setSuffix(QStringLiteral(" mm"));
        s->setValue(value);
        form->addRow(label, s);
        return s;
    };
    auto* w = spin(QStringLiteral("纸宽："), p->number("PaperWidth", 210), 2000);
    auto* h = spin(QStringLiteral("纸高："), p->number("PaperHeight", 297), 2000);
    auto* l = spin(QStringLiteral("左边距："), p->number("LeftMargin", 10), 200);
    auto* t = spin(QStringLiteral("上边距："), p->number("TopMargin", 10), 200);
    auto* r = spin(QStringLiteral("右边距："), p->number("RightMargin", 10), 200);
    auto* b = spin(QStringLiteral("下边距："), p->number("BottomMargin", 10), 200);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(box);
    if (dlg.exec() != QDialog::Accepted) return;
    setPageSize(w->value(), h->value());
    setMargins(l->value(), t->value(), r->value(), b->value());
}

void TReportDesigner::keyPressEvent(QKeyEvent* e)
{
    const double step = (e->modifiers() & Qt::ControlModifier) ? 0.5 : 1.0;
    const bool resize = e->modifiers() & Qt::ShiftModifier;
    auto nudge = [&](double dx, double dy) {
        if (!selectedNode()) return;
        if (resize) resizeSelected(dx, dy);
        else moveSelected(dx, dy);
    };
    switch (e->key()) {
    case Qt::Key_Delete: deleteSelected(); return;
    case Qt::Key_Left: nudge(-step, 0); return;
    case Qt::Key_Right: nudge(step, 0); return;
    case Qt::Key_Up: nudge(0, -step); return;
    case Qt::Key_Down: nudge(0, step); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: editText(); return;
    default: QDialog::keyPressEvent(e);
    }
}
