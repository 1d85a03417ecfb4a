/*
 * Drives the statistics windows built on TStatReport: TOrderFee for volume, TOrderDetailFee for
 * profit, and the contact records member. Each window opens on the session fixture that init
 * starts. Tests seed SaleOrder, ZhuanXianOrder or custlink, set the date and name boxes, and run
 * the query by button, key or runQuery. They then read the "Order" dataset, the prepared report
 * pages, the exported workbook or syslog. cleanup fails any test during which the fixture saw a
 * question that no test expected.
 */
#include "SessionFixture.h"
#include "TStatReport.h"
#include "TestDb.h"
#include "WorkbookReader.h"
#include "reports/ReportDatasets.h"
#include "session/AppPaths.h"
#include "session/TDBM.h"
#include "widgets/DateBox.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using Sums = QMap<QString, double>;

// The statistics windows: date range, name filter, per-shipper sums, spreadsheet export, log.
class TestStatistics : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dateRange_data();
    void dateRange();
    void sumsPerShipper_data();
    void sumsPerShipper();
    void defaultsAndButtons_data();
    void defaultsAndButtons();
    void exportWritesReadableFile();
    void missingTemplateShowsNothing();
    void longShipperGrowsItsRow_data();
    void longShipperGrowsItsRow();
    void backClosesFrame();
    void enterRunsQuery();
    void datesTypedWithTab();
    void readsFromStandbyConnection_data();
    void readsFromStandbyConnection();

private:
    qint64 addOrder(const QString& shipper, const QDateTime& when, double total, double rebate = 0,
                    double carrierFee = -1);
    void deployTemplate(const QString& name);
    QStringList logged(const QString& msg);

    SessionFixture m_fx;
};

void TestStatistics::init()
{
    m_fx.start(QStringLiteral("张三"), QStringLiteral("广州"));
}

void TestStatistics::cleanup()
{
    // Read before finish and checked after it, so finish still runs when the check fails, because
    // a failing QVERIFY returns from the slot at once.
    const bool unexpected = m_fx.unexpectedQuestion();
    m_fx.finish();
    QVERIFY2(!unexpected, "a question nobody expected was asked");
}

qint64 TestStatistics::addOrder(const QString& shipper, const QDateTime& when, double total, double rebate,
                                double carrierFee)
{
    Database& db = m_fx.dm->db();
    // The waybill number is N followed by one more than the current row count, which keeps numbers
    // unique as long as rows are only added.
    const qint64 id = db.insert("INSERT INTO SaleOrder (运单号, 接单日期, 发货方, 总金额, 回扣) VALUES (?,?,?,?,?)",
                                {QStringLiteral("N%1").arg(db.value("SELECT COUNT(*) FROM SaleOrder").toInt() + 1),
                                 when, shipper, total, rebate});
    // A negative carrier fee, the default, leaves the waybill with no ZhuanXianOrder row.
    if (carrierFee >= 0) db.insert("INSERT INTO ZhuanXianOrder (orderid, 承运费) VALUES (?,?)", {id, carrierFee});
    return id;
}

void TestStatistics::deployTemplate(const QString& name)
{
    QDir().mkpath(AppPaths::reportDir());
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(AppPaths::reportFile(name));
    QVERIFY(QFile::copy(QStringLiteral(KARVEL_TEMPLATE_DIR "/") + name, AppPaths::reportFile(name)));
}

QStringList TestStatistics::logged(const QString& msg)
{
    QStringList out;
    // One entry per syslog row with that msg.
    for (const QSqlRecord& r : m_fx.dm->db().rows("SELECT username FROM syslog WHERE msg=?", {msg}))
        out << r.value(0).toString();
    return out;
}

// Each member's date column at the edges of the range 2024-03-01 .. 2024-03-31.
void TestStatistics::dateRange_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<bool>("included");
    // All three members run the same five edge cases.
    const QList<QPair<int, QString>> members = {{int(Statistics::Member::Volume), "volume"},
                                                {int(Statistics::Member::Profit), "profit"},
                                                {int(Statistics::Member::Contacts), "contacts"}};
    for (const auto& [m, label] : members) {
        // Returns the new row so the caller can stream the date and the expected inclusion after
        // the member.
        const auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(label + ": " + what)) << m;
        };
        row("second before start") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)) << false;
        row("start midnight") << QDateTime(QDate(2024, 3, 1), QTime(0, 0)) << true;
        row("end day morning") << QDateTime(QDate(2024, 3, 31), QTime(8, 30)) << true;
        // The end day counts up to its last second; only the following midnight is out.
        row("end day last second") << QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)) << true;
        row("midnight after end") << QDateTime(QDate(2024, 4, 1), QTime(0, 0)) << false;
    }
}

