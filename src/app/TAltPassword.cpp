/*
 * Shows the password change dialog for one user and passes the name and all three password fields
 * to UserAdmin::changePassword. The rules live there: this dialog only shows the message it
 * returns and closes when told to. The database reference and user id are kept for that call, so
 * the Database must outlive the dialog.
 */
#include "TAltPassword.h"

#include "session/UserAdmin.h"
#include "widgets/Prompt.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAltPassword::TAltPassword(Database& db, qint64 userId, const QString& userName, QWidget* parent)
    : QDialog(parent), m_db(db), m_userId(userId)
{
    setWindowTitle(QStringLiteral("密码修改"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The name starts as the current user name but stays editable, so the account can be renamed
    // in the same change.
    edtName = new QLineEdit(userName, this);
    edtOld = new QLineEdit(this);
    edtNew = new QLineEdit(this);
    edtRepeat = new QLineEdit(this);
    for (QLineEdit* e : {edtOld, edtNew, edtRepeat})
        e->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("用户名："), edtName);
    form->addRow(QStringLiteral("旧密码："), edtOld);
    form->addRow(QStringLiteral("新密码："), edtNew);
    form->addRow(QStringLiteral("重复一次："), edtRepeat);
    edtName->setMinimumWidth(200);

    auto* box = new QDialogButtonBox(this);
    btnOK = box->addButton(QStringLiteral("修改"), QDialogButtonBox::AcceptRole);
    btnCancel = box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TAltPassword::change);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);
    edtOld->setFocus();
}

void TAltPassword::change()
{
    UserAdmin::PasswordChange result;
    // If guarded reports failure, no result message is shown and the dialog stays open.
    if (!guarded(this, [&] {
            result = UserAdmin::changePassword(m_db, m_userId, edtName->text(), edtOld->text(), edtNew->text(),
                                               edtRepeat->text());
        }))
        return;
    Prompt::info(this, result.message);
    // A refused change keeps the dialog open with the typed values, ready for another try.
    if (result.close) accept();
}
