/*
 * GUI tests that open the collection lists and their dialogs the way a clerk would, through the
 * window registry or directly, and then check grid rows, footer sums, prompt messages and the
 * database. init builds a fresh database behind a TDBM session for an administrator of branch 上海,
 * installs a scripted prompt, registers the account windows and pins the clock. cleanup deletes
 * the windows still open, fails the test on any unexpected prompt, then undoes init. Modal dialogs
 * are driven through onDialog, which queues a lambda that runs inside the modal call that follows
 * it.
 */
#include "AccountWindows.h"
#include "AccountsFixture.h"
#include "CollectionDialog.h"
#include "ScriptedPrompt.h"
#include "TOrderDSPay.h"
#include "TOrderDSPayDialog.h"
#include "TOrderHKPay.h"
#include "TOrderMin.h"
#include "TOrderMinDialog.h"
#include "TOrderToMin.h"
#include "TOrderToMinDialog.h"
#include "TZhuanxPayMin.h"
#include "TestDb.h"
#include "data/Clock.h"
#include "logic/CollectionListQuery.h"
#include "session/TDBM.h"
#include "widgets/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace AccountsFixture;

// The collection lists and dialogs driven as a clerk would.
class TestAccountWindows : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsShowOutstanding_data();
    void listsShowOutstanding();
    void carrierListByBranch();
    void searchKeepsTheListsFilter();
    void collectFromList();
    void refusedCollectionRefreshesList();
    void otherAmountDoesNothing();
    void backWritesNothing();
    void cashOnDeliveryDialog();
    void paymentWarnsWhenFreightIsOut();
    void emptyListDoesNothing();
    void registered();

private:
    // Waybill numbers in grid order; the lists show the newest waybill first.
    QStringList numbers(ListWindow& list)
    {
        QStringList out;
        for (int r = 0; r < list.grid()->rowCount(); ++r)
            out << list.grid()->value(r, QStringLiteral("运单号")).toString();
        return out;
    }
    // Runs `drive` on the dialog that the next modal call opens.
    void onDialog(std::function<void(CollectionDialog*)> drive)
    {
        // A zero-delay timer fires from the event loop that the modal call runs, so the dialog is
        // already the active modal widget by then.
        QTimer::singleShot(0, this, [this, drive] {
            auto* d = qobject_cast<CollectionDialog*>(QApplication::activeModalWidget());
            // Recorded before anything else so a test can tell whether a CollectionDialog opened
            // at all. When none did, the lambda does nothing.
            m_sawDialog = d != nullptr;
            if (!d) return;
            drive(d);
            // Rejecting a dialog that `drive` left open lets the modal call return, so the test
            // does not hang.
            if (d->isVisible()) d->reject();
        });
    }
    Database& db() { return m_dm->db(); }

    std::unique_ptr<TDBM> m_dm;
    std::unique_ptr<TestDb::HomeDir> m_home;
    ScriptedPrompt* m_prompt = nullptr;
    bool m_sawDialog = false;
};

void TestAccountWindows::init()
{
    m_home = std::make_unique<TestDb::HomeDir>();
    m_dm = std::make_unique<TDBM>();
    m_dm->setDatabase(TestDb::fresh());
    m_dm->UserName = QStringLiteral("张三");
    m_dm->Dept = QStringLiteral("上海");
    m_dm->AdminUser = true;
    // Installed before any window is opened, so every message in the test reaches this prompt and
    // can be checked.
    m_prompt = ScriptedPrompt::install();
    m_sawDialog = false;
    registerAccountWindows(&TDBM::current);
    // The clock is fixed at 2024-05-06 09:30 for every test, so anything stamped with the current
    // time is the same on every run.
    Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 30)));
}

void TestAccountWindows::cleanup()
{
    // Deleting a window also deletes its menus, which are top-level widgets of their own.
    QList<QPointer<QWidget>> open;
    // Only parentless top-level widgets are collected. QPointer turns null for a widget that an
    // earlier delete in the loop already removed, such as a menu deleted with its window, and
    // deleting null does nothing.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parentWidget()) open << w;
    for (const QPointer<QWidget>& w : open)
        delete w.data();
    // Checked before the prompt is uninstalled, since the flag lives on the installed prompt.
    QVERIFY2(!m_prompt->unexpected, "a question nobody expected was asked");
    Prompt::install(nullptr);
    WindowRegistry::clear();
    Clock::reset();
    // The session is released before the home directory it may use.
    m_dm.reset();
    m_home.reset();
}