void TestStatistics::dateRange()
{
    QFETCH(int, member);
    QFETCH(QDateTime, when);
    QFETCH(bool, included);
    const auto m = Statistics::Member(member);
    // Contact records are dated in custlink; the other members are dated by the waybill's 接单日期.
    if (m == Statistics::Member::Contacts)
        m_fx.dm->db().insert("INSERT INTO custlink (客户名称, 日期, 操作员) VALUES (?,?,?)", {"甲公司", when, "李四"});
    else
        addOrder("甲公司", when, 100);

    auto w = std::make_unique<TStatReport>(m_fx.session(), m);
    w->fromEdit()->setDate(QDate(2024, 3, 1));
    w->toEdit()->setDate(QDate(2024, 3, 31));
    w->queryButton()->click();
    // Every member, contacts included, lists its rows in the dataset named Order.
    const ReportDataset* order = w->datasets().data().find("Order");
    QVERIFY(order);
    QCOMPARE(order->rows.size(), included ? 1 : 0);
    // No message box appears, whether the row is included or not.
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

// Sums of the profit view per shipper for a name filter; the filter matches anywhere in the name
// and treats quotes and wildcards as plain text.
void TestStatistics::sumsPerShipper_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<Sums>("totals");  // 总金额 per shipper
    QTest::addColumn<Sums>("profits"); // 利润 per shipper
    using M = Sums;
    // Profit is the total less the rebate and the carrier fee, so waybills without a fee row or
    // rebate keep their total.
    QTest::newRow("empty filter: every shipper")
        << "" << M{{"甲运输", 300}, {"乙运输", 50}, {"甲乙物流", 80}, {"O'Neil", 10}, {"100%达", 20}}
        << M{{"甲运输", (100 - 10 - 20) + (200 - 30)},
             {"乙运输", 50 - 5},
             {"甲乙物流", 80},
             {"O'Neil", 10},
             {"100%达", 20 - 15}};
    // 甲乙物流 matches 乙 in the middle of its name.
    QTest::newRow("one character, not only at the start")
        << "乙" << M{{"乙运输", 50}, {"甲乙物流", 80}} << M{{"乙运输", 45}, {"甲乙物流", 80}};
    QTest::newRow("quote is text") << "O'N" << M{{"O'Neil", 10}} << M{{"O'Neil", 10}};
    QTest::newRow("percent is text") << "%" << M{{"100%达", 20}} << M{{"100%达", 5}};
    QTest::newRow("no match") << "丙" << M{} << M{};
}

void TestStatistics::sumsPerShipper()
{
    QFETCH(QString, filter);
    QFETCH(Sums, totals);
    QFETCH(Sums, profits);
    // Every waybill but the last falls inside the default range, which starts a month back and
    // ends tomorrow.
    const QDateTime day(QDate::currentDate(), QTime(10, 0));
    addOrder("甲运输", day, 100, 10, 20);
    addOrder("甲运输", day.addDays(-3), 200, 30, 0);
    addOrder("乙运输", day, 50, 0, 5);
    addOrder("甲乙物流", day, 80);
    addOrder("O'Neil", day, 10);
    addOrder("100%达", day, 20, 15);
    addOrder("甲运输", day.addMonths(-2), 999, 0, 0); // before the default range

    for (const bool profit : {false, true}) {
        // Both windows are held through their common TStatReport base; the cast gives the
        // conditional a single type.
        std::unique_ptr<TStatReport> w(profit ? static_cast<TStatReport*>(new TOrderDetailFee(m_fx.session()))
                                                  : new TOrderFee(m_fx.session()));
        w->nameEdit()->setText(filter);
        w->queryButton()->click();
        const ReportDataset* order = w->datasets().data().find("Order");
        QVERIFY(order);
        const int shipper = order->fieldIndex("发货方");
        const int amount = order->fieldIndex(profit ? "利润" : "总金额");
        QVERIFY(shipper >= 0 && amount >= 0);
        QMap<QString, double> got;
        // The dataset may hold several rows per shipper, so amounts are summed before comparing.
        for (const QVariantList& r : order->rows)
            got[r[shipper].toString()] += r[amount].toDouble();
        QCOMPARE(got, profit ? profits : totals);
    }
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

void TestStatistics::defaultsAndButtons_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("startMonthsBack");
    QTest::addColumn<bool>("printAndExport");
    QTest::addColumn<int>("logRows");
    QTest::newRow("volume") << int(Statistics::Member::Volume) << "客户业务量统计表" << 1 << true << 0;
    QTest::newRow("profit") << int(Statistics::Member::Profit) << "公司营业利润统计表" << 1 << true << 0;
    QTest::newRow("contacts") << int(Statistics::Member::Contacts) << "客户联系记录" << 0 << false << 1;
}

