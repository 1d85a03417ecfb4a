/*
 * Edits the company profile: the constructor reads the profile and the user account names, fills
 * the fields, and leaves OK disabled until a field changes. save copies the fields over the
 * profile as loaded, writes it through the database, and closes the dialog only when the write
 * succeeds. m_loaded comes from the guarded load and gates both the OK button and save, so a
 * profile that could not be read is never written back.
 */
#include "TCompany.h"

#include "session/UserAdmin.h"
#include "widgets/Prompt.h"

#include <QComboBox>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TCompany::TCompany(Database& db, QWidget* parent) : QDialog(parent), m_db(db)
{
    setWindowTitle(QStringLiteral("公司信息设置"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    edtName = new QLineEdit(this);
    edtShortName = new QLineEdit(this);
    edtShortName->setPlaceholderText(QStringLiteral("短信落款，如：华丰物流"));
    edtAddress = new QLineEdit(this);
    edtTel = new QLineEdit(this);
    edtFax = new QLineEdit(this);
    memReadme = new QPlainTextEdit(this);
    // Tab moves focus instead of inserting a tab character, so the note field does not trap
    // keyboard users.
    memReadme->setTabChangesFocus(true);
    cbBookkeeper = new QComboBox(this);
    edtName->setMinimumWidth(320);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("公司名称："), edtName);
    form->addRow(QStringLiteral("公司简称："), edtShortName);
    form->addRow(QStringLiteral("公司地址："), edtAddress);
    form->addRow(QStringLiteral("公司电话："), edtTel);
    form->addRow(QStringLiteral("公司传真："), edtFax);
    form->addRow(QStringLiteral("备注说明："), memReadme);
    form->addRow(QStringLiteral("财务入账员："), cbBookkeeper);

    auto* box = new QDialogButtonBox(this);
    btnOK = box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    btnCancel = box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // Only the change handlers connected at the end of the constructor enable OK, and only after a
    // successful load.
    btnOK->setEnabled(false);
    connect(btnOK, &QPushButton::clicked, this, &TCompany::save);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);

    QStringList users;
    // Both reads share one guarded call. If either fails, m_loaded stays false and the form shows
    // whatever was read before the failure, but it cannot be saved.
    m_loaded = guarded(this, [&] {
        m_profile = CompanyProfile::load(m_db);
        for (const UserAdmin::Account& a : UserAdmin::accounts(m_db))
            users << a.name;
    });
    cbBookkeeper->addItems(users);
    // The bookkeeper stays shown when no user has the name (the default before one is chosen).
    const QString bookkeeper =
        m_profile.Bookkeeper.trimmed().isEmpty() ? CompanyProfile::kDefaultBookkeeper : m_profile.Bookkeeper.trimmed();
    if (cbBookkeeper->findText(bookkeeper) < 0) cbBookkeeper->addItem(bookkeeper);
    // After the line above the bookkeeper is always in the list, so this index is never -1.
    cbBookkeeper->setCurrentIndex(cbBookkeeper->findText(bookkeeper));
    // The fields are filled before the change signals are connected below, so loading alone does
    // not enable OK.
    edtName->setText(m_profile.CompanyName);
    edtShortName->setText(m_profile.ShortName);
    edtAddress->setText(m_profile.CAddress);
    edtTel->setText(m_profile.CTel);
    edtFax->setText(m_profile.CFax);
    memReadme->setPlainText(m_profile.Readme);

    // After a failed load, edits still fire this handler but leave OK disabled.
    const auto changed = [this] { btnOK->setEnabled(m_loaded); };
    // Any change counts, typed or set by an assistive tool (which only sets the text).
    for (QLineEdit* e : {edtName, edtShortName, edtAddress, edtTel, edtFax})
        connect(e, &QLineEdit::textChanged, this, changed);
    connect(memReadme, &QPlainTextEdit::textChanged, this, changed);
    connect(cbBookkeeper, &QComboBox::currentIndexChanged, this, changed);
}

void TCompany::save()
{
    // save is public and can be called without the button, so the load check is repeated here.
    if (!m_loaded) return;
    // Starting from the loaded profile keeps any fields this form does not edit.
    CompanyProfile p = m_profile;
    p.CompanyName = edtName->text();
    // Only the short name is trimmed; the other texts are saved exactly as typed.
    p.ShortName = edtShortName->text().trimmed();
    p.CAddress = edtAddress->text();
    p.CTel = edtTel->text();
    p.CFax = edtFax->text();
    p.Readme = memReadme->toPlainText();
    p.Bookkeeper = cbBookkeeper->currentText();
    // If the write fails, the dialog stays open with the edits and m_profile keeps the old values.
    if (!guarded(this, [&] { p.save(m_db); })) return;
    m_profile = p;
    Prompt::info(this, QStringLiteral("保存成功！"));
    accept();
}
