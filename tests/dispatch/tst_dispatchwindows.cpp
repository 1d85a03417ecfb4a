/*
 * Drives the distribution-centre windows through WindowRegistry, menu actions, keys and clicks,
 * and checks both what the widgets show and what lands in the database. SessionFixture supplies
 * the connection, the logged-in user and branch, and the scripted prompt that records every
 * message and answers each question from a queue. dispatched() seeds a waybill already handed to a
 * carrier through DispatchStore. onModal() must be called before the blocking call that opens a
 * dialog: its zero-delay timer only fires inside that dialog's event loop, and it then runs the
 * test's checks there. states() turns the four action buttons into a short code, so each test can
 * assert the whole button layout with one comparison.
 */
#include "AccountWindows.h"
#include "DispatchFixture.h"
#include "DispatchWindows.h"
#include "SessionFixture.h"
#include "TOrderHere.h"
#include "TOrderHereForm.h"
#include "TOrderToMin.h"
#include "TZhuanXianOrder.h"
#include "TZhuanxMin.h"
#include "TZhuanxPayMin.h"
#include "TrackingPanel.h"
#include "Typing.h"
#include "data/Clock.h"
#include "logic/DispatchStore.h"
#include "waybills/TOrderDetail.h"
#include "waybills/WaybillWindows.h"
#include "widgets/TSelectZX.h"
#include "widgets/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace DispatchFixture;

// The distribution-centre windows driven as a clerk would: the pending-dispatch list, the
// consignment dialog from each of its openers, the goods-tracking list and the tracking dialog.
class TestDispatchWindows : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dispatchFromPendingList();
    void badFeeStoresNothing();
    void keyboardThroughConsignment_data();
    void keyboardThroughConsignment();
    void openerVariants_data();
    void openerVariants();
    void payFromCarrierPaymentList();
    void settleClosesCollection();
    void settleAfterCarrierPaidElsewhere();
    void refusedActionReloads();
    void trackingList();
    void bulkArrival();
    void trackingDialog();
    void messageButton();
    void emptyListsOpenNothing();
    void registered();

private:
    Database& db() { return m_session.dm->db(); }
    ScriptedPrompt& prompt() { return *m_session.prompt; }
    // Adds the waybill and dispatches it as 张三 from 上海 to the carrier inserted by init(). The
    // carrier number is "ZX" plus the waybill number, the phone is 0571-1 and the remark is 周三到,
    // which is why later tests expect texts such as "ZX000702" and "0571-1". The fee defaults to
    // 380.
    qint64 dispatched(const Waybill& w, const QString& fee = QStringLiteral("380"))
    {
        const qint64 id = addWaybill(db(), w);
        DispatchStore(db(), QStringLiteral("张三"))
            .dispatch(id,
                      {QStringLiteral("顺达专线"), QStringLiteral("ZX") + w.number, fee, Clock::now(),
                       QStringLiteral("0571-1"), QStringLiteral("周三到")},
                      QStringLiteral("上海"));
        return id;
    }
    // Reads the 运单号 column row by row in display order, so comparing the result also checks the
    // list's order.
    QStringList numbers(ListWindow& list)
    {
        QStringList out;
        for (int r = 0; r < list.grid()->rowCount(); ++r)
            out << list.grid()->value(r, QStringLiteral("运单号")).toString();
        return out;
    }
    // Runs `drive` on the modal dialog of type T that the next blocking call opens.
    template <typename T> void onModal(std::function<void(T*)> drive)
    {
        // A zero-delay timer fires on the next event-loop turn, which is inside the modal dialog's
        // exec() started by the caller's next blocking call. A nested onModal inside drive works
        // the same way for a dialog the first dialog opens.
        QTimer::singleShot(0, this, [this, drive] {
            auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
            // Stays false when the active modal widget is not a T; tests assert it after the
            // blocking call, so a dialog of the wrong type fails the test.
            m_sawDialog = d != nullptr;
            if (!d) return;
            drive(d);
            // Rejecting makes exec() return so the test can go on. When drive already closed the
            // dialog (settling does), nothing more is done.
            if (d->isVisible()) d->reject();
        });
    }
    // One character per button, in the order 出货 付款 到货 结单: '-' when hidden, '1' when enabled, '0'
    // when disabled. For example, "0011" means only 到货 and 结单 can be pressed. isVisibleTo(d)
    // judges each button relative to the dialog itself.
    static QString states(TZhuanXianOrder* d)
    {
        QString s;
        for (const char* c : {"出货", "付款", "到货", "结单"}) {
            QToolButton* b = d->button(QString::fromUtf8(c));
            s += !b->isVisibleTo(d) ? u'-' : b->isEnabled() ? u'1' : u'0';
        }
        return s;
    }

    SessionFixture m_session;
    // Reset in init() so that each test starts without a dialog seen.
    bool m_sawDialog = false;
};

