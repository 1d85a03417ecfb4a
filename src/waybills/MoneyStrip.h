#pragma once

#include "logic/WaybillForm.h"

#include <QList>

class ChoiceBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QWidget;

// The entry window's payment strip under the goods: the payment terms and the money each term
// moves, under their headings. The boxes belong to the window (found by name, "现付"); the strip
// lays them out, moves the money between them and the form, and shows which are locked.
struct MoneyStrip
{
    ChoiceBox* paymentType = nullptr;
    QLineEdit* nowPay = nullptr;
    QLineEdit* toPay = nullptr;
    QLineEdit* backPay = nullptr;
    QLineEdit* copies = nullptr;
    QComboBox* deliveryMode = nullptr;
    QLineEdit* collect = nullptr;
    QLineEdit* rebate = nullptr;
    QComboBox* rebateSettlement = nullptr;

    // Makes the boxes as children of `window` into a new grid.
    QGridLayout* build(QWidget* window);
    // Left to right, as Tab goes.
    QList<QWidget*> boxes() const;

    void setPay(const PaymentBoxes& p);
    PaymentBoxes pay() const;
    // Modify mode: collected or paid amounts, and the terms and 到付 once handed to a carrier, are
    // read-only, each saying why.
    void showLocks(const WaybillLocks& locks);
    // Keeps the amounts of locked boxes whatever a rule computed for them.
    void keepLocked(PaymentBoxes& p) const;
};
