/*
 * Drives the waybill entry, list, detail and cancellation windows with Qt Test against a fresh
 * database per test function, checking both what the boxes show and what lands in SaleOrder and
 * its related tables. init builds a TDBM session with a fixed user and depots, installs a
 * PdfPrompt that records messages and answers queued questions, copies the report templates and
 * fixes the clock; cleanup deletes leftover windows and undoes the rest in reverse order. Modal
 * dialogs are handled by single-shot timers queued just before the call that opens them, so each
 * lambda runs inside that dialog's own event loop. saveSample stores waybills directly through
 * WaybillStore to set up the list, detail and modify cases.
 */
#include "ScriptedPrompt.h"
#include "TNewOrder.h"
#include "TOrderDetail.h"
#include "TOrderList.h"
#include "TOrderTDDialog.h"
#include "TSelectCust.h"
#include "TestDb.h"
#include "Typing.h"
#include "data/Clock.h"
#include "data/Money.h"
#include "logic/WaybillStore.h"
#include "reports/TPrintView.h"
#include "session/AppPaths.h"
#include "session/TDBM.h"
#include "widgets/DataGrid.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Prints to a PDF file where a clerk would pick a printer.
class PdfPrompt : public ScriptedPrompt
{
public:
    // Output path; init sets it inside the per-test home directory, and entryEndToEnd checks the
    // file's size after printing.
    QString pdf;
    bool choosePrinter(QWidget* parent, QPrinter* printer) override
    {
        // The base call runs first, then the printer is pointed at the PDF file; the base result
        // is ignored and true is returned, so the caller always goes on to print.
        ScriptedPrompt::choosePrinter(parent, printer);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    }
};

// Every text of a prepared report, page by page.
static QStringList reportTexts(const PreparedReport& r)
{
    // Flattens the text of every item across all pages in page order; tests join the list and
    // search it for waybill numbers, shippers and goods names.
    QStringList out;
    for (const PreparedPage& p : r.pages)
        for (const PreparedItem& i : p.items)
            out << i.text;
    return out;
}

// The waybill windows driven as a clerk would: typing, picking, saving, listing, cancelling.
class TestWaybillWindows : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void entryEndToEnd();
    void badChargeStoresNothing();
    void modifyCancelThenNew();
    void copyFromList();
    void listRefusesPaidWaybill();
    void detailShowsLinesAndJournal();
    void cancellationDialog();
    void shippingListOfThree();
    void moneyBoxesRefuseText_data();
    void moneyBoxesRefuseText();
    void oneMessagePerMistake();
    void paymentTypeOnChoiceOnly();
    void keyboardOnlyWaybill();
    void closingAsksAboutUnsavedEntry();
    void accessibleTextIsSaved();
    void longTextBoundedStoredKept();
    void paymentTypeByArrowKeys();
    void paymentTypeFromList_data();
    void paymentTypeFromList();
    void lockedBoxesWhenModifying_data();
    void lockedBoxesWhenModifying();
    void refusedSaveFocusesTheBox_data();
    void refusedSaveFocusesTheBox();

private:
    // Stores a waybill of the given number of rows, each with freight 100, so the total is 100 per
    // row (3 rows give "300") paid wholly as 现付, and returns the new row id.
    qint64 saveSample(int lines, const QString& shipper = QStringLiteral("华丰物流"));
    // qobject_cast returns null when the named control is not a QLineEdit; combo does the same for
    // QComboBox.
    QLineEdit* edit(TNewOrder& w, const QString& name) { return qobject_cast<QLineEdit*>(w.control(name)); }
    QComboBox* combo(TNewOrder& w, const QString& name) { return qobject_cast<QComboBox*>(w.control(name)); }
    // Routes text through the shared Typing helper, used wherever a clerk's keystrokes are meant
    // rather than a direct setText.
    void type(QWidget* box, const QString& text) { Typing::type(box, text); }

    // A new waybill that would save: goods, freight 100 paid at shipment, delivery mode.
    void startValid(TNewOrder& w)
    {
        // startNew puts the form into Entering before any box is filled; choosing 现付 is expected
        // to copy the freight total of 100 into the 现付 box, which is checked before the delivery
        // mode is set.
        w.startNew();
        type(edit(w, "货物名称_1"), "机器");
        type(edit(w, "运费_1"), "100");
        choose(combo(w, "付款方式"), QStringLiteral("现付"));
        QCOMPARE(edit(w, "现付")->text(), QStringLiteral("100"));
        choose(combo(w, "送货方式"), QStringLiteral("自提"));
    }
    // Chooses a payment type as a clerk does: types it and leaves the box.
    void choose(QComboBox* box, const QString& text)
    {
        // Focus plus selectAll makes the typed text replace the current entry instead of appending
        // to it; the Tab afterwards is the leave that the payment-type tests treat as the choice
        // being made.
        box->setFocus();
        box->lineEdit()->selectAll();
        type(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
    }

    // Owned per test: init creates both, and cleanup resets m_dm before m_home, the reverse of
    // creation.
    std::unique_ptr<TDBM> m_dm;
    std::unique_ptr<TestDb::HomeDir> m_home;
    // Non-owning view of the prompt handed to Prompt::install; cleanup reads it before installing
    // nullptr.
    PdfPrompt* m_prompt = nullptr;
};

void TestWaybillWindows::init()
{
    // Each test gets its own home directory and fresh database, so no state carries over between
    // test functions.
    m_home = std::make_unique<TestDb::HomeDir>();
    m_dm = std::make_unique<TDBM>();
    m_dm->setDatabase(TestDb::fresh());
    // The user and depots startNew is expected to prefill: entryEndToEnd checks 起运站 广州, 目的网点 上海
    // and 开单人 张三.
    m_dm->UserName = QStringLiteral("张三");
    m_dm->Dept = QStringLiteral("广州");
    m_dm->ToDept = QStringLiteral("上海");
    auto prompt = std::make_unique<PdfPrompt>();
    prompt->pdf = m_home->path() + QStringLiteral("/out.pdf");
    // The raw pointer is taken before the unique_ptr is moved into Prompt::install.
    m_prompt = prompt.get();
    Prompt::install(std::move(prompt));
    QDir().mkpath(AppPaths::reportDir());
    // Every .fr3 template is copied into the report directory; QVERIFY fails init if any copy
    // fails, which QFile::copy does when the target already exists.
    for (const QString& f : QDir(QStringLiteral(KARVEL_TEMPLATES_DIR)).entryList({"*.fr3"}))
        QVERIFY(QFile::copy(QStringLiteral(KARVEL_TEMPLATES_DIR "/") + f, AppPaths::reportFile(f)));
    // A fixed clock makes the waybill dates the same on every run.
    Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 30)));
}

void TestWaybillWindows::cleanup()
{
    // Removes any window or dialog a test left open, so none carries into the next test.
    for (QWidget* w : QApplication::topLevelWidgets())
        delete w;
    QVERIFY2(!m_prompt->unexpected, "a question nobody expected was asked");
    // The prompt is uninstalled and the clock reset before the session and home directory go,
    // reversing init.
    Prompt::install(nullptr);
    Clock::reset();
    m_dm.reset();
    m_home.reset();
}

