#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

// Typing into a box as a clerk does: ASCII as key clicks, a Chinese character as the text an
// input method hands over.
namespace Typing {

inline void typeChar(QWidget* box, QChar c)
{
    if (c.unicode() < 128) {
        QTest::keyClick(box, c.toLatin1());
    } else {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
}

inline void type(QWidget* box, const QString& text)
{
    box->setFocus();
    for (const QChar c : text) typeChar(box, c);
}

} // namespace Typing
