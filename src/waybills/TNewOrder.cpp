/*
 * Runs the waybill entry window through its states (Empty, Entering, Modifying, Saved, Cancelled),
 * which decide which boxes and toolbar buttons are live, and applies the opener's orderid,
 * CopyOrder and EditOrder once, on first show. Screen and record meet only in formFromScreen and
 * in showHeader/showRows, and the goods grid and payment strip handle their own boxes. save runs
 * the focused box's leave rules, recomputes the total and checks the form, then stores it through
 * WaybillStore. It carries a save token, so an unanswered commit is looked up rather than stored
 * twice. A flag shared across the file tells the waybill list to refresh when the window closes.
 */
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

// Shared by every entry window in the process. Any successful save sets it, and any entry window
// that actually closes clears it, so one close refreshes the list for every save before it.
bool g_saved = false;

} // namespace

TNewOrder::TNewOrder(const Session& session, QWidget* parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("TNewOrder"));
    setWindowTitle(QStringLiteral("收货开单"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    buildUi();
    m_filling = true; // filling the lists is no change of the payment type
    guarded(this, [&] { fillLists(); });
    m_filling = false;
    clearHeader();
    // Empty disables every data box, Save, Cancel and Print until New or openWaybill moves the
    // window on.
    setState(State::Empty);
}

TNewOrder::~TNewOrder() = default;

bool TNewOrder::savedFlag()
{
    return g_saved;
}

void TNewOrder::fillLists()
{
    Database& db = m_session.db();
    const QStringList branches = Catalogue::values(db, QStringLiteral("网点信息"));
    EntryBoxes::setItems(m_origin, branches);
    EntryBoxes::setItems(m_destination, branches);
    const QStringList packing = Catalogue::values(db, QStringLiteral("包装类型"));
    m_goods.setPackings(packing);
    EntryBoxes::setItems(m_money.paymentType, Catalogue::values(db, QStringLiteral("支付方式")));
    EntryBoxes::setItems(m_money.deliveryMode, Catalogue::values(db, QStringLiteral("送货方式")));
}

QWidget* TNewOrder::control(const QString& name) const
{
    return findChild<QWidget*>(name);
}

void TNewOrder::setState(State s)
{
    m_state = s;
    const bool editing = s == State::Entering || s == State::Modifying;
    setDataEnabled(editing);
    m_newButton->setEnabled(!editing);
    m_saveButton->setEnabled(editing);
    m_cancelButton->setEnabled(editing);
    // Only Saved switches Print on. Cancelled leaves Print as it was, so cancelling after a save
    // still prints the stored waybill.
    if (s == State::Saved) m_printButton->setEnabled(true);
    if (s == State::Empty || editing) m_printButton->setEnabled(false);
    // Locks apply only while modifying; every other state passes empty locks, which unlocks every
    // money box.
    m_money.showLocks(s == State::Modifying ? m_locks : WaybillLocks{});
}

void TNewOrder::setDataEnabled(bool on)
{
    for (QWidget* w : m_dataBoxes)
        w->setEnabled(on);
}

void TNewOrder::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The first show centres the window on its owner (or on the active window) and applies the
    // opener's mode; later show events do neither.
    if (!m_opened) {
        m_opened = true;
        QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        if (owner && owner != this) move(owner->frameGeometry().center() - rect().center());
        openWaybill();
    }
}

void TNewOrder::openWaybill()
{
    m_opened = true;
    // An empty id is replaced by "0" before it is converted.
    if (orderid.isEmpty()) orderid = QStringLiteral("0");
    const qint64 id = WaybillStore::idFromText(orderid);
    // A copy first starts a fresh entry, so copyInto receives the form with the new-entry defaults
    // (origin, destination, issuer, date). Only on success are the header and rows shown.
    if (CopyOrder) {
        startNew();
        guarded(this, [&] {
            WaybillForm f = formFromScreen();
            if (WaybillStore(m_session.db()).copyInto(id, &f)) {
                showHeader(f);
                showRows(f.rows);
                // The copied charges make the total the payment rules start from.
                recomputeTotal();
            }
        });
    } else if (EditOrder) {
        guarded(this, [&] {
            WaybillForm f;
            // If the load fails, EditOrder is cleared and the window stays in the state the
            // constructor left.
            if (!WaybillStore(m_session.db()).load(id, &f)) {
                EditOrder = false;
                return;
            }
            // These must be set before setState(Modifying), which reads m_locks. m_createdAt lets
            // formFromScreen write the stored creation time back.
            m_createdAt = f.createdAt;
            m_locks = f.locks;
            showHeader(f);
            showRows(f.rows);
            setState(State::Modifying);
            m_shipper->setFocus();
        });
    }
}

void TNewOrder::newDefaults()
{
    const Session& dm = m_session;
    WaybillForm f;
    f.origin = dm.Dept;
    f.destination = dm.ToDept;
    f.issuer = dm.UserName;
    // Accepted time and creation time come from one Clock::now() reading, so both dates of a new
    // waybill start equal.
    f.acceptedAt = Clock::now();
    m_createdAt = f.acceptedAt;
    showHeader(f);
}

