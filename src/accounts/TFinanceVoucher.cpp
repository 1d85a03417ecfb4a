/*
 * Builds the form for an income or expense voucher and books it as one journal row through
 * LedgerStore. The date is the moment the dialog opened; it is shown read-only, and the same value
 * goes into the booking. Income takes a free-text item, expense an editable list of fee types.
 * book reads whichever item field exists, checks the input, books it, and only on success emits
 * booked and closes the dialog.
 */
#include "TFinanceVoucher.h"

#include "data/Catalogue.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "widgets/BoxLock.h"
#include "widgets/Prompt.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFinanceVoucher::TFinanceVoucher(const Session& session, PostingKind kind, QWidget* parent)
    : QDialog(parent), m_session(session), m_kind(kind), m_openedAt(Clock::now())
{
    const bool income = kind == PostingKind::IncomeVoucher;
    // The object name depends on the kind, so each kind of voucher has its own name.
    setObjectName(income ? QStringLiteral("TInFmoney") : QStringLiteral("TOFmoney"));
    setWindowTitle(income ? QStringLiteral("收入凭证录入") : QStringLiteral("支出凭证录入"));

    auto* form = new QFormLayout;
    auto addRow = [&](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    QWidget* itemField = nullptr;
    if (income) {
        m_item = new QLineEdit(this);
        itemField = m_item;
    } else {
        // Fee types are offered, but any typed item is accepted as typed.
        m_itemBox = new QComboBox(this);
        m_itemBox->setEditable(true);
        m_itemBox->addItems(Catalogue::valuesAnyCategory(m_session.db(), QStringLiteral("费用类型")));
        // No entry is preselected, so the item stays blank until one is chosen or typed.
        m_itemBox->setCurrentIndex(-1);
        itemField = m_itemBox;
    }
    addRow(QStringLiteral("项目名称："), itemField);
    // This box only shows the date; book uses m_openedAt itself, not this text.
    auto* date = new QLineEdit(Db::dateTimeText(m_openedAt), this);
    BoxLock::lock(date, QStringLiteral("日期由系统记录，不能修改"));
    addRow(QStringLiteral("日期："), date);
    m_amount = new QLineEdit(this);
    addRow(QStringLiteral("金额："), m_amount);
    // Defaults to the signed-in user, but can be changed.
    m_employee = new QLineEdit(m_session.UserName, this);
    addRow(QStringLiteral("发生人员："), m_employee);
    m_remark = new QLineEdit(this);
    addRow(QStringLiteral("备注："), m_remark);
    m_payType = new QComboBox(this);
    m_payType->addItems(Catalogue::values(m_session.db(), QStringLiteral("支付方式")));
    // The pay type starts unselected, so its currentText is empty until one is picked.
    m_payType->setCurrentIndex(-1);
    addRow(QStringLiteral("付款方式："), m_payType);

    auto* ok = new QPushButton(QStringLiteral("入帐"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TFinanceVoucher::book);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void TFinanceVoucher::book()
{
    // m_item is made only for income vouchers, so whether it exists picks the field that is read.
    const VoucherInput in{m_item ? m_item->text() : m_itemBox->currentText(),
                          m_amount->text(),
                          m_payType->currentText(),
                          m_remark->text(),
                          m_employee->text(),
                          m_openedAt};
    // An empty problem text means the input passed the checks.
    const QString problem = LedgerStore::check(in);
    if (!problem.isEmpty()) {
        Prompt::info(this, problem);
        return;
    }
    // A new LedgerStore is built for each booking, from the session's database, user name and
    // Finance value.
    const bool ok = guarded(
        this, [&] { LedgerStore(m_session.db(), m_session.UserName, m_session.Finance).book(m_kind, in); });
    // If booking fails, the dialog stays open with the values that were typed.
    if (!ok) return;
    // booked is emitted before the success prompt, so the list behind the dialog refreshes while
    // the prompt is showing.
    emit booked();
    Prompt::info(this, QStringLiteral("成功入账！"));
    accept();
}
