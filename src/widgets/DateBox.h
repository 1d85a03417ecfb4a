#pragma once

#include <QDateTimeEdit>

// The date box of every window: yyyy-MM-dd with a calendar drop-down. Tab and Shift+Tab leave it
// like any other box; its year, month and day are walked with the cursor and arrow keys. (A plain
// date edit takes Tab to its next section, so a clerk tabbing on types the next field's text
// into the date.)
class DateBox : public QDateTimeEdit
{
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);
    explicit DateBox(const QDate& date, QWidget* parent = nullptr);

signals:
    // Enter or Return was pressed in the box (it does not take the key itself).
    void returnPressed();

protected:
    bool focusNextPrevChild(bool next) override;
};
