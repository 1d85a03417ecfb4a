#pragma once

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QLabel;
class QGroupBox;
class QWidget;

// "数据库连接配置": where the user points the client at its database.
class TConnForm : public QDialog
{
    Q_OBJECT
public:
    explicit TConnForm(QWidget* parent = nullptr);

    // The stored string once accepted.
    QString connectionString() const { return m_stored; }
    QString FUDLFileName;

    QComboBox* cmbServer = nullptr;
    QPushButton* btnTest = nullptr;
    QWidget* RzPanel2 = nullptr;
    QLineEdit* edtUser = nullptr;
    QLineEdit* edtPassword = nullptr;
    QComboBox* cmbProvider = nullptr;
    QComboBox* cmbDataBase = nullptr;
    QComboBox* cmbSslMode = nullptr; // PostgreSQL over the internet: TLS
    QLineEdit* edtRootCert = nullptr;
    QCheckBox* chkStandbyReads = nullptr; // a cluster: reading work may go to a standby
    QPushButton* btnRootCert = nullptr;
    QPushButton* BitBtn1 = nullptr; // 确定
    QPushButton* Button1 = nullptr; // 测试 in the advanced panel
    QLabel* BitBtn2 = nullptr;      // 启动数据库
    QLabel* AdvConfig = nullptr;
    QLabel* MinBox = nullptr;

    bool advanced() const;
    void setAdvanced(bool on);
    void test();
    void acceptConnection();

private:
    void startDatabaseServer();
    bool ensureEmbedded();

    QString m_port;
    QString m_stored;
};

// Shows the dialog; the stored connection string when the user accepted it.
std::optional<QString> ConfigureConnection(QWidget* parent = nullptr);
