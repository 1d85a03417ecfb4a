#pragma once

#include "session/CompanyProfile.h"

#include <QDialog>

class Database;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "公司信息设置": the operating firm's name, address, telephone, fax and a note, and the user who
// posts journal rows to the company books.
class TCompany : public QDialog
{
    Q_OBJECT
public:
    explicit TCompany(Database& db, QWidget* parent = nullptr);

    QLineEdit* edtName = nullptr;
    QLineEdit* edtShortName = nullptr;
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtTel = nullptr;
    QLineEdit* edtFax = nullptr;
    QPlainTextEdit* memReadme = nullptr;
    QComboBox* cbBookkeeper = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void save();

private:
    Database& m_db;
    CompanyProfile m_profile;
    bool m_loaded = false; // saving a profile that could not be read would overwrite or double it
};