void TestDispatchWindows::init()
{
    m_session.start(QStringLiteral("张三"), QStringLiteral("上海"));
    m_sawDialog = false;
    // Registers the waybill, dispatch and account window families, so that WindowRegistry::open
    // and the menu actions can find windows by name; cleanup() clears the registry again.
    registerWaybillWindows(&TDBM::current);
    registerDispatchWindows(&TDBM::current);
    registerAccountWindows(&TDBM::current);
    // A fixed clock makes the date that the consignment dialog fills in predictable; the "date
    // left as it is" row of keyboardThroughConsignment expects exactly that day.
    Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 30)));
    // Inserts exactly one carrier, so the carrier pick list in dispatchFromPendingList has a
    // single row and dispatched() has a carrier to name.
    db().exec(
        QStringLiteral("INSERT INTO zhuanxian (公司名称, 联系人, 联系手机, 公司地址, 客户等级) VALUES (?, ?, ?, ?, ?)"),
        {QStringLiteral("顺达专线"), QStringLiteral("刘一"), QStringLiteral("13700000009"), QStringLiteral("杭州"),
         QStringLiteral("来往客户")});
}

void TestDispatchWindows::cleanup()
{
    // Fails when the prompt was asked a question for which no answer had been queued.
    QVERIFY2(!m_session.unexpectedQuestion(), "a question nobody expected was asked");
    // Deleting a window also deletes its menus, which are top-level widgets of their own.
    QList<QPointer<QWidget>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parentWidget()) open << w;
    for (const QPointer<QWidget>& w : open)
        delete w.data();
    // Undoes init() in reverse order: the windows first, then the session, the registry and the
    // fixed clock.
    m_session.finish();
    WindowRegistry::clear();
    Clock::reset();
}

void TestDispatchWindows::dispatchFromPendingList()
{
    // 000103 belongs to 北京 and is left out of the 上海 list. The two others show newest first, and
    // the footer sums their 到付 amounts: 500 + 80 = 580. QTRY_COMPARE keeps processing events until
    // the footer has been filled in.
    const qint64 id = addWaybill(db(), {.number = QStringLiteral("000101"), .toPay = 500});
    addWaybill(db(), {.number = QStringLiteral("000102"), .toPay = 80});
    addWaybill(db(), {.number = QStringLiteral("000103"), .branch = QStringLiteral("北京")});
    auto* list = qobject_cast<TZhuanxMin*>(WindowRegistry::open(QStringLiteral("TZhuanxMin")));
    QVERIFY(list);
    QCOMPARE(list->windowTitle(), QStringLiteral("货物分拨中心"));
    QCOMPARE(numbers(*list), (QStringList{"000102", "000101"}));
    QTRY_COMPARE(list->grid()->footerText(QStringLiteral("总金额")), QStringLiteral("580"));

    // Row 1 is 000101, the 500 到付 waybill; Return on the grid below opens its consignment.
    list->grid()->view()->setCurrentIndex(list->grid()->view()->model()->index(1, 0));
    onModal<TZhuanXianOrder>([this](TZhuanXianOrder* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("货物分发详情"));
        QCOMPARE(d->box("发货方")->text(), QStringLiteral("华丰物流"));
        QCOMPARE(d->box("收货方地址")->text(), QStringLiteral("上海市浦东新区"));
        // Before dispatch, only 出货 is enabled.
        QCOMPARE(states(d), QStringLiteral("1000"));
        // The carrier comes from the pick list.
        onModal<TSelectZX>([](TSelectZX* pick) {
            QCOMPARE(pick->carriers()->rowCount(), 1);
            QTest::keyClick(pick->carriers()->view(), Qt::Key_Return);
        });
        QTest::mouseClick(d->carrierButton(), Qt::LeftButton);
        QCOMPARE(d->box("承运方")->text(), QStringLiteral("顺达专线"));
        QTest::keyClicks(d->box("承运单号"), QStringLiteral("ZX-88"));
        d->box("承运费")->setFocus();
        QTest::keyClicks(d->box("承运费"), QStringLiteral("380"));
        QTest::keyClick(d->box("承运费"), Qt::Key_Return); // Enter moves on, like Tab
        // The rebate is computed when Enter leaves the fee box: 到付 500 − fee 380 = 120.
        QCOMPARE(d->box("回扣")->text(), QStringLiteral("120"));
        QTest::keyClicks(d->box("查货电话"), QStringLiteral("0571-8888"));
        QTest::mouseClick(d->button("出货"), Qt::LeftButton);
        QCOMPARE(prompt().lastMessage(), QStringLiteral("发货成功 ！"));
        QCOMPARE(prompt().shown.last().title, QStringLiteral("提示！"));
        // 到付: the carrier keeps its fee from what it collects, so "付款" is not offered.
        QCOMPARE(states(d), QStringLiteral("0011"));
        QVERIFY(!d->box("承运方")->isEnabled());
        QVERIFY(!d->box("承运费")->isEnabled());
        QVERIFY(!d->payCarrier());
    });
    QTest::keyClick(list->grid()->view(), Qt::Key_Return);
    QVERIFY(m_sawDialog);

    // Dispatching sets zxing to 1 and writes one tracking record built as branch + "发出_单号:" +
    // carrier number + "_查货电话:" + phone. Nothing is booked to FinanceOut because the carrier is
    // not paid.
    QCOMPARE(flag(db(), "zxing", id), 1);
    QCOMPARE(db().value("SELECT here FROM OrderHere WHERE orderid=?", {id}).toString(),
             QStringLiteral("上海发出_单号:ZX-88_查货电话:0571-8888"));
    QCOMPARE(count(db(), "FinanceOut", id), 0);
    // Still listed until "刷新".
    QCOMPARE(list->grid()->rowCount(), 2);
    QTest::mouseClick(list->searchBar()->refreshButton(), Qt::LeftButton);
    QCOMPARE(numbers(*list), QStringList{"000102"});

    // The dispatched waybill now sits in the goods-tracking list, with its one record not yet
    // sent.
    auto* tracking = qobject_cast<TOrderHereForm*>(WindowRegistry::open(QStringLiteral("TOrderHereForm")));
    QVERIFY(tracking);
    QCOMPARE(numbers(*tracking), QStringList{"000101"});
    QCOMPARE(tracking->tracking()->records()->rowCount(), 1);
    QCOMPARE(tracking->tracking()->records()->value(0, "here").toString(),
             QStringLiteral("上海发出_单号:ZX-88_查货电话:0571-8888"));
    QCOMPARE(tracking->tracking()->records()->value(0, "iss").toString(), QStringLiteral("未发送"));
}

