#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QWidget;

// Boxes of the entry window's shape, shared by its parts.
namespace EntryBoxes {
// A one-line box named `name`.
QLineEdit* line(const QString& name, QWidget* parent);
// A grid of the entry window's shape: a narrow first column, then `headings` framed in row 0.
QGridLayout* headedGrid(const QStringList& headings, QWidget* parent);
// An editable list box named `name` that keeps what is typed out of its list.
QComboBox* combo(const QString& name, QWidget* parent);
// Replaces the list, keeping the text the box shows.
void setItems(QComboBox* box, const QStringList& items);
} // namespace EntryBoxes