qint64 TestWaybillWindows::saveSample(int lines, const QString& shipper)
{
    WaybillForm f;
    f.origin = QStringLiteral("广州");
    f.destination = QStringLiteral("上海");
    // Both stamps come from the fixed clock set in init.
    f.acceptedAt = f.createdAt = Clock::now();
    f.shipper = shipper;
    f.consignee = QStringLiteral("南方贸易");
    // The total is 100 per row, e.g. 2 rows give "200", the value copyFromList expects in 总金额.
    f.total = QString::number(100 * lines);
    f.paymentType = QStringLiteral("现付");
    f.pay.nowPay = f.total;
    f.deliveryMode = QStringLiteral("自提");
    // Rows are filled from index 0; the tests use 1 to 3 rows.
    for (int i = 0; i < lines; ++i) {
        f.rows[i].name = QStringLiteral("货物%1").arg(i + 1);
        f.rows[i].freight = QStringLiteral("100");
    }
    // Saved in New mode with 0 as the id argument and the session's user; only the id of the
    // result is kept.
    return WaybillStore(m_dm->db()).save(f, WaybillStore::Mode::New, 0, m_dm->UserName).id;
}

void TestWaybillWindows::entryEndToEnd()
{
    Database& db = m_dm->db();
    // One customer with one contact person, so the pick dialog lists exactly one row in each grid.
    const qint64 cust = db.insert("INSERT INTO customer (公司名称, 联系人, 手机, 地址, 客户等级) VALUES (?,?,?,?,?)",
                                  {"华丰物流", "李四", "13800000001", "广州天河路1号", "来往客户"});
    db.exec("INSERT INTO custman (custid, 姓名, 手机) VALUES (?, '王五', '13900000002')", {cust});
    // Sets the next waybill number to 7; the save is expected to show it zero-padded as "0007" and
    // move the counter to 8.
    db.exec("UPDATE bianhao SET tno=7");

    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Before startNew the window is Empty and its boxes are disabled.
    QCOMPARE(w.state(), TNewOrder::State::Empty);
    QVERIFY(!edit(w, "发货方")->isEnabled());

    w.startNew();
    QCOMPARE(w.state(), TNewOrder::State::Entering);
    QCOMPARE(combo(w, "起运站")->currentText(), QStringLiteral("广州"));
    QCOMPARE(combo(w, "目的网点")->currentText(), QStringLiteral("上海"));
    QCOMPARE(combo(w, "开单人")->currentText(), QStringLiteral("张三"));

    // The shipper comes from the customer pick: its contact person B of customer A.
    QTimer::singleShot(0, this, [] {
        // Runs inside the modal pick dialog's event loop, started by the button click below; QTRY
        // waits for both grids to load before the contact is chosen.
        auto* pick = qobject_cast<TSelectCust*>(QApplication::activeModalWidget());
        QVERIFY(pick);
        QTRY_VERIFY(pick->customers()->rowCount() == 1);
        QTRY_VERIFY(pick->contacts()->rowCount() == 1);
        pick->pickContact(0);
    });
    // The pick button is found among all tool buttons by its accessible name.
    for (QToolButton* b : w.findChildren<QToolButton*>())
        if (b->accessibleName() == QStringLiteral("选择发货方")) b->click();
    // The shipper text joins company and contact as company/contact, with the contact's mobile and
    // the company's address filled alongside.
    QCOMPARE(edit(w, "发货方")->text(), QStringLiteral("华丰物流/王五"));
    QCOMPARE(edit(w, "发货人手机")->text(), QStringLiteral("13900000002"));
    QCOMPARE(edit(w, "发货方地址")->text(), QStringLiteral("广州天河路1号"));
    // After the modal pick closes the entry window is activated again before more keys are sent to
    // it.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    type(edit(w, "收货方"), QStringLiteral("南方贸易"));
    // Three goods rows; Enter moves on like Tab.
    const QStringList names = {"机器", "布料", "配件"};
    const QStringList freight = {"100", "50", "15"};
    // Box names number the rows from 1; names and freight are indexed from 0.
    for (int r = 1; r <= 3; ++r) {
        type(edit(w, QStringLiteral("货物名称_%1").arg(r)), names[r - 1]);
        QTest::keyClick(edit(w, QStringLiteral("货物名称_%1").arg(r)), Qt::Key_Return);
        // Enter after the goods name must land on the packing combo or on its inner line edit,
        // which is why isAncestorOf is accepted as well.
        QVERIFY(combo(w, QStringLiteral("包装_%1").arg(r))->isAncestorOf(w.focusWidget()) ||
                w.focusWidget() == combo(w, QStringLiteral("包装_%1").arg(r)));
        // The quantity box filters keystrokes: "2x" keeps only "2".
        type(edit(w, QStringLiteral("件数_%1").arg(r)), "2x"); // letters are dropped
        QCOMPARE(edit(w, QStringLiteral("件数_%1").arg(r))->text(), QStringLiteral("2"));
        type(edit(w, QStringLiteral("运费_%1").arg(r)), freight[r - 1]);
    }
    type(edit(w, "保险费_1"), "5");
    type(edit(w, "货物保价_1"), "2000");
    // Moving the focus away triggers the recompute; the total is 100+50+15 = 170, with 保险费 5 and
    // 货物保价 2000 not added into it.
    edit(w, "货物名称_1")->setFocus(); // leaving a charge box recomputes the total
    QCOMPARE(edit(w, "总金额")->text(), QStringLiteral("170"));
    QCOMPARE(edit(w, "运费_1")->text(), QStringLiteral("100"));

    // Choosing 到付 puts the 170 total into 到付; adding 代收货款 1000 and leaving raises 到付 to 1170, so
    // (现付+到付+回单付)-(代收款+回扣) = 1170-1000 = 170 still matches the total.
    choose(combo(w, "付款方式"), QStringLiteral("到付"));
    QCOMPARE(edit(w, "到付")->text(), QStringLiteral("170"));
    type(edit(w, "代收货款"), "1000");
    edit(w, "回扣")->setFocus();
    QCOMPARE(edit(w, "到付")->text(), QStringLiteral("1170"));
    // setCurrentText, unlike choose, involves no leave; the delivery mode only needs to hold a
    // value here.
    combo(w, "送货方式")->setCurrentText(QStringLiteral("送货上门"));

    // On a failed save the prompt's messages become the failure text.
    QVERIFY2(w.save(), qPrintable(m_prompt->messages().join(" | ")));
    QCOMPARE(m_prompt->messages(), QStringList());
    QCOMPARE(w.state(), TNewOrder::State::Saved);
    QCOMPARE(edit(w, "运单号")->text(), QStringLiteral("0007"));
    QVERIFY(!edit(w, "发货方")->isEnabled());

    const QSqlRecord h = db.row("SELECT * FROM SaleOrder WHERE id=?", {w.orderid});
    QCOMPARE(h.value("运单号").toString(), QStringLiteral("0007"));
    QCOMPARE(h.value("发货方").toString(), QStringLiteral("华丰物流/王五"));
    QCOMPARE(h.value("付款方式").toString(), QStringLiteral("到付"));
    // Money is compared in cents: 170 gives 17000 and 1170 gives 117000.
    QCOMPARE(Money::fromVariant(h.value("总金额")).cents(), 17000);
    QCOMPARE(Money::fromVariant(h.value("到付")).cents(), 117000);
    // For 到付 with collection on delivery, topay and DaiShou are expected as 1 and nowpay as 0.
    QCOMPARE(h.value("topay").toInt(), 1);
    QCOMPARE(h.value("DaiShou").toInt(), 1);
    QCOMPARE(h.value("nowpay").toInt(), 0);
    QCOMPARE(h.value("开单人").toString(), QStringLiteral("张三"));
    QCOMPARE(db.rows("SELECT * FROM SaleOrderDetail WHERE orderid=?", {w.orderid}).size(), 3);
    QCOMPARE(db.value("SELECT tno FROM bianhao").toInt(), 8);
    // savedFlag is static on TNewOrder: true here after the save, and expected false again once
    // the window closes below.
    QVERIFY(TNewOrder::savedFlag());

    // "打 印" shows the preview of SaleOrder.fr3 with this waybill; printing there counts the print.
    QTimer::singleShot(0, this, [this] {
        // Runs in the preview's modal loop opened by print: checks the waybill number reached the
        // prepared report, prints through PdfPrompt and closes the preview if printing left it
        // open.
        auto* view = qobject_cast<TPrintView*>(QApplication::activeModalWidget());
        QVERIFY(view);
        QVERIFY(reportTexts(view->prepared()).join(' ').contains(QStringLiteral("0007")));
        view->printWithDialog();
        if (view->isVisible()) view->reject();
    });
    w.print(QStringLiteral("SaleOrder.fr3"));
    // More than 1000 bytes is taken as a PDF with content.
    QVERIFY(QFileInfo(m_prompt->pdf).size() > 1000);
    // Any isprint value above zero passes, since only the fact of a print is checked.
    QVERIFY(db.value("SELECT isprint FROM SaleOrder WHERE id=?", {w.orderid}).toInt() > 0);

    // Choosing a destination makes it the default of the next waybill, here and in SysInfo.ini.
    w.startNew();
    // activated is emitted directly, as a user choice would emit it; setCurrentText alone would
    // not emit it.
    combo(w, "目的网点")->activated(combo(w, "目的网点")->findText(QStringLiteral("成都")));
    QCOMPARE(m_dm->ToDept, QStringLiteral("成都"));
    QCOMPARE(AppPaths::sysInfo()->value("System/ToDept").toString(), QStringLiteral("成都"));
    // Cancelling the new entry moves to Cancelled; closing the window afterwards clears savedFlag.
    w.cancelEntry();
    QCOMPARE(w.state(), TNewOrder::State::Cancelled);
    w.close();
    QVERIFY(!TNewOrder::savedFlag());
}