void TestDispatchWindows::badFeeStoresNothing()
{
    const qint64 id = addWaybill(db(), {.number = QStringLiteral("000201")});
    // The dialog is built directly, and OrderID is set before show(), the order that every direct
    // use in these tests follows.
    TZhuanXianOrder d(m_session.session());
    d.OrderID = QString::number(id);
    d.show();
    d.box("承运方")->setText(QStringLiteral("顺达专线"));
    // Without a fee nothing happens, and the clerk is taken to the box.
    QVERIFY(!d.dispatchGoods());
    QVERIFY(prompt().shown.isEmpty());
    // A fee that does not parse as a number is refused with a message. The buttons stay "1000",
    // and neither the flag nor the ZhuanXianOrder and OrderHere tables change.
    d.box("承运费")->setText(QStringLiteral("三百八"));
    QVERIFY(!d.dispatchGoods());
    QVERIFY2(prompt().lastMessage().startsWith(QStringLiteral("承运费不是有效的数字")),
             qPrintable(prompt().lastMessage()));
    QCOMPARE(states(&d), QStringLiteral("1000"));
    QCOMPARE(flag(db(), "zxing", id), 0);
    QCOMPARE(count(db(), "ZhuanXianOrder", id), 0);
    QCOMPARE(count(db(), "OrderHere", id), 0);
}

void TestDispatchWindows::keyboardThroughConsignment_data()
{
    QTest::addColumn<QString>("typedDate"); // digits typed into 承运日期, or none
    QTest::addColumn<QDate>("storedDate");
    // An empty typedDate types nothing and keeps the day filled in from the clock; eight typed
    // digits replace it.
    QTest::newRow("date left as it is") << QString() << QDate(2024, 5, 6);
    QTest::newRow("date typed") << QStringLiteral("20240509") << QDate(2024, 5, 9);
}

