/*
 * Lets an administrator edit where the SMS gateway is and which account the messaging windows
 * start with, try them against the gateway, and store them. The constructor builds the form, fills
 * it from SmsConfig's stored settings and account, and filters Enter on every input. test() and
 * save() both read the form through typed(), so a test runs against what is on screen rather than
 * what is stored. save() writes the settings and then the same account under both key pairs, and
 * closes the window only when all three writes succeed.
 */
#include "TSmsSetup.h"

#include "SmsConfig.h"
#include "SmsPanel.h"
#include "logic/SmsGateway.h"
#include "widgets/Prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Both messaging windows start from the account set here; each may still keep its own.
const QString kTrackingId = QStringLiteral("MsgID"), kTrackingPw = QStringLiteral("MsgPW");
const QString kBulkId = QStringLiteral("MUID"), kBulkPw = QStringLiteral("MUPW");
} // namespace

TSmsSetup::TSmsSetup(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("短信设置"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    hostEdit = new QLineEdit(this);
    hostEdit->setPlaceholderText(QStringLiteral("如 sms.example.com"));
    hostEdit->setMinimumWidth(300);
    portBox = new QSpinBox(this);
    // Same range SmsSettings::read accepts, so a stored port always fits the box.
    portBox->setRange(1, 65535);
    schemeBox = new QComboBox(this);
    schemeBox->addItems({QStringLiteral("http"), QStringLiteral("https")});
    timeoutBox = new QSpinBox(this);
    timeoutBox->setRange(1, 600);
    timeoutBox->setSuffix(QStringLiteral(" 秒"));
    charsetBox = new QComboBox(this);
    charsetBox->addItems({QStringLiteral("UTF-8"), QStringLiteral("GBK")});
    hotlineEdit = new QLineEdit(this);
    accountEdit = new QLineEdit(this);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    resultLabel = new QLabel(this);
    resultLabel->setWordWrap(true);
    // Selectable so the gateway's answer can be copied out of the label.
    resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("网关地址(&H)："), hostEdit);
    form->addRow(QStringLiteral("端口(&P)："), portBox);
    form->addRow(QStringLiteral("协议："), schemeBox);
    form->addRow(QStringLiteral("超时："), timeoutBox);
    form->addRow(QStringLiteral("字符集："), charsetBox);
    form->addRow(QStringLiteral("业务热线："), hotlineEdit);
    form->addRow(QStringLiteral("账号(&A)："), accountEdit);
    form->addRow(QStringLiteral("密码(&W)："), passwordEdit);
    form->addRow(QStringLiteral("测试结果："), resultLabel);

    auto* box = new QDialogButtonBox(this);
    testButton = box->addButton(QStringLiteral("测试(&T)"), QDialogButtonBox::ActionRole);
    saveButton = box->addButton(QStringLiteral("保存(&S)"), QDialogButtonBox::AcceptRole);
    cancelButton = box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // With auto-default off no button becomes the default as focus moves, so an Enter reaching the
    // dialog clicks neither Save nor Cancel.
    for (QPushButton* b : {testButton, saveButton, cancelButton}) b->setAutoDefault(false);
    connect(testButton, &QPushButton::clicked, this, &TSmsSetup::test);
    connect(saveButton, &QPushButton::clicked, this, &TSmsSetup::save);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);

    const SmsSettings s = SmsConfig::settings();
    hostEdit->setText(s.host);
    portBox->setValue(s.port);
    // A non-editable combo box ignores a text it does not list and keeps its current item;
    // SmsSettings::read only yields "http"/"https" and "UTF-8"/"GBK" anyway.
    schemeBox->setCurrentText(s.scheme);
    timeoutBox->setValue(s.timeoutSeconds);
    charsetBox->setCurrentText(s.charset);
    hotlineEdit->setText(s.hotline);
    // The tracking window's keys are read first; the bulk keys are used only when no tracking id
    // is stored, and the password always comes from the same pair as the id.
    SmsAccount a = SmsConfig::account(kTrackingId, kTrackingPw);
    if (a.id.isEmpty()) a = SmsConfig::account(kBulkId, kBulkPw);
    accountEdit->setText(a.id);
    passwordEdit->setText(a.password);

    // Enter moves on like Tab in this form; it never closes the window half filled in.
    for (QWidget* w : std::initializer_list<QWidget*>{hostEdit, portBox, schemeBox, timeoutBox, charsetBox,
                                                      hotlineEdit, accountEdit, passwordEdit}) {
        // The filter goes on the widget itself; the inner line edits below catch keys typed into
        // the spin boxes.
        w->installEventFilter(this);
        // A spin box types into a text box of its own.
        for (QLineEdit* inner : w->findChildren<QLineEdit*>()) inner->installEventFilter(this);
    }
}

