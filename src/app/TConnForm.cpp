/*
 * Builds the connection dialog and turns its fields into a connection string that is stored to a
 * file. The simple view shows only the server box and a test button; the hidden advanced panel
 * adds user, password, driver, database, TLS settings and standby reads. test gathers the fields,
 * creates the embedded SQLite file on request, and lists the server's databases; in the simple
 * view it then accepts at once. acceptConnection rejects strings that are too long or hold
 * characters the scrambler cannot keep, writes the connection file, and keeps the string for
 * connectionString. ConfigureConnection seeds the defaults and runs the dialog modally.
 */
#include "TConnForm.h"

#include "data/DbError.h"
#include "session/AppPaths.h"
#include "session/ConnectionSetup.h"
#include "session/Scrambler.h"
#include "widgets/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The link target "#" is never followed; the label only raises linkActivated. The accessible name
// is the plain text because the label's own text is markup.
QLabel* link(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text), parent);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    l->setAccessibleName(text);
    return l;
}

// Whether this file exists decides, once at construction, whether the start-database link is
// shown.
QString serverProgram()
{
    return AppPaths::filePath(QStringLiteral("DBServer"));
}
} // namespace

TConnForm::TConnForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("数据库连接配置"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The port is read once here and copied into every Fields; no widget edits it.
    m_port = ConnectionSetup::dbPort();

    auto* layout = new QVBoxLayout(this);
    // A fixed size constraint makes the dialog grow and shrink with the advanced panel when
    // setAdvanced calls adjustSize.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* source = new QGroupBox(QStringLiteral("数据源配置"), this);
    auto* sourceLayout = new QVBoxLayout(source);
    auto* row = new QHBoxLayout;
    auto* serverLabel = new QLabel(QStringLiteral("服务器IP："), source);
    cmbServer = new QComboBox(source);
    cmbServer->setEditable(true);
    cmbServer->setMinimumWidth(220);
    const QString hint = QStringLiteral("使用内置数据库时直接按“测试”。连接服务器时，请到服务器电脑上查看数据库服务的地址，"
                                        "把显示的 IP 地址填入此框，再按“测试”。");
    cmbServer->setToolTip(hint + QStringLiteral("\n服务器集群：依次填写每台服务器，用分号分隔，如 db1,5432;db2,5432。"));
    serverLabel->setBuddy(cmbServer);
    btnTest = new QPushButton(QStringLiteral("测试(&T)"), source);
    row->addWidget(serverLabel);
    row->addWidget(cmbServer, 1);
    row->addWidget(btnTest);
    sourceLayout->addLayout(row);
    auto* hintLabel = new QLabel(hint, source);
    hintLabel->setWordWrap(true);
    hintLabel->setStyleSheet(QStringLiteral("color: #555;"));
    sourceLayout->addWidget(hintLabel);
    layout->addWidget(source);

    RzPanel2 = new QWidget(this);
    auto* panelLayout = new QVBoxLayout(RzPanel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* other = new QGroupBox(QStringLiteral("其他信息配置"), RzPanel2);
    auto* form = new QFormLayout(other);
    edtUser = new QLineEdit(other);
    edtPassword = new QLineEdit(other);
    edtPassword->setEchoMode(QLineEdit::Password);
    cmbProvider = new QComboBox(other);
    cmbProvider->setEditable(true);
    cmbDataBase = new QComboBox(other);
    cmbDataBase->setEditable(true);
    form->addRow(QStringLiteral("用户名："), edtUser);
    form->addRow(QStringLiteral("密码："), edtPassword);
    form->addRow(QStringLiteral("驱动名："), cmbProvider);
    form->addRow(QStringLiteral("数据库："), cmbDataBase);
    // Branches reach the server over the internet: encryption and the authority that vouches for
    // the server's certificate (PostgreSQL only).
    cmbSslMode = new QComboBox(other);
    // The default item's data is an empty string, so Fields.sslMode is empty when it is chosen.
    cmbSslMode->addItem(QStringLiteral("（默认）"), QString());
    cmbSslMode->addItem(QStringLiteral("require：加密"), QStringLiteral("require"));
    cmbSslMode->addItem(QStringLiteral("verify-ca：加密并验证证书"), QStringLiteral("verify-ca"));
    cmbSslMode->addItem(QStringLiteral("verify-full：加密并验证证书和服务器名"), QStringLiteral("verify-full"));
    cmbSslMode->addItem(QStringLiteral("disable：不加密"), QStringLiteral("disable"));
    cmbSslMode->setToolTip(QStringLiteral("经互联网连接服务器时请选 verify-full，并指定根证书。"));
    form->addRow(QStringLiteral("加密连接："), cmbSslMode);
    auto* certRow = new QHBoxLayout;
    edtRootCert = new QLineEdit(other);
    edtRootCert->setPlaceholderText(QStringLiteral("如 root.crt（放在程序文件夹中）"));
    btnRootCert = new QPushButton(QStringLiteral("选择..."), other);
    certRow->addWidget(edtRootCert, 1);
    certRow->addWidget(btnRootCert);
    form->addRow(QStringLiteral("根证书："), certRow);
    // The row's field is a layout, which cannot be a buddy, so the row label is tied to the line
    // edit instead.
    if (auto* certLabel = qobject_cast<QLabel*>(form->labelForField(certRow))) certLabel->setBuddy(edtRootCert);
    connect(btnRootCert, &QPushButton::clicked, this, [this] {
        const QString f = Prompt::instance().openFile(this, QStringLiteral("选择根证书"),
                                                      QStringLiteral("证书 (*.crt *.pem *.cer);;所有文件 (*)"));
        if (f.isEmpty()) return;
        // A certificate in the application folder is stored by name, keeping the stored string short.
        const QString rel = QDir(AppPaths::home()).relativeFilePath(f);
        edtRootCert->setText(rel.startsWith(QStringLiteral("..")) ? f : rel);
    });
    // Several servers ("db1,5432;db2,5432"): statistics and the tracking service may read from a standby.
    chkStandbyReads = new QCheckBox(QStringLiteral("统计与查询服务从备用服务器读取"), other);
    chkStandbyReads->setToolTip(QStringLiteral("服务器填写多台（如 db1,5432;db2,5432）时有效：统计报表、图表及其导出和客户查询页面"
                                               "优先连接备用服务器，把主服务器留给开单和收款。"));
    // An empty label places the check box in the field column.
    form->addRow(QString(), chkStandbyReads);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("确定"), other);
    // OK stays disabled until a test succeeds.
    BitBtn1->setEnabled(false);
    Button1 = new QPushButton(QStringLiteral("测试(&T)"), other);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(Button1);
    form->addRow(buttons);
    panelLayout->addWidget(other);
    // The panel starts hidden; advanced() reads this hidden state.
    RzPanel2->hide();
    layout->addWidget(RzPanel2);

    auto* bar = new QHBoxLayout;
    BitBtn2 = link(QStringLiteral("启动数据库"), this);
    BitBtn2->setVisible(QFile::exists(serverProgram()));
    AdvConfig = link(QStringLiteral("高级配置"), this);
    MinBox = link(QStringLiteral("简单配置"), this);
    MinBox->hide();
    bar->addWidget(BitBtn2);
    bar->addStretch();
    bar->addWidget(AdvConfig);
    bar->addWidget(MinBox);
    layout->addLayout(bar);

    cmbProvider->addItems(ConnectionSetup::availableProviders());
    // SQLite is preselected as the driver, together with the default password and the database
    // name KAVO.
    cmbProvider->setCurrentText(ConnectionString::SQLiteProvider);
    edtPassword->setText(ConnectionSetup::defaultPassword());
    cmbDataBase->setCurrentText(QStringLiteral("KAVO"));

    connect(btnTest, &QPushButton::clicked, this, &TConnForm::test);
    connect(Button1, &QPushButton::clicked, this, &TConnForm::test);
    connect(BitBtn1, &QPushButton::clicked, this, &TConnForm::acceptConnection);
    connect(AdvConfig, &QLabel::linkActivated, this, [this] { setAdvanced(true); });
    connect(MinBox, &QLabel::linkActivated, this, [this] { setAdvanced(false); });
    connect(BitBtn2, &QLabel::linkActivated, this, &TConnForm::startDatabaseServer);
    // In the simple view, Enter runs the test; setAdvanced moves the default to the visible test
    // button.
    btnTest->setDefault(true);
}

