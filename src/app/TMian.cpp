/*
 * Main window of the client: an MDI area with menus, a tool bar and status panels, all built from
 * fixed tables of captions and window class names. Menu entries and tool buttons are kept in
 * hashes keyed by caption, which the rights code uses to hide entries and menus and to disable
 * buttons. The window registers itself with WindowRegistry as the MDI host, so forms open as
 * maximized sub-windows. It applies the logged-in user's name, department and rights on first show
 * and asks before closing. When the database is replaced, endSession removes every window without
 * asking and emits sessionEnded.
 */
#include "TMian.h"

#include "session/AppPaths.h"
#include "session/RightsService.h"
#include "session/TDBM.h"
#include "widgets/BadgeIcon.h"
#include "widgets/Prompt.h"
#include "widgets/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace {
// One menu line. A null className marks a separator, and its caption is then ignored.
struct MenuEntry
{
    const char* caption;
    const char* className; // nullptr for a separator
};
} // namespace

TMian::TMian(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Karvel"));
    m_mdi = new QMdiArea(this);
    m_mdi->setBackground(QColor(253, 244, 223));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    // Menus must be built before the tool bar, because each tool button looks up its target action
    // in m_entries by caption.
    buildMenus();
    buildToolBar();
    buildStatusBar();

    WindowRegistry::MdiHost host;
    // Activates and returns the first sub-window whose widget carries the requested class
    // property; returns nullptr when none does.
    host.find = [this](const QString& className) -> QWidget* {
        for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
            QWidget* w = sub->widget();
            if (w && w->property(WindowRegistry::kClassProperty).toString() == className) {
                m_mdi->setActiveSubWindow(sub);
                return w;
            }
        }
        return nullptr;
    };
    host.add = [this](QWidget* w) {
        QMdiSubWindow* sub = m_mdi->addSubWindow(w);
        // Closed sub-windows are deleted, so the sub-window list holds only the ones still open.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowIcon(windowIcon());
        sub->showMaximized();
        w->setFocus();
    };
    host.parent = this;
    WindowRegistry::setMdiHost(host);
    // The session-end hook is connected only when a TDBM instance already exists.
    if (TDBM* dm = TDBM::instance()) connect(dm, &TDBM::databaseReplaced, this, &TMian::endSession);
}

void TMian::endSession()
{
    // m_closing blocks re-entry and makes the closeEvent triggered by close() below accept without
    // asking.
    if (m_closing) return;
    m_closing = true;
    // Every window shows and would write rows of the database as it was: none may stay, and none
    // may ask to save what it holds.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only visible windows are taken down; popups, tooltips and the desktop widget are
        // skipped.
        if (w == this || !w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip ||
            w->windowType() == Qt::Desktop)
            continue;
        w->hide(); // ends a dialog's own event loop too
        w->deleteLater();
    }
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        sub->hide();
        sub->deleteLater();
    }
    // Reaches closeEvent, which accepts at once because m_closing is already set.
    close();
    emit sessionEnded();
}

// The action is disabled when the registry knows no such class name. The action is stored by
// caption, and inserting an equal caption again replaces the earlier entry in m_entries.
QAction* TMian::addEntry(QMenu* menu, const QString& caption, const QString& className)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(className);
    a->setEnabled(WindowRegistry::has(className));
    connect(a, &QAction::triggered, this, [this, className] {
        guarded(this, [&] {
            // Both branches end in WindowRegistry::open with this window as parent, so every
            // failure is handled by the surrounding guarded call.
            if (WindowRegistry::kind(className) == WindowRegistry::Kind::MdiChild)
                CreateMDIForm(className);
            else
                WindowRegistry::open(className, {}, this);
        });
    });
    m_entries.insert(caption, a);
    return a;
}

