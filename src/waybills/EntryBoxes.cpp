/*
 * Makes the entry window's boxes and grids with shared settings and with object names to find them
 * by.
 */
#include "EntryBoxes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace EntryBoxes {

QLineEdit* line(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QGridLayout* headedGrid(const QStringList& headings, QWidget* parent)
{
    // The grid has no parent; the caller installs it. Headings start at column 1, leaving column
    // 0, at least 14 wide, for row labels.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    grid->setColumnMinimumWidth(0, 14);
    for (int c = 0; c < headings.size(); ++c) {
        auto* h = new QLabel(headings[c], parent);
        h->setAlignment(Qt::AlignCenter);
        h->setFrameShape(QFrame::StyledPanel);
        grid->addWidget(h, 0, c + 1);
    }
    return grid;
}

QComboBox* combo(const QString& name, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    // NoInsert keeps Enter from adding typed text to the list.
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

void setItems(QComboBox* box, const QStringList& items)
{
    const QString keep = box->currentText();
    box->clear();
    box->addItems(items);
    // Adding items to an empty box makes the first current; clearing the index before restoring
    // the text keeps that item from showing.
    box->setCurrentIndex(-1);
    box->setEditText(keep);
}

} // namespace EntryBoxes
