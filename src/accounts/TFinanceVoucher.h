/*
 * Declares the voucher dialog, whose accessors expose its form fields. booked is emitted once the
 * row is stored, before the dialog is accepted. Only one of the two item fields is made, chosen by
 * the kind.
 */
#pragma once

#include "logic/LedgerStore.h"
#include "session/Session.h"

#include <QDialog>

class Database;
class QComboBox;
class QLineEdit;

// "收入凭证录入" (income) and "支出凭证录入" (expense): one new journal row not tied to a waybill.
class TFinanceVoucher : public QDialog
{
    Q_OBJECT
public:
    TFinanceVoucher(const Session& session, PostingKind kind, QWidget* parent = nullptr);

    void book(); // "入帐"

    QLineEdit* itemEdit() const { return m_item; } // income only
    QComboBox* itemBox() const { return m_itemBox; } // expense only
    QLineEdit* amountEdit() const { return m_amount; }
    QLineEdit* employeeEdit() const { return m_employee; }
    QLineEdit* remarkEdit() const { return m_remark; }
    QComboBox* payTypeBox() const { return m_payType; }

signals:
    void booked();

private:
    const Session m_session;
    PostingKind m_kind;
    // The time the dialog opened, shown in the date box and booked as the row's time.
    QDateTime m_openedAt;
    QLineEdit* m_item = nullptr;
    QComboBox* m_itemBox = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_employee = nullptr;
    QLineEdit* m_remark = nullptr;
    QComboBox* m_payType = nullptr;
};
