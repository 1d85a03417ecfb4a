#pragma once

#include "session/UserAdmin.h"

#include <QDialog>
#include <QMap>

class Database;
class QComboBox;
class QPushButton;
class QTableWidget;
class QTreeWidget;

// "用户权限分配": grants a user's rights, module by module.
class TRight : public QDialog
{
    Q_OBJECT
public:
    explicit TRight(Database& db, QWidget* parent = nullptr);

    QComboBox* cbUser = nullptr;
    QPushButton* btnAll = nullptr;
    QPushButton* btnNone = nullptr;
    QPushButton* btnSave = nullptr;
    QTreeWidget* tree = nullptr;
    QTableWidget* grid = nullptr;

    // The chosen user's id; 0 when none is chosen.
    qint64 userId() const;
    void chooseUser(int index);
    void openModule(const QString& module);
    void setAll(bool granted);
    // Writes the ticks not yet stored; false when that failed (the error was shown).
    bool post();

    void done(int result) override;

private:
    void showGrants(const QList<UserAdmin::Grant>& grants);

    Database& m_db;
    QList<UserAdmin::Grant> m_shown;
    QMap<qint64, bool> m_pending; // rightkey -> ticked, not yet written
    bool m_filling = false;
};
