#pragma once

#include <QHash>
#include <QMainWindow>

class QMdiArea;
class QAction;
class QMenu;
class QLabel;
class QToolButton;

// The main window: menus, tool bar, status bar and the child windows inside it.
class TMian : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMian(QWidget* parent = nullptr);

    QMdiArea* mdiArea() const { return m_mdi; }
    // A menu entry or menu by its caption (the captions are unique), for rights and tests.
    QAction* entry(const QString& caption) const { return m_entries.value(caption); }
    QMenu* menu(const QString& caption) const { return m_menus.value(caption); }
    QToolButton* toolButton(const QString& caption) const { return m_tools.value(caption); }
    QLabel* statusPanel(int index) const;

    // Opens a child window once per class; brings an open one to the front. Returns it.
    QWidget* CreateMDIForm(const QString& className);
    // Applies the user's rights, suffixes and status bar (once, when first shown).
    void applyUser();
    // Closes every window without asking (what they hold is gone) and the main window itself;
    // start-up then asks for the login again.
    void endSession();

signals:
    void sessionEnded();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    QAction* addEntry(QMenu* menu, const QString& caption, const QString& className);
    void designTemplate(const QString& file);
    void applyRights(const QSet<int>& denied);

    QMdiArea* m_mdi = nullptr;
    QHash<QString, QAction*> m_entries;
    QHash<QString, QMenu*> m_menus;
    QHash<QString, QToolButton*> m_tools;
    QList<QLabel*> m_panels;
    bool m_applied = false;
    bool m_closing = false;
};
