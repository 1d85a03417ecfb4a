#include "TCompany.h"

#include "widgets/Prompt.h"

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
    edtAddress = new QLineEdit(this);
    edtTel = new QLineEdit(this);
    edtFax = new QLineEdit(this);
    memReadme = new QPlainTextEdit(this);
    memReadme->setTabChangesFocus(true);
    edtName->setMinimumWidth(320);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("公司名称："), edtName);
    form->addRow(QStringLiteral("公司地址："), edtAddress);
    form->addRow(QStringLiteral("公司电话："), edtTel);
    form->addRow(QStringLiteral("公司传真："), edtFax);
    form->addRow(QStringLiteral("备注说明："), memReadme);

    auto* box = new QDialogButtonBox(this);
    btnOK = box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    btnCancel = box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    btnOK->setEnabled(false);
    connect(btnOK, &QPushButton::clicked, this, &TCompany::save);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);

    guarded(this, [&] { m_profile = CompanyProfile::load(m_db); });
    edtName->setText(m_profile.CompanyName);
    edtAddress->setText(m_profile.CAddress);
    edtTel->setText(m_profile.CTel);
    edtFax->setText(m_profile.CFax);
    memReadme->setPlainText(m_profile.Readme);

    const auto changed = [this] { btnOK->setEnabled(true); };
    for (QLineEdit* e : {edtName, edtAddress, edtTel, edtFax})
        connect(e, &QLineEdit::textEdited, this, changed);
    connect(memReadme, &QPlainTextEdit::textChanged, this, changed);
}

void TCompany::save()
{
    CompanyProfile p = m_profile;
    p.CompanyName = edtName->text();
    p.CAddress = edtAddress->text();
    p.CTel = edtTel->text();
    p.CFax = edtFax->text();
    p.Readme = memReadme->toPlainText();
    if (!guarded(this, [&] { p.save(m_db); })) return;
    m_profile = p;
    Prompt::info(this, QStringLiteral("保存成功！"));
    accept();
}