void TestWaybillWindows::badChargeStoresNothing()
{
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.startNew();
    type(edit(w, "货物名称_1"), "机器");
    type(edit(w, "运费_1"), "100");
    // "1.2.3" has a second decimal point, so 运费_2 holds text that is not a number.
    type(edit(w, "运费_2"), "1.2.3");
    // Leaving the box reports it; QTRY allows for a message shown after the event loop turns, and
    // exactly one is expected.
    edit(w, "货物名称_1")->setFocus();
    QTRY_COMPARE(m_prompt->messages().size(), 1);
    QVERIFY(m_prompt->lastMessage().startsWith(QStringLiteral("运费（第2行）不是有效的数字")));
    // The bad row counts for nothing, so the total stays at 100.
    QCOMPARE(edit(w, "总金额")->text(), QStringLiteral("100")); // as before the bad box
    combo(w, "付款方式")->setCurrentText(QStringLiteral("回单付"));
    combo(w, "送货方式")->setCurrentText(QStringLiteral("自提"));
    // Messages are cleared so lastMessage below comes from the save alone.
    m_prompt->clear();
    // The save runs the same number check and refuses, staying in Entering with no row stored.
    QVERIFY(!w.save());
    QVERIFY(m_prompt->lastMessage().startsWith(QStringLiteral("运费（第2行）不是有效的数字")));
    QCOMPARE(w.state(), TNewOrder::State::Entering);
    QCOMPARE(m_dm->db().value("SELECT COUNT(*) FROM SaleOrder").toInt(), 0);

    // The checks come in their order, the amount check last.
    edit(w, "运费_2")->setText("50");
    edit(w, "回付")->setText("100");
    m_prompt->clear();
    QVERIFY(!w.save());
    QCOMPARE(m_prompt->lastMessage(), QStringLiteral("金额有误！(现付+到付+回单付)-(代收款+回扣) 必须=订单金额！"));
    edit(w, "回付")->setText("150");
    QVERIFY2(w.save(), qPrintable(m_prompt->messages().join(" | ")));
}

void TestWaybillWindows::modifyCancelThenNew()
{
    const qint64 id = saveSample(3);
    const QString number = m_dm->db().value("SELECT 运单号 FROM SaleOrder WHERE id=?", {id}).toString();
    TNewOrder w(m_dm->session());
    // Setting orderid and EditOrder before show opens the window in Modifying with the stored
    // waybill loaded.
    w.orderid = QString::number(id);
    w.EditOrder = true;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.state(), TNewOrder::State::Modifying);
    QCOMPARE(edit(w, "货物名称_3")->text(), QStringLiteral("货物3"));
    QCOMPARE(edit(w, "发货方")->text(), QStringLiteral("华丰物流"));
    edit(w, "发货方")->setText(QStringLiteral("改过的"));
    // Cancelling a modification reloads the stored values rather than clearing the form.
    w.cancelEntry();
    QCOMPARE(edit(w, "发货方")->text(), QStringLiteral("华丰物流")); // back to the stored values

    // startNew from the modify state begins a separate waybill; saving must give it a new id and
    // number and leave the first waybill untouched.
    w.startNew();
    type(edit(w, "货物名称_1"), "新货");
    type(edit(w, "运费_1"), "80");
    choose(combo(w, "付款方式"), QStringLiteral("现付"));
    QCOMPARE(edit(w, "现付")->text(), QStringLiteral("80"));
    combo(w, "送货方式")->setCurrentText(QStringLiteral("自提"));
    QVERIFY2(w.save(), qPrintable(m_prompt->messages().join(" | ")));
    QVERIFY(w.orderid != QString::number(id));
    QVERIFY(edit(w, "运单号")->text() != number);
    Database& db = m_dm->db();
    QCOMPARE(db.value("SELECT COUNT(*) FROM SaleOrder").toInt(), 2);
    QCOMPARE(db.rows("SELECT * FROM SaleOrderDetail WHERE orderid=?", {id}).size(), 3);
    QCOMPARE(db.value("SELECT 发货方 FROM SaleOrder WHERE id=?", {id}).toString(), QStringLiteral("华丰物流"));

    // Modify with row 3 emptied stores two lines.
    TNewOrder m(m_dm->session());
    m.orderid = QString::number(id);
    m.EditOrder = true;
    m.show();
    QVERIFY(QTest::qWaitForWindowActive(&m));
    // Clearing row 3's goods name is what drops that line; the waybill number is kept on modify.
    edit(m, "货物名称_3")->clear();
    QVERIFY2(m.save(), qPrintable(m_prompt->messages().join(" | ")));
    QCOMPARE(db.rows("SELECT * FROM SaleOrderDetail WHERE orderid=?", {id}).size(), 2);
    QCOMPARE(db.value("SELECT 运单号 FROM SaleOrder WHERE id=?", {id}).toString(), number);
}