bool TConnForm::advanced() const
{
    // isHidden is used instead of isVisible so the answer is also correct before the dialog is
    // shown.
    return !RzPanel2->isHidden();
}

void TConnForm::setAdvanced(bool on)
{
    RzPanel2->setVisible(on);
    btnTest->setVisible(!on);
    AdvConfig->setVisible(!on);
    MinBox->setVisible(on);
    (on ? Button1 : btnTest)->setDefault(true);
    // Together with the fixed size constraint, this resizes the dialog to fit the panel shown or
    // hidden.
    adjustSize();
}

// Returns true when the SQLite file already exists or was created. It returns false when the user
// declines, cancels the password prompt, or creation fails or is cancelled. Only the driver and
// database name determine the path.
bool TConnForm::ensureEmbedded()
{
    ConnectionSetup::Fields f;
    f.provider = cmbProvider->currentText();
    f.database = cmbDataBase->currentText();
    const QString path = ConnectionSetup::sqlitePath(f);
    if (QFile::exists(path)) return true;
    if (!Prompt::ask(this, QStringLiteral("内置数据库 %1 还不存在，是否现在建立？").arg(QDir::toNativeSeparators(path))))
        return false;
    QString password;
    // Asks again until a non-empty password is given or the prompt is cancelled.
    for (;;) {
        if (!Prompt::instance().inputText(this, QStringLiteral("建立数据库"),
                                          QStringLiteral("请设置系统管理员 admin 的密码："), &password, true))
            return false;
        if (!password.isEmpty()) break;
        Prompt::info(this, QStringLiteral("密码不能为空！"));
    }
    // The progress dialog works in percent, 0 to 100, and shows at once because the minimum
    // duration is zero.
    QProgressDialog progress(QStringLiteral("正在建立数据库……"), QStringLiteral("取消"), 0, 100, this);
    progress.setWindowTitle(QStringLiteral("建立数据库"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setMinimumWidth(380);
    bool ok = guarded(this, [&] {
        ConnectionSetup::createEmbedded(path, password, [&](const QString& text, int done, int total) {
            progress.setLabelText(text);
            // Example: step 3 of 12 gives 25. A total of 0 shows 0 instead of dividing by zero.
            progress.setValue(total ? done * 100 / total : 0);
            // The callback returns false once Cancel has been pressed.
            return !progress.wasCanceled();
        });
    });
    progress.close();
    // The file may be left in place after a failure. The caller only learns that creation did not
    // finish.
    return ok;
}

// The driver and server are trimmed here but the database name is not; acceptConnection trims all
// three.
void TConnForm::test()
{
    ConnectionSetup::Fields f;
    f.provider = cmbProvider->currentText().trimmed();
    f.password = edtPassword->text();
    f.user = edtUser->text();
    f.database = cmbDataBase->currentText();
    f.server = cmbServer->currentText().trimmed();
    f.port = m_port;
    f.sslMode = cmbSslMode->currentData().toString();
    f.sslRootCert = edtRootCert->text().trimmed();
    f.preferStandbyReads = chkStandbyReads->isChecked();
    try {
        // The embedded file must exist before it can be listed. If the user declines, the test
        // ends without any message.
        if (f.provider == ConnectionString::SQLiteProvider && !ensureEmbedded()) return;
        const QStringList names = ConnectionSetup::listDatabases(f);
        // The listed names replace the previous items; the text is overwritten again after the
        // success message.
        cmbDataBase->clear();
        cmbDataBase->addItems(names);
        if (!names.isEmpty()) cmbDataBase->setCurrentIndex(0);
    } catch (const DbError& e) {
        Prompt::info(this, QStringLiteral("连接失败!") + QStringLiteral("\n\n") + e.message());
        return;
    }
    Prompt::info(this, QStringLiteral("连接成功!"));
    // The firm's database is "KAVO" unless the user picks another from the list; an embedded
    // database keeps the file name typed.
    cmbDataBase->setCurrentText(f.provider == ConnectionString::SQLiteProvider ? f.database : QStringLiteral("KAVO"));
    BitBtn1->setEnabled(true);
    // In the simple view a successful test finishes the dialog; in the advanced view the user
    // confirms with OK.
    if (!advanced()) acceptConnection();
}

// Gathers the same fields as test, so a change made after a successful test is saved without being
// tested again.
void TConnForm::acceptConnection()
{
    ConnectionSetup::Fields f;
    f.provider = cmbProvider->currentText().trimmed();
    f.password = edtPassword->text();
    f.user = edtUser->text();
    f.database = cmbDataBase->currentText().trimmed();
    f.server = cmbServer->currentText().trimmed();
    f.port = m_port;
    f.sslMode = cmbSslMode->currentData().toString();
    f.sslRootCert = edtRootCert->text().trimmed();
    f.preferStandbyReads = chkStandbyReads->isChecked();
    const QString stored = ConnectionSetup::storedString(f);
    // The length is checked before the characters and the file write, so nothing is written when
    // the string is too long.
    if (stored.size() > ConnectionSetup::kMaxStoredLength) {
        Prompt::info(this, QStringLiteral("连接信息过长（%1 个字符，最多 %2 个），无法保存。请缩短服务器、用户名、密码或数据库名。")
                               .arg(stored.size())
                               .arg(ConnectionSetup::kMaxStoredLength));
        return;
    }
    // firstUnkept returns the index of the first character the scrambler cannot keep, or a
    // negative value when every character can be kept. That character is quoted in the message.
    if (const qsizetype at = Scrambler::firstUnkept(stored); at >= 0) {
        Prompt::info(this, QStringLiteral("连接信息中的字符“%1”无法保存：连接文件只能保存西文字符（不含汉字）。"
                                          "请修改服务器、用户名、密码或数据库名。")
                               .arg(stored.at(at)));
        return;
    }
    if (!ConnectionSetup::writeConnectionFile(FUDLFileName, stored, f.server)) {
        Prompt::error(this, QStringLiteral("无法写入连接文件 %1").arg(FUDLFileName));
        return;
    }
    // m_stored is set only after a successful write, so connectionString stays empty unless the
    // dialog was accepted this way.
    m_stored = stored;
    accept();
}

void TConnForm::startDatabaseServer()
{
    // The server runs detached with the program folder as its working directory. Whether it
    // started is not checked.
    QProcess::startDetached(serverProgram(), {}, AppPaths::home());
}

std::optional<QString> ConfigureConnection(QWidget* parent)
{
    // The file name must be set before exec, because acceptConnection writes to FUDLFileName.
    TConnForm form(parent);
    form.FUDLFileName = AppPaths::connectionFile();
    form.cmbServer->addItem(QStringLiteral("127.0.0.1"));
    form.cmbServer->setCurrentIndex(0);
    form.edtUser->setText(QStringLiteral("sa"));
    // Cancelling or closing the dialog gives nullopt; otherwise the string that was written.
    if (form.exec() != QDialog::Accepted) return std::nullopt;
    return form.connectionString();
}