void TestAccountWindows::listsShowOutstanding_data()
{
    QTest::addColumn<QString>("className");
    // The footer shows sums with a thousands separator, e.g. A1's 100 plus A4's 1001 gives
    // "1,101".
    QTest::addColumn<QStringList>("listed"); // newest first
    QTest::addColumn<QString>("sumField");
    QTest::addColumn<QString>("sum");

    QTest::newRow("现付收款") << "TOrderMin" << QStringList{"A4", "A1"} << "现付"
                              << "1,101";
    // Only A3 (500) and A9 (33) have 到付 outstanding with a consignment: A2 and A8 carry topay=2
    // and A6 has no carrier, so the sum is 533.
    QTest::newRow("到付收款") << "TOrderToMin" << QStringList{"A9", "A3"} << "到付"
                              << "533";
    QTest::newRow("回付收款") << "TOrderBakMin" << QStringList{"A5"} << "回付"
                              << "60";
    // The rebate list holds A5 (15) and A1 (10), giving 25; A7's huikou is 2.
    QTest::newRow("回扣付款") << "TOrderHKPay" << QStringList{"A5", "A1"} << "回扣"
                              << "25";
    QTest::newRow("代收货款-付款") << "TOrderDSPay" << QStringList{"A4"} << "代收货款"
                                   << "3,000";
    // Carrier fees still owed: A3 380 and A2 300, giving 680. A8 and A9 carry zxpay=4 and are left
    // out.
    QTest::newRow("专线付款") << "TZhuanxPayMin" << QStringList{"A3", "A2"} << "承运费"
                              << "680";
}

void TestAccountWindows::listsShowOutstanding()
{
    QFETCH(QString, className);
    QFETCH(QStringList, listed);
    QFETCH(QString, sumField);
    QFETCH(QString, sum);

    // A7 sets every flag it has to 2 and shows up in no list, while each other waybill appears
    // only where its amount is still flagged 1.
    addWaybill(db(), "A1", {.nowPay = 100, .rebate = 10});
    // Collect on delivery, dispatched, but already settled with the carrier.
    const qint64 a2 = addWaybill(db(), "A2", {.toPay = 400}, {{"topay", 2}});
    addConsignment(db(), a2, QStringLiteral("顺达专线"), 300, 100, {});
    const qint64 a3 = addWaybill(db(), "A3", {.toPay = 500}, {{"付款方式", QStringLiteral("到付")}});
    addConsignment(db(), a3, QStringLiteral("顺达专线"), 380, 120, {});
    addWaybill(db(), "A4", {.nowPay = 1001, .goods = 3000});
    addWaybill(db(), "A5", {.bakPay = 60, .rebate = 15});
    // Collect on delivery not yet with a carrier; and everything already collected or paid.
    addWaybill(db(), "A6", {.toPay = 70});
    addWaybill(db(), "A7", {.nowPay = 9, .bakPay = 9, .rebate = 9, .goods = 9},
               {{"nowpay", 2}, {"bakpay", 2}, {"huikou", 2}, {"DaiShou", 2}});
    const qint64 a8 = addWaybill(db(), "A8", {.toPay = 90}, {{"topay", 2}, {"zxpay", 4}});
    addConsignment(db(), a8, QStringLiteral("顺达专线"), 50, 40, {});
    // Goods money carried on a receipt-paid waybill, the carrier already paid: 到付 is still to be
    // collected here, whole (the rebate stored at dispatch, 22, says nothing about it).
    const qint64 a9 = addWaybill(db(), "A9", {.toPay = 33}, {{"zxpay", 4}, {"付款方式", QStringLiteral("回单付")}});
    addConsignment(db(), a9, QStringLiteral("顺达专线"), 11, 22, {});

    auto* list = qobject_cast<ListWindow*>(WindowRegistry::open(className));
    QVERIFY(list);
    QCOMPARE(list->objectName(), className);
    QCOMPARE(list->windowTitle(), CollectionListQuery::declaration(className).caption);
    QCOMPARE(numbers(*list), listed);
    // QTRY_COMPARE retries while events are processed, since the footer may be filled after the
    // rows.
    QTRY_COMPARE(list->grid()->footerText(sumField), sum);
    if (className == QLatin1String("TOrderToMin"))
        QCOMPARE(list->grid()->footerText("中转回扣"), QStringLiteral("153"));
}

