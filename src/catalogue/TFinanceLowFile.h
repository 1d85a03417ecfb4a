#pragma once

#include "logic/LowFileStore.h"

#include <QDialog>

class Database;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;

// The parameter catalogue editor ("基本信息配置"): the list names on the left, the selected
// list's rows on the right, edit boxes under them. One pending row at a time, written only by
// "保存"; leaving the row, "取消" or closing discards it.
class TFinanceLowFile : public QDialog
{
    Q_OBJECT
public:
    explicit TFinanceLowFile(Database& db, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QTableWidget* grid() const { return m_grid; }
    QLineEdit* nameBox() const { return m_paramname; }
    QLineEdit* codeBox() const { return m_parambm; }
    QLineEdit* valueBox() const { return m_str1; }
    QLineEdit* noteBox() const { return m_readme; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* exitButton() const { return m_exit; }
    bool isEditing() const { return m_editing; }

    void selectList(const QString& name);
    void addRow();
    void saveRow();
    void cancelRow();
    void deleteRow();

private:
    void loadList(const QString& name);
    void showRow(int row);
    void startEditing();
    void setEditing(bool editing);
    void discardPending();
    void fillGridRow(int row);
    QString currentList() const;

    Database& m_db;
    QList<LowFileRow> m_rows;
    int m_current = -1;
    LowFileRow m_original; // the row as it was before the pending change
    bool m_editing = false;
    bool m_loading = false;

    QTreeWidget* m_tree = nullptr;
    QTableWidget* m_grid = nullptr;
    QLineEdit* m_paramname = nullptr;
    QLineEdit* m_parambm = nullptr;
    QLineEdit* m_str1 = nullptr;
    QLineEdit* m_readme = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_exit = nullptr;
};
