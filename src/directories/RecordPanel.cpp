/*
 * Builds a form of labelled fields, each bound to a column name, and moves a row's values into and
 * out of them as strings. Each add method creates a widget, binds it by setting its object name,
 * recording the column order, applying the text limit and watching for changes, and then adds a
 * form row. setRecord and values walk the columns in bind order. While setRecord runs, m_loading
 * stops the watched change signals from emitting edited(), so loading a row never counts as a user
 * edit. layOutRecordDialog wraps a panel in a dialog with save and back buttons.
 */
#include "RecordPanel.h"

#include "widgets/TextLimits.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kStoredOnly = Qt::UserRole + 1; // marks an entry that only holds a stored value
} // namespace

RecordPanel::RecordPanel(bool tools, QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(4, 4, 4, 4);
    if (tools) {
        auto* bar = new QHBoxLayout;
        m_add = new QPushButton(QStringLiteral("增加"), this);
        m_cancel = new QPushButton(QStringLiteral("取消"), this);
        m_save = new QPushButton(QStringLiteral("保存"), this);
        m_delete = new QPushButton(QStringLiteral("删除"), this);
        // With auto-default off, pressing Enter in a field inside a dialog does not click one of
        // these buttons.
        for (QPushButton* b : {m_add, m_cancel, m_save, m_delete}) {
            b->setAutoDefault(false);
            bar->addWidget(b);
        }
        bar->addStretch(1);
        m_layout->addLayout(bar);
    }
    m_form = new QFormLayout;
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_layout->addLayout(m_form);
    m_layout->addStretch(1); // fields stay together at the top of a tall panel
    // This leaves "增加" enabled and "取消" and "保存" disabled until a caller starts editing.
    setEditing(false);
}

// Only line edits, combo boxes and plain-text edits are watched; any other widget type never
// raises edited().
void RecordPanel::watch(QWidget* field)
{
    if (auto* e = qobject_cast<QLineEdit*>(field))
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (!m_loading) emit edited();
        });
    else if (auto* c = qobject_cast<QComboBox*>(field))
        connect(c, &QComboBox::currentTextChanged, this, [this] {
            if (!m_loading) emit edited();
        });
    else if (auto* t = qobject_cast<QPlainTextEdit*>(field))
        connect(t, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_loading) emit edited();
        });
}

// The column name is the key that setValue, value and field use. Binding a column a second time
// replaces its widget in the hash, but the column is listed twice in m_order.
void RecordPanel::bind(const QString& column, QWidget* field)
{
    field->setObjectName(column);
    m_fields.insert(column, field);
    m_order << column;
    TextLimits::bound(field);
    watch(field);
}

QLineEdit* RecordPanel::addLine(const QString& column, const QString& caption, bool readOnly)
{
    auto* e = new QLineEdit(this);
    e->setReadOnly(readOnly);
    // A read-only line takes focus only by a click, so Tab skips it.
    if (readOnly) e->setFocusPolicy(Qt::ClickFocus);
    bind(column, e);
    m_form->addRow(caption, e);
    return e;
}

QComboBox* RecordPanel::addCombo(const QString& column, const QString& caption, const QStringList& items, bool editable)
{
    auto* c = new QComboBox(this);
    c->setEditable(editable);
    c->addItems(items);
    // The combo starts with no entry selected, so a fresh panel shows an empty box.
    c->setCurrentIndex(-1);
    bind(column, c);
    m_form->addRow(caption, c);
    return c;
}

QPlainTextEdit* RecordPanel::addText(const QString& column, const QString& caption)
{
    auto* t = new QPlainTextEdit(this);
    t->setTabChangesFocus(true);
    t->setFixedHeight(60);
    bind(column, t);
    m_form->addRow(caption, t);
    return t;
}

void RecordPanel::addRow(const QString& caption, QWidget* widget, QWidget* buddy)
{
    auto* label = new QLabel(caption, this);
    // The label's shortcut focuses the buddy if one is given, otherwise the widget itself.
    label->setBuddy(buddy ? buddy : widget);
    m_form->addRow(label, widget);
}

void RecordPanel::setValue(const QString& column, const QString& value)
{
    const TextLimits::Loading loading(this);
    QWidget* f = m_fields.value(column);
    if (auto* e = qobject_cast<QLineEdit*>(f))
        e->setText(value);
    else if (auto* c = qobject_cast<QComboBox*>(f)) {
        if (c->isEditable()) {
            // An editable combo selects the matching entry (index -1 if there is none) and then
            // shows the value as edit text either way, so free text is kept.
            c->setCurrentIndex(c->findText(value));
            c->setEditText(value);
            return;
        }
        // A stored value that is not an entry (renamed in the catalogue, an older row) gets an entry
        // of its own while its row is shown, so it is neither blanked nor saved as empty.
        for (int i = c->count() - 1; i >= 0; --i)
            if (c->itemData(i, kStoredOnly).toBool() && c->itemText(i) != value) c->removeItem(i);
        // Example: with entries A and B, a stored value C is appended with the kStoredOnly mark
        // and selected. Showing B next removes C again. An empty value selects index -1 unless
        // some entry has empty text.
        int i = c->findText(value);
        if (i < 0 && !value.isEmpty()) {
            c->addItem(value);
            i = c->count() - 1;
            c->setItemData(i, true, kStoredOnly);
        }
        c->setCurrentIndex(i);
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(f))
        t->setPlainText(value);
}

QString RecordPanel::value(const QString& column) const
{
    QWidget* f = m_fields.value(column);
    // An unbound column gives a null widget, so every cast fails and the result is an empty
    // string.
    if (auto* e = qobject_cast<QLineEdit*>(f)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(f)) return c->currentText();
    if (auto* t = qobject_cast<QPlainTextEdit*>(f)) return t->toPlainText();
    return {};
}

void RecordPanel::setRecord(const QSqlRecord& record)
{
    // m_loading silences edited() for every field set below and is cleared only after the last
    // column.
    m_loading = true;
    for (const QString& column : m_order) {
        const int i = record.indexOf(column);
        // A column that is missing from the record, or every column of an empty record, sets its
        // field to an empty string.
        setValue(column, i < 0 ? QString() : record.value(i).toString());
    }
    m_loading = false;
}

QVariantMap RecordPanel::values() const
{
    // Keys are column names and every value is the widget's text; a combo gives its current text.
    QVariantMap out;
    for (const QString& column : m_order)
        out.insert(column, value(column));
    return out;
}

void RecordPanel::setEditing(bool editing)
{
    m_editing = editing;
    // A panel built without tools has no buttons, so only the flag changes. The delete button is
    // never touched here.
    if (!m_add) return;
    m_add->setEnabled(!editing);
    m_cancel->setEnabled(editing);
    m_save->setEnabled(editing);
}

QPushButton* layOutRecordDialog(QDialog* dialog, RecordPanel* panel)
{
    // Both buttons have auto-default off so that Enter in a field clicks neither. Only "返回" is
    // connected, to reject().
    auto* save = new QPushButton(QStringLiteral("保 存"), dialog);
    auto* back = new QPushButton(QStringLiteral("返回"), dialog);
    save->setAutoDefault(false);
    back->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(back);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(panel);
    layout->addLayout(buttons);
    QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    return save;
}