void TMian::buildMenus()
{
    // Each menu gets its own access letter (Alt+letter), the pinyin initial of its first word.
    static const QHash<QString, QChar> access = {
        {QStringLiteral("基础资料"), u'J'}, {QStringLiteral("业务管理"), u'Y'}, {QStringLiteral("客户管理"), u'K'},
        {QStringLiteral("账务管理"), u'Z'}, {QStringLiteral("统计分析"), u'T'}, {QStringLiteral("系统管理"), u'X'},
        {QStringLiteral("帮助"), u'H'},
    };
    // Example: "账务管理" with letter Z becomes "账务管理(&Z)". A title missing from the table gets a null
    // QChar and stays plain.
    const auto build = [this](const QString& title, std::initializer_list<MenuEntry> entries) {
        const QChar letter = access.value(title);
        QMenu* m = menuBar()->addMenu(letter.isNull() ? title : title + QStringLiteral("(&") + letter + u')');
        // m_menus is keyed by the plain title without the access suffix; applyRights looks menus
        // up by that title.
        m_menus.insert(title, m);
        for (const MenuEntry& e : entries) {
            if (!e.className)
                m->addSeparator();
            else
                addEntry(m, QString::fromUtf8(e.caption), QString::fromLatin1(e.className));
        }
        return m;
    };
    build(QStringLiteral("基础资料"), {{"信息配置", "TFinanceLowFile"}});
    build(QStringLiteral("业务管理"), {{"托运开单", "TNewOrder"},
                                   {"运单列表", "TOrderList"},
                                   {"", nullptr},
                                   {"分拨中心", "TZhuanxMin"},
                                   {"货物跟踪", "TOrderHereForm"},
                                   {"扫描到货", "TScanArrival"},
                                   {"", nullptr},
                                   {"运输报价", "TCargoBj"},
                                   {"调车黄牛", "THuangNiu"}});
    build(QStringLiteral("客户管理"), {{"客户列表", "TCustomer"}, {"", nullptr}, {"专线查询", "TZhuanXian"}});
    build(QStringLiteral("账务管理"), {{"现付收款", "TOrderMin"},
                                   {"到付收款", "TOrderToMin"},
                                   {"回付收款", "TOrderBakMin"},
                                   {"", nullptr},
                                   {"中转专线付款", "TZhuanxPayMin"},
                                   {"回扣付款", "TOrderHKPay"},
                                   {"代收货款付款", "TOrderDSPay"},
                                   {"", nullptr},
                                   {"公司流水账单", "TFinance"},
                                   {"", nullptr},
                                   {"公司信息设置", "TCompany"}});
    build(QStringLiteral("统计分析"), {{"业务量统计", "TOrderFee"},
                                   {"利润统计表", "TOrderDetailFee"},
                                   {"", nullptr},
                                   {"客户联系记录", "TCustLinkView"}});
    QMenu* system = build(QStringLiteral("系统管理"), {{"密码修改", "TAltPassword"},
                                                   {"权限分配", "TRight"},
                                                   {"用户管理", "TUserInfo"},
                                                   {"短信群发", "TMessageGroup"},
                                                   {"短信设置", "TSmsSetup"},
                                                   {"", nullptr},
                                                   {"备份数据库", "TBackupDialog"},
                                                   {"恢复数据库", "TRestoreDialog"}});
    // The submenu is stored under "打印格式" so that rights 97 and 101 can hide it.
    QMenu* formats = system->addMenu(QStringLiteral("打印格式(&G)"));
    m_menus.insert(QStringLiteral("打印格式"), formats);
    const QList<QPair<QString, QString>> templates = {
        {"托运单格式", "SaleOrder.fr3"},    {"送货单格式", "SongHuo.fr3"},      {"业务统计格式", "OrderFee.fr3"},
        {"客户联系记录", "CustLinkView.fr3"}, {"发货打印清单", "OrderDetail.fr3"}, {"利润统计表", "OrderDetailFee.fr3"},
    };
    for (const auto& [caption, file] : templates) {
        QAction* a = formats->addAction(caption);
        const QString f = file;
        // The file name is captured by value, so each action opens its own template.
        connect(a, &QAction::triggered, this, [this, f] { designTemplate(f); });
        // Captions repeat between the statistics menu and this one: key the template entries apart.
        m_entries.insert(QStringLiteral("打印格式/") + caption, a);
    }
    build(QStringLiteral("帮助"), {{"关于", "TAboutForm"}});
    // At the goods with a scanner in hand: one key, wherever the focus is.
    if (QAction* scan = m_entries.value(QStringLiteral("扫描到货"))) scan->setShortcut(Qt::Key_F8);
    // A new waybill is the commonest action of the desk.
    if (QAction* entry = m_entries.value(QStringLiteral("托运开单"))) entry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
}