// A clerk fills the consignment with the keyboard alone: each Tab goes to the next box, so every
// text lands where it was meant to (the date box is left by one Tab, not walked section by section).
void TestDispatchWindows::keyboardThroughConsignment()
{
    QFETCH(QString, typedDate);
    QFETCH(QDate, storedDate);
    const qint64 id = addWaybill(db(), {.number = QStringLiteral("000301"), .toPay = 500});
    TZhuanXianOrder d(m_session.session());
    d.OrderID = QString::number(id);
    d.show();
    // Waiting for activation makes sure that a focus widget exists before anything is typed.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // Types into whatever widget has the focus at that moment, so each text proves where the focus
    // really was.
    const auto typeHere = [](const QString& text) {
        for (const QChar c : text) Typing::typeChar(QApplication::focusWidget(), c);
    };
    const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
    const auto at = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };

    QCOMPARE(at(), QStringLiteral("承运方"));
    // The waybill's own boxes and the computed rebate take no typing: they look it, and neither a
    // click nor Tab (below) stops in them.
    for (const char* name : {"发货方", "收货方", "收货人手机", "收货方地址", "回扣"}) {
        // Each of these boxes must be read-only, refuse focus, use the window colour for its
        // background and carry a tooltip; a click on it leaves the focus in 承运方.
        QLineEdit* box = d.box(QString::fromUtf8(name));
        QVERIFY2(box && box->isReadOnly(), name);
        QCOMPARE(box->focusPolicy(), Qt::NoFocus);
        QCOMPARE(box->palette().color(QPalette::Base), box->palette().color(QPalette::Window));
        QVERIFY(!box->toolTip().isEmpty());
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(at(), QStringLiteral("承运方"));
    }
    // Enter moves on like Tab, but past the pick button, where it would do nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(at(), QStringLiteral("承运单号"));
    d.box("承运方")->setFocus();
    typeHere(QStringLiteral("顺达专线"));
    tab();
    // Tab may first stop on the carrier pick button, and a second Tab moves past it.
    if (at() != QStringLiteral("承运单号")) tab(); // past the pick button
    QCOMPARE(at(), QStringLiteral("承运单号"));
    typeHere(QStringLiteral("ZX-9"));
    tab();
    QCOMPARE(at(), QStringLiteral("承运费"));
    typeHere(QStringLiteral("380"));
    tab();
    // Leaving the fee box by Tab computes the same rebate as Enter: 500 − 380 = 120.
    QCOMPARE(d.box("回扣")->text(), QStringLiteral("120"));
    QCOMPARE(at(), QStringLiteral("承运日期"));
    typeHere(typedDate);
    tab();
    QCOMPARE(at(), QStringLiteral("查货电话"));
    typeHere(QStringLiteral("0571-8888"));
    tab();
    QCOMPARE(at(), QStringLiteral("备注"));
    typeHere(QStringLiteral("周三到"));
    QTest::mouseClick(d.button("出货"), Qt::LeftButton);
    QCOMPARE(prompt().lastMessage(), QStringLiteral("发货成功 ！"));

    // The stored consignment row must hold each text in its own column, which is what the Tab
    // order above guarantees.
    const QSqlRecord r = db().row("SELECT * FROM ZhuanXianOrder WHERE orderid=?", {id});
    QCOMPARE(r.value("承运方").toString(), QStringLiteral("顺达专线"));
    QCOMPARE(r.value("承运单号").toString(), QStringLiteral("ZX-9"));
    QCOMPARE(r.value("承运日期").toDateTime().date(), storedDate);
    QCOMPARE(r.value("查货电话").toString(), QStringLiteral("0571-8888"));
    QCOMPARE(r.value("备注").toString(), QStringLiteral("周三到"));
    // The tracking text and the messages read the phone from here.
    QCOMPARE(db().value("SELECT here FROM OrderHere WHERE orderid=?", {id}).toString(),
             QStringLiteral("上海发出_单号:ZX-9_查货电话:0571-8888"));
}

void TestDispatchWindows::openerVariants_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("states"); // 出货 付款 到货 结单: 1 enabled, 0 disabled, - hidden
    // 到付 500 with fee 500 (rebate 0): still not paid, the carrier keeps the fee.
    QTest::newRow("carrier-payment list") << "TZhuanXianOrder"
                                          << "0011";
    // The collect-on-delivery opener shows only 到货, and disabled; the goods-tracking list shows
    // only 到货, and enabled.
    QTest::newRow("collect-on-delivery list") << "TZhuanXianOrderView"
                                              << "--0-";
    QTest::newRow("goods-tracking list") << "tracking"
                                         << "--1-";
}

void TestDispatchWindows::openerVariants()
{
    QFETCH(QString, opener);
    QFETCH(QString, states);
    // No 现付 and a fee of 500 against the 到付 500, so the dialog must show a rebate of 0.
    const qint64 id = dispatched({.number = QStringLiteral("000301"), .nowPay = 0}, QStringLiteral("500"));
    // The helper is qualified because the fetched local called states hides it; capturing by
    // reference is fine because the lambda runs during the blocking open below.
    onModal<TZhuanXianOrder>([&](TZhuanXianOrder* d) {
        QCOMPARE(TestDispatchWindows::states(d), states);
        QCOMPARE(d->box("承运方")->text(), QStringLiteral("顺达专线"));
        QCOMPARE(d->box("承运费")->text(), QStringLiteral("500"));
        QCOMPARE(d->box("回扣")->text(), QStringLiteral("0"));
        QCOMPARE(d->remarkBox()->toPlainText(), QStringLiteral("周三到"));
    });
    // From the tracking list, Return on its grid opens the consignment of the current row, the
    // only dispatched waybill. The two other openers are registry names that are given the waybill
    // id.
    if (opener == QLatin1String("tracking")) {
        TOrderHereForm list(m_session.session());
        QTest::keyClick(list.grid()->view(), Qt::Key_Return);
    } else {
        WindowRegistry::open(opener, QString::number(id));
    }
    QVERIFY(m_sawDialog);
}

