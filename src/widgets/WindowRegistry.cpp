/*
 * Keeps a process-wide table from class name to window kind and factory, and opens windows from
 * it. The table and the host exist as function-local statics, created on first use. Registering a
 * name again replaces its entry.
 */
#include "WindowRegistry.h"

#include <QDialog>
#include <QHash>
#include <QWidget>

namespace WindowRegistry {

namespace {
struct Entry
{
    Kind kind;
    Factory factory;
};
QHash<QString, Entry>& entries()
{
    static QHash<QString, Entry> e;
    return e;
}
MdiHost& host()
{
    static MdiHost h;
    return h;
}
} // namespace

void add(const QString& className, Kind kind, Factory factory)
{
    entries().insert(className, {kind, std::move(factory)});
}

bool has(const QString& className)
{
    return entries().contains(className);
}

Kind kind(const QString& className)
{
    // An unknown name yields a default Entry, whose kind reads as MdiChild.
    return entries().value(className).kind;
}

void setMdiHost(const MdiHost& h)
{
    host() = h;
}

QWidget* open(const QString& className, const QVariant& argument, QWidget* parent)
{
    const auto it = entries().constFind(className);
    if (it == entries().constEnd()) return nullptr;
    // An explicit parent wins, and the host's parent is used only when none is given.
    QWidget* owner = parent ? parent : host().parent;
    switch (it->kind) {
    case Kind::MdiChild: {
        if (host().find) {
            // An already open child is raised and returned as it is, and the argument is ignored.
            if (QWidget* open = host().find(className)) {
                open->raise();
                open->activateWindow();
                return open;
            }
        }
        // MDI children are created without a parent, so the host's add decides where they go.
        QWidget* w = it->factory(nullptr, argument);
        if (!w) return nullptr;
        // Found again by the name it was opened under: exactly that class, not one derived from it.
        w->setProperty(kClassProperty, className);
        w->setAttribute(Qt::WA_DeleteOnClose);
        if (host().add)
            host().add(w);
        else
            w->show();
        return w;
    }
    case Kind::Modal: {
        QWidget* w = it->factory(owner, argument);
        if (!w) return nullptr;
        if (auto* d = qobject_cast<QDialog*>(w)) {
            // Blocks until the dialog closes. The dialog is then deleted, which is why nullptr is
            // returned.
            d->exec();
            delete d;
        } else {
            // A modal window that is not a dialog is not waited for, yet nullptr is still
            // returned.
            w->setWindowModality(Qt::ApplicationModal);
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->show();
        }
        return nullptr;
    }
    case Kind::Free: {
        // Owned by the main window, so the program ends with it (the window stays a window of its own).
        QWidget* w = it->factory(owner, argument);
        if (!w) return nullptr;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        return w;
    }
    }
    return nullptr;
}

QStringList names()
{
    return entries().keys();
}

void clear()
{
    // Empties only the table, and the installed host stays in place.
    entries().clear();
}

} // namespace WindowRegistry
