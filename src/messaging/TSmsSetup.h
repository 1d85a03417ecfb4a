#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// 短信设置: where the SMS gateway is and the account the messaging windows start with, kept in
// SysInfo.ini ([Sms], and the account under both windows' keys of [Default]). For administrators.
class TSmsSetup : public QDialog
{
    Q_OBJECT
public:
    explicit TSmsSetup(QWidget* parent = nullptr);

    QLineEdit* hostEdit = nullptr;
    QSpinBox* portBox = nullptr;
    QComboBox* schemeBox = nullptr;
    QSpinBox* timeoutBox = nullptr;
    QComboBox* charsetBox = nullptr;
    QLineEdit* hotlineEdit = nullptr;
    QLineEdit* accountEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLabel* resultLabel = nullptr;
    QPushButton* testButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;

    // Asks the gateway as typed (saved or not) for the account's balance; the answer goes to
    // resultLabel.
    void test();
    // Checks and stores the settings; closes the window when they are stored.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