void TestDispatchWindows::payFromCarrierPaymentList()
{
    // Paid 现付 with nothing 到付, dispatched with the default fee of 380.
    const qint64 id =
        dispatched({.number = QStringLiteral("000401"), .terms = QStringLiteral("现付"), .toPay = 0, .nowPay = 900});
    TZhuanxPayMin list(m_session.session());
    QCOMPARE(numbers(list), QStringList{"000401"});
    // The yes answer for the confirmation that 付款 asks.
    prompt().answers << true;
    onModal<TZhuanXianOrder>([this](TZhuanXianOrder* d) {
        // Paid at shipment: the carrier is paid, there is nothing to settle.
        QCOMPARE(states(d), QStringLiteral("0110"));
        QTest::mouseClick(d->button("付款"), Qt::LeftButton);
        // The confirmation names the carrier and its fee; after success only 到货 remains enabled.
        QCOMPARE(prompt().shown.at(0).text, QStringLiteral("确定付给专线顺达专线 380 块 ？"));
        QCOMPARE(prompt().lastMessage(), QStringLiteral("付款成功 ！"));
        QCOMPARE(states(d), QStringLiteral("0010"));
    });
    // The menu action opens the consignment of the list's current row, the only one.
    list.menuAction(QStringLiteral("专线付款"))->trigger();
    QVERIFY(m_sawDialog);
    // Payment sets zxpay to 4 and books one FinanceOut row: the carrier name + "-专线付款", 38000
    // cents (the 380 fee), and shipper + "_" + remark as its text.
    QCOMPARE(flag(db(), "zxpay", id), 4);
    const QSqlRecord j = db().row("SELECT FName, OMoney, Freadme FROM FinanceOut WHERE orderid=?", {id});
    QCOMPARE(j.value(0).toString(), QStringLiteral("顺达专线-专线付款"));
    QCOMPARE(Money::fromVariant(j.value(1)), Money::fromCents(38000));
    QCOMPARE(j.value(2).toString(), QStringLiteral("华丰物流_周三到"));
    // The list it was paid from no longer offers it.
    QCOMPARE(list.grid()->rowCount(), 0);
}

void TestDispatchWindows::settleClosesCollection()
{
    // 到付 500 with the default fee of 380 leaves a 120 rebate, which settling asks about.
    const qint64 id = dispatched({.number = QStringLiteral("000501"), .toPay = 500});
    TOrderToMin collect(m_session.session());
    QCOMPARE(numbers(collect), QStringList{"000501"});
    auto* pending = qobject_cast<TZhuanxMin*>(WindowRegistry::open(QStringLiteral("TZhuanxMin")));
    // Added after the pending list opened, so the list cannot show it until it reloads; the count
    // of 0 below proves no reload has happened yet.
    addWaybill(db(), {.number = QStringLiteral("000502")});
    QCOMPARE(pending->grid()->rowCount(), 0);

    // The yes answer to the rebate question.
    prompt().answers << true;
    onModal<TZhuanXianOrder>([this](TZhuanXianOrder* d) {
        QTest::mouseClick(d->button("结单"), Qt::LeftButton);
        QCOMPARE(prompt().shown.at(0).text, QStringLiteral("此单有回扣款 120 块 您是否收到 ？"));
        QCOMPARE(prompt().lastMessage(), QStringLiteral("已结清 ！"));
        // Settling closes the dialog itself, so onModal has nothing left to reject.
        QVERIFY(!d->isVisible());
    });
    WindowRegistry::open(QStringLiteral("TZhuanXianOrder"), QString::number(id));
    QVERIFY(m_sawDialog);
    // Settling sets ispay to 1 and topay to 2.
    QCOMPARE(flag(db(), "ispay", id), 1);
    QCOMPARE(flag(db(), "topay", id), 2);
    // The pending-dispatch list was refreshed; the collect-on-delivery list no longer offers it.
    QCOMPARE(numbers(*pending), QStringList{"000502"});
    collect.refresh();
    QCOMPARE(collect.grid()->rowCount(), 0);

    // The waybill detail shows the two journal rows.
    onModal<TOrderDetail>([](TOrderDetail* d) {
        QTableWidget* j = d->journal();
        QCOMPARE(j->rowCount(), 2);
        QStringList texts;
        for (int r = 0; r < j->rowCount(); ++r)
            for (int c = 0; c < j->columnCount(); ++c)
                if (j->item(r, c)) texts << j->item(r, c)->text();
        QVERIFY(texts.contains(QStringLiteral("订单到付-收款")));
        QVERIFY(texts.contains(QStringLiteral("到付专线-付款")));
    });
    WindowRegistry::open(QStringLiteral("TOrderDetail"), QString::number(id));
    QVERIFY(m_sawDialog);
}