void TestAccountWindows::carrierListByBranch()
{
    const qint64 here = addWaybill(db(), "B1", {.toPay = 100});
    addConsignment(db(), here, QStringLiteral("顺达专线"), 60, 40, {});
    const qint64 there = addWaybill(db(), "B2", {.toPay = 100}, {{"目的网点", QStringLiteral("北京")}});
    addConsignment(db(), there, QStringLiteral("顺达专线"), 70, 30, {});

    // As a clerk of 上海 the list keeps only waybills bound for the own branch, so B1 (上海) shows and
    // B2 (北京) does not.
    m_dm->AdminUser = false;
    {
        TZhuanxPayMin list(m_dm->session());
        QCOMPARE(numbers(list), QStringList{"B1"});
        // A search stays within the own branch.
        list.searchBar()->valueBox()->setText(QStringLiteral("B"));
        // "B" matches both numbers; the branch filter still leaves only B1.
        list.search();
        QCOMPARE(numbers(list), QStringList{"B1"});
    }
    m_dm->AdminUser = true;
    TZhuanxPayMin all(m_dm->session());
    QCOMPARE(numbers(all), (QStringList{"B2", "B1"}));
}

void TestAccountWindows::searchKeepsTheListsFilter()
{
    addWaybill(db(), "0001234", {.nowPay = 10});
    addWaybill(db(), "0012345", {.nowPay = 10});
    addWaybill(db(), "0012399", {.nowPay = 10}, {{"nowpay", 2}});
    addWaybill(db(), "9000123", {.nowPay = 10});
    TOrderMin list(m_dm->session());
    // 0012399 is already collected (nowpay=2), so three of the four waybills are open.
    QCOMPARE(list.grid()->rowCount(), 3);
    QCOMPARE(list.searchBar()->operatorBox()->currentText(), QStringLiteral("类似"));
    QCOMPARE(list.searchBar()->fieldBox()->currentText(), QStringLiteral("运单号"));

    // "类似" matches from the start; the collected waybill stays out.
    list.searchBar()->valueBox()->setText(QStringLiteral("00123"));
    list.search();
    QCOMPARE(numbers(list), QStringList{"0012345"});
    // Refreshing keeps the search that is in force.
    list.refresh();
    QCOMPARE(numbers(list), QStringList{"0012345"});

    list.searchBar()->operatorBox()->setCurrentText(QStringLiteral("等于"));
    list.searchBar()->valueBox()->setText(QStringLiteral("0012399"));
    list.search();
    // An exact match on a collected waybill finds nothing, because the list's own filter still
    // applies.
    QCOMPARE(list.grid()->rowCount(), 0);
    // A quote in the value is just a character.
    list.searchBar()->valueBox()->setText(QStringLiteral("x' or '1'='1"));
    list.search();
    // Bound as plain text, the quote and the "or" match no waybill number.
    QCOMPARE(list.grid()->rowCount(), 0);
}

void TestAccountWindows::collectFromList()
{
    const qint64 id = addWaybill(db(), "C1", {.nowPay = 250, .toPay = 100});
    addWaybill(db(), "C2", {.nowPay = 80});
    TOrderMin list(m_dm->session());
    // Row 1 is C1, the older waybill, since C2 comes first.
    list.grid()->view()->setCurrentIndex(list.grid()->view()->model()->index(1, 0));
    QCOMPARE(list.currentId(), QString::number(id));
    onDialog([](CollectionDialog* d) {
        QCOMPARE(d->objectName(), QStringLiteral("TOrderMinDialog"));
        QCOMPARE(d->windowTitle(), QStringLiteral("现付收款单据信息"));
        QCOMPARE(d->box("运单号")->text(), QStringLiteral("C1"));
        QCOMPARE(d->box("发货方")->text(), QStringLiteral("华丰物流"));
        QCOMPARE(d->box("收货方地址")->text(), QStringLiteral("上海市浦东新区"));
        // FMoney starts at the 现付 amount alone, 250; C1's 到付 of 100 is not part of this
        // collection.
        QCOMPARE(d->box("FMoney")->text(), QStringLiteral("250"));
        d->box("Radme")->setText(QStringLiteral("已点清"));
        QTest::mouseClick(d->collectButton(), Qt::LeftButton);
    });
    // The menu action opens the modal dialog, and the lambda queued by onDialog then drives it.
    list.menuAction(QStringLiteral("业务收款"))->trigger();
    QVERIFY(m_sawDialog);
    QCOMPARE(m_prompt->messages(), QStringList{QStringLiteral("收款成功！")});
    // Gone from the list without "刷新".
    QCOMPARE(numbers(list), QStringList{"C2"});
    QCOMPARE(db().value("SELECT nowpay FROM SaleOrder WHERE id=?", {id}).toInt(), 2);
    // ispay stays 0 because C1's 到付 of 100 is still outstanding.
    QCOMPARE(db().value("SELECT ispay FROM SaleOrder WHERE id=?", {id}).toInt(), 0);
    QCOMPARE(db().value("SELECT Radme FROM OrderFinance WHERE OrderID=?", {id}).toString(), QStringLiteral("已点清"));
    QCOMPARE(count(db(), "FinanceOut", id), 1);
}

