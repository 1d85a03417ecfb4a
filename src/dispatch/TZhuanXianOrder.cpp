/*
 * Builds the consignment dialog for one waybill and runs its carrier steps from four tool-bar
 * buttons. The opener sets OrderID, and on the first show reload reads the waybill and its
 * consignment through DispatchStore into m_sheet, fills the boxes and enables the buttons and edit
 * fields that DispatchStore::openingStates allows. Each action first checks that the sheet loaded
 * and that its button is enabled, then calls the matching DispatchStore method inside guarded. A
 * DispatchRefused shows its message and reloads; a success reloads, or closes the dialog after
 * settling, and refreshes the opening list windows. Boxes and buttons are kept in hashes keyed by
 * column name or caption, and those keys are also their object names.
 */
#include "TZhuanXianOrder.h"

#include "TZhuanxMin.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "logic/DispatchRefused.h"
#include "widgets/BoxLock.h"
#include "widgets/DateBox.h"
#include "widgets/Prompt.h"
#include "widgets/TSelectZX.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Each caption is also the button's object name, its accessible name and its key in m_buttons and
// m_actions, so renaming one changes every lookup by it.
const QString kDispatch = QStringLiteral("出货");
const QString kPay = QStringLiteral("付款");
const QString kArrive = QStringLiteral("到货");
const QString kSettle = QStringLiteral("结单");
const QString kBack = QStringLiteral("返回");
const QString kTitle = QStringLiteral("提示！");
} // namespace