// A 到付 waybill whose carrier was paid before payment was refused on these terms (an older client):
// the dialog shows and confirms what the settlement books, the whole 到付 and no second fee.
void TestDispatchWindows::settleAfterCarrierPaidElsewhere()
{
    const qint64 id = dispatched({.number = QStringLiteral("000511"), .toPay = 500});
    // Marks the carrier as paid directly in SaleOrder, without going through DispatchStore.
    db().exec(QStringLiteral("UPDATE SaleOrder SET zxpay=4 WHERE id=?"), {id});
    prompt().answers << true;
    onModal<TZhuanXianOrder>([this](TZhuanXianOrder* d) {
        // With the carrier already paid, the rebate shown is the whole 到付 of 500.
        QCOMPARE(d->box("回扣")->text(), QStringLiteral("500"));
        QTest::mouseClick(d->button("结单"), Qt::LeftButton);
        QCOMPARE(prompt().shown.at(0).text, QStringLiteral("此单有回扣款 500 块 您是否收到 ？"));
        QCOMPARE(prompt().lastMessage(), QStringLiteral("已结清 ！"));
    });
    WindowRegistry::open(QStringLiteral("TZhuanXianOrder"), QString::number(id));
    QVERIFY(m_sawDialog);
    // Exactly one FinanceOut row for the waybill, so settling books no carrier fee a second time.
    QCOMPARE(db().value(QStringLiteral("SELECT COUNT(*) FROM FinanceOut WHERE orderid=?"), {id}).toInt(), 1);
    QCOMPARE(flag(db(), "topay", id), 2);
}

void TestDispatchWindows::refusedActionReloads()
{
    const qint64 id =
        dispatched({.number = QStringLiteral("000601"), .terms = QStringLiteral("现付"), .toPay = 0, .nowPay = 900});
    TZhuanXianOrder d(m_session.session());
    d.OrderID = QString::number(id);
    d.show();
    // Loaded as paid 现付 and dispatched: 付款 and 到货 are enabled.
    QCOMPARE(states(&d), QStringLiteral("0110"));
    // Another workstation pays the carrier and records the arrival meanwhile.
    auto other = Database::open(TestDb::lastConnection(), QStringLiteral("other-workstation"));
    DispatchStore there(*other, QStringLiteral("李四"));
    there.pay(id);
    there.arrive(id);
    // Queued in case paying asks for confirmation before it finds out the payment was already
    // made.
    prompt().answers << true;
    // The payment is refused with a message, and the dialog reloads, so every button turns
    // disabled. The single FinanceOut row is the other workstation's.
    QVERIFY(!d.payCarrier());
    QCOMPARE(prompt().lastMessage(), QStringLiteral("此单已经付款"));
    QCOMPARE(states(&d), QStringLiteral("0000"));
    QCOMPARE(count(db(), "FinanceOut", id), 1);
}

void TestDispatchWindows::trackingList()
{
    const qint64 first = dispatched({.number = QStringLiteral("000701")});
    const qint64 second = dispatched({.number = QStringLiteral("000702")});
    // zxing 1 without a ZhuanXianOrder row; it is still listed, and newest first puts it on top.
    addWaybill(db(), {.number = QStringLiteral("000703"), .zxing = 1}); // no consignment row
    DispatchStore(db(), QStringLiteral("张三")).addRecord(first, QStringLiteral("杭州中转"), {});
    auto* list = qobject_cast<TOrderHereForm*>(WindowRegistry::open(QStringLiteral("TOrderHereForm")));
    QVERIFY(list);
    QCOMPARE(list->windowTitle(), QStringLiteral("货物跟踪记录"));
    QCOMPARE(numbers(*list), (QStringList{"000703", "000702", "000701"}));
    TrackingPanel* t = list->tracking();
    QVERIFY(t->messageButton()->isVisible());
    QCOMPARE(t->records()->rowCount(), 0);
    QVERIFY(t->addButton()->isEnabled());
    QVERIFY(!t->saveButton()->isEnabled());
    QVERIFY(t->cancelButton()->isHidden());

    // A waybill without consignment row starts its record with empty references.
    QTest::mouseClick(t->addButton(), Qt::LeftButton);
    // With no consignment row, the record template has empty references; the place is meant to be
    // typed in front, as 南京 is below.
    QCOMPARE(t->hereBox()->text(), QStringLiteral("_单号:_查货电话:"));
    QVERIFY(t->addButton()->isHidden());
    QVERIFY(!t->cancelButton()->isHidden());
    // Cancelling ends adding and disables the text box again.
    QTest::mouseClick(t->cancelButton(), Qt::LeftButton);
    QVERIFY(!t->hereBox()->isEnabled());

    // Row 2 is 000701: its dispatch record plus the added 杭州中转 make two records.
    list->grid()->view()->setCurrentIndex(list->grid()->view()->model()->index(2, 0));
    QCOMPARE(t->orderId(), first);
    QCOMPARE(t->records()->rowCount(), 2);
    QVERIFY(!t->messageButton()->isEnabled());

    list->grid()->view()->setCurrentIndex(list->grid()->view()->model()->index(1, 0));
    QCOMPARE(t->orderId(), second);
    QTest::mouseClick(t->addButton(), Qt::LeftButton);
    // For 000702 the template takes the carrier number and phone from the consignment written by
    // dispatched().
    QCOMPARE(t->hereBox()->text(), QStringLiteral("_单号:ZX000702_查货电话:0571-1"));
    t->hereBox()->setCursorPosition(0);
    t->hereBox()->insert(QStringLiteral("南京"));
    t->remarkBox()->setText(QStringLiteral("已过江"));
    QTest::mouseClick(t->saveButton(), Qt::LeftButton);
    QVERIFY(!t->isAdding());
    // The dispatch record plus the new one make two records; the new one sits at row 1 and carries
    // the logged-in user.
    QCOMPARE(t->records()->rowCount(), 2);
    QCOMPARE(t->records()->value(1, "here").toString(), QStringLiteral("南京_单号:ZX000702_查货电话:0571-1"));
    QCOMPARE(t->records()->value(1, "readme").toString(), QStringLiteral("已过江"));
    QCOMPARE(t->records()->value(1, "huser").toString(), QStringLiteral("张三"));
    QCOMPARE(count(db(), "OrderHere", second), 2);
}

