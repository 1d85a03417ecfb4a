#include "TextLimits.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace {

constexpr int kUnbounded = 32767;                 // QLineEdit's own default and greatest bound
const char* const kLimit = "karvelTextLimit";     // a plain-text box's bound
const char* const kAllowed = "karvelTextAllowed"; // what it may hold now: its bound or its loaded text
const char* const kBase = "karvelLineLimit";      // a one-line box's bound, before any raised for text shown
const char* const kLoading = "karvelLoading";

// The text boxes of a form, without those inside date and number boxes, which bound themselves.
QList<QLineEdit*> lineEdits(QWidget* form)
{
    QList<QLineEdit*> all = form->findChildren<QLineEdit*>();
    if (auto* self = qobject_cast<QLineEdit*>(form)) all.prepend(self);
    all.removeIf([](QLineEdit* e) { return qobject_cast<QAbstractSpinBox*>(e->parent()) != nullptr; });
    return all;
}

QList<QPlainTextEdit*> textEdits(QWidget* form)
{
    QList<QPlainTextEdit*> all = form->findChildren<QPlainTextEdit*>();
    if (auto* self = qobject_cast<QPlainTextEdit*>(form)) all.prepend(self);
    return all;
}

int length(QPlainTextEdit* t)
{
    return t->document()->characterCount() - 1; // without the closing paragraph separator
}

// A plain-text box has no bound of its own: what the user adds beyond it is taken off again, just
// before the cursor where it went in. Text set by code (not while the box has the focus, or while
// loading) is what the box may hold from then on.
void boundText(QPlainTextEdit* t, int limit)
{
    if (t->property(kLimit).isValid()) return;
    t->setProperty(kLimit, limit);
    t->setProperty(kAllowed, std::max(limit, length(t)));
    QObject::connect(t, &QPlainTextEdit::textChanged, t, [t] {
        const int n = length(t);
        const int allowed = t->property(kAllowed).toInt();
        if (n <= allowed) {
            t->setProperty(kAllowed, std::max(t->property(kLimit).toInt(), n));
            return;
        }
        if (!t->hasFocus() || t->property(kLoading).toBool()) {
            t->setProperty(kAllowed, n);
            return;
        }
        QTextCursor c = t->textCursor();
        const int excess = std::min(n - allowed, c.position());
        c.setPosition(c.position() - excess, QTextCursor::KeepAnchor);
        c.removeSelectedText(); // changes the text again, now within the bound
    });
}

} // namespace

namespace TextLimits {

void bound(QWidget* form)
{
    for (QLineEdit* e : lineEdits(form))
        if (e->maxLength() == kUnbounded && !e->property(kBase).isValid()) {
            e->setProperty(kBase, kLine);
            e->setMaxLength(std::max<int>(kLine, e->text().size()));
        }
    for (QPlainTextEdit* t : textEdits(form))
        boundText(t, kText);
}

Loading::Loading(QWidget* form)
{
    for (QLineEdit* e : lineEdits(form)) {
        if (e->maxLength() == kUnbounded) continue; // unbounded, or an outer Loading has it
        // A bound raised for text shown before goes back to the box's own.
        const QVariant base = e->property(kBase);
        m_lines.append({e, base.isValid() ? std::min(base.toInt(), e->maxLength()) : e->maxLength()});
        e->setMaxLength(kUnbounded);
    }
    for (QPlainTextEdit* t : textEdits(form)) {
        if (t->property(kLoading).toBool()) continue;
        t->setProperty(kLoading, true);
        m_texts << t;
    }
}

Loading::~Loading()
{
    for (const Box& b : std::as_const(m_lines)) {
        if (!b.edit) continue;
        b.edit->setProperty(kBase, b.bound);
        b.edit->setMaxLength(std::max<int>(b.bound, b.edit->text().size()));
    }
    for (QPlainTextEdit* t : std::as_const(m_texts)) {
        if (!t) continue;
        t->setProperty(kLoading, QVariant());
        if (t->property(kLimit).isValid()) t->setProperty(kAllowed, std::max(t->property(kLimit).toInt(), length(t)));
    }
}

} // namespace TextLimits
