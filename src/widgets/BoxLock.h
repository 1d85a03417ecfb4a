#pragma once

#include <QString>

class QWidget;

// Makes one entry box read-only within a form that is otherwise editable: it looks read-only,
// Tab passes it by, its drop-down (if any) no longer opens, and its tool tip says why. Unlocking
// brings back the box as it was.
namespace BoxLock {
void lock(QWidget* box, const QString& why);
void unlock(QWidget* box);
bool isLocked(const QWidget* box);
} // namespace BoxLock
