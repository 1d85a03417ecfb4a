/*
 * Locks and unlocks entry boxes, whether a line edit or a drop-down, editable or not. lock() saves
 * each part's focus policy, tool tip and palette in dynamic properties the first time, then gives
 * it the locked look; setReadOnly() makes the text read-only and, for a drop-down, adds one
 * KeepClosed filter. unlock() restores from those properties, so only a box that lock() has
 * touched changes back.
 */
#include "BoxLock.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QList>

namespace {

// Dynamic property names kept on the widgets; kKeeper is the filter object's name, by which it is
// found again.
const char* const kLocked = "karvelLocked";
const char* const kFocus = "karvelLockFocus";
const char* const kTip = "karvelLockTip";
const char* const kPalette = "karvelLockPalette";
const char* const kKeeper = "karvelKeepClosed";

// Keeps a locked drop-down closed: its list would let a value in past the read-only text.
class KeepClosed : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning true swallows the event, so clicks, the wheel and every key press never reach the
    // box; all other events pass on.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            return true;
        default:
            return QObject::eventFilter(watched, e);
        }
    }
};

void setReadOnly(QWidget* box, bool on)
{
    if (auto* line = qobject_cast<QLineEdit*>(box)) line->setReadOnly(on);
    if (auto* combo = qobject_cast<QComboBox*>(box)) {
        if (combo->lineEdit()) combo->lineEdit()->setReadOnly(on);
        // Looked up by name among direct children, so repeated locks install one filter only.
        QObject* keeper = combo->findChild<QObject*>(QLatin1String(kKeeper), Qt::FindDirectChildrenOnly);
        if (on && !keeper) {
            keeper = new KeepClosed(combo);
            keeper->setObjectName(QLatin1String(kKeeper));
            combo->installEventFilter(keeper);
            // The text box inside an editable drop-down gets its own events, so it is filtered as
            // well.
            if (combo->lineEdit()) combo->lineEdit()->installEventFilter(keeper);
        } else if (!on && keeper) {
            delete keeper; // removes itself from the boxes it filters
        }
    }
}

} // namespace

namespace BoxLock {

namespace {
// The box, and for an editable drop-down the text box inside it.
QList<QWidget*> parts(QWidget* box)
{
    QList<QWidget*> out{box};
    if (auto* combo = qobject_cast<QComboBox*>(box); combo && combo->lineEdit()) out << combo->lineEdit();
    return out;
}
} // namespace

void lock(QWidget* box, const QString& why)
{
    for (QWidget* w : parts(box)) {
        // Saved only on the first lock: locking again, say with a new reason, must not save the
        // locked look as the original.
        if (!w->property(kLocked).toBool()) {
            w->setProperty(kFocus, int(w->focusPolicy()));
            w->setProperty(kTip, w->toolTip());
            w->setProperty(kPalette, QVariant::fromValue(w->palette()));
            w->setProperty(kLocked, true);
        }
        w->setFocusPolicy(Qt::NoFocus);
        w->setToolTip(why);
        QPalette p = w->palette();
        // The look of a box that takes no typing.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            p.setColor(g, QPalette::Base, p.color(g, QPalette::Window));
        w->setPalette(p);
    }
    setReadOnly(box, true);
}

void unlock(QWidget* box)
{
    // Unlocking a box never locked does nothing; the box's own flag decides.
    if (!isLocked(box)) return;
    setReadOnly(box, false);
    for (QWidget* w : parts(box)) {
        if (!w->property(kLocked).toBool()) continue;
        w->setFocusPolicy(Qt::FocusPolicy(w->property(kFocus).toInt()));
        w->setToolTip(w->property(kTip).toString());
        w->setPalette(w->property(kPalette).value<QPalette>());
        w->setProperty(kLocked, false);
    }
}

bool isLocked(const QWidget* box)
{
    return box->property(kLocked).toBool();
}

} // namespace BoxLock