void TMian::buildToolBar()
{
    QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
    bar->setMovable(false);
    bar->setIconSize(QSize(30, 30));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The padded caption is the key in m_tools, so applyRights must use exactly the same strings;
    // only the accessible name is trimmed. An empty entry caption returns an unconnected button.
    const auto add = [this, bar](const QString& caption, const QIcon& icon, const QString& entryCaption) {
        auto* b = new QToolButton(bar);
        b->setText(caption);
        b->setIcon(icon);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setMinimumSize(67, 50);
        b->setAccessibleName(caption.trimmed());
        bar->addWidget(b);
        m_tools.insert(caption, b);
        if (entryCaption.isEmpty()) return b;
        QAction* target = m_entries.value(entryCaption);
        // The enabled state is copied once from the action. Hiding the action later does not touch
        // the button, which is why applyRights disables buttons on their own.
        b->setEnabled(target && target->isEnabled());
        // target is null when no entry has that caption, and then the click does nothing.
        connect(b, &QToolButton::clicked, this, [target] {
            if (target) target->trigger();
        });
        return b;
    };
    const auto spacer = [bar] {
        auto* w = new QWidget(bar);
        w->setFixedWidth(16);
        bar->addWidget(w);
    };
    add(QStringLiteral(" 运单列表   "), badgeIcon(QStringLiteral("单"), QColor(0x1f, 0x6f, 0xb2)), QStringLiteral("运单列表"));
    bar->addSeparator();
    add(QStringLiteral(" 分拨中心"), badgeIcon(QStringLiteral("分"), QColor(0x2e, 0x8b, 0x57)), QStringLiteral("分拨中心"));
    spacer();
    add(QStringLiteral("专线查询"), badgeIcon(QStringLiteral("线"), QColor(0x8a, 0x5a, 0x2b)), QStringLiteral("专线查询"));
    add(QStringLiteral(" 客户列表"), badgeIcon(QStringLiteral("客"), QColor(0x6a, 0x4c, 0x9c)), QStringLiteral("客户列表"));
    spacer();
    add(QStringLiteral(" 运输报价"), badgeIcon(QStringLiteral("价"), QColor(0xc0, 0x7a, 0x12)), QStringLiteral("运输报价"));
    spacer();
    // Closing here goes through closeEvent and its confirmation.
    QToolButton* quit = add(QStringLiteral("退出系统 "), badgeIcon(QStringLiteral("退"), QColor(0xb0, 0x30, 0x30)), {});
    connect(quit, &QToolButton::clicked, this, &QWidget::close);
}

void TMian::buildStatusBar()
{
    // Label panels and value panels alternate. The values at indices 1, 3 and 5 are filled by
    // applyUser.
    const QList<QPair<QString, int>> panels = {
        {QStringLiteral("用户名："), 80}, {QString(), 100}, {QStringLiteral("站点数："), 80}, {QString(), 100},
        {QStringLiteral("网点："), 50},   {QString(), 100}, {QStringLiteral("Karvel 物流管理"), 100},
        {QStringLiteral("v0.1"), 50},
    };
    for (int i = 0; i < panels.size(); ++i) {
        auto* l = new QLabel(panels[i].first, this);
        l->setMinimumWidth(panels[i].second);
        // Only the user-name and site-count labels are centered.
        if (i == 0 || i == 2) l->setAlignment(Qt::AlignCenter);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(l);
        m_panels.append(l);
    }
}

QLabel* TMian::statusPanel(int index) const
{
    // QList::value returns nullptr for an index out of range.
    return m_panels.value(index);
}

QWidget* TMian::CreateMDIForm(const QString& className)
{
    return WindowRegistry::open(className, {}, this);
}

void TMian::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // The user and rights are applied only on the first show; later shows do not reload them.
    if (!m_applied) {
        m_applied = true;
        applyUser();
    }
}

void TMian::applyUser()
{
    TDBM& dm = TDBM::dm();
    // These indices assume buildStatusBar created its eight panels. The site count is always shown
    // as 1.
    m_panels[1]->setText(dm.UserName);
    m_panels[3]->setText(QStringLiteral("1"));
    m_panels[5]->setText(dm.Dept);
    guarded(this, [&] {
        // Order matters: suffixes and flags are loaded into TDBM before the denied set decides
        // what the menus hide.
        RightsService::loadSuffixes(dm);
        const auto grants = RightsService::load(dm.db(), dm.UserID);
        RightsService::applyFlags(dm, grants);
        applyRights(RightsService::denied(grants));
        // Backup, restore and the SMS gateway are for administrators only.
        for (const char* e : {"备份数据库", "恢复数据库", "短信设置"})
            if (QAction* a = m_entries.value(QString::fromUtf8(e))) a->setVisible(dm.AdminUser);
    });
}

