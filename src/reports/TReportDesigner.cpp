/*
 * Opens a modal designer on an FRX template and edits an in-memory ReportTemplate copy of it.
 * Objects are addressed by the Selection pair: a band index among the first page's children and an
 * object index within that band. Each edit reads its node through selectedNode, usually pushes a
 * whole-template snapshot onto the undo list, changes attributes, and ends with changed, which
 * marks the model modified and redraws the canvas and the status line. Nothing reaches the disk
 * until save, and reject offers to save when the model is modified.
 */
#include "TReportDesigner.h"

#include "DesignerCanvas.h"
#include "ReportSpec.h"
#include "widgets/Prompt.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The designer's window: it assembles the tool bar, the data tree (DesignerDataTree.cpp) and the
// canvas (DesignerCanvas.cpp), holds the template, the selection and the undo list, and adds,
// moves, resizes and deletes objects; property editing is in DesignerProperties.cpp.

namespace {
// A function-local static hook. While it is empty, the designer is built with null data.
std::function<ReportData*()>& dataSource()
{
    static std::function<ReportData*()> f;
    return f;
}
} // namespace

void setDesignerDataSource(std::function<ReportData*()> source) { dataSource() = std::move(source); }

void openTemplateDesigner(QWidget* parent, const QString& path)
{
    // A missing file returns silently, without a message or a window.
    if (!QFileInfo::exists(path)) return;
    // Loading the datasets' fields can fail like any query: say so and leave the designer closed.
    ReportData* data = nullptr;
    // With no source set, guarded is never called and data stays null. When the source call fails,
    // no designer is shown.
    if (dataSource() && !guarded(parent, [&] { data = dataSource()(); })) return;
    TReportDesigner designer(path, data, parent);
    QString error;
    // A load error is shown on the parent, because the designer has not been shown yet.
    if (!designer.load(&error)) {
        Prompt::error(parent, error);
        return;
    }
    designer.exec();
}

TReportDesigner::TReportDesigner(const QString& path, ReportData* data, QWidget* parent)
    : QDialog(parent), m_path(path), m_data(data)
{
    setWindowTitle(QStringLiteral("报表设计 - %1").arg(QFileInfo(path).fileName()));
    setObjectName(QStringLiteral("TReportDesigner"));
    setSizeGripEnabled(true);
    auto* tb = new QToolBar(this);
    // Each action's object name is its label. A shortcut is set only when the key is not empty.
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
    // The codes combine as bits, as the table itself shows: 上 (4) plus 下 (8) is 上下 (12), and 四周
    // (15) is 1+2+4+8.
    const QList<QPair<QString, int>> frames = {{"无边框", 0}, {"四周", 15}, {"上", 4}, {"下", 8}, {"左", 1}, {"右", 2}, {"上下", 12}};
    for (const auto& f : frames) {
        const int typ = f.second;
        frameMenu->addAction(f.first, this, [this, typ] {
            const FrxNode* n = selectedNode();
            // With nothing selected, cur is 0, so a side choice gives just that side. For example,
            // a frame of 4 with 下 chosen becomes 4^8 = 12, and choosing 上 again leaves 8. 上下 also
            // toggles: on 4 it gives 4^12 = 8.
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
    // Only child items, the fields, insert anything; the dataset name comes from the parent.
    // Top-level dataset items have no parent and are ignored.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item->parent()) insertField(item->parent()->text(0), item->text(0));
    });
    m_canvas = new Canvas(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_canvas);
    // Not resizable, so the canvas keeps the size that refresh gives it and the scroll bars appear
    // for large pages.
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
    // On failure, the previous model, selection and undo list are left untouched.
    auto t = Frx::load(m_path, error);
    if (!t) return false;
    m_model = *t;
    // A template without pages gets the last root child of ReportTemplate::blank() appended to its
    // root.
    if (m_model.pages().isEmpty()) m_model.root.children << ReportTemplate::blank().root.children.last();
    // Snapshots and the selection of the previous contents must not carry over into the newly
    // loaded file.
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
    // Writes back to the same path it was loaded from. On failure m_modified stays true, so
    // closing asks again.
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
    // Unmodified, or the answer is no: the dialog closes and the changes are discarded. The answer
    // is yes: it closes only if save succeeds, and otherwise stays open.
    if (m_modified && Prompt::ask(this, QStringLiteral("模板已修改，是否保存？")) && !save()) return;
    QDialog::reject();
}

QWidget* TReportDesigner::canvas() const { return m_canvas; }

FrxNode* TReportDesigner::page()
{
    // Only the first page is ever edited; any further pages are kept as loaded.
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
    // Checked on every call, because undo and deletes can shrink either list; an index out of
    // range gives null.
    if (!p || m_sel.band < 0 || m_sel.band >= p->children.size()) return nullptr;
    FrxNode* b = &p->children[m_sel.band];
    if (m_sel.object < 0) return b;
    return m_sel.object < b->children.size() ? &b->children[m_sel.object] : nullptr;
}

// Shares the non-const lookup, which only reads.
const FrxNode* TReportDesigner::selectedNode() const { return const_cast<TReportDesigner*>(this)->selectedNode(); }

FrxNode* TReportDesigner::targetBand()
{
    FrxNode* p = page();
    if (!p) return nullptr;
    // A valid band selection wins. Otherwise the first child with a band tag is chosen, and its
    // index is written into m_sel.band so the new object is selected inside it.
    if (m_sel.band >= 0 && m_sel.band < p->children.size()) return &p->children[m_sel.band];
    for (FrxNode& b : p->children)
        if (isBandTag(b.tag)) {
            // The pointer difference from data() is the child's index.
            m_sel.band = int(&b - p->children.data());
            return &b;
        }
    return nullptr;
}

// Walks the bands in page order, checking each band's own Name before its objects, so the first
// match wins. Non-band children of the page are skipped, and with no match the selection is left
// unchanged.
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
    // object must be a valid index within the band; only the band index is checked here.
    if (object < 0) return m_canvas->bandRect(b);
    return m_canvas->objectRect(b, b.children[object]);
}