void TestDispatchWindows::bulkArrival()
{
    const qint64 a = dispatched({.number = QStringLiteral("000801")});
    const qint64 b = dispatched({.number = QStringLiteral("000802")});
    const qint64 c = dispatched({.number = QStringLiteral("000803")});
    TOrderHereForm list(m_session.session());
    QCOMPARE(list.grid()->rowCount(), 3);
    // Recorded through another store while the list is open, so only a and c are still on their
    // way when the bulk action runs.
    DispatchStore(db(), QStringLiteral("李四")).arrive(b); // elsewhere, meanwhile
    list.grid()->view()->selectAll();
    prompt().answers << true;
    list.menuAction(QStringLiteral("货物已到达"))->trigger();
    QCOMPARE(prompt().shown.at(0).text, QStringLiteral("所选订单已全部到货？"));
    // The message counts the two arrivals it recorded and the one waybill it skipped, yet all
    // three end with zxing 2.
    QCOMPARE(prompt().lastMessage(), QStringLiteral("已记录 2 单到货；1 单已不在途中（已到货或未发货），未做记录。"));
    for (const qint64 id : {a, b, c})
        QCOMPARE(flag(db(), "zxing", id), 2);
    // The rows stay until the list is refreshed.
    QCOMPARE(list.grid()->rowCount(), 3);
    // The current waybill's records are reloaded at once and show the arrival text, although the
    // grid rows stay.
    QCOMPARE(list.tracking()->records()->value(1, "here").toString(), QStringLiteral("货物已到达!"));
    list.refresh();
    QCOMPARE(list.grid()->rowCount(), 0);
    // With no row left, there is nothing to add a record to.
    QVERIFY(!list.tracking()->addButton()->isEnabled());
}

void TestDispatchWindows::trackingDialog()
{
    const qint64 id = addWaybill(db(), {.number = QStringLiteral("000901")});
    // Two goods lines of 3 and 2 pieces; the preview below uses their total, 5, and the first
    // line's name followed by 等.
    db().exec("INSERT INTO SaleOrderDetail (orderid, 货物名称, 件数) VALUES (?, ?, ?)",
              {id, QStringLiteral("电视机"), QStringLiteral("3")});
    db().exec("INSERT INTO SaleOrderDetail (orderid, 货物名称, 件数) VALUES (?, ?, ?)",
              {id, QStringLiteral("音箱"), QStringLiteral("2")});
    // The preview ends with the company's short name in 【】.
    db().exec("UPDATE companyinfo SET CompanyName=?, ShortName=?", {QStringLiteral("上海蓝石物流有限公司"), QStringLiteral("蓝石物流")});
    // 000901 is not dispatched and so sits in the pending list, whose 订单跟踪 action opens the dialog
    // below for it.
    TZhuanxMin list(m_session.session());
    onModal<TOrderHere>([this, id](TOrderHere* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("订单跟踪记录"));
        QCOMPARE(d->box("发货方")->text(), QStringLiteral("华丰物流"));
        QCOMPARE(d->box("收货方")->text(), QStringLiteral("南方贸易"));
        QCOMPARE(d->box("收货方地址")->text(), QStringLiteral("上海市浦东新区"));
        TrackingPanel* t = d->tracking();
        QCOMPARE(t->records()->rowCount(), 0);
        QVERIFY(t->cancelButton()->isHidden());
        QTest::mouseClick(t->addButton(), Qt::LeftButton);
        // While adding, the add button is disabled.
        QVERIFY(!t->addButton()->isEnabled());
        t->hereBox()->setText(QStringLiteral("上海仓库已收货"));
        QTest::mouseClick(t->saveButton(), Qt::LeftButton);
        QCOMPARE(t->records()->rowCount(), 1);
        QCOMPARE(count(db(), "OrderHere", id), 1);
        // Choosing the record previews the shipper's message.
        QVERIFY(t->previewBox()->toPlainText().isEmpty());
        // The preview is built as 您发往_ + receiver address + _的 + pieces + first goods name + 等_ +
        // record text + the short name in 【】.
        t->chooseRecord(0);
        QCOMPARE(t->previewBox()->toPlainText(),
                 QStringLiteral("您发往_上海市浦东新区_的5件电视机等_上海仓库已收货【蓝石物流】"));
    });
    list.menuAction(QStringLiteral("订单跟踪"))->trigger();
    QVERIFY(m_sawDialog);
}