void TestWaybillWindows::copyFromList()
{
    const qint64 id = saveSample(2);
    TOrderList list(m_dm->session());
    // The list starts with the one sample waybill.
    QCOMPARE(list.grid()->rowCount(), 1);
    // copyOrder opens the entry window modally and the lambda runs in its loop; the copy keeps
    // shipper, goods and the 200 total but clears the payment type and sets 现付 to 0, so a type
    // must be chosen before saving.
    QTimer::singleShot(0, this, [this] {
        auto* w = qobject_cast<TNewOrder*>(QApplication::activeModalWidget());
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(w->state(), TNewOrder::State::Entering);
        QCOMPARE(edit(*w, "发货方")->text(), QStringLiteral("华丰物流"));
        QCOMPARE(edit(*w, "现付")->text(), QStringLiteral("0"));
        QVERIFY(combo(*w, "付款方式")->currentText().isEmpty());
        QCOMPARE(edit(*w, "货物名称_2")->text(), QStringLiteral("货物2"));
        QCOMPARE(edit(*w, "总金额")->text(), QStringLiteral("200"));
        choose(combo(*w, "付款方式"), QStringLiteral("现付"));
        // The save runs before close and its result is checked after, so the window closes even
        // when the save is refused and copyOrder can return.
        const bool saved = w->save();
        w->close();
        QVERIFY2(saved, qPrintable(m_prompt->messages().join(" | ")));
    });
    list.copyOrder(QString::number(id));
    QCOMPARE(m_dm->db().value("SELECT COUNT(*) FROM SaleOrder").toInt(), 2);
    QCOMPARE(list.grid()->rowCount(), 2); // refreshed when the entry window closed
}

