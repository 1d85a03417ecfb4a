/*
 * Builds the account box shared by both messaging windows and the SmsUi helpers that run gateway
 * requests for them. The box reads and stores its account under the two SysInfo.ini keys it was
 * given. It enables its own buttons, and any send buttons the window hands it, only while a
 * gateway host is set. Balance queries and password changes run through busy(), and their replies
 * go into the window's status box, which the box does not own. sendBatches() handles a whole batch
 * send: it validates the input, shows progress, locks the boxes and rewrites the number box
 * afterwards.
 */
#include "SmsPanel.h"

#include "SmsConfig.h"
#include "logic/SmsGateway.h"
#include "logic/SmsSend.h"
#include "widgets/Prompt.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

SmsAccountBox::SmsAccountBox(const QString& idKey, const QString& passwordKey, StoreWhen when, QPlainTextEdit* status,
                             QWidget* parent)
    : QGroupBox(QStringLiteral("账号"), parent), m_idKey(idKey), m_passwordKey(passwordKey), m_when(when),
      m_status(status)
{
    accountEdit = new QLineEdit(this);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    newPasswordEdit = new QLineEdit(this);
    newPasswordEdit->setEchoMode(QLineEdit::Password);
    balanceButton = new QPushButton(QStringLiteral("查询余额"), this);
    changeButton = new QPushButton(QStringLiteral("修改密码"), this);
    // Without this, a button inside a dialog can become the default and fire when Enter is pressed
    // in one of the line edits.
    balanceButton->setAutoDefault(false);
    changeButton->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("账号"), accountEdit);
    form->addRow(QStringLiteral("密码"), passwordEdit);
    form->addRow(QStringLiteral("新密码"), newPasswordEdit);
    setupHint = new QLabel(QStringLiteral("未设置短信网关，不能发送短信。") + SmsGateway::whereToSetUp(), this);
    setupHint->setWordWrap(true);
    setupHint->setStyleSheet(QStringLiteral("color: #b03030;"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(balanceButton);
    buttons->addWidget(changeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(setupHint);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Until holdUntilConfigured() is called, only the box's own two buttons follow the gateway
    // setting.
    m_held = {balanceButton, changeButton};
    refreshConfigured();

    connect(balanceButton, &QPushButton::clicked, this, &SmsAccountBox::queryBalance);
    connect(changeButton, &QPushButton::clicked, this, &SmsAccountBox::changePassword);
}

void SmsAccountBox::holdUntilConfigured(const QList<QPushButton*>& sendButtons)
{
    // Replaces the list rather than adding to it, so calling it twice does not hold the same send
    // buttons twice.
    m_held = QList<QPushButton*>{balanceButton, changeButton} + sendButtons;
    refreshConfigured();
}

void SmsAccountBox::refreshConfigured()
{
    const bool ready = SmsConfig::configured();
    setupHint->setVisible(!ready);
    for (QPushButton* b : m_held) {
        b->setEnabled(ready);
        // A disabled button gets the setup hint as its tooltip; an enabled one has the tooltip
        // cleared.
        b->setToolTip(ready ? QString() : SmsGateway::whereToSetUp());
    }
}

void SmsAccountBox::loadStored()
{
    const SmsAccount a = SmsConfig::account(m_idKey, m_passwordKey);
    accountEdit->setText(a.id);
    passwordEdit->setText(a.password);
}

QString SmsAccountBox::account() const
{
    // The account is trimmed, but the password is taken exactly as typed, spaces included.
    return accountEdit->text().trimmed();
}

QString SmsAccountBox::password() const
{
    return passwordEdit->text();
}

void SmsAccountBox::store()
{
    const SmsAccount a{account(), password()};
    // When the password cannot be kept, neither key is written, so the stored account stays as it
    // was.
    if (const QString problem = SmsConfig::problem(a); !problem.isEmpty()) {
        // Stored, it would read back as another password; the request still uses the one typed.
        Prompt::instance().message(this, problem + QStringLiteral("账号和密码都没有保存。"), QStringLiteral("提示"),
                                   Prompt::Icon::Warning);
        return;
    }
    if (!SmsConfig::save(a, m_idKey, m_passwordKey))
        Prompt::instance().message(this, QStringLiteral("账号没有保存：SysInfo.ini 无法写入！"), QStringLiteral("提示"),
                                   Prompt::Icon::Warning);
}

void SmsAccountBox::queryBalance()
{
    // With BeforeQuery the account is stored even when no gateway is set, since the check comes
    // after; with AfterQuery it is stored only once a request has actually been made.
    if (m_when == StoreWhen::BeforeQuery) store();
    if (!SmsUi::checkConfigured(window())) return;
    const QString reply = SmsUi::busy(window(), QStringLiteral("正在查询余额…"),
                                      [&] { return SmsConfig::balance(account(), password()); });
    m_status->setPlainText(reply.isEmpty() ? QStringLiteral("您的余额是：") + SmsSend::statusText(reply)
                                           : QStringLiteral("您的余额是：") + Sms::balanceText(reply));
    if (m_when == StoreWhen::AfterQuery) store();
}

void SmsAccountBox::changePassword()
{
    if (newPasswordEdit->text().isEmpty()) {
        Prompt::info(window(), QStringLiteral("新密码不能为空！"));
        return;
    }
    if (!SmsUi::checkConfigured(window())) return;
    const QString reply = SmsUi::busy(window(), QStringLiteral("正在修改密码…"), [&] {
        // The new password goes only to the gateway; it is not written to SysInfo.ini, and
        // newPasswordEdit keeps its text.
        return SmsConfig::changePassword(account(), password(), newPasswordEdit->text());
    });
    m_status->setPlainText(SmsSend::statusText(reply));
}

namespace SmsUi {

QString busy(QWidget* parent, const QString& label, const std::function<QString()>& request)
{
    // A null cancel text hides the cancel button, and a 0..0 range shows a busy indicator with no
    // value; the dialog lives only until request() returns.
    QProgressDialog progress(label, QString(), 0, 0, parent);
    progress.setWindowTitle(QStringLiteral("提示"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    return request();
}

bool checkConfigured(QWidget* parent)
{
    if (SmsConfig::configured()) return true;
    Prompt::instance().message(parent, QStringLiteral("没有设置短信网关：") + SmsGateway::whereToSetUp(),
                               QStringLiteral("提示"), Prompt::Icon::Warning);
    return false;
}

bool sendBatches(QWidget* parent, const QString& account, const QString& password, QPlainTextEdit* contentBox,
                 QPlainTextEdit* numberBox, QPlainTextEdit* status, const std::function<void()>& whenAccepted)
{
    const QString content = contentBox->toPlainText();
    if (content.trimmed().isEmpty()) {
        Prompt::info(parent, QStringLiteral("内容不能为空！"));
        return false;
    }
    const QStringList numbers = SmsSend::numbers(numberBox->toPlainText());
    if (numbers.isEmpty()) {
        Prompt::info(parent, QStringLiteral("号码不能为空！"));
        return false;
    }
    if (!checkConfigured(parent)) return false;
    // Checked against the charset set at this moment, so switching the gateway from UTF-8 to GBK
    // can make the same text be refused.
    if (const QString problem = SmsSend::contentProblem(content, SmsConfig::charset()); !problem.isEmpty()) {
        Prompt::info(parent, problem);
        return false;
    }

    // The dialog's range counts batches, not numbers; the callback below sets its value to the
    // number of batches done.
    const int total = SmsSend::batches(numbers).size();
    QProgressDialog progress(QStringLiteral("正在发送短信…"), QStringLiteral("停止"), 0, total, parent);
    progress.setWindowTitle(QStringLiteral("短信发送"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setValue(0);
    // The boxes are what the send reads and rewrites: no typing into them until it is over.
    const bool numbersReadOnly = numberBox->isReadOnly(), contentReadOnly = contentBox->isReadOnly();
    numberBox->setReadOnly(true);
    contentBox->setReadOnly(true);
    const SmsSend::Outcome o = SmsSend::sendBatches(
        numbers, [&](const QStringList& to) { return SmsConfig::send(account, password, to, content); },
        [&](int done, int all, const QString& text) {
            status->setPlainText(text);
            progress.setLabelText(QStringLiteral("正在发送短信：第 %1 / %2 批").arg(done).arg(all));
            progress.setValue(done);
            // Returning false stops the run; the stop button is only looked at here, between
            // batches.
            return !progress.wasCanceled();
        });
    // Closes the dialog before the boxes are unlocked and the closing message appears.
    progress.reset();
    numberBox->setReadOnly(numbersReadOnly);
    contentBox->setReadOnly(contentReadOnly);
    // Accepted numbers leave the box; those of refused, unanswered or stopped batches stay (the
    // closing message says which of them the gateway may have sent).
    numberBox->setPlainText(o.remaining.join(u'\n'));
    status->setPlainText(o.status);
    // Runs before the success message, so its work (such as marking a record) is done before the
    // message box waits for the user.
    if (o.allAccepted() && whenAccepted) whenAccepted();
    if (o.allAccepted())
        Prompt::info(parent, QStringLiteral("发送成功！"));
    else
        Prompt::instance().message(parent, SmsSend::summary(o, QStringLiteral("批")), QStringLiteral("提示"),
                                   Prompt::Icon::Warning);
    return o.allAccepted();
}

int numberCount(const QPlainTextEdit* box)
{
    // Counts what would be sent, so a box of three numbers and two blank lines counts 3.
    return SmsSend::numbers(box->toPlainText()).size();
}

QString countText(const QPlainTextEdit* box)
{
    return QStringLiteral("共 %1 个号码").arg(numberCount(box));
}

} // namespace SmsUi
