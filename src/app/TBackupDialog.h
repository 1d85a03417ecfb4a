#pragma once

#include <QDialog>

class Database;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "备份数据库" and "恢复数据库" (administrators): a backup file, a progress bar and the result in
// one line. A restore first names the database it will replace and asks.
class TBackupDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { Backup, Restore };
    TBackupDialog(Database& db, Mode mode, QWidget* parent = nullptr);

    QLineEdit* edtFile = nullptr;
    QPushButton* btnChoose = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnClose = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* lblStep = nullptr;
    QLabel* lblResult = nullptr;

    void choose();
    // The full path the file box proposes, for the save dialog to open in its folder.
    QString proposedFile() const;
    void start();
    bool running() const { return m_running; }

protected:
    void reject() override;

private:
    bool step(const QString& what, const QString& table, qint64 done, qint64 total);

    Database& m_db;
    Mode m_mode;
    bool m_running = false;
    bool m_cancel = false;
    bool m_restored = false;
};