void TNewOrder::startNew()
{
    // Does nothing while an entry is open, so typed data is never dropped; the New button is
    // disabled then as well.
    if (m_state == State::Entering || m_state == State::Modifying) return;
    EditOrder = false;
    // The new entry has no token until its first save attempt, and no unknown outcome is inherited
    // from the previous entry.
    m_saveToken.clear();
    m_outcomeUnknown = false;
    clearRows();
    clearHeader();
    newDefaults();
    setState(State::Entering);
    m_shipper->setFocus();
}

void TNewOrder::showHeader(const WaybillForm& f)
{
    const TextLimits::Loading loading(this);
    // m_filling marks these writes as loading rather than the clerk's choice, so the payment-type
    // pick handler skips its rule.
    m_filling = true;
    m_number->setText(f.number);
    m_origin->setEditText(f.origin);
    m_destination->setEditText(f.destination);
    // An invalid date, as in an empty form, shows the current time instead.
    m_date->setDateTime(f.acceptedAt.isValid() ? f.acceptedAt : Clock::now());
    m_shipper->setText(f.shipper);
    m_shipperMobile->setText(f.shipperMobile);
    m_shipperAddress->setText(f.shipperAddress);
    m_consignee->setText(f.consignee);
    m_consigneeMobile->setText(f.consigneeMobile);
    m_consigneeAddress->setText(f.consigneeAddress);
    m_total->setText(f.total);
    m_money.paymentType->setEditText(f.paymentType);
    // The loaded amounts already follow this type, so it is recorded as the applied type.
    m_appliedPaymentType = f.paymentType.trimmed();
    m_money.setPay(f.pay);
    m_money.copies->setText(f.receiptCopies);
    m_money.deliveryMode->setEditText(f.deliveryMode);
    m_money.rebateSettlement->setEditText(f.rebateSettlement);
    m_issuer->setEditText(f.issuer);
    m_remark->setPlainText(f.remark);
    m_filling = false;
}

void TNewOrder::clearHeader()
{
    showHeader(WaybillForm{});
}

void TNewOrder::showRows(const GoodsRows& rows)
{
    const TextLimits::Loading loading(this);
    m_goods.show(rows);
}

void TNewOrder::clearRows()
{
    showRows(GoodsRows{});
}

WaybillForm TNewOrder::formFromScreen() const
{
    // Copies the screen as text with no conversion or checking. createdAt comes from m_createdAt,
    // not from a box.
    WaybillForm f;
    f.number = m_number->text();
    f.origin = m_origin->currentText();
    f.destination = m_destination->currentText();
    f.acceptedAt = m_date->dateTime();
    f.createdAt = m_createdAt;
    f.issuer = m_issuer->currentText();
    f.shipper = m_shipper->text();
    f.shipperMobile = m_shipperMobile->text();
    f.shipperAddress = m_shipperAddress->text();
    f.consignee = m_consignee->text();
    f.consigneeMobile = m_consigneeMobile->text();
    f.consigneeAddress = m_consigneeAddress->text();
    f.total = m_total->text();
    f.paymentType = m_money.paymentType->currentText();
    f.pay = m_money.pay();
    f.receiptCopies = m_money.copies->text();
    f.deliveryMode = m_money.deliveryMode->currentText();
    f.rebateSettlement = m_money.rebateSettlement->currentText();
    f.remark = m_remark->toPlainText();
    f.rows = m_goods.read();
    return f;
}

