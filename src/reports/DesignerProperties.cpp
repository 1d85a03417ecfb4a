/*
 * Edits the selected object's properties and the page's layout, either through modal dialogs or
 * through setter methods that can be called directly. Every setter works the same way. It returns
 * early unless there is a selected node and m_sel.object is non-negative (or, for the page
 * setters, unless a page exists), calls pushUndo before touching any attribute, and calls changed
 * afterwards. The dialogs (editText, editBarcode, chooseFont, pageSetup) only gather values and
 * then hand them to those setters, so cancelling a dialog leaves the node untouched. Field lists
 * in the dialogs are read from the data tree's top-level items and their children.
 */
#include "Barcode.h"
#include "DesignerProperties.h"
#include "ReportSpec.h"
#include "TReportDesigner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

// The designer's property editing: text, frame, alignment, font, barcode, page size and margins,
// each from the tool bar's dialogs or directly (tests and the keys).

using DesignerProperties::isBarcodeTag;

// Replaces the whole Text attribute. Line breaks are stored exactly as given; editText passes
// CRLF.
void TReportDesigner::setSelectedText(const QString& text)
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    pushUndo();
    n->setAttr("Text", text);
    changed();
}

// A frame type of 0 removes Frame.Typ instead of writing "0", so an unframed object carries no
// frame attribute at all.
void TReportDesigner::setSelectedFrame(int typ)
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    pushUndo();
    if (typ) n->setAttr("Frame.Typ", QString::number(typ));
    else n->removeAttr("Frame.Typ");
    changed();
}

// "haLeft" is written as the absence of HAlign, so a left-aligned object has no HAlign attribute.
// Every other value is stored verbatim.
void TReportDesigner::setSelectedHAlign(const QString& align)
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    pushUndo();
    if (align == QLatin1String("haLeft")) n->removeAttr("HAlign");
    else n->setAttr("HAlign", align);
    changed();
}

// Writes the full set of font attributes together. Font.Height holds the pixel size negated (14 px
// is stored as "-14"). Font.Color keeps its current value or becomes "0". ParentFont is set to
// False so the object's own font is used.
void TReportDesigner::setSelectedFont(const QString& family, double px, int style)
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    pushUndo();
    n->setAttr("Font.Charset", "134");
    n->setAttr("Font.Color", n->attr("Font.Color", "0"));
    // setNumber formats through frxNumberText, so -10.5 is stored as "-10.5" and -12.0 as "-12".
    n->setNumber("Font.Height", -px);
    n->setAttr("Font.Name", family);
    n->setAttr("Font.Style", QString::number(style));
    n->setAttr("ParentFont", "False");
    changed();
}

void TReportDesigner::setSelectedBarcode(const QString& barType, const QString& expression, bool showText)
{
    FrxNode* n = selectedNode();
    // Only barcode nodes pass, whatever the tag case, since isBarcodeTag compares
    // case-insensitively.
    if (!n || m_sel.object < 0 || !isBarcodeTag(n->tag)) return;
    pushUndo();
    // The element follows the kind of symbol; everything else on it is kept.
    n->tag = Barcode::isTwoD(barType) ? QStringLiteral("TfrxBarcode2DView") : QStringLiteral("TfrxBarCodeView");
    n->setAttr("BarType", barType);
    n->setAttr("Expression", expression.trimmed());
    n->setAttr("ShowText", showText ? QStringLiteral("True") : QStringLiteral("False"));
    // Takes the dataset name as the text before the first '.', with '<' removed. For example,
    // <Orders."Code"> gives "<Orders", which becomes "Orders" and is registered with the template.
    // An expression without a '.' registers nothing.
    const QString ds = expression.trimmed().section(QLatin1Char('.'), 0, 0).remove(QLatin1Char('<')).trimmed();
    if (expression.contains(QLatin1Char('.')) && !ds.isEmpty()) m_model.addDataset(ds);
    changed();
}

// Collects a bar type, an expression and the show-text flag, then applies all three in one
// setSelectedBarcode call, which makes one undo step.
void TReportDesigner::editBarcode()
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0 || !isBarcodeTag(n->tag)) return;
    const ObjectSpec o = readObject(*n, FontSpec());
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("条码 - %1").arg(n->attr("Name")));
    auto* type = new QComboBox(&dlg);
    // Each entry's second member is shown as the item text, and its first member is kept as item
    // data. That data is what setSelectedBarcode receives on accept.
    for (const auto& t : Barcode::barTypes()) type->addItem(t.second, t.first);
    // findData returns -1 for a bar type the list lacks, and qMax turns that into the first entry.
    type->setCurrentIndex(qMax(0, type->findData(o.barType)));
    auto* expr = new QLineEdit(n->attr("Expression"), &dlg);
    auto* showText = new QCheckBox(QStringLiteral("条码下显示文字"), &dlg);
    showText->setChecked(o.showText);
    auto* fields = new QListWidget(&dlg);
    fields->setAccessibleName(QStringLiteral("字段"));
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* ds = m_tree->topLevelItem(i);
        // Fields appear already in barcode form, <dataset."field">, so double-clicking one
        // replaces the whole expression rather than inserting into it.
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

