#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;

// Boxes of the entry window's shape, shared by its parts.
namespace EntryBoxes {
// An editable list box named `name` that keeps what is typed out of its list.
QComboBox* combo(const QString& name, QWidget* parent);
// Replaces the list, keeping the text the box shows.
void setItems(QComboBox* box, const QStringList& items);
} // namespace EntryBoxes
