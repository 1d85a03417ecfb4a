/*
 * Drives the TFinance ledger window through a SessionFixture the way a bookkeeper would. Each test
 * starts a session for a named user, seeds FinanceOut rows and payment types through the fixture's
 * database, builds the window, then checks what it lists, its menu, its table layout and the
 * prompts it raises. init pins the clock so "today" is m_now; cleanup finishes the session,
 * empties the WindowRegistry and releases the clock so no state leaks into the next test. Modal
 * vouchers are answered from a zero-delay timer queued before the menu action fires, because
 * triggering the action blocks until the dialog closes.
 */
#include "AccountWindows.h"
#include "SessionFixture.h"
#include "TFinance.h"
#include "TFinanceVoucher.h"
#include "data/Clock.h"
#include "data/Database.h"
#include "session/CompanyProfile.h"
#include "widgets/DateBox.h"
#include "widgets/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The ledger window and its vouchers, driven as the bookkeeper would.
class TestFinanceWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openingListsFromTodayAndLogs();
    void postingEnabledForBookkeeperOnly_data();
    void postingEnabledForBookkeeperOnly();
    void postRemovesRow();
    void voucherFromMenu_data();
    void voucherFromMenu();
    void exportReports();
    void registered();
    void columnsShowWhatMatters_data();
    void columnsShowWhatMatters();
    void enterInDateRunsQuery();
    void datesTypedWithTab();

private:
    // Each test calls this before constructing TFinance, so the user, the finance flag and both
    // payment types are in place when the window is built; finance is set on the fixture's dm
    // after start, so a test can pass false to turn it off.
    void start(const QString& user, bool finance = true)
    {
        m_fx.start(user, QStringLiteral("上海"));
        m_fx.dm->Finance = finance;
        for (const char* pay : {"现金", "转账"})
            db().exec(QStringLiteral("INSERT INTO LowFile (paramcode, paramname, str1) VALUES ('财务信息', '支付方式', ?)"),
                      {QString::fromUtf8(pay)});
    }
    Database& db() { return m_fx.dm->db(); }
    // app=1, ruz=0 and a nonzero income are what the ledger's filter lists, so a row added here
    // appears whenever its date falls in the shown range; the new id is returned for comparisons.
    qint64 addRow(const QDateTime& when, double in)
    {
        return db().insert(QStringLiteral("INSERT INTO FinanceOut (FName, Fdate, FMoney, OMoney, Fuser, app, ruz) "
                                          "VALUES ('项目', ?, ?, 0, ?, 1, 0)"),
                           {db().bindable(when), in, m_fx.dm->UserName}, QStringLiteral("id"));
    }
    // Keeps the window's own order, unsorted, so these comparisons also check the order rows are
    // shown in, older first.
    QList<qint64> listed(const TFinance& w)
    {
        QList<qint64> out;
        for (const LedgerRow& r : w.rows())
            out << r.id;
        return out;
    }

    SessionFixture m_fx;
    // Every date in these tests is an offset from this fixed moment, so results do not depend on
    // when the suite runs.
    const QDateTime m_now{QDate(2024, 5, 6), QTime(9, 30)};
};

void TestFinanceWindow::init()
{
    Clock::setFixed(m_now);
}

void TestFinanceWindow::cleanup()
{
    // Undoes start and init so the next test gets a fresh session, an empty window registry and
    // the real clock.
    m_fx.finish();
    WindowRegistry::clear();
    Clock::reset();
}

