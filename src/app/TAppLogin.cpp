/*
 * Shows the login dialog with an editable list of user codes. It checks the typed code and
 * password through LoginService::login on the session. FLoginOK becomes true only after a
 * successful check. RunLogin runs the dialog modally and returns that flag, so cancelling or
 * closing the dialog gives false.
 */
#include "TAppLogin.h"

#include "session/LoginService.h"
#include "session/TDBM.h"
#include "widgets/Prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAppLogin::TAppLogin(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("欢迎！"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Karvel 物流管理系统"), this);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* form = new QFormLayout;
    cbUserCode = new QComboBox(this);
    // The list is editable so that a user code missing from it can be typed.
    cbUserCode->setEditable(true);
    cbUserCode->setMinimumWidth(200);
    edtPwd = new QLineEdit(this);
    edtPwd->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户号："), cbUserCode);
    form->addRow(QStringLiteral("密  码："), edtPwd);
    layout->addLayout(form);

    auto* box = new QDialogButtonBox(this);
    btnOK = box->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    btnCancel = box->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    btnOK->setDefault(true);
    layout->addWidget(box);
    connect(btnOK, &QPushButton::clicked, this, &TAppLogin::tryLogin);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    cbUserCode->addItems(LoginService::defaultUsers());
    cbUserCode->setCurrentText(LoginService::defaultUser());
    // When a user is already filled in, the cursor starts in the password field.
    if (!cbUserCode->currentText().isEmpty()) edtPwd->setFocus();
}

void TAppLogin::tryLogin()
{
    bool ok = false;
    // A guarded failure returns with FLoginOK still false and the dialog still open.
    if (!guarded(this, [&] { ok = LoginService::login(TDBM::dm(), cbUserCode->currentText(), edtPwd->text()); }))
        return;
    if (!ok) {
        Prompt::info(this, QStringLiteral("用户名或密码错误！"), QStringLiteral("提示信息"));
        // The password is selected so that the next keystrokes replace it.
        edtPwd->selectAll();
        edtPwd->setFocus();
        return;
    }
    FLoginOK = true;
    accept();
}

bool RunLogin(QWidget* parent)
{
    TAppLogin login(parent);
    login.exec();
    return login.FLoginOK;
}