void TReportDesigner::pushUndo()
{
    // Each snapshot is a full copy of the template. At 101 entries the oldest is dropped, so at
    // most 100 steps can be undone.
    m_undo << m_model;
    if (m_undo.size() > 100) m_undo.removeFirst();
}

bool TReportDesigner::undo()
{
    if (m_undo.isEmpty()) return false;
    // The restored model may have fewer bands or objects. A band out of range clears the
    // selection, and an object out of range falls back to its band.
    m_model = m_undo.takeLast();
    FrxNode* p = page();
    if (m_sel.band >= (p ? p->children.size() : 0)) m_sel = {};
    else if (m_sel.object >= 0 && m_sel.object >= p->children[m_sel.band].children.size()) m_sel.object = -1;
    // changed marks the model modified even when the undo returns it to its saved state.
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
    // Both the minimum size and the size follow sizeHint, so the non-resizable scroll area grows
    // and shrinks with the page.
    m_canvas->setMinimumSize(m_canvas->sizeHint());
    m_canvas->resize(m_canvas->sizeHint());
    m_canvas->update();
    const FrxNode* n = selectedNode();
    // With nothing selected, the status line keeps its previous text, for example the save
    // message.
    if (n)
        m_status->setText(QStringLiteral("%1  左 %2  上 %3  宽 %4  高 %5")
                              .arg(n->attr("Name"), frxNumberText(n->number("Left")), frxNumberText(n->number("Top")),
                                   frxNumberText(n->number("Width")), frxNumberText(n->number("Height"))));
}

void TReportDesigner::moveSelected(double dx, double dy, bool recordUndo)
{
    FrxNode* n = selectedNode();
    if (!n) return;
    // Callers that have already pushed a snapshot pass false, so a series of steps undoes all at
    // once.
    if (recordUndo) pushUndo();
    if (m_sel.object < 0) {
        // A band moves only up and down: its place among the bands.
        n->setNumber("Top", qMax(0.0, n->number("Top") + dy));
    } else {
        // Objects are not clamped and may move to negative coordinates.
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
        // Lines may reach zero or negative size, which a horizontal line with Height 0 needs.
        // Other objects keep at least 1, and bands keep a height of at least 0.
        n->setNumber("Width", line ? n->number("Width") + dw : qMax(1.0, n->number("Width") + dw));
        n->setNumber("Height", line ? n->number("Height") + dh : qMax(1.0, n->number("Height") + dh));
    }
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
    // Returns the smallest unused number starting at 1, across every node of the whole model. For
    // example, with Memo1 and Memo3 present, the result is Memo2. The loop ends because the set is
    // finite.
    for (int i = 1;; ++i)
        if (!names.contains(prefix + QString::number(i))) return prefix + QString::number(i);
}

void TReportDesigner::addMemo()
{
    // The snapshot is taken before looking for a band, so it is removed again when there is none
    // and the undo list is left as it was.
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
    // The new object becomes the selection, in the band that targetBand selected.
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
    // The dataset is the band's DataSetName, otherwise the model's first dataset name, otherwise
    // "Order". For example, a band on "OrderPiece" gives <OrderPiece."运单号">.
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
    // The dataset named in the expression is handed to the model's addDataset.
    m_model.addDataset(ds);
    changed();
}

void TReportDesigner::deleteSelected()
{
    FrxNode* p = page();
    if (!p || !m_sel.isValid() || m_sel.object < 0) return; // bands stay: they carry the wiring
    pushUndo();
    p->children[m_sel.band].children.removeAt(m_sel.object);
    // After the delete, the selection falls back to the band that held the object.
    m_sel.object = -1;
    changed();
}

void TReportDesigner::keyPressEvent(QKeyEvent* e)
{
    // Ctrl makes a 0.5 step, and Shift resizes instead of moving. For example, Ctrl+Shift+Right
    // widens the selection by 0.5.
    const double step = (e->modifiers() & Qt::ControlModifier) ? 0.5 : 1.0;
    const bool resize = e->modifiers() & Qt::ShiftModifier;
    auto nudge = [&](double dx, double dy) {
        // With nothing selected, a nudge does nothing and pushes no snapshot. Otherwise each key
        // press is one undo step.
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
    // Every other key goes to QDialog; its Escape handling calls reject, and so reaches the save
    // prompt above.
    default: QDialog::keyPressEvent(e);
    }
}