void TestStatistics::defaultsAndButtons()
{
    QFETCH(int, member);
    QFETCH(QString, caption);
    QFETCH(int, startMonthsBack);
    QFETCH(bool, printAndExport);
    QFETCH(int, logRows);
    const QDate today = QDate::currentDate();
    TStatReport w{m_fx.session(), Statistics::Member(member)};
    QCOMPARE(w.windowTitle(), caption);
    // The start is today less startMonthsBack months, which is today itself for contacts, and the
    // end is tomorrow.
    QCOMPARE(w.fromEdit()->date(), today.addMonths(-startMonthsBack));
    QCOMPARE(w.toEdit()->date(), today.addDays(1));
    QCOMPARE(w.printButton()->isHidden(), !printAndExport);
    QCOMPARE(w.exportButton()->isHidden(), !printAndExport);
    QVERIFY(w.queryButton()->isDefault());
    // Opening contact records logs one row under the session's user, and the other members log
    // nothing; QStringList(n, s) holds n copies of s.
    QCOMPARE(logged("打开客户联系记录"), QStringList(logRows, QStringLiteral("张三")));
    QVERIFY(w.templatePath().startsWith(AppPaths::reportDir()));
    QVERIFY(!w.exportReport()); // nothing loaded before the first "查询"
}

// With the filter empty the profit export goes to "_利润表.xls" in the current folder and
// replaces a file already there without asking.
void TestStatistics::exportWritesReadableFile()
{
    // Without the template in the report folder, no report would be built.
    deployTemplate("OrderDetailFee.fr3");
    addOrder("甲运输", QDateTime(QDate::currentDate(), QTime(9, 0)), 123, 3, 20);
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // The export lands in the current folder, so that folder is pointed at the temporary one.
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString path = dir.filePath("_利润表.xls");
    {
        // A file that is not a workbook already stands at the target, to show that it gets
        // replaced; a question about it would fail the test in cleanup.
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a workbook");
    }
    TOrderDetailFee w(m_fx.session());
    QVERIFY(w.runQuery());
    QVERIFY(!w.report().isEmpty());
    w.exportButton()->click();
    // Restored before reading so that later tests run in the original folder.
    QDir::setCurrent(old);
    const QJsonObject book = readWorkbook(path);
    QVERIFY2(!book.isEmpty(), "xlrd could not open the export");
    const QJsonArray rowsRead = firstSheetCells(book);
    // More than one row means the header plus at least the waybill.
    QVERIFY(rowsRead.size() > 1);
    QStringList cells;
    for (const QJsonValue& row : rowsRead)
        for (const QJsonValue& v : row.toArray())
            cells << v.toVariant().toString();
    QVERIFY(cells.join('|').contains("甲运输"));
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

void TestStatistics::longShipperGrowsItsRow_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("file");
    QTest::newRow("利润统计表") << int(Statistics::Member::Profit) << "OrderDetailFee.fr3";
    QTest::newRow("业务量统计") << int(Statistics::Member::Volume) << "OrderFee.fr3";
}

