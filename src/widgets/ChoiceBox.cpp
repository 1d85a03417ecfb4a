#include "ChoiceBox.h"

#include <QKeyEvent>
#include <QScopedValueRollback>

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!m_stepping) emit picked(index);
    });
}

void ChoiceBox::keyPressEvent(QKeyEvent* e)
{
    // Keys reach the box itself only while its list is closed (the open list takes them);
    // Alt+Up and Alt+Down open the list.
    const bool step = !(e->modifiers() & Qt::AltModifier)
                      && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down || e->key() == Qt::Key_PageUp
                          || e->key() == Qt::Key_PageDown || e->key() == Qt::Key_Home || e->key() == Qt::Key_End);
    const QScopedValueRollback stepping(m_stepping, m_stepping || step);
    QComboBox::keyPressEvent(e);
}

void ChoiceBox::wheelEvent(QWheelEvent* e)
{
    const QScopedValueRollback stepping(m_stepping, true);
    QComboBox::wheelEvent(e);
}