void TestDispatchWindows::messageButton()
{
    const qint64 id = dispatched({.number = QStringLiteral("001001")});
    // Without the messaging windows the button stays disabled.
    {
        TOrderHereForm list(m_session.session());
        list.tracking()->chooseRecord(0);
        QVERIFY(!list.tracking()->messageButton()->isEnabled());
    }
    QVariant argument;
    // Registers a THereMsg window that keeps the argument it got and then accepts itself on the
    // next event-loop turn, so the modal open returns at once.
    WindowRegistry::add(QStringLiteral("THereMsg"), WindowRegistry::Kind::Modal,
                        [&](QWidget* parent, const QVariant& arg) -> QWidget* {
                            argument = arg;
                            // The message dialog marks the record sent once the gateway took it.
                            db().exec("UPDATE OrderHere SET issend=1 WHERE id=?", {arg.toMap().value("orderhereid")});
                            auto* d = new QDialog(parent);
                            QTimer::singleShot(0, d, &QDialog::accept);
                            return d;
                        });
    // The id of the dispatch record, the one that the message argument must name.
    const qint64 record = db().value("SELECT id FROM OrderHere WHERE orderid=?", {id}).toLongLong();
    {
        TOrderHereForm list(m_session.session());
        TrackingPanel* t = list.tracking();
        QVERIFY(!t->messageButton()->isEnabled());
        t->chooseRecord(0);
        QVERIFY(t->messageButton()->isEnabled());
        QTest::mouseClick(t->messageButton(), Qt::LeftButton);
        const QVariantMap m = argument.toMap();
        // From the goods-tracking list the mode is 2; from the TOrderHere dialog below it is 1.
        QCOMPARE(m.value("mode").toInt(), 2);
        QCOMPARE(m.value("orderid").toLongLong(), id);
        QCOMPARE(m.value("orderhereid").toLongLong(), record);
        // Reloaded: the record shows as sent and cannot be sent again.
        QCOMPARE(t->records()->value(0, "iss").toString(), QStringLiteral("已发送"));
        t->chooseRecord(0);
        QVERIFY(!t->messageButton()->isEnabled());
    }
    // Clears the sent mark, so the dialog's record can be sent again.
    db().exec("UPDATE OrderHere SET issend=0");
    TOrderHere d(m_session.session());
    d.orderid = QString::number(id);
    d.show();
    d.tracking()->chooseRecord(0);
    QTest::mouseClick(d.tracking()->messageButton(), Qt::LeftButton);
    QCOMPARE(argument.toMap().value("mode").toInt(), 1);
    QVERIFY(!d.tracking()->messageButton()->isEnabled());
    // Without the order-message right the button is not there at all.
    m_session.dm->oMsg = true;
    TOrderHereForm denied(m_session.session());
    QVERIFY(denied.tracking()->messageButton()->isHidden());
}

void TestDispatchWindows::emptyListsOpenNothing()
{
    TZhuanxMin pending(m_session.session());
    TOrderHereForm tracking(m_session.session());
    QCOMPARE(pending.grid()->rowCount(), 0);
    // QDialog matches any dialog, so any dialog opened by the actions below would set m_sawDialog.
    onModal<QDialog>([](QDialog*) {});
    for (const char* e : {"货物分拨", "订单详情", "订单跟踪"})
        pending.menuAction(QString::fromUtf8(e))->trigger();
    for (const char* e : {"订单详情", "货物已到达", "货物分拨详情"})
        tracking.menuAction(QString::fromUtf8(e))->trigger();
    QTest::keyClick(pending.grid()->view(), Qt::Key_Return);
    // Lets the queued timer fire, so that m_sawDialog is known before it is checked.
    QCoreApplication::processEvents();
    QVERIFY(!m_sawDialog);
    QVERIFY(prompt().shown.isEmpty());
    // Nothing to add a record to.
    QVERIFY(!tracking.tracking()->addButton()->isEnabled());
    // Calling addRecord() directly is refused as well, not just the disabled button.
    tracking.tracking()->addRecord();
    QVERIFY(!tracking.tracking()->isAdding());
}

void TestDispatchWindows::registered()
{
    using WindowRegistry::Kind;
    // The two lists open as MDI children; the consignment and tracking dialogs open modally.
    QCOMPARE(WindowRegistry::kind(QStringLiteral("TZhuanxMin")), Kind::MdiChild);
    QCOMPARE(WindowRegistry::kind(QStringLiteral("TOrderHereForm")), Kind::MdiChild);
    for (const char* name : {"TZhuanXianOrder", "TZhuanXianOrderView", "TOrderHere"})
        QCOMPARE(WindowRegistry::kind(QString::fromUtf8(name)), Kind::Modal);
}

KARVEL_DB_TEST_MAIN_GUI(TestDispatchWindows)
#include "tst_dispatchwindows.moc"