void TestFinanceWindow::openingListsFromTodayAndLogs()
{
    start(QStringLiteral("张三"));
    // On opening, only rows from today on are listed, while the date boxes already show one month
    // back to two days ahead; query() applies that wider range, which adds yesterday's row.
    const qint64 yesterday = addRow(m_now.addDays(-1), 5);
    const qint64 today = addRow(m_now, 7);
    TFinance w(m_fx.session());
    QCOMPARE(listed(w), QList<qint64>{today});
    QCOMPARE(w.startEdit()->date(), m_now.date().addMonths(-1));
    QCOMPARE(w.endEdit()->date(), m_now.date().addDays(2));
    w.query();
    QCOMPARE(listed(w), (QList<qint64>{yesterday, today}));
    QCOMPARE(w.table()->rowCount(), 2);
    // The footer carries the total of the two incomes, 5 + 7 = 12.
    QVERIFY(w.footer()->text().contains(QStringLiteral("12")));

    // Opening the window writes a syslog entry naming the user.
    const QSqlRecord log = db().row(QStringLiteral("SELECT msg, username FROM syslog"));
    QCOMPARE(log.value("msg").toString(), QStringLiteral("打开流水账"));
    QCOMPARE(log.value("username").toString(), QStringLiteral("张三"));
}

void TestFinanceWindow::columnsShowWhatMatters_data()
{
    QTest::addColumn<QSize>("size");
    // Two common screen sizes, less 40 pixels across and 160 down for the frame and surroundings.
    QTest::newRow("1366 x 768") << QSize(1366 - 40, 768 - 160);
    QTest::newRow("1920 x 1080") << QSize(1920 - 40, 1080 - 160);
}

// The date with its time, the destination and the remark are read whole; the columns fill the
// table instead of leaving a quarter of it empty.
void TestFinanceWindow::columnsShowWhatMatters()
{
    QFETCH(QSize, size);
    start(QStringLiteral("张三"));
    // A long destination and remark make those columns' size hints wide, so the test can catch
    // truncation.
    db().exec(QStringLiteral("INSERT INTO FinanceOut (FName, Toaddr, Fdate, FMoney, OMoney, Fuser, Freadme, app, ruz) "
                             "VALUES ('运费收入', ?, ?, 1280, 0, '张三', ?, 1, 0)"),
              {QStringLiteral("四川省成都市武侯区"), db().bindable(m_now),
               QStringLiteral("运单000321 现付运费，客户另付装卸费")});
    TFinance w(m_fx.session());
    w.resize(size);
    w.QWidget::show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget* t = w.table();
    QCOMPARE(t->rowCount(), 1);
    const QStringList headings = LedgerStore::headings();
    // The date cell shows the time of m_now as well as the day.
    QVERIFY(t->item(0, int(headings.indexOf(QStringLiteral("日期"))))->text().contains(QStringLiteral("09:30")));
    for (const char* heading : {"日期", "目的地", "备注说明", "项目名称"}) {
        const int c = int(headings.indexOf(QString::fromUtf8(heading)));
        QVERIFY(c >= 0);
        // Each of these columns is at least as wide as its contents' size hint, so its text is
        // shown whole; the cast calls sizeHintForColumn through QAbstractItemView, where it is
        // public.
        QVERIFY2(t->columnWidth(c) >= static_cast<QAbstractItemView*>(t)->sizeHintForColumn(c),
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(QString::fromUtf8(heading)).arg(t->columnWidth(c)).arg(static_cast<QAbstractItemView*>(t)->sizeHintForColumn(c))));
    }
    int total = 0;
    for (int c = 0; c < t->columnCount(); ++c) total += t->columnWidth(c);
    // Column widths add up to the viewport width within one pixel of rounding, so no empty strip
    // is left beside the last column.
    QVERIFY(qAbs(total - t->viewport()->width()) <= 1);
}

// Enter in either date box runs "查询" with the dates shown.
void TestFinanceWindow::enterInDateRunsQuery()
{
    start(QStringLiteral("张三"));
    const qint64 yesterday = addRow(m_now.addDays(-1), 5);
    const qint64 today = addRow(m_now, 7);
    TFinance w(m_fx.session());
    static_cast<QWidget&>(w).show();
    // The window must be active for key clicks sent to the focused box to be handled as typed.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(listed(w), QList<qint64>{today});
    // Both boxes are tried, each with Return and then keypad Enter: a start a month back lists
    // yesterday's row too, a start of today drops it again.
    for (DateBox* box : {w.startEdit(), w.endEdit()}) {
        w.startEdit()->setDate(m_now.date().addMonths(-1));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(listed(w), (QList<qint64>{yesterday, today}));
        w.startEdit()->setDate(m_now.date());
        QTest::keyClick(box, Qt::Key_Enter);
        QCOMPARE(listed(w), QList<qint64>{today});
    }
}