// Another workstation collected the waybill while the dialog was open: the refusal closes the
// dialog and the list no longer shows the waybill as open.
void TestAccountWindows::refusedCollectionRefreshesList()
{
    const qint64 id = addWaybill(db(), "R1", {.nowPay = 250});
    TOrderMin list(m_dm->session());
    QCOMPARE(numbers(list), QStringList{"R1"});
    bool openAfter = true;
    onDialog([&](CollectionDialog* d) {
        // The change is made after the dialog loaded the waybill and before the click, so the
        // collection meets a waybill already collected.
        db().exec("UPDATE SaleOrder SET nowpay=2 WHERE id=?", {id});
        QTest::mouseClick(d->collectButton(), Qt::LeftButton);
        openAfter = d->isVisible();
    });
    list.menuAction(QStringLiteral("业务收款"))->trigger();
    QVERIFY(m_sawDialog);
    // The only message is the refusal; no success message follows it.
    QCOMPARE(m_prompt->messages().size(), 1);
    QVERIFY(!openAfter);
    QVERIFY(numbers(list).isEmpty());
    QCOMPARE(count(db(), "FinanceOut", id), 0);
}

void TestAccountWindows::otherAmountDoesNothing()
{
    const qint64 id = addWaybill(db(), "D1", {.nowPay = 250});
    // Built and shown directly, not run modally, so collect() can be called and its return value
    // checked.
    TOrderMinDialog d(m_dm->session());
    d.OrderID = QString::number(id);
    d.Finance = true;
    d.show();
    d.box("FMoney")->setText(QStringLiteral("200"));
    // An amount different from the 250 due is turned down without any message and the dialog stays
    // open.
    QVERIFY(!d.collect());
    QVERIFY(d.isVisible());
    QVERIFY(m_prompt->shown.isEmpty());
    // Text that is no amount: the error is shown and the dialog stays.
    d.box("FMoney")->setText(QStringLiteral("二百"));
    QVERIFY(!d.collect());
    QVERIFY(d.isVisible());
    // Text that cannot be read as an amount gives exactly one message.
    QCOMPARE(m_prompt->shown.size(), 1);
    // nowpay is still 1 and nothing was booked in either table, so neither attempt wrote anything.
    QCOMPARE(db().value("SELECT nowpay FROM SaleOrder WHERE id=?", {id}).toInt(), 1);
    QCOMPARE(count(db(), "FinanceOut", id), 0);
    QCOMPARE(count(db(), "OrderFinance", id), 0);
}

void TestAccountWindows::backWritesNothing()
{
    const qint64 id = addWaybill(db(), "E1", {.goods = 500});
    TOrderDSPayDialog* d = nullptr;
    // The timer finds the dialog while WindowRegistry::open runs it modally; Escape then closes it
    // without collecting.
    QTimer::singleShot(0, this, [&] {
        d = qobject_cast<TOrderDSPayDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        d->box("Radme")->setText(QStringLiteral("改天再付"));
        QTest::keyClick(d, Qt::Key_Escape);
    });
    WindowRegistry::open(QStringLiteral("TOrderDSPayDialog"), QString::number(id));
    QVERIFY(d);
    QCOMPARE(count(db(), "FinanceOut", id), 0);
    QCOMPARE(count(db(), "OrderFinance", id), 0);
    // DaiShou stays 1: the goods money is still owed.
    QCOMPARE(db().value("SELECT DaiShou FROM SaleOrder WHERE id=?", {id}).toInt(), 1);
}