// A shipper's name too long for its column grows its row, every cell with it, so the name is
// read whole instead of wrapping out of the row; a short one leaves its row as it was.
void TestStatistics::longShipperGrowsItsRow()
{
    QFETCH(int, member);
    QFETCH(QString, file);
    deployTemplate(file);
    const QString longName = QStringLiteral("广州市白云区华丰服装辅料批发有限公司第三分公司（机场路仓）");
    const QDateTime today(QDate::currentDate(), QTime(9, 0));
    addOrder(longName, today, 100);
    addOrder(QStringLiteral("乙运输"), today, 50);
    TStatReport w{m_fx.session(), Statistics::Member(member)};
    QVERIFY(w.runQuery());
    QVERIFY(!w.report().isEmpty());
    // Both waybills fit on the first page.
    const PreparedPage& page = w.report().pages.first();
    // Collects every item whose top lies within half a unit of the cell showing that shipper,
    // which gives the cells of its row.
    const auto rowOf = [&](const QString& shipper) {
        QList<PreparedItem> row;
        for (const PreparedItem& i : page.items)
            if (i.text == shipper) {
                for (const PreparedItem& j : page.items)
                    if (qAbs(j.rect.top() - i.rect.top()) < 0.5) row << j;
            }
        return row;
    };
    const QList<PreparedItem> longRow = rowOf(longName), shortRow = rowOf(QStringLiteral("乙运输"));
    QVERIFY(longRow.size() > 5);
    QVERIFY(!shortRow.isEmpty());
    const double shortHeight = shortRow.first().rect.height();
    // 20 is the height a row keeps when none of its text needs more.
    QCOMPARE(shortHeight, 20.0);
    double longHeight = 0;
    for (const PreparedItem& i : longRow) {
        if (i.text == longName) longHeight = i.rect.height();
    }
    QVERIFY2(longHeight > shortHeight, qPrintable(QString::number(longHeight)));
    // Every cell of the long row takes the grown height, and every cell of the short row keeps 20.
    for (const PreparedItem& i : longRow) QCOMPARE(i.rect.height(), longHeight);
    for (const PreparedItem& i : shortRow) QCOMPARE(i.rect.height(), shortHeight);
}

void TestStatistics::missingTemplateShowsNothing()
{
    // No template is deployed here, so no report can be built, yet the query runs and no message
    // appears.
    addOrder("甲运输", QDateTime(QDate::currentDate(), QTime(9, 0)), 1);
    TOrderFee w(m_fx.session());
    QVERIFY(!w.runQuery());
    QVERIFY(w.report().isEmpty());
    QCOMPARE(w.datasets().data().find("Order")->rows.size(), 1); // the query itself ran
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

// "返 回" closes the window's frame in the main window, leaving no empty frame behind.
void TestStatistics::backClosesFrame()
{
    QMdiArea area;
    auto* w = new TOrderFee(m_fx.session());
    // Both the window and its frame are deleted on close, so the watching pointer goes null.
    w->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* frame = area.addSubWindow(w);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    area.show();
    frame->showMaximized();
    QPointer<QMdiSubWindow> watch(frame);
    w->findChild<QPushButton*>(QStringLiteral("close"))->click();
    // Deletion on close waits for the event loop, hence the retrying check.
    QTRY_VERIFY(watch.isNull());
    QVERIFY(area.subWindowList().isEmpty());
}

// Enter in a date box or the name box runs "查询", as the default button does in a dialog.
void TestStatistics::enterRunsQuery()
{
    addOrder("甲公司", QDateTime(QDate(2024, 3, 10), QTime(9, 0)), 100);
    TOrderFee w(m_fx.session());
    w.show();
    // Key clicks need the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const auto listed = [&] {
        const ReportDataset* order = w.datasets().data().find("Order");
        return order ? int(order->rows.size()) : -1;
    };
    w.fromEdit()->setDate(QDate(2024, 4, 1));
    w.toEdit()->setDate(QDate(2024, 4, 30));
    w.fromEdit()->setFocus();
    // April holds no waybill, so Return in the start box lists nothing.
    QTest::keyClick(w.fromEdit(), Qt::Key_Return);
    QCOMPARE(listed(), 0);
    w.fromEdit()->setDate(QDate(2024, 3, 1));
    w.toEdit()->setDate(QDate(2024, 3, 31));
    // The March range takes in the waybill of the 10th.
    QTest::keyClick(w.fromEdit(), Qt::Key_Return);
    QCOMPARE(listed(), 1);
    w.toEdit()->setDate(QDate(2024, 3, 5));
    w.toEdit()->setFocus();
    // The keypad Enter acts like Return; ending the range on the 5th leaves out the 10th.
    QTest::keyClick(w.toEdit(), Qt::Key_Enter);
    QCOMPARE(listed(), 0);
    w.toEdit()->setDate(QDate(2024, 3, 31));
    w.nameEdit()->setFocus();
    QTest::keyClicks(w.nameEdit(), "x");
    QTest::keyClick(w.nameEdit(), Qt::Key_Return);
    QCOMPARE(listed(), 0); // the filter typed counts
    QVERIFY(m_fx.prompt->messages().isEmpty());
}

