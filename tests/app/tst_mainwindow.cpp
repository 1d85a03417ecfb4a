/*
 * Runs the main window against a fresh test database for each test. init gives every test its own
 * home folder, session object, scripted prompt and a window registry whose factories return plain
 * widgets or count their calls. Each test calls userWithRights before it constructs TMian, so the
 * window is built with that user's rights already in place. The tests then check which entries and
 * tool buttons are visible or enabled, how child windows open, and what closing asks and logs.
 * cleanup disposes of every top-level widget and flushes events before it releases the session and
 * the home folder.
 */
#include "ScriptedPrompt.h"
#include "TestDb.h"
#include "app/TMian.h"
#include "session/AppPaths.h"
#include "session/TDBM.h"
#include "widgets/WindowRegistry.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QPointer>
#include <QCloseEvent>
#include <QToolButton>

// A stand-in list window, so the menu has something to open.
class TStandInList : public QWidget
{
    Q_OBJECT
};

// A stand-in entry window that may hold unsaved work and refuse to close.
class TStandInEntry : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Tests set this to true to make closeEvent refuse. While it is false, the close event keeps
    // its default accepted state.
    bool unsaved = false;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // An ignored close event makes close() return false and leaves the widget on screen; the
        // main window's own close then fails as well.
        if (unsaved) e->ignore();
    }
};

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDb::HomeDir> m_home;
    // Rebuilt in every init with a fresh database. It is reset in cleanup only after the widgets
    // are disposed of.
    std::unique_ptr<TDBM> m_dm;
    // Returned by ScriptedPrompt::install. Tests queue replies in answers and read back shown,
    // messages() and unexpected.
    ScriptedPrompt* m_prompt = nullptr;
    // Counts calls to the TemplateDesigner factory. It shows whether a template entry actually
    // reached the designer.
    int m_designerOpened = 0;
    // Counts calls to the TNewOrder factory, which runs once each time the entry window is opened.
    int m_freeOpened = 0;

    // Inserts one user and copies the SystemRight row with each listed id into UserRight, with
    // URight set to 1 or 0. An empty list writes no UserRight rows at all, and
    // noRightsRowsEnablesEverything expects every entry to stay on in that case.
    int userWithRights(const QList<QPair<int, bool>>& rights)
    {
        Database& db = m_dm->db();
        const int user = int(db.insert("INSERT INTO UserInfo (Name, PW, dept) VALUES ('clerk', 'x', '深圳')", {}));
        // An id with no SystemRight row inserts nothing, because the INSERT ... SELECT then has no
        // source row.
        for (const auto& [id, on] : rights)
            db.exec("INSERT INTO UserRight (UserID, Smodule, Rname, URight) SELECT ?, Smodule, Rname, ? FROM "
                    "SystemRight WHERE id=?",
                    {user, on ? 1 : 0, id});
        // The status panels and the syslog username checks compare against these session fields.
        m_dm->UserID = user;
        m_dm->UserName = "clerk";
        m_dm->Dept = "深圳";
        return user;
    }

