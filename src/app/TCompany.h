#pragma once

#include "CompanyProfile.h"

#include <QDialog>

class Database;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "公司信息设置": the operating firm's name, address, telephone, fax and a note.
class TCompany : public QDialog
{
    Q_OBJECT
public:
    explicit TCompany(Database& db, QWidget* parent = nullptr);

    QLineEdit* edtName = nullptr;
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtTel = nullptr;
    QLineEdit* edtFax = nullptr;
    QPlainTextEdit* memReadme = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void save();

private:
    Database& m_db;
    CompanyProfile m_profile;
};
