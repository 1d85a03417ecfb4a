/*
 * Opens every reachable menu window of the main window on an offscreen screen whose size main
 * sets, and collects each window that does not fit into one failure report. init signs in an
 * administrator with finance rights and registers all the real windows. It also copies in the
 * report templates and adds sample waybills, customers and a carrier, so the lists have long texts
 * to lay out. everyMenuWindowFits walks the menu bar and handles each entry by its registry kind.
 * It measures MDI children against the MDI viewport, polls for the modal widget that trigger()
 * blocks on, and picks out newly created top-level windows. checkTopLevel and shoot add to
 * m_failures and to the optional picture folder.
 */
#include "SessionFixture.h"
#include "app/AllWindows.h"
#include "app/TMian.h"
#include "data/Clock.h"
#include "session/AppPaths.h"
#include "waybills/logic/WaybillStore.h"
#include "widgets/WindowRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Every window of the menu on the screen sizes clerks have (KARVEL_TEST_SCREEN, "1366x768" by
// default): a dialog fits the screen, an MDI child fits the main window's work area without being
// squeezed below what its own layout needs. With KARVEL_SHOT_DIR set, each window is also saved
// there as a PNG, to be looked at.
class TestScreens : public QObject
{
    Q_OBJECT

    SessionFixture m_fx;
    // Cleared in init and filled during the walk. The test reports every entry at once at the end,
    // so a single run lists all windows that do not fit.
    QStringList m_failures;

    Database& db() { return m_fx.dm->db(); }

    // Three waybills, three customers and one carrier with long names and addresses, so list
    // columns have wide contents when measured.
    void addSampleData()
    {
        const QDateTime now = Clock::now();
        for (int i = 0; i < 3; ++i) {
            WaybillForm f;
            f.origin = QStringLiteral("广州");
            f.destination = QStringLiteral("成都");
            f.acceptedAt = f.createdAt = now;
            // Only the first waybill gets the long shipper name; the other two use a short one.
            f.shipper = i == 0 ? QStringLiteral("广州市白云区华丰服装辅料批发有限公司第三分公司") : QStringLiteral("华丰物流");
            f.shipperMobile = QStringLiteral("13802456789");
            f.consignee = QStringLiteral("成都南方贸易有限公司");
            f.consigneeMobile = QStringLiteral("13902456789");
            f.consigneeAddress = QStringLiteral("四川省成都市武侯区一环路南四段十八号");
            f.total = QStringLiteral("1280");
            f.paymentType = QStringLiteral("现付");
            f.pay.nowPay = f.total;
            f.deliveryMode = QStringLiteral("自提");
            f.remark = QStringLiteral("易碎，轻放；客户周三前要到货");
            f.rows[0].name = QStringLiteral("瓷砖");
            f.rows[0].pieces = QStringLiteral("5");
            f.rows[0].freight = f.total;
            WaybillStore(db()).save(f, WaybillStore::Mode::New, 0, m_fx.dm->UserName);
        }
        for (int i = 0; i < 3; ++i)
            db().exec(QStringLiteral("INSERT INTO customer (公司名称, 联系人, 手机, 地址, 客户等级) VALUES (?, ?, ?, ?, ?)"),
                      {QStringLiteral("广州市白云区华丰服装辅料批发有限公司%1").arg(i), QStringLiteral("欧阳建国"),
                       QStringLiteral("1380245678%1").arg(i), QStringLiteral("广东省广州市白云区机场路一千八百八十八号"),
                       QStringLiteral("来往客户")});
        db().exec(QStringLiteral("INSERT INTO zhuanxian (公司名称, 联系人, 联系手机, 公司地址, 客户等级) VALUES (?, ?, ?, ?, ?)"),
                  {QStringLiteral("顺达成都专线"), QStringLiteral("李四"), QStringLiteral("13702456789"),
                   QStringLiteral("广州市白云区石井物流园"), QStringLiteral("来往客户")});
    }

    // Files are named by screen size and then caption, for example 1366x768-主窗口.png, so runs at
    // different screen sizes can share one folder.
    void shoot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("KARVEL_SHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        const QSize s = QGuiApplication::primaryScreen()->size();
        const QString file = QDir(dir).filePath(QStringLiteral("%1x%2-%3.png").arg(s.width()).arg(s.height()).arg(name));
        w->grab().save(file);
    }

    // A window shown on its own: inside the screen's work area.
    void checkTopLevel(QWidget* w, const QString& caption)
    {
        // Pending events are processed first, so layout and geometry changes are in place before
        // the frame is measured.
        QCoreApplication::processEvents();
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        // Only size is compared, not position. A frame 1400 wide fails on a 1366-wide work area
        // wherever it is placed.
        if (w->frameGeometry().width() > work.width() || w->frameGeometry().height() > work.height())
            m_failures << QStringLiteral("%1：%2x%3 超出屏幕 %4x%5")
                              .arg(caption)
                              .arg(w->frameGeometry().width())
                              .arg(w->frameGeometry().height())
                              .arg(work.width())
                              .arg(work.height());
        shoot(w, caption);
    }

private slots:
    void init()
    {
        m_fx.start(QStringLiteral("admin"), QStringLiteral("广州"));
        // Set by hand so that entries gated by rights are visible and enabled during the walk.
        m_fx.dm->AdminUser = true;
        m_fx.dm->Finance = true;
        m_fx.dm->ToDept = QStringLiteral("成都");
        WindowRegistry::clear();
        registerAllWindows();
        QDir().mkpath(AppPaths::reportDir());
        // Each .fr3 template is copied into the report folder, so the template entries find their
        // files.
        for (const QString& f : QDir(QStringLiteral(KARVEL_TEMPLATES)).entryList({"*.fr3"}))
            QFile::copy(QStringLiteral(KARVEL_TEMPLATES "/") + f, AppPaths::reportFile(f));
        addSampleData();
        m_failures.clear();
    }
    void cleanup()
    {
        m_fx.finish();
        WindowRegistry::clear();
    }

