/*
 * Runs a manual backup to, or restore from, a backup file for the session's database. One dialog
 * serves both; its Mode picks the titles, the file picker and the Backup call. start() does the
 * work on the GUI thread. step() is the progress callback: it repaints and processes events, so
 * the Close button can set m_cancel through reject(). A finished restore emits databaseReplaced on
 * the session and leaves the controls disabled. m_running blocks a second start while events are
 * being processed.
 */
#include "TBackupDialog.h"

#include "backup/Backup.h"
#include "backup/BackupFile.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "session/AppPaths.h"
#include "session/TDBM.h"
#include "widgets/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kFilter = QStringLiteral("Karvel 备份 (*.bak);;所有文件 (*)");

QString seconds(qint64 ms)
{
    // Converts milliseconds to seconds with one decimal; 1234 gives "1.2".
    return QString::number(double(ms) / 1000.0, 'f', 1);
}
} // namespace

TBackupDialog::TBackupDialog(Database& db, Mode mode, QWidget* parent) : QDialog(parent), m_db(db), m_mode(mode)
{
    const bool backup = mode == Mode::Backup;
    setWindowTitle(backup ? QStringLiteral("备份数据库") : QStringLiteral("恢复数据库"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumWidth(560);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* database = new QLabel(Backup::describe(db.connectionString()), this);
    database->setWordWrap(true);
    form->addRow(QStringLiteral("数据库："), database);
    auto* fileRow = new QHBoxLayout;
    edtFile = new QLineEdit(this);
    btnChoose = new QPushButton(QStringLiteral("选择(&S)..."), this);
    fileRow->addWidget(edtFile, 1);
    fileRow->addWidget(btnChoose);
    form->addRow(QStringLiteral("备份文件："), fileRow);
    if (auto* l = qobject_cast<QLabel*>(form->labelForField(fileRow))) l->setBuddy(edtFile);
    layout->addLayout(form);

    progress = new QProgressBar(this);
    progress->setRange(0, 100);
    progress->setValue(0);
    lblStep = new QLabel(this);
    lblResult = new QLabel(this);
    lblResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(progress);
    layout->addWidget(lblStep);
    layout->addWidget(lblResult);

    auto* buttons = new QHBoxLayout;
    btnStart = new QPushButton(backup ? QStringLiteral("开始备份(&B)") : QStringLiteral("开始恢复(&R)"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    buttons->addStretch();
    buttons->addWidget(btnStart);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    if (backup)
        edtFile->setText(QDir(QDir::homePath()).filePath(Backup::dailyFileName(Clock::today())));
    connect(btnChoose, &QPushButton::clicked, this, &TBackupDialog::choose);
    connect(btnStart, &QPushButton::clicked, this, &TBackupDialog::start);
    connect(btnClose, &QPushButton::clicked, this, &TBackupDialog::reject);
    btnStart->setDefault(true);
}

QString TBackupDialog::proposedFile() const
{
    // The file dialog opens where the box proposes, not in a folder the clerk never saw.
    const QString typed = QDir::fromNativeSeparators(edtFile->text().trimmed());
    // An empty box gives an empty path, which leaves the save dialog to pick its own folder.
    if (typed.isEmpty()) return {};
    // A relative name is placed in the home folder: "x.bak" becomes <home>/x.bak.
    return QFileInfo(typed).isAbsolute() ? typed : QDir(QDir::homePath()).filePath(typed);
}

void TBackupDialog::choose()
{
    // Restore ignores the typed text and opens the picker with only the filter.
    const QString f =
        m_mode == Mode::Backup
            ? Prompt::instance().saveFile(this, QStringLiteral("备份到"), proposedFile(), kFilter)
            : Prompt::instance().openFile(this, QStringLiteral("选择备份文件"), kFilter);
    // A cancelled picker returns an empty name and leaves the box unchanged.
    if (!f.isEmpty()) edtFile->setText(QDir::toNativeSeparators(f));
}

bool TBackupDialog::step(const QString& what, const QString& table, qint64 done, qint64 total)
{
    lblStep->setText(QStringLiteral("%1 %2：%3 / %4 行").arg(what, table).arg(done).arg(total));
    // Computes the percentage done: 250 of 1000 rows gives 25, and a table with zero rows counts
    // as complete.
    progress->setValue(total > 0 ? int(done * 100 / total) : 100);
    // Processing events here keeps the dialog painted and lets a cancel click reach reject()
    // during the work.
    QApplication::processEvents();
    // Returning false tells the Backup call to stop.
    return !m_cancel;
}

void TBackupDialog::start()
{
    // A click that arrives while step() processes events must not start a second run.
    if (m_running) return;
    const QString file = QDir::fromNativeSeparators(edtFile->text().trimmed());
    if (file.isEmpty()) {
        Prompt::info(this, QStringLiteral("请选择备份文件。"));
        edtFile->setFocus();
        return;
    }
    // A relative path is resolved against the current directory.
    const QString path = QFileInfo(file).absoluteFilePath();
    // The embedded database's folder belongs to SQLite alone (compared by the real folder, so a
    // link to it is refused as well).
    const bool embeddedFolder =
        BackupFile::inFolder(path, AppPaths::databaseDir()) ||
        (m_db.kind() == Dialect::Kind::SQLite &&
         BackupFile::inFolder(path, QFileInfo(m_db.connectionString().dataSource.trimmed()).absolutePath()));
    if (embeddedFolder) {
        Prompt::info(this, QStringLiteral("备份文件不能放在数据库文件夹 %1 中，请另选位置（最好是另一块磁盘或 U 盘）。")
                               .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
        return;
    }
    Backup::Manifest manifest;
    if (m_mode == Mode::Restore) {
        // The manifest is read before anything changes, so an unreadable file stops here, and its
        // details can be shown in the question.
        if (!guarded(this, [&] { manifest = Backup::readManifest(path); })) return;
        const QString question =
            QStringLiteral("恢复将用备份文件 %1（%2 备份，来自 %3，共 %4 行）\n替换 %5 中的全部数据。\n\n"
                           "现有数据将被覆盖，其他电脑请先退出本程序。是否继续？")
                .arg(QDir::toNativeSeparators(path), Db::dateTimeText(manifest.created), manifest.source)
                .arg(manifest.totalRows())
                .arg(Backup::describe(m_db.connectionString()));
        if (!Prompt::ask(this, question, QStringLiteral("恢复数据库"))) return;
    }
    // From here until the result is shown, the inputs are disabled and Close acts as cancel.
    m_running = true;
    m_cancel = false;
    btnStart->setEnabled(false);
    btnChoose->setEnabled(false);
    edtFile->setEnabled(false);
    btnClose->setText(QStringLiteral("取消"));
    lblResult->clear();
    QElapsedTimer timer;
    timer.start();
    // Adapts step() to the callback that Backup::backup and Backup::restore take.
    const auto onStep = [this](const QString& w, const QString& t, qint64 d, qint64 n) { return step(w, t, d, n); };
    QString result;
    try {
        if (m_mode == Mode::Backup) {
            manifest = Backup::backup(m_db, path, onStep);
            result = QStringLiteral("备份完成：%1 个表 %2 行，用时 %3 秒，已保存到 %4")
                         .arg(manifest.tables.size())
                         .arg(manifest.totalRows())
                         .arg(seconds(timer.elapsed()), QDir::toNativeSeparators(path));
        } else {
            manifest = Backup::restore(path, m_db, true, onStep);
            result = QStringLiteral("恢复完成：%1 个表 %2 行，用时 %3 秒。所有窗口将关闭，请重新登录。")
                         .arg(manifest.tables.size())
                         .arg(manifest.totalRows())
                         .arg(seconds(timer.elapsed()));
            m_restored = true;
        }
        // guarded keeps a syslog failure from turning a finished run into a failure message.
        guarded(this, [&] {
            TDBM::dm().syslog(m_mode == Mode::Backup ? QStringLiteral("备份数据库") : QStringLiteral("恢复数据库"),
                              QDir::toNativeSeparators(path));
        });
    } catch (const Backup::Cancelled&) {
        // A cancelled run shows a message for its mode instead of an error.
        result = m_mode == Mode::Backup ? QStringLiteral("已取消备份，没有生成备份文件。")
                                        : QStringLiteral("已取消恢复，数据库保持原样。");
    } catch (const DbError& e) {
        result = (m_mode == Mode::Backup ? QStringLiteral("备份失败：") : QStringLiteral("恢复失败，数据库保持原样："))
                 + e.message().simplified();
    }
    lblResult->setText(result);
    lblStep->clear();
    m_running = false;
    // After a restore the controls stay disabled and the dialog only reports, since the data
    // behind every open window has changed.
    if (m_restored) {
        // Nothing more may be done on what the windows show: they close and the login comes again.
        Prompt::info(this, result);
        // databaseReplaced is emitted on the session object, not on this dialog.
        emit TDBM::dm().databaseReplaced();
        return;
    }
    btnStart->setEnabled(true);
    btnChoose->setEnabled(true);
    edtFile->setEnabled(true);
    btnClose->setText(QStringLiteral("关闭"));
}

void TBackupDialog::reject()
{
    // Esc or "取消" while running stops the work; the dialog closes only when idle.
    if (m_running) {
        // step() reads this flag, so the work stops at its next progress report.
        m_cancel = true;
        return;
    }
    // When idle, Esc and Close close the dialog as usual.
    QDialog::reject();
}