// Dates typed from the keyboard: one Tab leaves a date box for the next box, so the end date is
// typed into "结束时间", not into the start date's month and day.
void TestStatistics::datesTypedWithTab()
{
    addOrder("甲公司", QDateTime(QDate(2024, 3, 10), QTime(9, 0)), 100);
    addOrder("乙公司", QDateTime(QDate(2024, 3, 20), QTime(9, 0)), 100);
    TOrderFee w(m_fx.session());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.nameEdit()->setFocus();
    // Tab from the name box lands in the start date box.
    QTest::keyClick(w.nameEdit(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.fromEdit());
    // Typed as eight digits: year, month and day.
    QTest::keyClicks(w.fromEdit(), "20240301");
    QTest::keyClick(w.fromEdit(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.toEdit());
    QTest::keyClicks(w.toEdit(), "20240315");
    // Return runs the query, and only 甲公司 on the 10th lies between the 1st and the 15th; 乙公司 on
    // the 20th does not.
    QTest::keyClick(w.toEdit(), Qt::Key_Return);
    QCOMPARE(w.fromEdit()->date(), QDate(2024, 3, 1));
    QCOMPARE(w.toEdit()->date(), QDate(2024, 3, 15));
    const ReportDataset* order = w.datasets().data().find("Order");
    QVERIFY(order);
    QCOMPARE(int(order->rows.size()), 1);
    // Backtab moves from the end date back to the start date.
    QTest::keyClick(w.toEdit(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.fromEdit());
}

KARVEL_DB_TEST_MAIN_GUI(TestStatistics)
#include "tst_statistics.moc"

void TestStatistics::readsFromStandbyConnection_data()
{
    QTest::addColumn<bool>("cluster");
    QTest::addColumn<bool>("standbyReads");
    QTest::newRow("cluster, standby reads") << true << true;
    QTest::newRow("cluster, reads on the primary") << true << false;
    // A single server asking for standby reads still reads through the clerk's connection.
    QTest::newRow("one server, standby reads") << false << true;
}

// On a cluster whose connection asks for standby reads, the statistics and their export read through
// a connection of their own (libpq's prefer-standby), never the clerk's; otherwise through the clerk's.
void TestStatistics::readsFromStandbyConnection()
{
    QFETCH(bool, cluster);
    QFETCH(bool, standbyReads);
    // Only PostgreSQL takes a host list, so other backends skip the test.
    if (TestDb::backend() != TestDb::Backend::PostgreSQL) QSKIP("a host list is a PostgreSQL connection");
    ConnectionString cs = TestDb::lastConnection();
    if (cluster) cs = TestDb::behindDeadServer(cs);
    cs.preferStandbyReads = standbyReads;
    try {
        m_fx.dm->connect(cs);
    } catch (const DbError& e) {
        // A failed connection fails the row with the database's message instead of letting the
        // exception leave the slot.
        QFAIL(qPrintable(e.message()));
    }
    addOrder("甲运输", QDateTime(QDate::currentDate(), QTime(9, 0)), 120, 0, 20);

    TOrderFee w(m_fx.session());
    w.queryButton()->click();
    const ReportDataset* order = w.datasets().data().find("Order");
    QVERIFY(order);
    QCOMPARE(order->rows.size(), 1);
    Database* primary = &m_fx.dm->db();
    Database* reading = w.datasets().database();
    // The window reads through dm->reads() in every row; that connection differs from the primary
    // only for a cluster asking for standby reads.
    QCOMPARE(reading, &m_fx.dm->reads());
    QCOMPARE(reading != primary, cluster && standbyReads);
}