void TestWaybillWindows::listRefusesPaidWaybill()
{
    const qint64 id = saveSample(1);
    // ispay=1 marks the waybill paid; the list is expected to show it as 已付款.
    m_dm->db().exec("UPDATE SaleOrder SET ispay=1 WHERE id=?", {id});
    // With oRepeal true the 业务退单 action is still disabled for the paid row, while 修改订单 stays
    // enabled with oEdit false and refuses only when triggered.
    m_dm->oEdit = false;
    m_dm->oRepeal = true;
    TOrderList list(m_dm->session());
    QVERIFY(!list.menuAction(QStringLiteral("业务退单"))->isEnabled());
    QVERIFY(list.menuAction(QStringLiteral("修改订单"))->isEnabled());
    QCOMPARE(list.grid()->currentValue("payzt").toString(), QStringLiteral("已付款"));
    list.grid()->selectRow(0);
    list.menuAction(QStringLiteral("修改订单"))->trigger();
    // The refusal is a message only: no modal entry window opens.
    QCOMPARE(m_prompt->lastMessage(), QStringLiteral("订单已付款，不能修改！"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestWaybillWindows::detailShowsLinesAndJournal()
{
    // Neither an unset orderid nor the id "0" loads anything, so printing stays disabled and the
    // goods grid is empty.
    TOrderDetail empty(m_dm->session());
    empty.show();
    QVERIFY(!empty.printButton()->isEnabled());
    QCOMPARE(empty.goods()->rowCount(), 0);
    TOrderDetail unknown(m_dm->session());
    unknown.orderid = QStringLiteral("0");
    unknown.show();
    QVERIFY(!unknown.printButton()->isEnabled());

    const qint64 id = saveSample(2);
    // Three FinanceOut rows: two with FMoney 100 and one with OMoney 30; the third row's column 4
    // shows the 30 with two decimals as "30.00".
    for (int i = 0; i < 3; ++i)
        m_dm->db().exec("INSERT INTO FinanceOut (FName, FMoney, OMoney, orderid) VALUES ('运费', ?, ?, ?)",
                        {i == 2 ? 0 : 100, i == 2 ? 30 : 0, id});
    TOrderDetail d(m_dm->session());
    d.orderid = QString::number(id);
    d.show();
    QVERIFY(d.printButton()->isEnabled());
    QCOMPARE(d.goods()->rowCount(), 2);
    QCOMPARE(d.journal()->rowCount(), 3);
    QCOMPARE(d.journal()->item(2, 4)->text(), QStringLiteral("30.00"));
    QCOMPARE(d.box("发货方")->text(), QStringLiteral("华丰物流"));
    // The detail window shows its boxes as disabled.
    QVERIFY(!d.box("发货方")->isEnabled());
}

void TestWaybillWindows::cancellationDialog()
{
    const qint64 id = saveSample(1);
    Database& db = m_dm->db();
    TOrderTDDialog d(m_dm->session());
    d.OrderID = QString::number(id);
    d.show();
    const QString number = db.value("SELECT 运单号 FROM SaleOrder WHERE id=?", {id}).toString();
    QVERIFY(!number.isEmpty());
    QCOMPARE(d.box("运单号")->text(), number); // which waybill goes, in the dialog and in the question
    QVERIFY(d.windowTitle().contains(number));
    QCOMPARE(d.box("发货方")->text(), QStringLiteral("华丰物流"));
    // huser shows the creator, the session's 张三 passed by saveSample.
    QCOMPARE(d.box("huser")->text(), QStringLiteral("张三"));
    QCOMPARE(d.goods()->rowCount(), 1);

    // A reason made only of spaces counts as empty.
    d.reasonBox()->setPlainText(QStringLiteral("   "));
    QVERIFY(!d.repeal());
    QCOMPARE(m_prompt->lastMessage(), QStringLiteral("退单理由不能为空！"));

    d.reasonBox()->setPlainText(QStringLiteral("客户取消"));
    // answers queues replies for upcoming questions: false declines the delete question, so no
    // table changes.
    m_prompt->answers << false;
    QVERIFY(!d.repeal());
    QCOMPARE(db.value("SELECT COUNT(*) FROM OrderHere").toInt(), 0);
    QCOMPARE(db.value("SELECT COUNT(*) FROM SaleOrder").toInt(), 1);

    // The declined question is checked afterwards; it names the waybill number.
    QCOMPARE(m_prompt->shown.last().kind, QStringLiteral("question"));
    QCOMPARE(m_prompt->shown.last().text, QStringLiteral("此单（运单号：%1）将从系统删除？").arg(number));
    m_prompt->answers << true;
    // Accepted: the SaleOrder row is deleted, OrderHere records the reason with _退单 appended, and
    // RepealOrder holds a row with the same id.
    QVERIFY(d.repeal());
    QCOMPARE(m_prompt->lastMessage(), QStringLiteral("退单成功！"));
    QCOMPARE(db.value("SELECT COUNT(*) FROM SaleOrder").toInt(), 0);
    QCOMPARE(db.value("SELECT here FROM OrderHere WHERE orderid=?", {id}).toString(), QStringLiteral("客户取消_退单"));
    QCOMPARE(db.value("SELECT COUNT(*) FROM RepealOrder WHERE id=?", {id}).toInt(), 1);
}

void TestWaybillWindows::shippingListOfThree()
{
    // Each waybill's tag is appended to every goods name of that waybill, so each printed line can
    // be traced to its waybill.
    const QStringList kTag = {"甲", "乙", "丙", "丁"};
    QList<qint64> ids;
    for (int i = 0; i < 4; ++i)
        ids << saveSample(i % 3 + 1, QStringLiteral("发货人%1").arg(i));
    Database& db = m_dm->db();
    for (int i = 0; i < 4; ++i)
        db.exec("UPDATE SaleOrderDetail SET 货物名称=货物名称 || ? WHERE orderid=?", {kTag[i], ids[i]});
    TOrderList list(m_dm->session());
    QCOMPARE(list.grid()->rowCount(), 4);
    // With no selection printShippingList returns without opening a preview.
    list.grid()->view()->clearSelection();
    list.printShippingList(); // nothing selected: nothing happens
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // Rows 0 to 2 are selected as whole rows.
    for (int r : {0, 1, 2})
        list.grid()->view()->selectionModel()->select(list.grid()->view()->model()->index(r, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QStringList texts;
    // Captures the report texts by reference and closes the preview without printing.
    QTimer::singleShot(0, this, [&] {
        auto* view = qobject_cast<TPrintView*>(QApplication::activeModalWidget());
        QVERIFY(view);
        texts = reportTexts(view->prepared());
        view->reject();
    });
    list.printShippingList();
    // Rows 0..2 are the three newest waybills (ids[3], ids[2], ids[1]), each with only its own lines.
    const QString all = texts.join(u'\n');
    // For waybills 1 to 3 each goods name with its own tag appears exactly once, e.g. i=3 has one
    // row, 货物1丁, and i=2 has three.
    for (int i : {1, 2, 3}) {
        QVERIFY2(all.contains(QStringLiteral("发货人%1").arg(i)), qPrintable(all));
        for (int line = 1; line <= i % 3 + 1; ++line)
            QCOMPARE(all.count(QStringLiteral("货物%1%2").arg(line).arg(kTag[i])), 1);
    }
    // The oldest waybill, in row 3, appears neither by shipper nor by tag.
    QVERIFY(!all.contains(QStringLiteral("发货人0")));
    QVERIFY(!all.contains(kTag[0]));
}

// A money box takes digits, one point and two decimals: "1 50" (meant as 1.50) and "1e1" are
// refused naming the box, in every money box of the window; nothing is stored.
void TestWaybillWindows::moneyBoxesRefuseText_data()
{
    // box is the control name, text what is put in it, and name the label the message must start
    // with.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("运费 with a space") << "运费_1" << "1 50" << "运费（第1行）";
    QTest::newRow("保险费 with a space") << "保险费_2" << "1 50" << "保险费（第2行）";
    QTest::newRow("货物保价 exponent") << "货物保价_1" << "1e1" << "货物保价（第1行）";
    QTest::newRow("货物保价 with a space") << "货物保价_1" << "1 50" << "货物保价（第1行）";
    QTest::newRow("现付") << "现付" << "1 50" << "现付";
    QTest::newRow("到付") << "到付" << "1e1" << "到付";
    // The 回付 box is reported as 回单付, its label differing from its object name.
    QTest::newRow("回单付") << "回付" << "1 5" << "回单付";
    QTest::newRow("代收货款") << "代收货款" << "1 50" << "代收货款";
    QTest::newRow("回扣") << "回扣" << "1e1" << "回扣";
    // Three decimals are refused as well.
    QTest::newRow("three decimals") << "现付" << "100.001" << "现付";
}

void TestWaybillWindows::moneyBoxesRefuseText()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, name);
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // startValid makes every other box valid, so the bad box is the only reason to refuse.
    startValid(w);
    edit(w, box)->setFocus(); // the clerk is still in the box
    // setText with no leave: only the save's own check can catch the value.
    edit(w, box)->setText(text);
    m_prompt->clear();
    QVERIFY(!w.save());
    QVERIFY2(m_prompt->lastMessage().startsWith(name + QStringLiteral("不是有效的数字")),
             qPrintable(m_prompt->messages().join(" | ")));
    QCOMPARE(m_dm->db().value("SELECT COUNT(*) FROM SaleOrder").toInt(), 0);
}

// A bad number is reported once: on saving with the cursor in the box, and on leaving it and then
// the boxes after it. Another window taking the focus runs no leave rule.
void TestWaybillWindows::oneMessagePerMistake()
{
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    startValid(w);
    m_prompt->clear();
    edit(w, "运费_2")->setFocus();
    edit(w, "运费_2")->setText("1.2.3");
    QVERIFY(!w.save());
    QTest::qWait(20); // a deferred message would show now
    QCOMPARE(m_prompt->messages().size(), 1);
    QVERIFY(m_prompt->lastMessage().startsWith(QStringLiteral("运费（第2行）不是有效的数字")));

    m_prompt->clear();
    edit(w, "运费_2")->setFocus();
    QTest::keyClick(edit(w, "运费_2"), Qt::Key_Tab); // to 提货费_2
    QTest::keyClick(w.focusWidget(), Qt::Key_Tab);   // to 送货费_2: leaving 提货费_2 meets the same value
    QTest::keyClick(w.focusWidget(), Qt::Key_Tab);
    QTest::qWait(20);
    // Exactly one message for the three leaves.
    QCOMPARE(m_prompt->messages().size(), 1);

    // Switching to another window and back is not leaving the box.
    m_prompt->clear();
    edit(w, "运费_2")->setFocus();
    edit(w, "运费_2")->setText("1.2.4");
    // Focus must come back to 运费_2 with no message shown, although its value is bad.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::qWait(20);
    QCOMPARE(m_prompt->messages().join(" | "), QString());
    QCOMPARE(w.focusWidget(), edit(w, "运费_2"));
}

// The payment rule runs for a chosen type, never for half a word typed into the box.
void TestWaybillWindows::paymentTypeOnChoiceOnly()
{
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.startNew();
    type(edit(w, "货物名称_1"), "机器");
    type(edit(w, "运费_1"), "300");
    QComboBox* payment = combo(w, "付款方式");
    payment->setFocus();
    // Typed one character at a time: after "到" and after "到付" neither amount box changes; only the
    // Tab that leaves the box applies 到付, putting the 300 total into 到付.
    type(payment, QStringLiteral("到"));
    QCOMPARE(edit(w, "回付")->text(), QString()); // "到" is no payment type
    QCOMPARE(edit(w, "到付")->text(), QString());
    type(payment, QStringLiteral("付"));
    QCOMPARE(edit(w, "到付")->text(), QString()); // nothing until the choice is made
    QTest::keyClick(payment, Qt::Key_Tab);
    QCOMPARE(payment->currentText(), QStringLiteral("到付"));
    QCOMPARE(edit(w, "到付")->text(), QStringLiteral("300"));
    QCOMPARE(edit(w, "回付")->text(), QString());

    // Leaving the box again without another choice leaves the amounts as the clerk set them.
    edit(w, "到付")->setText("250");
    edit(w, "现付")->setText("50");
    payment->setFocus();
    QTest::keyClick(payment, Qt::Key_Tab);
    QCOMPARE(edit(w, "到付")->text(), QStringLiteral("250"));

    // A word that is no payment type runs no rule.
    payment->setFocus();
    payment->lineEdit()->selectAll();
    // xyz matches no type, so leaving writes nothing into 回付.
    type(payment, QStringLiteral("xyz"));
    QTest::keyClick(payment, Qt::Key_Tab);
    QCOMPARE(edit(w, "回付")->text(), QString());
    payment->setFocus();
    payment->lineEdit()->selectAll();
    // Typing 到付 after a word that is no type is a new choice; with 现付 then cleared, the save below
    // expects the amounts to match the 300 total.
    type(payment, QStringLiteral("到付"));
    QTest::keyClick(payment, Qt::Key_Tab);
    choose(combo(w, "送货方式"), QStringLiteral("自提"));
    edit(w, "现付")->clear();
    QVERIFY2(w.save(), qPrintable(m_prompt->messages().join(" | ")));
    QCOMPARE(m_dm->db().value("SELECT 付款方式 FROM SaleOrder").toString(), QStringLiteral("到付"));
}

// Entering, picking the shipper, saving and printing with the keyboard only.
void TestWaybillWindows::keyboardOnlyWaybill()
{
    Database& db = m_dm->db();
    // Two customers, so the search in the pick has something to narrow.
    db.insert("INSERT INTO customer (公司名称, 联系人, 手机, 地址, 客户等级) VALUES (?,?,?,?,?)",
              {"华丰物流", "李四", "13800000001", "广州天河路1号", "来往客户"});
    db.insert("INSERT INTO customer (公司名称, 联系人, 手机, 地址, 客户等级) VALUES (?,?,?,?,?)",
              {"南方贸易", "赵六", "13800000009", "佛山", "来往客户"});
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.startNew();

    // Tab and Enter walk the top row in reading order, 目的网点 included.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return}) {
        // Both keys start from 运单号 and four steps are recorded by object name.
        QStringList walked;
        edit(w, "运单号")->setFocus();
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(w.focusWidget(), key);
            walked << w.focusWidget()->objectName();
        }
        QCOMPARE(walked, QStringList({"起运站", "目的网点", "接单日期", "发货方"}));
    }
    // A new shipper typed, Enter goes on to the mobile, past the pick button.
    QTest::keyClick(edit(w, "发货方"), Qt::Key_Return);
    // Enter passes over the pick button, unlike the Tab below.
    QCOMPARE(w.focusWidget(), edit(w, "发货人手机"));

    // From 发货方, Tab reaches the pick button; Space opens the pick; typing, Down and Enter pick.
    edit(w, "发货方")->setFocus();
    QTest::keyClick(edit(w, "发货方"), Qt::Key_Tab);
    QVERIFY(qobject_cast<QToolButton*>(w.focusWidget()));
    // Set inside the modal lambda, showing the pick opened and ran before Space returned.
    bool picked = false;
    QTimer::singleShot(0, this, [&] {
        auto* pick = qobject_cast<TSelectCust*>(QApplication::activeModalWidget());
        QVERIFY(pick);
        QVERIFY(QTest::qWaitForWindowActive(pick));
        pick->searchBox()->setFocus();
        type(pick->searchBox(), QStringLiteral("南方"));
        QTRY_COMPARE(pick->customers()->rowCount(), 1);
        // Down from the search box moves focus into the customer grid, and Enter there picks the
        // row; with no contact rows stored, the customer's own 联系人 赵六 follows the slash.
        QTest::keyClick(pick->searchBox(), Qt::Key_Down);
        QCOMPARE(pick->focusWidget(), pick->customers()->view());
        QTest::keyClick(pick->customers()->view(), Qt::Key_Return);
        picked = true;
    });
    QTest::keyClick(w.focusWidget(), Qt::Key_Space);
    QVERIFY(picked);
    QCOMPARE(edit(w, "发货方")->text(), QStringLiteral("南方贸易/赵六"));
    QCOMPARE(w.focusWidget(), edit(w, "收货方")); // typing goes on with the receiver

    // Enter in the search box picks the row shown.
    edit(w, "发货方")->clear();
    // Enter in the search box picks the one remaining row; the lambda is queued before the button
    // is pressed.
    QTimer::singleShot(0, this, [&] {
        auto* pick = qobject_cast<TSelectCust*>(QApplication::activeModalWidget());
        QVERIFY(pick);
        type(pick->searchBox(), QStringLiteral("华丰"));
        QTRY_COMPARE(pick->customers()->rowCount(), 1);
        QTest::keyClick(pick->searchBox(), Qt::Key_Return);
    });
    for (QToolButton* b : w.findChildren<QToolButton*>())
        if (b->accessibleName() == QStringLiteral("选择发货方")) {
            // Pressed with Space from the keyboard rather than clicked.
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Space);
        }
    QCOMPARE(edit(w, "发货方")->text(), QStringLiteral("华丰物流/李四"));
    w.activateWindow(); // as the desktop does when the pick closes
    QVERIFY(QTest::qWaitForWindowActive(&w));

    type(edit(w, "货物名称_1"), "机器");
    type(edit(w, "运费_1"), "100");
    choose(combo(w, "付款方式"), QStringLiteral("现付"));
    choose(combo(w, "送货方式"), QStringLiteral("自提"));

    // The save and print keys are written on their buttons.
    QToolButton* saveButton = nullptr;
    QToolButton* printButton = nullptr;
    for (QToolButton* b : w.findChildren<QToolButton*>()) {
        if (b->accessibleName() == QStringLiteral("保 存")) saveButton = b;
        if (b->accessibleName() == QStringLiteral("打 印")) printButton = b;
    }
    QVERIFY(saveButton && printButton);
    QVERIFY(saveButton->isVisible() && printButton->isVisible());
    // The shortcut labels end the button texts.
    QVERIFY(saveButton->text().endsWith(QStringLiteral("(Ctrl+S)")));
    QVERIFY(printButton->text().endsWith(QStringLiteral("(Ctrl+P)")));
    // Ctrl+S is sent to whatever has focus and must still reach the window's save.
    QTest::keyClick(w.focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(w.state() == TNewOrder::State::Saved, qPrintable(m_prompt->messages().join(" | ")));
    QCOMPARE(m_prompt->messages(), QStringList());
    bool previewed = false;
    // Only checks that Ctrl+P opens the preview, then closes it.
    QTimer::singleShot(0, this, [&] {
        auto* view = qobject_cast<TPrintView*>(QApplication::activeModalWidget());
        QVERIFY(view);
        previewed = true;
        view->reject();
    });
    QTest::keyClick(w.focusWidget(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(previewed);
}

// Closing the window with a waybill being entered asks first; "否" keeps it.
void TestWaybillWindows::closingAsksAboutUnsavedEntry()
{
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.startNew();
    type(edit(w, "货物名称_1"), "机器");
    // The first answer declines: close returns false and the window stays; the second accepts and
    // closes it with nothing stored.
    m_prompt->answers << false;
    QVERIFY(!w.close());
    QCOMPARE(m_prompt->shown.last().text, QStringLiteral("运单尚未保存，是否放弃？"));
    QVERIFY(w.isVisible());
    m_prompt->answers << true;
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QCOMPARE(m_dm->db().value("SELECT COUNT(*) FROM SaleOrder").toInt(), 0);
}

// Boxes filled the way assistive tools do (the accessibility interface sets the text, no key is
// typed, no box is left) are saved as shown.
void TestWaybillWindows::accessibleTextIsSaved()
{
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    startValid(w);
    // Goes through the widget's accessibility interface, so no key event or focus change happens.
    const auto setByTool = [](QWidget* box, const QString& text) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a && a->editableTextInterface());
        a->setText(QAccessible::Value, text);
    };
    setByTool(edit(w, "收货方"), QStringLiteral("测试收货方"));
    setByTool(edit(w, "运费_1"), QStringLiteral("120"));
    // With freight and 现付 both 120 and no box left, the save must use the shown values: 12000
    // cents in 总金额 and 现付.
    setByTool(edit(w, "现付"), QStringLiteral("120"));
    QVERIFY2(w.save(), qPrintable(m_prompt->messages().join(" | ")));
    const QSqlRecord h = m_dm->db().row("SELECT * FROM SaleOrder WHERE id=?", {w.orderid});
    QCOMPARE(h.value("收货方").toString(), QStringLiteral("测试收货方"));
    QCOMPARE(Money::fromVariant(h.value("总金额")).cents(), 12000);
    QCOMPARE(Money::fromVariant(h.value("现付")).cents(), 12000);
}

// A pasted page of text stops at the box's bound; a waybill stored with longer text (restored from
// elsewhere) shows it whole and a modification saves it whole.
void TestWaybillWindows::longTextBoundedStoredKept()
{
    const qint64 id = saveSample(1);
    // 300 and 2500 characters exceed the 200- and 500-character bounds the second half checks.
    const QString longName(300, u'华');
    const QString longRemark(2500, u'备');
    m_dm->db().exec("UPDATE SaleOrder SET 发货方=?, 备注=? WHERE id=?", {longName, longRemark, id});
    m_dm->db().exec("UPDATE SaleOrderDetail SET 货物名称=? WHERE orderid=?", {longName, id});
    TNewOrder m(m_dm->session());
    m.orderid = QString::number(id);
    m.EditOrder = true;
    m.show();
    QVERIFY(QTest::qWaitForWindowActive(&m));
    QCOMPARE(edit(m, "发货方")->text(), longName);
    QCOMPARE(edit(m, "货物名称_1")->text(), longName);
    // A small edit elsewhere; the save must write the long values back unchanged.
    type(edit(m, "收货方"), QStringLiteral("改"));
    QVERIFY2(m.save(), qPrintable(m_prompt->messages().join(" | ")));
    const QSqlRecord h = m_dm->db().row("SELECT 发货方, 备注 FROM SaleOrder WHERE id=?", {id});
    QCOMPARE(h.value(0).toString(), longName);
    QCOMPARE(h.value(1).toString(), longRemark);
    QCOMPARE(m_dm->db().value("SELECT 货物名称 FROM SaleOrderDetail WHERE orderid=?", {id}).toString(), longName);

    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    startValid(w);
    // Each box keeps 200 of the 5000 inserted characters.
    for (const char* box : {"发货方", "收货方地址", "货物名称_2"}) {
        edit(w, box)->setFocus();
        edit(w, box)->insert(QString(5000, u'长'));
        QCOMPARE(edit(w, box)->text().size(), 200);
    }
    auto* remark = w.findChild<QPlainTextEdit*>(QStringLiteral("备注"));
    QVERIFY(remark);
    remark->setFocus();
    // The remark box keeps 500 characters.
    remark->insertPlainText(QString(5000, u'长'));
    QCOMPARE(remark->toPlainText().size(), 500);
}

// Stepping through the payment types with the arrow keys is no choice: the rule runs once, for
// the type the clerk leaves the box with.
void TestWaybillWindows::paymentTypeByArrowKeys()
{
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.startNew();
    type(edit(w, "收货方"), QStringLiteral("南方贸易"));
    type(edit(w, "货物名称_1"), "机器");
    type(edit(w, "运费_1"), "460");
    QComboBox* payment = combo(w, "付款方式");
    payment->setFocus();
    // Down steps from empty to 现付, then to 到付; neither step writes an amount.
    QTest::keyClick(payment, Qt::Key_Down);
    QCOMPARE(payment->currentText(), QStringLiteral("现付"));
    QTest::keyClick(payment, Qt::Key_Down);
    QCOMPARE(payment->currentText(), QStringLiteral("到付"));
    // Passing 现付 on the way wrote nothing.
    QCOMPARE(edit(w, "现付")->text(), QString());
    QCOMPARE(edit(w, "到付")->text(), QString());
    // Tab leaves with 到付, so the 460 total goes into 到付 only.
    QTest::keyClick(payment, Qt::Key_Tab);
    QCOMPARE(edit(w, "现付")->text(), QString());
    QCOMPARE(edit(w, "到付")->text(), QStringLiteral("460"));
    // Back up to 现付 and leave with Enter: now 现付 takes the total (到付 keeps its value, as the
    // rule changes only its own box).
    payment->setFocus();
    QTest::keyClick(payment, Qt::Key_Up);
    QCOMPARE(edit(w, "现付")->text(), QString());
    // Enter also counts as leaving, so 现付 gets 460; 到付 is then cleared by hand so the amounts
    // match 460 for the save.
    QTest::keyClick(payment, Qt::Key_Return);
    QCOMPARE(edit(w, "现付")->text(), QStringLiteral("460"));
    edit(w, "到付")->clear();
    choose(combo(w, "送货方式"), QStringLiteral("自提"));
    QVERIFY2(w.save(), qPrintable(m_prompt->messages().join(" | ")));
    const QSqlRecord h = m_dm->db().row("SELECT * FROM SaleOrder WHERE id=?", {w.orderid});
    QCOMPARE(h.value("付款方式").toString(), QStringLiteral("现付"));
    QCOMPARE(Money::fromVariant(h.value("现付")).cents(), 46000);
}

void TestWaybillWindows::paymentTypeFromList_data()
{
    // Picking from the open list either with the mouse or with the keyboard.
    QTest::addColumn<bool>("mouse");
    QTest::newRow("clicked in the list") << true;
    QTest::newRow("list opened and chosen by keyboard") << false;
}

// A type taken from the open list is a choice: its rule runs at once.
void TestWaybillWindows::paymentTypeFromList()
{
    QFETCH(bool, mouse);
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.startNew();
    type(edit(w, "货物名称_1"), "机器");
    type(edit(w, "运费_1"), "460");
    QComboBox* payment = combo(w, "付款方式");
    payment->setFocus();
    QAbstractItemView* list = payment->view();
    // Row of 到付 in the combo's model.
    const int row = payment->findText(QStringLiteral("到付"));
    if (mouse) {
        payment->showPopup();
        QTRY_VERIFY(list->isVisible());
        // The list ignores a release that comes right after it opened (the press that opened it).
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    } else {
        QTest::keyClick(payment, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(list->isVisible());
        // The current index is set one row above, so a single Down lands on 到付 and Return picks
        // it.
        list->setCurrentIndex(list->model()->index(row - 1, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    }
    // The list closes on the choice, and the rule has already run without the box being left.
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(payment->currentText(), QStringLiteral("到付"));
    QCOMPARE(edit(w, "到付")->text(), QStringLiteral("460"));
    QCOMPARE(edit(w, "现付")->text(), QString());
    // Leaving afterwards applies nothing twice.
    edit(w, "到付")->setText(QStringLiteral("400"));
    edit(w, "现付")->setText(QStringLiteral("60"));
    payment->setFocus();
    QTest::keyClick(payment, Qt::Key_Tab);
    // 400 + 60 = 460; the Tab changes nothing since no new choice was made.
    QCOMPARE(edit(w, "到付")->text(), QStringLiteral("400"));
}

void TestWaybillWindows::refusedSaveFocusesTheBox_data()
{
    QTest::addColumn<QString>("box");     // the box emptied or set wrong before saving
    QTest::addColumn<QString>("text");    // what it is set to
    QTest::addColumn<QString>("focused"); // the box the cursor must be in after the refusal
    QTest::addColumn<QString>("message");
    // The first three rows empty the box; the amounts row sets 现付 to 90 against the total of 100.
    QTest::newRow("goods name") << "货物名称_1" << "" << "货物名称_1" << "货物名称不能为空！";
    QTest::newRow("delivery mode") << "送货方式" << "" << "送货方式" << "送货方式不能为空！";
    QTest::newRow("destination") << "目的网点" << "" << "目的网点" << "目的网点不能为空！";
    QTest::newRow("amounts") << "现付" << "90" << "现付"
                             << "金额有误！(现付+到付+回单付)-(代收款+回扣) 必须=订单金额！";
}

// A save the checks refuse leaves the cursor in the box to correct, not in the goods rows.
void TestWaybillWindows::refusedSaveFocusesTheBox()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, focused);
    QFETCH(QString, message);
    TNewOrder w(m_dm->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    startValid(w);
    QWidget* target = w.control(box);
    QVERIFY(target);
    // Combos take setCurrentText and line edits setText; no leave runs either way.
    if (auto* c = qobject_cast<QComboBox*>(target))
        c->setCurrentText(text);
    else
        qobject_cast<QLineEdit*>(target)->setText(text);
    // The clerk is in the remark box when pressing Ctrl+S.
    QWidget* remark = w.control(QStringLiteral("备注"));
    QVERIFY(remark);
    remark->setFocus();
    m_prompt->clear();
    // Ctrl+S is pressed from the remark box, not from the box at fault.
    QTest::keyClick(remark, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_prompt->lastMessage(), message);
    QCOMPARE(w.state(), TNewOrder::State::Entering);
    QWidget* expected = w.control(focused);
    QVERIFY(expected);
    // Focus on the combo's inner line edit also passes; on failure the focused box's name is
    // printed.
    QVERIFY2(w.focusWidget() == expected || (w.focusWidget() && expected->isAncestorOf(w.focusWidget())),
             qPrintable(w.focusWidget() ? w.focusWidget()->objectName() : QStringLiteral("(none)")));
    QCOMPARE(m_dm->db().value("SELECT COUNT(*) FROM SaleOrder").toInt(), 0);
}

void TestWaybillWindows::lockedBoxesWhenModifying_data()
{
    QTest::addColumn<QString>("terms");
    QTest::addColumn<QString>("flags"); // SET clause standing for what happened to the waybill
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<QString>("why");
    // Each row pairs the SET clause with the boxes it should lock and the tool tip giving the
    // reason.
    QTest::newRow("现付 collected") << "现付" << "nowpay=2" << QStringList{"现付"}
                                    << "已收款，更正请用收支凭证";
    QTest::newRow("回付 collected") << "回单付" << "bakpay=2" << QStringList{"回付"}
                                    << "已收款，更正请用收支凭证";
    QTest::newRow("到付 handed to a carrier") << "到付" << "zxing=1" << QStringList{"付款方式", "到付"}
                                              << "已出货，承运方持有的单据上是这个值";
}

// In modify mode what was collected, and what the carrier's paperwork holds, is read-only: it
// looks so, Tab passes it by, its tool tip says why, and no payment rule rewrites it. The other
// boxes stay editable and the waybill saves.
void TestWaybillWindows::lockedBoxesWhenModifying()
{
    QFETCH(QString, terms);
    QFETCH(QString, flags);
    QFETCH(QStringList, locked);
    QFETCH(QString, why);
    Database& db = m_dm->db();
    WaybillForm f;
    f.origin = QStringLiteral("广州");
    f.destination = QStringLiteral("上海");
    f.acceptedAt = f.createdAt = Clock::now();
    f.shipper = QStringLiteral("华丰物流");
    f.consignee = QStringLiteral("南方贸易");
    f.total = QStringLiteral("300");
    f.paymentType = terms;
    (terms == "现付" ? f.pay.nowPay : terms == "到付" ? f.pay.toPay : f.pay.backPay) = f.total;
    f.deliveryMode = QStringLiteral("自提");
    f.rows[0].name = QStringLiteral("机器");
    f.rows[0].freight = QStringLiteral("300");
    const qint64 id = WaybillStore(db).save(f, WaybillStore::Mode::New, 0, m_dm->UserName).id;
    // The flag is written straight into the table after saving, before the window loads the
    // waybill.
    db.exec(QStringLiteral("UPDATE SaleOrder SET %1 WHERE id=?").arg(flags), {id});

    TNewOrder w(m_dm->session());
    w.orderid = QString::number(id);
    w.EditOrder = true;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.state(), TNewOrder::State::Modifying);
    const QStringList money = {"付款方式", "现付", "到付", "回付", "代收货款", "回扣"};
    QHash<QString, QString> before;
    for (const QString& name : money) {
        QWidget* box = w.control(name);
        // Locked boxes stay enabled; locking shows as NoFocus plus read-only, and unlocked boxes
        // must have neither.
        QVERIFY(box->isEnabled());
        const bool isLocked = locked.contains(name);
        QCOMPARE(box->focusPolicy() == Qt::NoFocus, isLocked);
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            QCOMPARE(line->isReadOnly(), isLocked);
            before.insert(name, line->text());
        } else {
            // The 付款方式 combo is the only non-QLineEdit here, and its read-only state is that of
            // its line edit.
            before.insert(name, combo(w, "付款方式")->currentText());
            QCOMPARE(combo(w, "付款方式")->lineEdit()->isReadOnly(), isLocked);
        }
        if (isLocked) QCOMPARE(box->toolTip(), why);
        else QVERIFY(box->toolTip() != why);
    }

    // Tab from the last goods box through the payment strip never stops on a locked box.
    edit(w, "保险费_3")->setFocus();
    QStringList visited;
    // At most 12 Tabs, stopping at the remark box; focus on a combo's inner line edit is recorded
    // under the combo's name.
    for (int i = 0; i < 12 && QApplication::focusWidget() != w.control("备注"); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        if (at && at->parentWidget() && qobject_cast<QComboBox*>(at->parentWidget())) at = at->parentWidget();
        visited << (at ? at->objectName() : QString());
    }
    for (const QString& name : locked) QVERIFY2(!visited.contains(name), qPrintable(visited.join(",")));
    // 代收货款 is never locked, so it must appear among the visited boxes.
    QVERIFY2(visited.contains(QStringLiteral("代收货款")), qPrintable(visited.join(",")));

    // A locked drop-down does not open.
    QComboBox* payment = combo(w, "付款方式");
    if (locked.contains("付款方式")) {
        // Neither a click nor Down changes a locked combo.
        QTest::mouseClick(payment, Qt::LeftButton);
        QVERIFY(!payment->view()->isVisible());
        QTest::keyClick(payment, Qt::Key_Down);
        QCOMPARE(payment->currentText(), terms);
    }

    // Every rule that could write a money box: a new total, collected money, the terms chosen
    // again (when they may change).
    const auto retype = [this](QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        type(box, text);
    };
    // Freight 350 and collection 100 would change any amount a payment rule writes; the locked
    // boxes must keep their stored values.
    retype(edit(w, "运费_1"), "350");
    retype(edit(w, "代收货款"), "100");
    QTest::keyClick(edit(w, "代收货款"), Qt::Key_Tab);
    if (!locked.contains("付款方式")) {
        // Choosing 月结 and then the stored terms again runs the choice rule twice, only when the
        // combo is not locked.
        choose(payment, QStringLiteral("月结"));
        choose(payment, terms);
    }
    for (const QString& name : locked)
        if (name != "付款方式") QCOMPARE(edit(w, name)->text(), before.value(name));

    // The rest stays editable; back to the stored amounts, the waybill saves.
    retype(edit(w, "运费_1"), "300");
    retype(edit(w, "代收货款"), "0");
    QTest::keyClick(edit(w, "代收货款"), Qt::Key_Tab);
    const QString termsBox = terms == "现付" ? "现付" : terms == "到付" ? "到付" : "回付";
    for (const QString& name : {QStringLiteral("现付"), QStringLiteral("到付"), QStringLiteral("回付")})
        if (!locked.contains(name)) edit(w, name)->setText(name == termsBox ? QStringLiteral("300") : QString());
    retype(edit(w, "收货方"), QStringLiteral("北方贸易"));
    QVERIFY2(w.save(), qPrintable(m_prompt->messages().join(" | ")));
    const QSqlRecord h = db.row("SELECT * FROM SaleOrder WHERE id=?", {id});
    QCOMPARE(h.value("收货方").toString(), QStringLiteral("北方贸易"));
    QCOMPARE(h.value("付款方式").toString(), terms);
    // Nothing stays locked once the modification is saved.
    w.startNew();
    for (const QString& name : money) QVERIFY(w.control(name)->focusPolicy() != Qt::NoFocus);
}

KARVEL_DB_TEST_MAIN_GUI(TestWaybillWindows)
#include "tst_waybillwindows.moc"
