/*
 * Shows one waybill's collection or payment sheet and books the amount the clerk enters. The
 * constructor builds locked boxes for the waybill fields, plus an editable amount and note. The
 * sheet is loaded from OrderID on the first show, and only when Finance is set. collect() then
 * hands the amount to CollectionStore, which decides the outcome. When a commit's result is
 * unknown, the sheet is reloaded before any retry, so one payment is not booked twice.
 */
#include "CollectionDialog.h"

#include "data/Clock.h"
#include "data/DbError.h"
#include "logic/CollectionRefused.h"
#include "widgets/BoxLock.h"
#include "widgets/Prompt.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CollectionDialog::CollectionDialog(const Session& session, CollectionKind kind, const QString& className,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_session(session), m_kind(kind)
{
    setObjectName(className);
    setWindowTitle(CollectionStore::dialogCaption(kind));
    const bool payment = CollectionStore::isPayment(kind);

    // Every waybill box is made through this helper and locked with a notice that its content
    // cannot be changed here.
    auto readOnly = [this](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        BoxLock::lock(e, QStringLiteral("托运单的内容，在这里不能修改"));
        return e;
    };
    auto* root = new QVBoxLayout(this);
    auto* head = new QFormLayout;
    m_number = readOnly(QStringLiteral("运单号"));
    m_customer = readOnly(QStringLiteral("发货方"));
    m_address = readOnly(QStringLiteral("收货方地址"));
    m_remark = readOnly(QStringLiteral("备注"));
    head->addRow(QStringLiteral("单号："), m_number);
    head->addRow(QStringLiteral("客户名称："), m_customer);
    head->addRow(QStringLiteral("目的地："), m_address);
    head->addRow(QStringLiteral("备注："), m_remark);
    root->addLayout(head);

    auto* group = new QGroupBox(payment ? QStringLiteral("付款信息") : QStringLiteral("收款信息"), this);
    auto* money = new QFormLayout(group);
    m_due = readOnly(QStringLiteral("due"));
    m_due->setAlignment(Qt::AlignRight);
    money->addRow(CollectionStore::dueCaption(kind), m_due);
    // Only cash on delivery gets a carrier fee box; for other kinds m_fee is left unset, and
    // prepare() tests it before filling it.
    if (kind == CollectionKind::CashOnDelivery) {
        m_fee = readOnly(QStringLiteral("承运费"));
        m_fee->setAlignment(Qt::AlignRight);
        money->addRow(QStringLiteral("中转费用："), m_fee);
    }
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("FMoney"));
    m_amount->setAlignment(Qt::AlignRight);
    money->addRow(payment ? QStringLiteral("本次付款：") : QStringLiteral("本次收款："), m_amount);
    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("Radme"));
    m_note->setMinimumHeight(48);
    m_note->setMaxLength(200);
    money->addRow(QStringLiteral("说明："), m_note);
    root->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_collect = new QPushButton(payment ? QStringLiteral("付款") : QStringLiteral("收款"), this);
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    // Neither button is auto-default, so Enter in a box does not click one; Enter in the amount is
    // routed to collect() below instead.
    m_collect->setAutoDefault(false);
    back->setAutoDefault(false);
    buttons->addWidget(m_collect);
    buttons->addWidget(back);
    root->addLayout(buttons);
    connect(m_collect, &QPushButton::clicked, this, [this] { collect(); });
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the amount books it, as the button would.
    connect(m_amount, &QLineEdit::returnPressed, this, [this] { collect(); });

    setMinimumWidth(380);
}

QLineEdit* CollectionDialog::box(const QString& name) const
{
    return findChild<QLineEdit*>(name);
}

void CollectionDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Loading waits for the first show and runs at most once; without Finance set, the dialog
    // stays empty.
    if (!m_prepared && Finance) prepare();
}

void CollectionDialog::prepare()
{
    m_prepared = true;
    // The opening time is kept and passed to every collect call.
    m_opened = Clock::now();
    m_ready = guarded(this, [&] {
        bool ok = false;
        // An OrderID that is not a whole number after trimming loads id 0; for example, "A12"
        // gives 0.
        const qint64 id = OrderID.trimmed().toLongLong(&ok);
        m_sheet = CollectionStore(m_session.db()).load(m_kind, ok ? id : 0);
    });
    // If loading failed, the boxes stay empty and m_ready stays false, so collect() does nothing.
    if (!m_ready) return;
    m_number->setText(m_sheet.number);
    m_customer->setText(m_sheet.shipper);
    m_address->setText(m_sheet.address);
    m_remark->setText(m_sheet.remark);
    m_due->setText(m_sheet.due.toDisplayText());
    if (m_fee) m_fee->setText(m_sheet.hasCarrierFee ? m_sheet.carrierFee.toPlainText() : QString());
    // The amount starts at the expected value and is selected, so typing replaces it.
    m_amount->setText(m_sheet.expected.toPlainText());
    m_amount->setFocus();
    m_amount->selectAll();
}

bool CollectionDialog::collect()
{
    if (!m_ready) return false;
    // A retry after an unknown commit first reloads the sheet. A flag other than 1 means the
    // earlier attempt was booked, so it is reported rather than booked again.
    if (m_outcomeUnknown) {
        // Whether the last attempt landed: its flag has moved if it did.
        bool landed = false;
        if (!guarded(this, [&] { landed = CollectionStore(m_session.db()).load(m_kind, m_sheet.id).flag != 1; }))
            return false;
        m_outcomeUnknown = false;
        if (landed) {
            emit collected();
            Prompt::info(this, QStringLiteral("运单%1的本次操作在连接中断前已经完成，没有再次记账。").arg(m_sheet.number));
            accept();
            return true;
        }
    }
    auto result = CollectionStore::Result::AmountDiffers;
    bool refusedHere = false;
    const bool ok = guarded(this, [&] {
        const Money amount =
            Money::parseEntry(m_amount->text(), CollectionStore::isPayment(m_kind) ? QStringLiteral("本次付款")
                                                                                   : QStringLiteral("本次收款"));
        try {
            result = CollectionStore(m_session.db())
                         .collect(m_kind, m_sheet, amount, m_note->text(), m_session.UserName, m_opened);
        } catch (const CollectionRefused& r) {
            Prompt::info(this, r.message());
            refusedHere = true;
        } catch (const DbError& e) {
            // Only an unknown commit is remembered here; the error is then rethrown to guarded.
            if (e.kind() == DbError::Kind::CommitUnknown) m_outcomeUnknown = true;
            throw;
        }
    });
    if (refusedHere) {
        // The waybill is no longer open for this: the list shows its state, the dialog has nothing left to do.
        emit refused();
        reject();
        return false;
    }
    // Only the expected amount can be booked; anything else is left for the clerk to correct.
    if (!ok || result != CollectionStore::Result::Done) return false;
    emit collected();
    Prompt::info(this, CollectionStore::successMessage(m_kind));
    accept();
    return true;
}