void TestAccountWindows::cashOnDeliveryDialog()
{
    const qint64 id = addWaybill(db(), "F1", {.toPay = 500}, {{"付款方式", QStringLiteral("到付")}});
    addConsignment(db(), id, QStringLiteral("顺达专线"), 380, 120, QStringLiteral("周三到"));
    TOrderToMin list(m_dm->session());
    QCOMPARE(list.grid()->rowCount(), 1);
    onDialog([](CollectionDialog* d) {
        // due is the 到付 of 500, FMoney starts at 500 − 380 carrier fee = 120, the money the
        // carrier hands over.
        QCOMPARE(d->box("due")->text(), QStringLiteral("500.00"));
        QCOMPARE(d->box("承运费")->text(), QStringLiteral("380"));
        QCOMPARE(d->box("FMoney")->text(), QStringLiteral("120"));
        // Return in the amount box collects.
        QTest::keyClick(d->box("FMoney"), Qt::Key_Return);
    });
    // Enter on the row runs the first menu entry, as a double-click does.
    QTest::keyClick(list.grid()->view(), Qt::Key_Return);
    QVERIFY(m_sawDialog);
    QCOMPARE(m_prompt->messages(), QStringList{QStringLiteral("收款成功！")});
    QCOMPARE(list.grid()->rowCount(), 0);
    QCOMPARE(db().value("SELECT zxpay FROM SaleOrder WHERE id=?", {id}).toInt(), 4);
    // ispay becomes 1 because F1 has nothing else outstanding.
    QCOMPARE(db().value("SELECT ispay FROM SaleOrder WHERE id=?", {id}).toInt(), 1);
    // Two journal rows: the 到付 income and the carrier's fee.
    QCOMPARE(count(db(), "FinanceOut", id), 2);
}

void TestAccountWindows::paymentWarnsWhenFreightIsOut()
{
    const qint64 id = addWaybill(db(), "G1", {.nowPay = 100, .rebate = 20});
    TOrderHKPay list(m_dm->session());
    // G1's 现付 is still flagged 1, so the row reads 未收款.
    QCOMPARE(list.grid()->value(0, "payzt").toString(), QStringLiteral("未收款"));
    onDialog([](CollectionDialog* d) {
        QCOMPARE(d->objectName(), QStringLiteral("TOrderHKPayDialog"));
        QCOMPARE(d->collectButton()->text(), QStringLiteral("付款"));
        QVERIFY(d->collect());
    });
    list.menuAction(QStringLiteral("业务收款"))->trigger();
    QVERIFY(m_sawDialog);
    // The warning about the unpaid freight comes first, then the success message.
    QCOMPARE(m_prompt->messages(),
             (QStringList{QStringLiteral("此单运费还没收到哦！"), QStringLiteral("回扣付款成功！")}));
    QCOMPARE(db().value("SELECT huikou FROM SaleOrder WHERE id=?", {id}).toInt(), 2);
    // Paying the rebate leaves ispay at 0, since the 现付 is still owed.
    QCOMPARE(db().value("SELECT ispay FROM SaleOrder WHERE id=?", {id}).toInt(), 0);
}

void TestAccountWindows::emptyListDoesNothing()
{
    TOrderToMin list(m_dm->session());
    QCOMPARE(list.grid()->rowCount(), 0);
    // Queued in case a dialog opens; the test passes only if none does.
    onDialog([](CollectionDialog*) {});
    for (const char* entry : {"业务收款", "订单详情", "货物分拨详情"})
        list.menuAction(QString::fromUtf8(entry))->trigger();
    // Lets the queued timer run, since no modal call ran the event loop.
    QCoreApplication::processEvents();
    QVERIFY(!m_sawDialog);
    QVERIFY(m_prompt->shown.isEmpty());
}

void TestAccountWindows::registered()
{
    for (const QString& name : CollectionListQuery::classNames())
        QCOMPARE(WindowRegistry::kind(name), WindowRegistry::Kind::MdiChild);
    for (const char* name :
         {"TOrderMinDialog", "TOrderToMinDialog", "TOrderBakMinDialog", "TOrderHKPayDialog", "TOrderDSPayDialog"})
        QCOMPARE(WindowRegistry::kind(QString::fromUtf8(name)), WindowRegistry::Kind::Modal);
}

KARVEL_DB_TEST_MAIN_GUI(TestAccountWindows)
#include "tst_accountwindows.moc"
