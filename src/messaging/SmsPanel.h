#pragma once

#include <QGroupBox>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The account box of both messaging windows ("账号", "密码", "新密码", "查询余额", "修改密码"),
// stored under the window's keys of SysInfo.ini, with the window's status box.
class SmsAccountBox : public QGroupBox
{
    Q_OBJECT
public:
    enum class StoreWhen { BeforeQuery, AfterQuery };
    SmsAccountBox(const QString& idKey, const QString& passwordKey, StoreWhen when, QPlainTextEdit* status,
                  QWidget* parent = nullptr);

    // Reads the stored account into the boxes (missing keys give empty boxes).
    void loadStored();
    QString account() const;
    QString password() const;

    QLineEdit* accountEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* newPasswordEdit = nullptr;
    QPushButton* balanceButton = nullptr;
    QPushButton* changeButton = nullptr;
    // Says where the gateway is set up while none is; hidden once one is.
    QLabel* setupHint = nullptr;

    // The window's buttons that reach the gateway: held disabled, with the account box's own,
    // until a gateway is set up. Checked again by refreshConfigured().
    void holdUntilConfigured(const QList<QPushButton*>& sendButtons);
    void refreshConfigured();

    void queryBalance();
    void changePassword();

private:
    void store();
    QString m_idKey, m_passwordKey;
    StoreWhen m_when;
    QPlainTextEdit* m_status;
    QList<QPushButton*> m_held;
};

namespace SmsUi {
// Runs one gateway request with a busy indicator (shown when it takes longer than a moment).
QString busy(QWidget* parent, const QString& label, const std::function<QString()>& request);
// Whether a gateway is set in SysInfo.ini; says where to set it when not.
bool checkConfigured(QWidget* parent);
// The batch send of a window: checks content and numbers ("内容不能为空！", "号码不能为空！"),
// sends with a progress dialog that can stop between batches, leaves the numbers of batches that
// were not accepted in `numberBox`, shows the status in `status` and the closing message.
// `whenAccepted` runs before the closing message when every batch was accepted. True then.
bool sendBatches(QWidget* parent, const QString& account, const QString& password, QPlainTextEdit* contentBox,
                 QPlainTextEdit* numberBox, QPlainTextEdit* status, const std::function<void()>& whenAccepted = {});
// The number of lines of a number box (blank lines not counted).
int numberCount(const QPlainTextEdit* box);
// The count label's text: "共 N 个号码".
QString countText(const QPlainTextEdit* box);
} // namespace SmsUi