// Each denied right number hides entries or whole menus, or disables tool buttons; unknown numbers
// are ignored. Every step only hides or disables, so the order of the set does not matter.
void TMian::applyRights(const QSet<int>& denied)
{
    const auto hideMenu = [this](const QString& m) {
        if (QMenu* menu = m_menus.value(m)) menu->menuAction()->setVisible(false);
    };
    const auto hide = [this](const QString& e) {
        if (QAction* a = m_entries.value(e)) a->setVisible(false);
    };
    const auto disable = [this](const QString& t) {
        if (QToolButton* b = m_tools.value(t)) b->setEnabled(false);
    };
    for (const int id : denied) {
        switch (id) {
        case 1: hideMenu(QStringLiteral("基础资料")); break;
        case 2: hide(QStringLiteral("信息配置")); break;
        case 10:
            hideMenu(QStringLiteral("业务管理"));
            // their shortcuts must go with the menu
            hide(QStringLiteral("扫描到货"));
            hide(QStringLiteral("托运开单"));
            // These keys must match the padded tool captions given to add in buildToolBar
            // character for character.
            disable(QStringLiteral(" 分拨中心"));
            disable(QStringLiteral(" 运单列表   "));
            break;
        case 11: hide(QStringLiteral("托运开单")); break;
        case 12:
            hide(QStringLiteral("运单列表"));
            disable(QStringLiteral(" 运单列表   "));
            break;
        case 15:
            hide(QStringLiteral("分拨中心"));
            disable(QStringLiteral(" 分拨中心"));
            break;
        case 17:
            hide(QStringLiteral("运输报价"));
            disable(QStringLiteral(" 运输报价"));
            break;
        case 18: hide(QStringLiteral("调车黄牛")); break;
        case 20:
            hide(QStringLiteral("货物跟踪"));
            hide(QStringLiteral("扫描到货"));
            disable(QStringLiteral("专线查询"));
            break;
        case 28: hideMenu(QStringLiteral("客户管理")); break;
        case 29:
            hide(QStringLiteral("客户列表"));
            disable(QStringLiteral(" 客户列表"));
            break;
        case 32: hide(QStringLiteral("专线查询")); break;
        case 67: hideMenu(QStringLiteral("账务管理")); break;
        case 68: hide(QStringLiteral("现付收款")); break;
        case 69: hide(QStringLiteral("公司流水账单")); break;
        case 86: hideMenu(QStringLiteral("统计分析")); break;
        case 87: hide(QStringLiteral("业务量统计")); break;
        case 88: hide(QStringLiteral("利润统计表")); break;
        case 89: hide(QStringLiteral("客户联系记录")); break;
        case 97:
            // Everyone logged in changes his own password: the menu stays with that entry only.
            for (const char* e : {"权限分配", "用户管理", "短信群发"})
                hide(QString::fromUtf8(e));
            // The print-format submenu goes with the administration entries.
            hideMenu(QStringLiteral("打印格式"));
            break;
        case 98: hide(QStringLiteral("权限分配")); break;
        case 99: hide(QStringLiteral("用户管理")); break;
        case 100: hide(QStringLiteral("短信群发")); break;
        case 101: hideMenu(QStringLiteral("打印格式")); break;
        default: break;
        }
    }
}

void TMian::designTemplate(const QString& file)
{
    guarded(this, [&] {
        const QString path = AppPaths::reportFile(file);
        // A missing template file is ignored without any message.
        if (!QFile::exists(path)) return;
        WindowRegistry::open(QStringLiteral("TemplateDesigner"), path, this);
    });
}

void TMian::closeEvent(QCloseEvent* e)
{
    // Set by endSession, or by an earlier confirmed close: the window closes without asking again.
    if (m_closing) {
        e->accept();
        return;
    }
    if (!Prompt::ask(this, QStringLiteral("是否退出系统？"))) {
        e->ignore();
        return;
    }
    // Windows of their own (the waybill entry) end with the program; each asks about what it
    // holds unsaved, and one that stays open keeps the program running.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        // A window that refuses to close cancels the whole exit; windows already closed stay
        // closed.
        if (!w->close()) {
            e->ignore();
            return;
        }
    }
    // Sub-windows that refuse to close stay visible, which the loop below detects.
    m_mdi->closeAllSubWindows();
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (sub->isVisible()) { // a child window refused to close
            e->ignore();
            return;
        }
    // The log line is written inside guarded, and its result is ignored, so a failed write does
    // not stop the exit.
    guarded(this, [] { TDBM::dm().syslog(QStringLiteral("关闭系统")); });
    // Set before accepting so that any later close event on this window is accepted at once.
    m_closing = true;
    e->accept();
}