bool TSmsSetup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Return or Enter is taken; with Shift, Ctrl or another modifier the key
        // passes on.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            focusNextChild();
            // Returning true swallows the key, so neither the field nor the dialog acts on it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

namespace {
SmsSettings typed(const TSmsSetup& w)
{
    SmsSettings s;
    // Host and hotline are trimmed; port, scheme, timeout and charset come from the controls and
    // need no cleaning.
    s.host = w.hostEdit->text().trimmed();
    s.port = w.portBox->value();
    s.scheme = w.schemeBox->currentText();
    s.timeoutSeconds = w.timeoutBox->value();
    s.charset = w.charsetBox->currentText();
    s.hotline = w.hotlineEdit->text().trimmed();
    return s;
}
} // namespace

void TSmsSetup::test()
{
    const SmsSettings s = typed(*this);
    if (s.host.isEmpty()) {
        Prompt::info(this, QStringLiteral("请填写网关地址！"));
        hostEdit->setFocus();
        return;
    }
    // The account is checked trimmed, while the password further down is sent exactly as typed.
    if (accountEdit->text().trimmed().isEmpty()) {
        Prompt::info(this, QStringLiteral("请填写账号！"));
        accountEdit->setFocus();
        return;
    }
    // Shown before the request so the label does not hold an earlier result while waiting.
    resultLabel->setText(QStringLiteral("正在查询余额…"));
    GatewayReply reply;
    // The lambda captures by reference and stores the whole reply in the outer variable, so its
    // fate is still available after the busy call returns.
    SmsUi::busy(this, QStringLiteral("正在查询余额…"), [&] {
        reply = SmsGateway::balance(s, accountEdit->text().trimmed(), passwordEdit->text());
        return reply.text;
    });
    switch (reply.fate) {
    case GatewayReply::Fate::NotReached:
        resultLabel->setText(QStringLiteral("连不上短信网关：请检查网关地址、端口和协议。"));
        break;
    case GatewayReply::Fate::NoAnswer:
        resultLabel->setText(QStringLiteral("短信网关没有回答（超时或出错）：请检查端口、协议和超时。"));
        break;
    case GatewayReply::Fate::Answered:
        // The gateway answers a balance query with the balance or a negative code; a leading '-'
        // means it connected but refused, e.g. a reply of "-02".
        if (reply.text.trimmed().startsWith(u'-'))
            resultLabel->setText(QStringLiteral("网关已连通，但拒绝了查询：") + Sms::balanceText(reply.text));
        else
            resultLabel->setText(QStringLiteral("连接成功，您的余额是：") + Sms::balanceText(reply.text));
        break;
    }
}

void TSmsSetup::save()
{
    const SmsSettings s = typed(*this);
    if (s.host.isEmpty()) {
        Prompt::info(this, QStringLiteral("请填写网关地址！"));
        hostEdit->setFocus();
        return;
    }
    const SmsAccount a{accountEdit->text().trimmed(), passwordEdit->text()};
    // A non-empty problem text blocks the save, and the password is selected so it can be retyped
    // at once.
    if (const QString problem = SmsConfig::problem(a); !problem.isEmpty()) {
        Prompt::instance().message(this, problem, QStringLiteral("提示"), Prompt::Icon::Warning);
        passwordEdit->setFocus();
        passwordEdit->selectAll();
        return;
    }
    // The writes short-circuit: the first one that fails stops the rest, and any written before it
    // stay written.
    if (!SmsConfig::save(s) || !SmsConfig::save(a, kTrackingId, kTrackingPw) || !SmsConfig::save(a, kBulkId, kBulkPw)) {
        Prompt::instance().message(this, QStringLiteral("短信设置没有保存：SysInfo.ini 无法写入！"), QStringLiteral("提示"),
                                   Prompt::Icon::Warning);
        return;
    }
    Prompt::info(this, QStringLiteral("保存成功！"));
    // Closes with accept only after the success prompt has been dismissed.
    accept();
}