    void everyMenuWindowFits()
    {
        TMian main;
        main.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        // The geometry is set to the work area after maximizing, so the MDI room measured below
        // follows the screen's available area.
        main.setGeometry(work);
        QCoreApplication::processEvents();
        shoot(&main, QStringLiteral("主窗口"));
        int opened = 0;
        for (QAction* top : main.menuBar()->actions()) {
            // Top-level actions without a submenu, and hidden menus, are skipped.
            if (!top->menu() || !top->isVisible()) continue;
            for (QAction* a : top->menu()->actions()) {
                const QString cls = a->objectName();
                // An entry is opened only if its objectName is a registered class and it is
                // visible and enabled. Unnamed actions such as separators drop out here.
                if (cls.isEmpty() || !a->isVisible() || !a->isEnabled() || !WindowRegistry::has(cls)) continue;
                // The caption is the text before any '(' with '&' removed. For example, 业务管理(&Y)
                // gives 业务管理.
                const QString caption = a->text().section(u'(', 0, 0).remove(u'&');
                switch (WindowRegistry::kind(cls)) {
                case WindowRegistry::Kind::MdiChild: {
                    a->trigger();
                    QCoreApplication::processEvents();
                    QMdiSubWindow* sub = main.mdiArea()->activeSubWindow();
                    QVERIFY2(sub && sub->widget(), qPrintable(caption));
                    // minimumSizeHint is what the child's layout needs. If it exceeds the
                    // viewport, the child would be squeezed below that size.
                    const QSize need = sub->widget()->minimumSizeHint();
                    const QSize room = main.mdiArea()->viewport()->size();
                    if (need.width() > room.width() || need.height() > room.height())
                        m_failures << QStringLiteral("%1：需要 %2x%3，只有 %4x%5")
                                          .arg(caption)
                                          .arg(need.width())
                                          .arg(need.height())
                                          .arg(room.width())
                                          .arg(room.height());
                    shoot(&main, caption);
                    // All subwindows are closed before the next entry, so activeSubWindow points
                    // at the one just opened.
                    main.mdiArea()->closeAllSubWindows();
                    QCoreApplication::processEvents();
                    ++opened;
                    break;
                }
                case WindowRegistry::Kind::Modal: {
                    int tries = 0;
                    bool seen = false;
                    // trigger() blocks inside the modal's own event loop, so the check runs from a
                    // timer. The first poll is queued before trigger. While no modal is active, it
                    // re-queues itself every 50 ms for up to 40 tries, about 2 s. Rejecting or
                    // closing the modal lets trigger() return.
                    std::function<void()> poll = [&] {
                        if (QWidget* m = QApplication::activeModalWidget()) {
                            seen = true;
                            checkTopLevel(m, caption);
                            if (auto* d = qobject_cast<QDialog*>(m))
                                d->reject();
                            else
                                m->close();
                        } else if (++tries < 40) {
                            QTimer::singleShot(50, this, poll);
                        }
                    };
                    QTimer::singleShot(0, this, poll);
                    a->trigger();
                    // An entry whose modal never appears ends once the tries run out and is not
                    // counted as opened.
                    QTRY_VERIFY2(seen || tries >= 40, qPrintable(caption));
                    if (seen) ++opened;
                    break;
                }
                case WindowRegistry::Kind::Free: {
                    // A snapshot taken before the trigger, so only windows the trigger created are
                    // checked. Menus are excluded because an open menu is also a top-level widget.
                    const QWidgetList before = QApplication::topLevelWidgets();
                    a->trigger();
                    QCoreApplication::processEvents();
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (!before.contains(w) && w->isVisible() && w->isWindow() && !w->inherits("QMenu")) {
                            checkTopLevel(w, caption);
                            w->close();
                            ++opened;
                        }
                    break;
                }
                }
            }
        }
        // At least 20 windows must really have opened, so a walk that skips most entries cannot
        // pass.
        QVERIFY(opened >= 20);
        QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QStringLiteral("\n"))));
    }
};

// Writes an offscreen platform configuration with a single screen. QT_QPA_PLATFORM points at it
// before QApplication is constructed, because the platform is chosen during that construction.
int main(int argc, char** argv)
{
    // One offscreen screen of the size asked for.
    const QString size = qEnvironmentVariable("KARVEL_TEST_SCREEN", QStringLiteral("1366x768"));
    // A malformed size such as "big" gives 0 for both parts. Each side then falls back to 1366 or
    // 768 below.
    const int w = size.section(u'x', 0, 0).toInt(), h = size.section(u'x', 1, 1).toInt();
    // The temporary folder lives until main returns, so the configuration file exists for the
    // whole run.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    // Returns 2 without running any test if the configuration cannot be written.
    if (!f.open(QIODevice::WriteOnly)) return 2;
    f.write(QStringLiteral("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                           "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                .arg(w > 0 ? w : 1366)
                .arg(h > 0 ? h : 768)
                .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TestScreens t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_screens.moc"