bool TNewOrder::save()
{
    if (m_state != State::Entering && m_state != State::Modifying) return false;
    // The focused box is remembered before the focus is parked on the third goods line's name box.
    QWidget* editing = focusWidget();
    {
        // The save reports a bad box once, itself: moving the focus runs no leave rule.
        const QScopedValueRollback quiet(m_quietLeave, true);
        m_goods.line(2).name->setFocus();
    }
    // Clearing the last reported leave error lets a later leave report again.
    m_leaveError.clear();
    bool stored = false;
    // Where the cursor goes after a refusal: the box to correct, else back where the clerk was,
    // never the goods row the save parked it on.
    QWidget* correct = editing;
    guarded(this, [&] {
        try {
            // The box being edited hands its value over first, as if the clerk had left it.
            if (editing) applyLeaveRules(editing);
            recomputeTotal();
            const WaybillForm f = formFromScreen();
            // The first failing check stops the save. Its box, when boxFor finds one, becomes the
            // focus target.
            const WaybillRules::FailedCheck failed = WaybillRules::firstFailure(f);
            if (!failed.message.isEmpty()) {
                if (QWidget* box = boxFor(failed.box)) correct = box;
                Prompt::info(this, failed.message);
                return;
            }
            WaybillStore store(m_session.db());
            const bool modify = EditOrder;
            std::optional<WaybillStore::Saved> landed;
            if (!modify && m_outcomeUnknown) {
                // The last attempt may be stored already: saving again would make it two waybills.
                landed = store.findSaved(m_saveToken);
                m_outcomeUnknown = false;
            }
            // The token is made on the first attempt and kept through failures until the entry is
            // stored, so a retry after an unknown commit carries the same key that findSaved
            // searches for. Modifications carry no token.
            if (!modify && m_saveToken.isEmpty()) m_saveToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
            WaybillForm toStore = f;
            if (!modify) toStore.saveToken = m_saveToken;
            WaybillStore::Saved s;
            // A record found there is taken as this save's result, and nothing is stored again.
            if (landed) {
                s = *landed;
            } else {
                try {
                    s = store.save(toStore, modify ? WaybillStore::Mode::Modify : WaybillStore::Mode::New,
                                   WaybillStore::idFromText(orderid), m_session.UserName);
                } catch (const DbError& e) {
                    // Only an unknown commit makes the next attempt look up first; every DbError
                    // is rethrown either way.
                    if (e.kind() == DbError::Kind::CommitUnknown) m_outcomeUnknown = true;
                    throw;
                }
            }
            // After storing, the token is dropped and orderid points at the stored id, so Cancel
            // and Print work on that record.
            m_saveToken.clear();
            EditOrder = false;
            orderid = QString::number(s.id);
            m_number->setText(s.number);
            // Show the rows as stored: blank charges of the stored rows read 0.
            for (int i = 0; i < 3; ++i) {
                const GoodsGrid::Line& l = m_goods.line(i);
                if (i > 0 && l.name->text().isEmpty()) continue;
                for (QLineEdit* box : {l.freight, l.declared, l.weight, l.volume, l.insurance, l.pickup, l.delivery, l.other})
                    if (box->text().trimmed().isEmpty()) box->setText(QStringLiteral("0"));
            }
            g_saved = true;
            stored = true;
            setState(State::Saved);
            if (landed)
                Prompt::info(this, QStringLiteral("运单%1在连接中断前已经保存，没有再次保存。").arg(s.number));
        } catch (const WaybillRefused& r) {
            Prompt::info(this, r.message());
        }
    });
    // Runs only after a failure, and only when the target can take the focus. Selecting all lets
    // the next keystroke replace the bad value.
    if (!stored && correct && correct->isEnabled() && correct->isVisible()) {
        const QScopedValueRollback quiet(m_quietLeave, true);
        correct->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(correct)) line->selectAll();
    }
    return stored;
}

void TNewOrder::cancelEntry()
{
    if (m_state != State::Entering && m_state != State::Modifying) return;
    {
        // Parking the focus quietly means the box being edited runs no leave rule for an entry
        // that is being thrown away.
        const QScopedValueRollback quiet(m_quietLeave, true);
        m_goods.line(2).name->setFocus();
    }
    m_leaveError.clear();
    EditOrder = false;
    // The record being entered disappears; what shows is the stored waybill the window is on.
    guarded(this, [&] {
        WaybillForm f;
        // Reloads the stored waybill at orderid but keeps the goods rows already on screen. When
        // the load fails, only the header is cleared.
        if (WaybillStore(m_session.db()).load(WaybillStore::idFromText(orderid), &f)) {
            const GoodsRows keep = formFromScreen().rows;
            showHeader(f);
            showRows(keep);
        } else {
            clearHeader();
        }
    });
    setState(State::Cancelled);
}

void TNewOrder::print(const QString& templateFile)
{
    // Follows the button's state, so Ctrl+P and the toolbar print before a save, or while editing,
    // do nothing.
    if (!m_printButton->isEnabled()) return;
    WaybillPrinting::printWaybill(this, m_session.db(), WaybillStore::idFromText(orderid), templateFile);
}

void TNewOrder::rememberDestination(const QString& branch)
{
    // Updates this window's session copy, the session owner's callback when one is set, and the
    // system ini. The next new waybill in this window then defaults to this branch through
    // newDefaults.
    m_session.ToDept = branch;
    if (m_session.rememberToDept) m_session.rememberToDept(branch);
    auto ini = AppPaths::sysInfo();
    ini->setValue(QStringLiteral("System/ToDept"), branch);
    ini->sync();
}

void TNewOrder::pickShipper()
{
    if (m_state != State::Entering && m_state != State::Modifying) return;
    TSelectCust pick(m_session.db(), this, this);
    // Back from the pick, typing goes on with the receiver: the shipper's boxes are filled.
    if (pick.exec() == QDialog::Accepted) m_consignee->setFocus();
}

void TNewOrder::setPickedText(const QString& field, const QString& text)
{
    const TextLimits::Loading loading(this);
    // Only the three shipper fields are written; any other field name is ignored.
    if (field == QStringLiteral("发货方"))
        m_shipper->setText(text);
    else if (field == QStringLiteral("发货人手机"))
        m_shipperMobile->setText(text);
    else if (field == QStringLiteral("发货方地址"))
        m_shipperAddress->setText(text);
}

void TNewOrder::closeEvent(QCloseEvent* e)
{
    // An open entry asks before closing. A refusal keeps the window open and leaves g_saved for a
    // later close.
    if ((m_state == State::Entering || m_state == State::Modifying) &&
        !Prompt::ask(this, QStringLiteral("运单%1尚未保存，是否放弃？").arg(m_number->text()))) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
    // The list is refreshed once per close, however many saves came before it.
    if (g_saved) TOrderList::refreshOpen();
    g_saved = false;
}