private slots:
    // Every test starts from this same registry. A test may register a class name again to swap in
    // its own factory, as templateDesignErrorIsShown and closingEndsWindowsOfTheirOwn do.
    void init()
    {
        m_home = std::make_unique<TestDb::HomeDir>();
        m_dm = std::make_unique<TDBM>();
        m_dm->setDatabase(TestDb::fresh());
        m_prompt = ScriptedPrompt::install();
        WindowRegistry::clear();
        m_designerOpened = m_freeOpened = 0;
        // These factories build a new widget on every call. The one-subwindow-per-class rule
        // tested in childWindowOncePerClass must therefore come from the main window, not from the
        // factory.
        for (const char* cls : {"TOrderList", "TZhuanXian", "TCustomer", "TZhuanxMin", "TOrderHereForm"})
            WindowRegistry::add(cls, WindowRegistry::Kind::MdiChild, [](QWidget*, const QVariant&) {
                return new TStandInList;
            });
        WindowRegistry::add("TCargoBj", WindowRegistry::Kind::Modal, [](QWidget*, const QVariant&) { return nullptr; });
        WindowRegistry::add("TNewOrder", WindowRegistry::Kind::Free, [this](QWidget*, const QVariant&) {
            ++m_freeOpened;
            return new QWidget;
        });
        WindowRegistry::add("TemplateDesigner", WindowRegistry::Kind::Modal, [this](QWidget*, const QVariant&) {
            ++m_designerOpened;
            return nullptr;
        });
    }
    void cleanup()
    {
        // Disposes of every top-level widget and then processes pending events, before the session
        // and home folder are released.
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        QCoreApplication::processEvents();
        m_dm.reset();
        m_home.reset();
    }

    void noRightsRowsEnablesEverything()
    {
        userWithRights({});
        TMian w;
        w.show();
        for (const char* e : {"托运开单", "运单列表", "货物跟踪", "专线查询", "客户列表"}) QVERIFY(w.entry(e)->isVisible());
        // Tool buttons are looked up by their exact text, padding spaces included.
        for (const char* t : {" 运单列表   ", " 分拨中心", "专线查询", " 客户列表", " 运输报价"})
            QVERIFY2(w.toolButton(t)->isEnabled(), t);
        QVERIFY(!m_dm->AdminUser);
        QVERIFY(!m_dm->Finance);
        QCOMPARE(w.statusPanel(1)->text(), QString("clerk"));
        QCOMPARE(w.statusPanel(3)->text(), QString("1"));
        QCOMPARE(w.statusPanel(5)->text(), QString("深圳"));
        QCOMPARE(m_dm->msg1, QString("【Karvel物流】"));
        // Building and showing the window raises no prompt.
        QVERIFY(m_prompt->shown.isEmpty());
    }

    void right20HidesTrackingAndDisablesCarrierButton()
    {
        // With right 20 off, the 货物跟踪 entry is hidden and the 专线查询 button is disabled. The 专线查询
        // menu entry stays visible, so the entry and the button follow separate rules.
        userWithRights({{20, false}});
        TMian w;
        w.show();
        QVERIFY(!w.entry("货物跟踪")->isVisible());
        QVERIFY(!w.toolButton("专线查询")->isEnabled());
        QVERIFY(w.entry("专线查询")->isVisible());
    }

    void right10HidesBusinessMenuOnly()
    {
        // Right 10 off hides the 业务管理 menu and disables two of its buttons; the other two stay
        // enabled. With 19 and 70 granted, both AdminUser and Finance become true, while the
        // empty-rights case leaves them false.
        userWithRights({{10, false}, {19, true}, {70, true}});
        TMian w;
        w.show();
        QVERIFY(!w.menu("业务管理")->menuAction()->isVisible());
        QVERIFY(!w.toolButton(" 分拨中心")->isEnabled());
        QVERIFY(!w.toolButton(" 运单列表   ")->isEnabled());
        QVERIFY(w.toolButton(" 客户列表")->isEnabled());
        QVERIFY(w.toolButton(" 运输报价")->isEnabled());
        QVERIFY(m_dm->AdminUser);
        QVERIFY(m_dm->Finance);
    }

    // Without the system-administration right the menu keeps "密码修改" only.
    void passwordChangeForEveryone()
    {
        userWithRights({{97, false}});
        // Registered only in this test so that 密码修改 has a window; entriesWithoutWindowAreDisabled
        // shows that an entry without a window is disabled.
        WindowRegistry::add("TAltPassword", WindowRegistry::Kind::Modal, [](QWidget*, const QVariant&) { return nullptr; });
        TMian w;
        w.show();
        QVERIFY(w.menu("系统管理")->menuAction()->isVisible());
        QVERIFY(w.entry("密码修改")->isVisible());
        QVERIFY(w.entry("密码修改")->isEnabled());
        for (const char* e : {"权限分配", "用户管理"}) QVERIFY2(!w.entry(e)->isVisible(), e);
        QVERIFY(!w.menu("打印格式")->menuAction()->isVisible());
    }

    void childWindowOncePerClass()
    {
        userWithRights({});
        TMian w;
        w.show();
        w.entry("运单列表")->trigger();
        // A second trigger of the same class reuses the open subwindow, so the count stays at 1.
        w.entry("运单列表")->trigger();
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        w.entry("客户列表")->trigger();
        QCOMPARE(w.mdiArea()->subWindowList().size(), 2);
        // Closing the list frees it; the next choice opens a fresh one.
        QMdiSubWindow* list = w.mdiArea()->subWindowList().first();
        // QPointer turns null once the closed subwindow is deleted. QTRY_VERIFY runs the event
        // loop until that happens, so the count that follows no longer includes it.
        QPointer<QMdiSubWindow> guard(list);
        QVERIFY(list->close());
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        w.entry("运单列表")->trigger();
        QCOMPARE(w.mdiArea()->subWindowList().size(), 2);
        // The entry window opens anew each time.
        w.entry("托运开单")->trigger();
        // TNewOrder is registered as Free, so each trigger calls its factory, and two triggers
        // give two windows.
        w.entry("托运开单")->trigger();
        QCOMPARE(m_freeOpened, 2);
    }

    // Every menu of the bar opens with its own Alt+letter; Ctrl+N starts a waybill from anywhere
    // in the main window, but not for a clerk whose business menu is hidden.
    void keyboardAccess_data()
    {
        QTest::addColumn<bool>("businessAllowed");
        QTest::newRow("clerk with the business menu") << true;
        QTest::newRow("clerk without it") << false;
    }
    // Collects the upper-cased letter after '&' in each menu-bar title. The test fails on a title
    // without one or on a letter seen twice. The hidden 业务管理 menu's action stays in actions(), so
    // the letters must be unique in both rows.
    void keyboardAccess()
    {
        QFETCH(bool, businessAllowed);
        userWithRights(businessAllowed ? QList<QPair<int, bool>>{} : QList<QPair<int, bool>>{{10, false}});
        TMian w;
        w.show();
        // A shortcut with the default window context fires only when its window is active, so the
        // window is activated before the key click.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QSet<QChar> letters;
        for (QAction* a : w.menuBar()->actions()) {
            const QString title = a->text();
            const qsizetype amp = title.indexOf(u'&');
            QVERIFY2(amp >= 0 && amp + 1 < title.size(), qPrintable(title));
            const QChar letter = title.at(amp + 1).toUpper();
            QVERIFY2(!letters.contains(letter), qPrintable(title));
            letters.insert(letter);
        }
        QVERIFY(w.menu("业务管理")->menuAction()->text().startsWith(QStringLiteral("业务管理(&Y)")));
        QCOMPARE(w.entry("托运开单")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
        // With right 10 off, Ctrl+N opens nothing and the counter stays at 0.
        QCOMPARE(m_freeOpened, businessAllowed ? 1 : 0);
    }

    // The SMS gateway settings are the administrator's: a clerk does not see the entry.
    void smsSetupForAdministrators_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::newRow("administrator") << true;
        QTest::newRow("clerk") << false;
    }
    void smsSetupForAdministrators()
    {
        QFETCH(bool, admin);
        // Rows 19 and 70 granted make the user an administrator. The SMS and backup entries follow
        // that flag, and the 短信设置 entry object exists in both rows.
        userWithRights(admin ? QList<QPair<int, bool>>{{19, true}, {70, true}} : QList<QPair<int, bool>>{});
        TMian w;
        w.show();
        QCOMPARE(m_dm->AdminUser, admin);
        QVERIFY(w.entry("短信设置"));
        QCOMPARE(w.entry("短信设置")->isVisible(), admin);
        QCOMPARE(w.entry("备份数据库")->isVisible(), admin);
    }

    void entriesWithoutWindowAreDisabled()
    {
        userWithRights({});
        TMian w;
        // Checked without show(), so the enabled state is already settled when the window is
        // built.
        QVERIFY(!w.entry("现付收款")->isEnabled());
        QVERIFY(w.entry("运单列表")->isEnabled());
    }

    void templateDesignEntries()
    {
        userWithRights({});
        TMian w;
        w.show();
        // Missing file: nothing happens, nothing is shown.
        w.entry("打印格式/托运单格式")->trigger();
        QCOMPARE(m_designerOpened, 0);
        QVERIFY(m_prompt->shown.isEmpty());
        // An empty SaleOrder.fr3 in the report folder is enough for the next trigger to reach the
        // designer.
        QDir().mkpath(AppPaths::reportDir());
        QFile f(AppPaths::reportFile("SaleOrder.fr3"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        w.entry("打印格式/托运单格式")->trigger();
        QCOMPARE(m_designerOpened, 1);
    }

    // A failure while opening the designer is shown; the program goes on and the entry works again.
    void templateDesignErrorIsShown()
    {
        userWithRights({});
        TMian w;
        w.show();
        QDir().mkpath(AppPaths::reportDir());
        QFile f(AppPaths::reportFile("SaleOrder.fr3"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        bool fail = true;
        // The factory captures fail and m_designerOpened by reference and throws DbError while
        // fail is true.
        WindowRegistry::add("TemplateDesigner", WindowRegistry::Kind::Modal, [&](QWidget*, const QVariant&) -> QWidget* {
            if (fail) throw DbError("server closed the connection unexpectedly");
            ++m_designerOpened;
            return nullptr;
        });
        w.entry("打印格式/托运单格式")->trigger();
        // The exception ends up as exactly one prompt message carrying its text, instead of
        // leaving trigger(). The next trigger then works normally.
        QCOMPARE(m_prompt->messages().size(), 1);
        QVERIFY(m_prompt->lastMessage().contains("server closed the connection"));
        fail = false;
        w.entry("打印格式/托运单格式")->trigger();
        QCOMPARE(m_designerOpened, 1);
    }

    void closingAsksFirst()
    {
        userWithRights({});
        auto* w = new TMian;
        w->show();
        // Replies are taken in order. false declines the exit question, so close() returns false
        // and no syslog row is written.
        m_prompt->answers << false;
        QVERIFY(!w->close());
        QCOMPARE(m_prompt->shown.last().text, QString("是否退出系统？"));
        QCOMPARE(m_dm->db().value("SELECT COUNT(*) FROM syslog").toInt(), 0);
        m_prompt->answers << true;
        QVERIFY(w->close());
        // Accepting the question writes exactly one syslog row, 关闭系统, under the current user's
        // name.
        QCOMPARE(m_dm->db().value("SELECT COUNT(*) FROM syslog WHERE msg='关闭系统' AND username='clerk'").toInt(), 1);
        QVERIFY(!m_prompt->unexpected);
        delete w;
    }

    // Windows of their own belong to the main window: closing it closes them, one with unsaved
    // work keeps the program open, and with the main window the program ends.
    void closingEndsWindowsOfTheirOwn()
    {
        userWithRights({});
        QPointer<TStandInEntry> entry;
        // The entry is built as a separate window with the main window as its parent. This is what
        // lets closing the main window reach it.
        WindowRegistry::add("TNewOrder", WindowRegistry::Kind::Free, [&](QWidget* parent, const QVariant&) {
            entry = new TStandInEntry(parent, Qt::Window);
            return entry.data();
        });
        TMian w;
        w.show();
        w.entry("托运开单")->trigger();
        QVERIFY(entry && entry->isVisible());
        QCOMPARE(entry->parentWidget(), &w);

        // The exit question is answered yes, but the entry refuses to close. The main window's
        // close therefore fails as well and nothing is logged.
        entry->unsaved = true;
        m_prompt->answers << true;
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(entry->isVisible());
        QCOMPARE(m_dm->db().value("SELECT COUNT(*) FROM syslog WHERE msg='关闭系统'").toInt(), 0);

        entry->unsaved = false;
        m_prompt->answers << true;
        QVERIFY(w.close());
        // Nothing left on screen keeps the event loop, and so the program, running.
        for (QWidget* top : QApplication::topLevelWidgets()) QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));
        QVERIFY(!m_prompt->unexpected);
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestMainWindow)
#include "tst_mainwindow.moc"
