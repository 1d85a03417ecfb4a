#include "EntryBoxes.h"

#include <QComboBox>

namespace EntryBoxes {

QComboBox* combo(const QString& name, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

void setItems(QComboBox* box, const QStringList& items)
{
    const QString keep = box->currentText();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(keep);
}

} // namespace EntryBoxes
