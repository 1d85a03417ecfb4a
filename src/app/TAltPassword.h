#pragma once

#include <QDialog>

class Database;
class QLineEdit;
class QPushButton;

// "密码修改": the logged-in user changes the own password (and may rename the account).
class TAltPassword : public QDialog
{
    Q_OBJECT
public:
    TAltPassword(Database& db, qint64 userId, const QString& userName, QWidget* parent = nullptr);

    QLineEdit* edtName = nullptr;
    QLineEdit* edtOld = nullptr;
    QLineEdit* edtNew = nullptr;
    QLineEdit* edtRepeat = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void change();

private:
    Database& m_db;
    qint64 m_userId;
};
