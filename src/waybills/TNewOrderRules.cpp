// What the entry window does as the clerk moves through it: the total, the payment-type and money
// rules on leaving a box, Enter as Tab, and where a refused save puts the cursor.
#include "TNewOrder.h"

#include "EntryBoxes.h"
#include "TOrderList.h"
#include "WaybillPrinting.h"
#include "data/Catalogue.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "logic/WaybillRefused.h"
#include "logic/WaybillRules.h"
#include "logic/WaybillStore.h"
#include "session/AppPaths.h"
#include "widgets/BoxLock.h"
#include "widgets/ChoiceBox.h"
#include "widgets/DateBox.h"
#include "widgets/Prompt.h"
#include "widgets/TSelectCust.h"
#include "widgets/TextLimits.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>
#include <QUuid>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

Money currentTotal(const QString& text)
{
    return Money::parse(text, QStringLiteral("总金额"));
}

} // namespace

void TNewOrder::recomputeTotal()
{
    WaybillForm f = formFromScreen();
    const Money total = WaybillRules::total(f.rows); // a box that is not a number leaves the total as it was
    WaybillRules::zeroBlankFreight(f.rows);
    for (int i = 0; i < 3; ++i)
        m_goods.line(i).freight->setText(f.rows[i].freight);
    m_total->setText(total.toPlainText());
}

void TNewOrder::choosePaymentType(bool picked)
{
    const QString type = m_money.paymentType->currentText().trimmed();
    if (type == m_appliedPaymentType) return;
    // Left with a half-typed word: that is no choice yet.
    if (!picked && m_money.paymentType->findText(type) < 0) return;
    PaymentBoxes p = m_money.pay();
    WaybillRules::applyPaymentType(p, currentTotal(m_total->text()), type);
    m_money.keepLocked(p);
    m_money.setPay(p);
    m_appliedPaymentType = type;
}

void TNewOrder::applyLeaveRules(QWidget* box)
{
    if (m_chargeBoxes.contains(box)) {
        recomputeTotal();
    } else if (box == m_money.collect || box == m_money.rebate) {
        PaymentBoxes p = m_money.pay();
        WaybillRules::applyCollectedMoney(p, currentTotal(m_total->text()), m_money.paymentType->currentText());
        m_money.keepLocked(p);
        m_money.setPay(p);
    } else if (box == m_money.toPay) {
        PaymentBoxes p = m_money.pay();
        WaybillRules::applyRebate(p, currentTotal(m_total->text()));
        m_money.keepLocked(p);
        m_money.setPay(p);
    } else if (box == m_money.paymentType) {
        choosePaymentType(false);
    }
}

void TNewOrder::leftBox(QWidget* box)
{
    if (m_state != State::Entering && m_state != State::Modifying) return;
    try {
        applyLeaveRules(box);
        m_leaveError.clear();
    } catch (const ConversionError& e) {
        // One message per mistake: leaving the next box over the same bad value says nothing new.
        const QString text = e.message();
        if (text == m_leaveError) return;
        m_leaveError = text;
        // The message waits until focus has settled: a box shown while focus moves would fight it.
        QTimer::singleShot(0, this, [this, text] { Prompt::info(this, text); });
    }
}

bool TNewOrder::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        // Enter moves on like Tab before a box can keep it (the date box swallows it otherwise).
        const auto* key = static_cast<QKeyEvent*>(e);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier &&
            watched != m_remark && !qobject_cast<QAbstractButton*>(watched)) {
            focusNextChild();
            // Enter goes from box to box: the shipper's pick button on the way is for Tab and Space,
            // and Enter on it would do nothing.
            while (qobject_cast<QAbstractButton*>(focusWidget()) && focusWidget() != watched) focusNextChild();
            return true;
        }
    }
    if (e->type() == QEvent::FocusOut && !m_quietLeave) {
        // Only moving within the window leaves a box; another window or a popup taking focus does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            leftBox(qobject_cast<QWidget*>(watched));
    }
    return QDialog::eventFilter(watched, e);
}

void TNewOrder::keyPressEvent(QKeyEvent* e)
{
    // Enter moves on like Tab; Esc does not throw away a waybill being typed.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QWidget* f = focusWidget();
        if (f && !qobject_cast<QPlainTextEdit*>(f) && !qobject_cast<QAbstractButton*>(f)) {
            focusNextChild();
            e->accept();
            return;
        }
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

QWidget* TNewOrder::boxFor(WaybillRules::CheckedBox box) const
{
    using B = WaybillRules::CheckedBox;
    switch (box) {
    case B::GoodsName: return m_goods.line(0).name;
    case B::Total: return m_total->isReadOnly() ? m_goods.line(0).freight : static_cast<QWidget*>(m_total);
    case B::PaymentType: return m_money.paymentType;
    case B::DeliveryMode: return m_money.deliveryMode;
    case B::Destination: return m_destination;
    case B::Amounts: {
        // The first payment box the clerk may still change.
        for (QLineEdit* e : {m_money.nowPay, m_money.toPay, m_money.backPay, m_money.collect, m_money.rebate})
            if (e->isEnabled() && !e->isReadOnly()) return e;
        return m_goods.line(0).freight;
    }
    case B::None: break;
    }
    return nullptr;
}