TZhuanXianOrder::TZhuanXianOrder(const Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_session(session)
{
    setObjectName(QStringLiteral("TZhuanXianOrder"));
    setWindowTitle(QStringLiteral("货物分发详情"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 0, 8, 8);
    auto* bar = new QToolBar(this);
    // This list sets the order of the tool bar, and the separator added after kSettle keeps "返回"
    // apart from the four actions.
    for (const QString& caption : {kDispatch, kPay, kArrive, kSettle, kBack}) {
        auto* b = new QToolButton(this);
        b->setText(caption);
        b->setObjectName(caption);
        b->setAccessibleName(caption);
        b->setMinimumWidth(64);
        b->setAutoRaise(true);
        // A widget on a tool bar is shown and hidden through its action.
        m_actions.insert(caption, bar->addWidget(b));
        if (caption == kSettle) bar->addSeparator();
        m_buttons.insert(caption, b);
    }
    root->addWidget(bar);
    connect(m_buttons[kDispatch], &QToolButton::clicked, this, [this] { dispatchGoods(); });
    connect(m_buttons[kPay], &QToolButton::clicked, this, [this] { payCarrier(); });
    connect(m_buttons[kArrive], &QToolButton::clicked, this, [this] { recordArrival(); });
    connect(m_buttons[kSettle], &QToolButton::clicked, this, [this] { settle(); });
    connect(m_buttons[kBack], &QToolButton::clicked, this, &QDialog::reject);

    auto* waybill = new QGroupBox(QStringLiteral("托运单"), this);
    auto* wf = new QFormLayout(waybill);
    // Each waybill field gets a box registered in m_boxes under its column and locked with a hint,
    // because the waybill cannot be changed from this dialog.
    const auto readOnly = [this, wf](const QString& label, const QString& column) {
        QLineEdit* e = addBox(column);
        BoxLock::lock(e, QStringLiteral("托运单的内容，在这里不能修改"));
        wf->addRow(label, e);
    };
    readOnly(QStringLiteral("发货方："), QStringLiteral("发货方"));
    readOnly(QStringLiteral("收货方："), QStringLiteral("收货方"));
    readOnly(QStringLiteral("收货人手机："), QStringLiteral("收货人手机"));
    readOnly(QStringLiteral("收货方地址："), QStringLiteral("收货方地址"));
    root->addWidget(waybill);

    auto* carrier = new QGroupBox(QStringLiteral("承运信息"), this);
    auto* cf = new QFormLayout(carrier);
    auto* pickRow = new QHBoxLayout;
    pickRow->setSpacing(2);
    QLineEdit* carrierBox = addBox(QStringLiteral("承运方"));
    m_pick = new QToolButton(this);
    m_pick->setText(QStringLiteral("…"));
    m_pick->setAccessibleName(QStringLiteral("选择承运方"));
    m_pick->setToolTip(QStringLiteral("从专线信息中选择"));
    pickRow->addWidget(carrierBox, 1);
    pickRow->addWidget(m_pick);
    cf->addRow(QStringLiteral("承运方："), pickRow);
    // A row whose field is a layout has no widget to point its label at, so the label made by
    // addRow is fetched and given the carrier box as its buddy.
    qobject_cast<QLabel*>(cf->labelForField(pickRow))->setBuddy(carrierBox);
    cf->addRow(QStringLiteral("承 运 单 号："), addBox(QStringLiteral("承运单号")));
    QLineEdit* fee = addBox(QStringLiteral("承运费"));
    fee->setAlignment(Qt::AlignRight);
    cf->addRow(QStringLiteral("承运费："), fee);
    QLineEdit* rebate = addBox(QStringLiteral("回扣"));
    rebate->setAlignment(Qt::AlignRight);
    // Computed, never typed: Tab passes it by.
    BoxLock::lock(rebate, QStringLiteral("回扣由托运单带出，不能输入"));
    cf->addRow(QStringLiteral("回 扣："), rebate);
    m_date = new DateBox(this);
    m_date->setObjectName(QStringLiteral("承运日期"));
    cf->addRow(QStringLiteral("承 运 日 期："), m_date);
    cf->addRow(QStringLiteral("查货电话："), addBox(QStringLiteral("查货电话")));
    m_remark = new QPlainTextEdit(this);
    m_remark->setObjectName(QStringLiteral("备注"));
    m_remark->setTabChangesFocus(true);
    m_remark->setFixedHeight(60);
    cf->addRow(QStringLiteral("备        注："), m_remark);
    root->addWidget(carrier);

    connect(m_pick, &QToolButton::clicked, this, &TZhuanXianOrder::pickCarrier);
    // Leaving the fee box recomputes the rebate at once, so the clerk sees it before dispatching.
    connect(fee, &QLineEdit::editingFinished, this, &TZhuanXianOrder::showRebate);
    // Enter in a one-line box moves on, as Tab does, but from box to box: on the pick button it
    // would do nothing.
    const auto nextBox = [this] {
        // Remembers where focus started so the loop below stops if it comes back around without
        // finding a box. For example, Enter in "承运方" lands on the "…" button first, and the loop
        // moves on to "承运单号".
        QWidget* from = focusWidget();
        focusNextChild();
        while (qobject_cast<QAbstractButton*>(focusWidget()) && focusWidget() != from) focusNextChild();
    };
    // Only these four boxes are wired, because the locked waybill boxes and the rebate box are
    // skipped by Tab anyway.
    for (const QString& column :
         {QStringLiteral("承运方"), QStringLiteral("承运单号"), QStringLiteral("承运费"), QStringLiteral("查货电话")})
        connect(m_boxes[column], &QLineEdit::returnPressed, this, nextBox);
    connect(m_date, &DateBox::returnPressed, this, nextBox);

    // As designed: only "出货" until the waybill is read.
    applyStates({.dispatch = true, .editable = true});
    setMinimumWidth(420);
    // With SetFixedSize the dialog keeps its layout's size hint, which is at least the 420-pixel
    // minimum width, and cannot be resized.
    root->setSizeConstraint(QLayout::SetFixedSize);
}

// The object name equals the column, so a box can be found by findChild as well as through m_boxes
// or box().
QLineEdit* TZhuanXianOrder::addBox(const QString& column)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(column);
    m_boxes.insert(column, e);
    return e;
}

// Parses the trimmed OrderID. " 1024 " gives 1024, while empty or non-numeric text gives 0.
qint64 TZhuanXianOrder::id() const
{
    bool ok = false;
    const qint64 v = OrderID.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

void TZhuanXianOrder::hideActions()
{
    // Hides the buttons through their stored tool-bar actions. The handlers still check enabled
    // state on their own when they are called directly.
    m_hidden = true;
    for (const QString& c : {kSettle, kPay, kDispatch})
        m_actions[c]->setVisible(false);
}

void TZhuanXianOrder::lockArrival()
{
    // The flag outlives reloads, because applyStates combines it with every later arrival state.
    m_arrivalLocked = true;
    m_buttons[kArrive]->setEnabled(false);
}

void TZhuanXianOrder::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Loading happens only on the first show, so hiding and showing the dialog again keeps what
    // the clerk typed.
    if (m_opened) return;
    m_opened = true;
    reload();
    // A consignment that already exists, or a sheet that failed to load, leaves nothing to type,
    // so focus goes to "返回".
    if (m_sheet.consigned || !m_loaded)
        m_buttons[kBack]->setFocus();
    else
        m_boxes[QStringLiteral("承运方")]->setFocus();
}

// The editable flag covers only the carrier fields and the pick button. The waybill boxes and the
// rebate box stay locked by BoxLock whatever the state.
void TZhuanXianOrder::applyStates(const ActionStates& s)
{
    m_buttons[kDispatch]->setEnabled(s.dispatch);
    m_buttons[kPay]->setEnabled(s.pay);
    m_buttons[kArrive]->setEnabled(s.arrive && !m_arrivalLocked);
    m_buttons[kSettle]->setEnabled(s.settle);
    for (const QString& c :
         {QStringLiteral("承运方"), QStringLiteral("承运单号"), QStringLiteral("承运费"), QStringLiteral("查货电话")})
        m_boxes[c]->setEnabled(s.editable);
    m_pick->setEnabled(s.editable);
    m_date->setEnabled(s.editable);
    m_remark->setEnabled(s.editable);
}

void TZhuanXianOrder::reload()
{
    // m_loaded takes guarded's result. When it is false, default-constructed states are applied
    // instead of those from openingStates.
    m_loaded = guarded(this, [&] { m_sheet = DispatchStore(m_session.db(), m_session.UserName).load(id()); });
    if (!m_loaded) {
        applyStates({});
        return;
    }
    const ConsignmentSheet& s = m_sheet;
    m_boxes[QStringLiteral("发货方")]->setText(s.shipper);
    m_boxes[QStringLiteral("收货方")]->setText(s.consignee);
    m_boxes[QStringLiteral("收货人手机")]->setText(s.consigneeMobile);
    m_boxes[QStringLiteral("收货方地址")]->setText(s.consigneeAddress);
    // For a stored consignment the rebate depends on the settlement state. With settlement open,
    // collection at the destination, toPay 500 and a deducted fee of 120, it shows 380. With
    // settlement open but no collection at the destination, it shows an empty Money. Once settled,
    // it shows the stored rebate.
    if (s.consigned) {
        m_boxes[QStringLiteral("承运方")]->setText(s.carrier);
        m_boxes[QStringLiteral("承运单号")]->setText(s.carrierNumber);
        m_boxes[QStringLiteral("承运费")]->setText(s.fee.toPlainText());
        // While still to settle: what the carrier hands over now, not what was stored at dispatch (a
        // carrier paid meanwhile keeps no fee). Once settled, what was settled.
        const Money rebate = !DispatchStore::settlementOpen(s) ? s.rebate
                             : DispatchStore::collectedAtDestination(s.payTerms) ? s.toPay - DispatchStore::feeDeducted(s)
                                                                                 : Money();
        m_boxes[QStringLiteral("回扣")]->setText(rebate.toPlainText());
        m_boxes[QStringLiteral("查货电话")]->setText(s.phone);
        // A stored date that is not valid falls back to the current clock.
        m_date->setDateTime(s.date.isValid() ? s.date : Clock::now());
        m_remark->setPlainText(s.remark);
    } else {
        // A new consignment: what the clerk typed so far stays.
        if (m_boxes[QStringLiteral("回扣")]->text().isEmpty())
            m_boxes[QStringLiteral("回扣")]->setText(QStringLiteral("0"));
        // The date defaults to now only on the first load, so a reload after a refusal keeps the
        // date the clerk picked.
        if (!m_dateSet) {
            m_date->setDateTime(Clock::now());
            m_dateSet = true;
        }
    }
    applyStates(DispatchStore::openingStates(s));
}

void TZhuanXianOrder::refused(const QString& message)
{
    // The reload after the message makes the buttons match the store's current state of the
    // waybill.
    Prompt::info(this, message, kTitle);
    reload();
}

// Only a list-window parent is refreshed. The pending-dispatch list is left out here, and settle
// refreshes it through TZhuanxMin::refreshOpen.
void TZhuanXianOrder::refreshOpener()
{
    // The carrier-payment list no longer shows a paid or settled waybill.
    if (auto* list = qobject_cast<ListWindow*>(parentWidget()); list && !qobject_cast<TZhuanxMin*>(list))
        list->refresh();
}

void TZhuanXianOrder::showRebate()
{
    QLineEdit* rebate = m_boxes[QStringLiteral("回扣")];
    // A fee that is no number is reported when the goods are dispatched.
    Money value;
    try {
        // Uses the pay terms and amount to collect from the loaded sheet with the fee text as
        // typed. On a ConversionError the default Money is shown.
        value = DispatchStore::rebate(m_sheet.payTerms, m_sheet.toPay, m_boxes[QStringLiteral("承运费")]->text());
    } catch (const ConversionError&) {
    }
    rebate->setText(value.toPlainText());
}

void TZhuanXianOrder::pickCarrier()
{
    // The pick dialog runs modally, and the chosen name comes back through setPickedText.
    TSelectZX pick(m_session.db(), this, this);
    pick.exec();
}

void TZhuanXianOrder::setPickedText(const QString& field, const QString& text)
{
    // Only the carrier field is accepted, and only while its box is enabled, so a pick cannot
    // overwrite a consignment that is no longer editable.
    if (field == QStringLiteral("承运方") && m_boxes[field]->isEnabled()) m_boxes[field]->setText(text);
}

bool TZhuanXianOrder::dispatchGoods()
{
    // Checking the button's enabled state makes a direct call obey the same state as a click.
    if (!m_loaded || !m_buttons[kDispatch]->isEnabled()) return false;
    ConsignmentForm form;
    form.carrier = m_boxes[QStringLiteral("承运方")]->text();
    form.carrierNumber = m_boxes[QStringLiteral("承运单号")]->text().trimmed();
    form.fee = m_boxes[QStringLiteral("承运费")]->text();
    form.date = m_date->dateTime();
    form.phone = m_boxes[QStringLiteral("查货电话")]->text().trimmed();
    form.remark = m_remark->toPlainText();
    // Carrier and fee are passed as typed and tested only after trimming. When both are empty,
    // focus goes to the carrier box first.
    if (form.carrier.trimmed().isEmpty() || form.fee.trimmed().isEmpty()) {
        // Nothing to store yet: take the clerk to the box still empty.
        m_boxes[form.carrier.trimmed().isEmpty() ? QStringLiteral("承运方") : QStringLiteral("承运费")]->setFocus();
        return false;
    }
    auto outcome = DispatchStore::Outcome::Incomplete;
    // ok is false only when guarded caught a failure. A refusal is handled inside the lambda,
    // leaving outcome at Incomplete.
    const bool ok = guarded(this, [&] {
        // Recomputing here makes the shown rebate match the fee being stored, even if the clerk
        // never left the fee box.
        showRebate();
        try {
            outcome = DispatchStore(m_session.db(), m_session.UserName).dispatch(id(), form, m_session.Dept);
        } catch (const DispatchRefused& r) {
            refused(r.message());
        }
    });
    // Only Done reloads and confirms. A refusal has already shown its message and reloaded in
    // refused.
    if (!ok || outcome != DispatchStore::Outcome::Done) return false;
    reload();
    Prompt::info(this, QStringLiteral("发货成功 ！"), kTitle);
    return true;
}

bool TZhuanXianOrder::recordArrival()
{
    if (!m_loaded || !m_buttons[kArrive]->isEnabled()) return false;
    // done is set only after arrive returns without throwing.
    bool done = false;
    guarded(this, [&] {
        try {
            DispatchStore(m_session.db(), m_session.UserName).arrive(id());
            done = true;
        } catch (const DispatchRefused& r) {
            refused(r.message());
        }
    });
    if (!done) return false;
    reload();
    Prompt::info(this, QStringLiteral("到货成功 ！"));
    return true;
}

bool TZhuanXianOrder::payCarrier()
{
    if (!m_loaded || !m_buttons[kPay]->isEnabled()) return false;
    const QString rebateHint = QStringLiteral("此单是到付，不需要付款，收到回扣后点结单即可 ！");
    // Goods collected at the destination are not paid for; the carrier keeps its fee, and the
    // waybill is closed with "结单".
    if (DispatchStore::collectedAtDestination(m_sheet.payTerms)) {
        Prompt::info(this, rebateHint, kTitle);
        return false;
    }
    // The question shows the carrier and fee from m_sheet as of the last reload, not the text now
    // in the boxes.
    if (!Prompt::ask(this, QStringLiteral("确定付给专线") + m_sheet.carrier + u' ' + m_sheet.fee.toPlainText() +
                               QStringLiteral(" 块 ？")))
        return false;
    auto outcome = DispatchStore::Outcome::Incomplete;
    guarded(this, [&] {
        try {
            outcome = DispatchStore(m_session.db(), m_session.UserName).pay(id());
        } catch (const DispatchRefused& r) {
            refused(r.message());
        }
    });
    // RebateDue means the store found the waybill collected at the destination, for example after
    // it changed since loading. The same hint is shown, and refused reloads.
    if (outcome == DispatchStore::Outcome::RebateDue) {
        refused(rebateHint);
        return false;
    }
    if (outcome != DispatchStore::Outcome::Done) return false;
    reload();
    Prompt::info(this, QStringLiteral("付款成功 ！"), kTitle);
    // A paid waybill no longer belongs in the carrier-payment list that may have opened this
    // dialog.
    refreshOpener();
    return true;
}

bool TZhuanXianOrder::settle()
{
    if (!m_loaded || !m_buttons[kSettle]->isEnabled()) return false;
    // Settling applies only to waybills collected at the destination.
    if (!DispatchStore::collectedAtDestination(m_sheet.payTerms)) return false;
    // The net income of the settlement: what the carrier collected, less the fee it keeps (none
    // when it was paid already).
    const Money rebate = m_sheet.toPay - DispatchStore::feeDeducted(m_sheet);
    // Worked example: toPay 500 with a kept fee of 120 asks about 380. When the carrier was paid
    // already, the deducted fee is none and 500 is asked about.
    if (!Prompt::ask(this,
                     QStringLiteral("此单有回扣款 ") + rebate.toPlainText() + QStringLiteral(" 块 您是否收到 ？")))
        return false;
    auto outcome = DispatchStore::Outcome::Incomplete;
    guarded(this, [&] {
        try {
            // The amount the clerk confirmed is the amount stored as settled.
            outcome = DispatchStore(m_session.db(), m_session.UserName).settle(id(), rebate);
        } catch (const DispatchRefused& r) {
            refused(r.message());
        }
    });
    if (outcome != DispatchStore::Outcome::Done) return false;
    Prompt::info(this, QStringLiteral("已结清 ！"), kTitle);
    // After settling, the open pending lists and the opener are refreshed and accept closes the
    // dialog, so there is no reload.
    TZhuanxMin::refreshOpen();
    refreshOpener();
    accept();
    return true;
}
