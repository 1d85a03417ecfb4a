#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

// "欢迎！": the login dialog.
class TAppLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TAppLogin(QWidget* parent = nullptr);

    bool FLoginOK = false;
    QComboBox* cbUserCode = nullptr;
    QLineEdit* edtPwd = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void tryLogin();
};

// Shows the login dialog modally; true when a user logged in.
bool RunLogin(QWidget* parent = nullptr);
