#pragma once

#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

// How windows find each other without the folders depending on one another: each feature
// registers its windows by class name at start-up; the main window opens them by that name.
namespace WindowRegistry {

enum class Kind {
    MdiChild, // inside the main window, one instance per class (brought to the front when open)
    Modal,    // a dialog created fresh for each use and shown modally
    Free      // a new top-level window each time, shown without waiting
};

// The property that holds the class name an MDI child was opened under.
inline constexpr const char* kClassProperty = "karvelWindowClass";

// Creates the window; `argument` is what the opener passes (a waybill id as text, ...).
using Factory = std::function<QWidget*(QWidget* parent, const QVariant& argument)>;

void add(const QString& className, Kind kind, Factory factory);
bool has(const QString& className);
Kind kind(const QString& className);

// The main window installs how MDI children are placed and found.
struct MdiHost
{
    std::function<QWidget*(const QString& className)> find; // an open child of exactly that class
    std::function<void(QWidget* window)> add;               // shows a new child, maximised
    QWidget* parent = nullptr;                              // parent for dialogs
};
void setMdiHost(const MdiHost& host);

// Opens the window as its kind says. Returns the window (for modal dialogs: after it closed,
// nullptr). Does nothing and returns nullptr when the class is not registered.
QWidget* open(const QString& className, const QVariant& argument = {}, QWidget* parent = nullptr);

// Registered class names, for tests.
QStringList names();
void clear();

} // namespace WindowRegistry
