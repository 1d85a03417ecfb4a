#include "DateBox.h"

#include <QLineEdit>

DateBox::DateBox(QWidget* parent) : QDateTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setCalendarPopup(true);
    connect(lineEdit(), &QLineEdit::returnPressed, this, &DateBox::returnPressed);
}

DateBox::DateBox(const QDate& date, QWidget* parent) : DateBox(parent)
{
    setDate(date);
}

bool DateBox::focusNextPrevChild(bool next)
{
    // Skip the section walk of the date edit: the focus chain of the window decides.
    return QWidget::focusNextPrevChild(next);
}