// Sets the paper size, the paper-size code and the orientation, then reapplies the page's current
// margins (10 mm where one is missing) so every band's Width follows the new paper width.
void TReportDesigner::setPageSize(double widthMm, double heightMm)
{
    FrxNode* p = page();
    if (!p) return;
    pushUndo();
    p->setNumber("PaperWidth", widthMm);
    p->setNumber("PaperHeight", heightMm);
    // Allows half a millimetre of tolerance. For example, 210.3 × 296.8 still writes "9", while
    // 215.9 × 279.4 writes "256".
    const bool a4 = qAbs(widthMm - 210) < 0.5 && qAbs(heightMm - 297) < 0.5;
    p->setAttr("PaperSize", a4 ? "9" : "256");
    // The orientation comes from the dimensions alone: landscape only when strictly wider than
    // tall, and no attribute otherwise (a square page included).
    if (widthMm > heightMm) p->setAttr("Orientation", "poLandscape");
    else p->removeAttr("Orientation");
    setMargins(p->number("LeftMargin", 10), p->number("TopMargin", 10), p->number("RightMargin", 10),
               p->number("BottomMargin", 10));
    // Together with the pushUndo above, this leaves a single undo entry for the whole page-size
    // change.
    m_undo.removeLast(); // setMargins pushed one more
}

// Stores the four margins in millimetres and resizes every band directly under the page to the
// printable width.
void TReportDesigner::setMargins(double left, double top, double right, double bottom)
{
    FrxNode* p = page();
    if (!p) return;
    pushUndo();
    p->setNumber("LeftMargin", left);
    p->setNumber("TopMargin", top);
    p->setNumber("RightMargin", right);
    p->setNumber("BottomMargin", bottom);
    // Printable width in pixels. For example, a 210 mm paper with 10 mm margins on both sides
    // gives 190 × kPxPerMm. A missing PaperWidth counts as 210.
    const double width = (p->number("PaperWidth", 210) - left - right) * kPxPerMm;
    for (FrxNode& b : p->children)
        if (isBandTag(b.tag)) b.setNumber("Width", width);
    changed();
}

// Barcodes are sent to editBarcode. Otherwise only nodes whose tag contains "Memo" can be edited;
// anything else returns silently.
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
    // The stored text uses CRLF, and the editor gets plain LF. The conversion is reversed when the
    // dialog is accepted, so the text keeps its stored line endings after an edit.
    edit->setPlainText(QString(n->attr("Text")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    edit->setAccessibleName(QStringLiteral("文本"));
    auto* fields = new QListWidget(&dlg);
    fields->setAccessibleName(QStringLiteral("字段"));
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* ds = m_tree->topLevelItem(i);
        for (int k = 0; k < ds->childCount(); ++k)
            fields->addItem(QStringLiteral("%1.\"%2\"").arg(ds->text(0), ds->child(k)->text(0)));
    }
    // Built-in variable names are offered after the data fields. Having no '.', they never
    // register a dataset.
    for (const char* v : {"Date", "Page#", "TotalPages#", "CompanyName", "CTel", "CAddress"}) fields->addItem(QString::fromUtf8(v));
    auto* insert = new QPushButton(QStringLiteral("插入字段"), &dlg);
    // Inserts the current item wrapped in brackets at the cursor. For a field, the dataset is
    // added to the template right away, at insertion time, even if the dialog is later cancelled.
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

// Starts the font dialog from the object's font, filling missing attributes from the page's font
// and then from FontSpec defaults. Pixels are converted to points at 96 dpi. For example, 16 px
// becomes 12 pt, and 10.5 pt comes back as 14 px.
void TReportDesigner::chooseFont()
{
    FrxNode* n = selectedNode();
    if (!n || m_sel.object < 0) return;
    const FontSpec cur = readFont(*n, readFont(*page(), FontSpec()));
    QFont f(cur.name);
    f.setPointSizeF(cur.px * 72.0 / 96.0);
    // Style bits are 1 bold, 2 italic and 4 underline. Strike-out (8) is written back but not read
    // in here.
    f.setBold(cur.style & 1);
    f.setItalic(cur.style & 2);
    f.setUnderline(cur.style & 4);
    bool ok = false;
    f = QFontDialog::getFont(&ok, f, this, QStringLiteral("字体"));
    if (!ok) return;
    const int style = (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
    // Rounding to two decimals keeps sizes such as 9 pt (12 px) free of floating-point noise in
    // the stored attribute.
    setSelectedFont(f.family(), std::round(f.pointSizeF() * 96.0 / 72.0 * 100) / 100, style);
}

// Shows paper size and margins in millimetres, with a range of 0–2000 for paper and 0–200 for
// margins, one decimal each. On accept, it applies the size first and the margins second.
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
    // setPageSize reapplies the old margins, and setMargins then applies the new ones, so the band
    // widths end up computed from the new paper and the new margins. Accepting therefore records
    // two undo steps.
    setPageSize(w->value(), h->value());
    setMargins(l->value(), t->value(), r->value(), b->value());
}