// Both dates typed from the keyboard: one Tab leaves "开始时间" for "结束时间".
void TestFinanceWindow::datesTypedWithTab()
{
    start(QStringLiteral("张三"));
    const qint64 early = addRow(QDateTime(QDate(2024, 4, 2), QTime(9, 0)), 5);
    addRow(QDateTime(QDate(2024, 4, 20), QTime(9, 0)), 7);
    TFinance w(m_fx.session());
    static_cast<QWidget&>(w).show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.startEdit()->setFocus();
    // Digits only, no separators; one Tab must then move straight from the start box to the end
    // box.
    QTest::keyClicks(w.startEdit(), "20240401");
    QTest::keyClick(w.startEdit(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.endEdit());
    QTest::keyClicks(w.endEdit(), "20240410");
    QTest::keyClick(w.endEdit(), Qt::Key_Return);
    QCOMPARE(w.startEdit()->date(), QDate(2024, 4, 1));
    QCOMPARE(w.endEdit()->date(), QDate(2024, 4, 10));
    // The range ends before the second row's day, so only the early row remains.
    QCOMPARE(listed(w), QList<qint64>{early});
}

void TestFinanceWindow::postingEnabledForBookkeeperOnly_data()
{
    QTest::addColumn<QString>("chosen"); // the bookkeeper set in the firm's profile; empty: none
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("enabled");
    // The rows cover both halves of the rule: with no bookkeeper chosen only the default one may
    // post, once one is chosen only that name may, and a clerk with the finance right never may.
    QTest::newRow("default bookkeeper") << "" << CompanyProfile::kDefaultBookkeeper << true;
    QTest::newRow("clerk with finance right") << "" << "张三" << false;
    QTest::newRow("chosen bookkeeper") << "李会计" << "李会计" << true;
    QTest::newRow("default once another is chosen") << "李会计" << CompanyProfile::kDefaultBookkeeper << false;
}

void TestFinanceWindow::postingEnabledForBookkeeperOnly()
{
    QFETCH(QString, chosen);
    QFETCH(QString, user);
    QFETCH(bool, enabled);
    start(user);
    // Only a non-empty choice is written, so the empty rows keep the profile's default.
    if (!chosen.isEmpty()) db().exec(QStringLiteral("UPDATE companyinfo SET Bookkeeper=?"), {chosen});
    TFinance w(m_fx.session());
    // The posting action is disabled rather than removed: the menu holds the same entries in the
    // same order for every user.
    QCOMPARE(w.menuAction(QStringLiteral("公司入账"))->isEnabled(), enabled);
    QStringList texts;
    for (QAction* a : w.menu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(texts, (QStringList{"支出记账", "收入记账", "-", "导出凭证", "公司入账", "订单详情"}));
}

void TestFinanceWindow::postRemovesRow()
{
    start(CompanyProfile::kDefaultBookkeeper);
    const qint64 id = addRow(m_now, 9);
    TFinance w(m_fx.session());
    QCOMPARE(listed(w), QList<qint64>{id});
    // Posting the current row drops it from the list and stores who posted it in ruzuser.
    w.menuAction(QStringLiteral("公司入账"))->trigger();
    QVERIFY(w.rows().isEmpty());
    QCOMPARE(db().value(QStringLiteral("SELECT ruzuser FROM FinanceOut WHERE id=?"), {id}).toString(),
             CompanyProfile::kDefaultBookkeeper);
    w.postCurrent(); // empty list: nothing happens
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

void TestFinanceWindow::voucherFromMenu_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("payType");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("written");
    QTest::newRow("income booked") << "收入记账" << "88" << "转账" << "成功入账！" << 1;
    QTest::newRow("expense booked") << "支出记账" << "12.5" << "现金" << "成功入账！" << 1;
    // Amounts of only ASCII spaces or only an ideographic space count as empty, and no failing
    // case writes a row.
    QTest::newRow("income without payment type") << "收入记账" << "88" << "" << "支付方式不能为空！" << 0;
    QTest::newRow("expense without amount") << "支出记账" << "" << "现金" << "金额不能为空！" << 0;
    QTest::newRow("income with spaces for amount") << "收入记账" << "   " << "转账" << "金额不能为空！" << 0;
    QTest::newRow("expense with full-width space for amount") << "支出记账" << "\u3000" << "现金" << "金额不能为空！" << 0;
}

void TestFinanceWindow::voucherFromMenu()
{
    QFETCH(QString, entry);
    QFETCH(QString, amount);
    QFETCH(QString, payType);
    QFETCH(QString, message);
    QFETCH(int, written);
    start(QStringLiteral("张三"));
    TFinance w(m_fx.session());
    bool saw = false;
    // Queued before trigger, which opens the voucher modally and blocks; this runs inside the
    // dialog's event loop, fills it, books, and rejects the dialog if it is still open so trigger
    // returns even when booking fails.
    QTimer::singleShot(0, this, [&] {
        auto* d = qobject_cast<TFinanceVoucher*>(QApplication::activeModalWidget());
        saw = d != nullptr;
        if (!d) return;
        QCOMPARE(d->employeeEdit()->text(), QStringLiteral("张三"));
        // The item is either a line edit or an editable combo box, whichever the dialog provides;
        // both are filled.
        if (d->itemEdit())
            d->itemEdit()->setText(QStringLiteral("房租"));
        else
            d->itemBox()->setEditText(QStringLiteral("临时搬运费"));
        d->amountEdit()->setText(amount);
        // When findText finds no match it returns -1, and setCurrentIndex(-1) leaves the box with
        // no selection.
        d->payTypeBox()->setCurrentIndex(d->payTypeBox()->findText(payType));
        d->book();
        if (d->isVisible()) d->reject();
    });
    w.menuAction(entry)->trigger();
    // Fails if the active modal widget was not a TFinanceVoucher.
    QVERIFY(saw);
    QCOMPARE(m_fx.prompt->lastMessage(), message);
    QCOMPARE(db().value(QStringLiteral("SELECT COUNT(*) FROM FinanceOut")).toInt(), written);
    // The ledger refreshed after booking: the voucher shows as a journal row of no waybill.
    QCOMPARE(w.rows().size(), written);
    if (written) QCOMPARE(w.rows().first().kind, QStringLiteral("流水账"));
}

void TestFinanceWindow::exportReports()
{
    start(QStringLiteral("张三"));
    addRow(m_now, 3);
    TFinance w(m_fx.session());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("财务凭证表.xls"));
    // The fixture's prompt answers the next save dialog with this path.
    m_fx.prompt->files << path;
    w.menuAction(QStringLiteral("导出凭证"))->trigger();
    QCOMPARE(m_fx.prompt->lastMessage(), QStringLiteral("导出成功！"));
    QVERIFY(QFile(path).size() > 0);
    // Cancelling the file dialog writes nothing and says nothing.
    m_fx.prompt->clear();
    // After clear() this export is taken as a cancelled file dialog.
    w.menuAction(QStringLiteral("导出凭证"))->trigger();
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

void TestFinanceWindow::registered()
{
    start(QStringLiteral("张三"));
    // Registration must record TFinance as an MDI child; cleanup clears the registry again.
    registerAccountWindows(&TDBM::current);
    QCOMPARE(WindowRegistry::kind(QStringLiteral("TFinance")), WindowRegistry::Kind::MdiChild);
}

KARVEL_DB_TEST_MAIN_GUI(TestFinanceWindow)
#include "tst_financewindow.moc"
