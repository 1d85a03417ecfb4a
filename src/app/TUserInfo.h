#pragma once

#include <QDialog>

class Database;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "用户管理": the account list with its edit boxes.
class TUserInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TUserInfo(Database& db, QWidget* parent = nullptr);

    enum class Mode { Browsing, Adding, Editing };
    Mode mode() const { return m_mode; }

    QPushButton* btnAdd = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClose = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtPassword = nullptr;
    QComboBox* cbDept = nullptr;
    QTableWidget* grid = nullptr;

    void addAccount();
    void editCurrent();
    void save();
    void cancel();
    void deleteCurrent();
    // The id of the grid's current row; 0 when the list is empty.
    qint64 currentId() const;

private:
    void reload(qint64 selectId);
    void setMode(Mode mode);
    void showCurrent();

    Database& m_db;
    Mode m_mode = Mode::Browsing;
    qint64 m_editedId = 0;
};
