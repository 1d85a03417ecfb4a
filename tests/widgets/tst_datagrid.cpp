#include "ScriptedPrompt.h"
#include "TestDb.h"
#include "data/Money.h"
#include "widgets/DataGrid.h"
#include "widgets/HeadingFilterHeader.h"
#include "widgets/ListWindow.h"
#include "widgets/RowNumberHeader.h"
#include "widgets/logic/PagedQueryModel.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

// Chinese text arrives as an input method's commit.
static void typeText(QWidget* w, const QString& text)
{
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

// The grid and the list-window base over real waybill rows.
class TestDataGrid : public QObject
{
    Q_OBJECT

    std::unique_ptr<Database> m_db;
    ScriptedPrompt* m_prompt = nullptr;

    qint64 addWaybill(const QString& no, const QString& shipper, Money amount, const QString& branch = "甲")
    {
        return m_db->insert("INSERT INTO SaleOrder (运单号, 发货方, 起运站, 总金额) VALUES (?, ?, ?, ?)",
                            {no, shipper, branch, amount.toVariant()});
    }

    static ListQuery waybills(const QString& branch = "甲")
    {
        ListQuery q;
        q.head = QStringLiteral("SELECT case ispay when 1 then '已付款' ELSE '未付款' END as payzt,* FROM SaleOrder");
        q.where = {{QStringLiteral("起运站=?"), {branch}}};
        q.keyColumn = QStringLiteral("id");
        return q;
    }

    static QList<GridColumn> columns()
    {
        return {GridColumn::centred("运单号"), GridColumn::text("发货方").filtered(), GridColumn::money("总金额")};
    }

    // Whether the indicator cell of grid row `row` has red text in it.
    static bool redNumber(DataGrid& grid, int row)
    {
        QHeaderView* h = grid.view()->verticalHeader();
        const QImage img = h->viewport()->grab().toImage();
        const int top = h->sectionViewportPosition(row);
        for (int y = top; y < top + h->sectionSize(row) && y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
            }
        return false;
    }

    ListSpec listSpec()
    {
        ListSpec s;
        s.className = QStringLiteral("TTestList");
        s.caption = QStringLiteral("业务订单");
        s.initial = waybills();
        s.initial.limit = 200;
        s.search = waybills();
        s.searchSpec.fields = SearchSpec::itemsAsColumns({"发货方", "运单号", "回单份数"});
        s.columns = columns();
        s.footerSums = {QStringLiteral("总金额")};
        s.selection = DataGrid::Selection::Multi;
        return s;
    }

private slots:
    void init()
    {
        m_db = TestDb::fresh();
        m_prompt = ScriptedPrompt::install();
    }
    void cleanup()
    {
        Prompt::install(nullptr);
        m_db.reset();
    }

    // The footer sums the whole result, not the page on screen, and changes with every query.
    void footerSumsWholeResult()
    {
        qint64 cents = 0;
        for (int i = 0; i < 40; ++i) {
            const Money m = Money::fromCents(98765 + 1011 * i);
            addWaybill(QString::number(i), "A", m);
            cents += m.cents();
        }
        addWaybill("x", "A", Money::fromCents(500000), "乙");
        DataGrid grid;
        grid.setColumns(columns());
        grid.setFooterSums({QStringLiteral("总金额")});
        grid.setPageSize(5);
        grid.resize(600, 200);
        grid.show();
        grid.run(*m_db, waybills());
        QCOMPARE(grid.rowCount(), 5);
        QTRY_VERIFY(!grid.sumsPending());
        QCOMPARE(grid.footerText("总金额"), QLocale(QLocale::English).toString((cents + 50) / 100));
        QVERIFY(grid.model()->rowCount() < 40); // summed without fetching them

        grid.run(*m_db, waybills(QStringLiteral("丙")));
        QTRY_VERIFY(!grid.sumsPending());
        QCOMPARE(grid.rowCount(), 0);
        QCOMPARE(grid.footerText("总金额"), QString());
    }

    // The footer sum works beside the grid: the first rows are on screen and the window goes on
    // while a long sum runs, and the next query supersedes it without its total ever showing.
    void sumsDoNotHoldTheGrid()
    {
        for (int i = 0; i < 20; ++i)
            addWaybill(QString::number(i), "A", Money::fromCents(100));
        // The oldest waybill's amount takes long to work out; the first page never reads it.
        auto slowFor = [&](int steps) {
            ListQuery q = waybills();
            q.head = QStringLiteral(
                         "SELECT id, 运单号, 发货方, 总金额 + CASE WHEN 运单号 = '0' THEN 1000 + 0 * (WITH RECURSIVE c(n) AS "
                         "(SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < %1) SELECT COUNT(*) FROM c) ELSE 0 END AS 总金额 "
                         "FROM SaleOrder")
                         .arg(steps);
            return q;
        };
        const ListQuery slow = slowFor(2000000);
        // Minutes of work: superseded, it must stop, not hold the next sum back.
        const ListQuery endless = slowFor(400000000);
        DataGrid grid;
        grid.setColumns(columns());
        grid.setFooterSums({QStringLiteral("总金额")});
        grid.setPageSize(5);
        grid.show();
        QStringList shown;
        connect(&grid, &DataGrid::sumsReady, this, [&] { shown << grid.footerText("总金额"); });

        grid.run(*m_db, endless);
        QCOMPARE(grid.rowCount(), 5);
        QCOMPARE(grid.view()->model()->index(0, 0).data().toString(), QStringLiteral("19"));
        bool ticked = false, pendingMeanwhile = false;
        QTimer::singleShot(50, this, [&] {
            ticked = true;
            pendingMeanwhile = grid.sumsPending();
        });
        QTRY_VERIFY(ticked);
        QVERIFY(pendingMeanwhile); // the event loop went on while the sum ran

        grid.run(*m_db, waybills());
        QTRY_VERIFY_WITH_TIMEOUT(!grid.sumsPending(), 10000);
        QCOMPARE(grid.footerText("总金额"), QStringLiteral("20"));
        QCOMPARE(shown, QStringList{QStringLiteral("20")});
        QVERIFY(m_prompt->messages().isEmpty()); // a sum cut short says nothing

        // Left alone, the long sum arrives.
        grid.run(*m_db, slow);
        QTRY_VERIFY_WITH_TIMEOUT(!grid.sumsPending(), 30000);
        QCOMPARE(grid.footerText("总金额"), QStringLiteral("1,020"));
    }

    // A width the user sets comes back in the next grid of the same window; automatic widths do not
    // overwrite it.
    void columnWidthsRemembered()
    {
        addWaybill("1", "广州市白云区某某服装有限公司/陈先生", Money::fromCents(100));
        const QString key = QStringLiteral("TWidthTest") + TestDb::backendName();
        {
            DataGrid grid;
            grid.setColumns(columns());
            grid.rememberWidths(key);
            grid.show();
            grid.run(*m_db, waybills());
            // Sizing by the grid itself is not remembered; a drag on the heading is.
            auto* header = grid.findChild<QTableView*>()->horizontalHeader();
            grid.findChild<QTableView*>()->setColumnWidth(1, 333);
            QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            QCoreApplication::processEvents();
            grid.run(*m_db, waybills());
            QCOMPARE(grid.findChild<QTableView*>()->columnWidth(1), 333);
        }
        DataGrid again;
        again.setColumns(columns());
        {
            // The grid's own sizing is not remembered: an empty result's narrow columns do not
            // stick once longer text arrives.
            DataGrid narrow;
            narrow.setColumns(columns());
            narrow.rememberWidths(key + "x");
            narrow.show();
            narrow.run(*m_db, waybills(QStringLiteral("丙")));
            const int emptyWidth = narrow.findChild<QTableView*>()->columnWidth(1);
            DataGrid wide;
            wide.setColumns(columns());
            wide.rememberWidths(key + "x");
            wide.show();
            wide.run(*m_db, waybills());
            QVERIFY(wide.findChild<QTableView*>()->columnWidth(1) > emptyWidth);
            QVERIFY(wide.findChild<QTableView*>()->columnWidth(1) != 333);
        }
        again.rememberWidths(key);
        again.show();
        again.run(*m_db, waybills());
        QCOMPARE(again.findChild<QTableView*>()->columnWidth(1), 333);
    }

    // Numbers follow the grid's current order; the selected row's number is red wherever it moves.
    void rowNumbersFollowSorting()
    {
        addWaybill("1", "A", Money::fromCents(300));
        addWaybill("2", "B", Money::fromCents(100000));
        addWaybill("3", "C", Money::fromCents(2000));
        DataGrid grid;
        grid.setColumns(columns());
        grid.resize(600, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.run(*m_db, waybills());
        QCOMPARE(grid.view()->verticalHeader()->width(), RowNumberHeader::Width);
        QCOMPARE(grid.value(2, "运单号").toString(), QStringLiteral("1")); // newest first

        grid.selectRow(1); // waybill 2, the largest amount
        QVERIFY(redNumber(grid, 1));
        QVERIFY(!redNumber(grid, 0));
        grid.view()->sortByColumn(2, Qt::DescendingOrder);
        QCOMPARE(grid.value(0, "运单号").toString(), QStringLiteral("2"));
        QCOMPARE(grid.selectedRows(), QList<int>{0});
        QVERIFY(redNumber(grid, 0));
        QVERIFY(!redNumber(grid, 1));
        grid.view()->sortByColumn(2, Qt::AscendingOrder);
        QCOMPARE(grid.value(2, "运单号").toString(), QStringLiteral("2"));
        QVERIFY(redNumber(grid, 2));
    }

    // Heading filters narrow the whole result, not only the rows fetched so far: the heading lists
    // the values of every row, the grid shows every matching row and the footer sums just those.
    void filtersCoverLaterPages()
    {
        addWaybill("c", "C", Money::fromCents(700000)); // the oldest: on no early page
        for (int i = 0; i < 20; ++i)
            addWaybill(QString::number(i), i % 4 == 0 ? "A" : "B", Money::fromCents(10000));
        DataGrid grid;
        grid.setFilters(DataGrid::Filters::Heading);
        grid.setColumns(columns());
        grid.setFooterSums({"总金额"});
        grid.setPageSize(8);
        grid.run(*m_db, waybills());
        QCOMPARE(grid.model()->rowCount(), 8);
        QTRY_VERIFY(!grid.sumsPending());
        QCOMPARE(grid.footerText("总金额"), QStringLiteral("9,000"));
        QCOMPARE(grid.distinctValues("发货方"), (QStringList{"A", "B", "C"}));

        // As the clerk does it: the heading's list, then a value.
        auto* header = qobject_cast<HeadingFilterHeader*>(grid.view()->horizontalHeader());
        QVERIFY(header);
        emit header->filterButtonClicked(1);
        auto* popup = grid.findChild<QListWidget*>();
        QVERIFY(popup);
        QStringList offered;
        for (int i = 0; i < popup->count(); ++i) offered << popup->item(i)->text();
        QCOMPARE(offered, (QStringList{"(全部)", "A", "B", "C"}));
        emit popup->itemClicked(popup->item(3));
        QCOMPARE(grid.rowCount(), 1);
        QCOMPARE(grid.value(0, "发货方").toString(), QStringLiteral("C"));
        QTRY_VERIFY(!grid.sumsPending());
        QCOMPARE(grid.footerText("总金额"), QStringLiteral("7,000"));

        grid.setValueFilter("发货方", "A");
        QCOMPARE(grid.rowCount(), 5);
        for (int r = 0; r < grid.rowCount(); ++r)
            QCOMPARE(grid.value(r, "发货方").toString(), QStringLiteral("A"));
        QTRY_VERIFY(!grid.sumsPending());
        QCOMPARE(grid.footerText("总金额"), QStringLiteral("500"));
        grid.setValueFilter("发货方", QString());
        grid.model()->fetchAll();
        QCOMPARE(grid.rowCount(), 21);
        QTRY_VERIFY(!grid.sumsPending());
        QCOMPARE(grid.footerText("总金额"), QStringLiteral("9,000"));

        // A date column offers and filters by day; a row without a date is the empty value.
        m_db->exec("UPDATE SaleOrder SET 接单日期=? WHERE 运单号 IN ('1', '2')", {QDateTime(QDate(2024, 5, 6), QTime(9, 30))});
        m_db->exec("UPDATE SaleOrder SET 接单日期=? WHERE 运单号 <> '1' AND 运单号 <> '2'",
                   {QDateTime(QDate(2024, 5, 7), QTime(23, 59))});
        m_db->exec("UPDATE SaleOrder SET 接单日期=NULL WHERE 运单号='c'");
        DataGrid dated;
        dated.setFilters(DataGrid::Filters::Heading);
        dated.setColumns({GridColumn::centred("运单号"), GridColumn::date("接单日期").filtered()});
        dated.run(*m_db, waybills());
        QCOMPARE(dated.distinctValues("接单日期"), (QStringList{"", "2024-05-06", "2024-05-07"}));
        dated.setValueFilter("接单日期", "2024-05-06");
        QCOMPARE(dated.rowCount(), 2);
        dated.setValueFilter("接单日期", "");
        QCOMPARE(dated.rowCount(), 1);
        QCOMPARE(dated.value(0, "运单号").toString(), QStringLiteral("c"));

        DataGrid rowFiltered;
        rowFiltered.setFilters(DataGrid::Filters::Row);
        rowFiltered.setColumns(columns());
        rowFiltered.run(*m_db, waybills());
        QVERIFY(rowFiltered.filterEdit("运单号"));
        QTest::keyClicks(rowFiltered.filterEdit("运单号"), "1");
        QCOMPARE(rowFiltered.rowCount(), 11); // 1, 10..19
        rowFiltered.clearFilters();
        QCOMPARE(rowFiltered.rowCount(), 21);
    }

    // "刷新" repeats the last search; a failing query empties the grid and shows the error.
    void listWindowSearchRefreshAndFailure()
    {
        addWaybill("001", "华东物流", Money::fromCents(1000));
        addWaybill("002", "华北", Money::fromCents(2000));
        addWaybill("003", "东方", Money::fromCents(4000), "乙");
        QStringList opened;
        ListSpec s = listSpec();
        s.doubleClick = [&](const QString& id) { opened << id; };
        s.menu = {MenuEntry::item(QStringLiteral("订单详情"), [&](const QString& id) { opened << "menu:" + id; })};
        ListWindow w(s, *m_db);
        w.show();
        QCOMPARE(w.grid()->rowCount(), 2);
        QCOMPARE(w.objectName(), QStringLiteral("TTestList"));

        typeText(w.searchBar()->valueBox(), "东");
        w.searchBar()->searchButton()->click();
        QCOMPARE(w.grid()->rowCount(), 1); // the branch condition stays with the search
        QCOMPARE(w.grid()->value(0, "运单号").toString(), QStringLiteral("001"));
        QTRY_COMPARE(w.grid()->footerText("总金额"), QStringLiteral("10"));

        addWaybill("004", "山东", Money::fromCents(100000));
        addWaybill("005", "西部", Money::fromCents(100000));
        w.searchBar()->valueBox()->setText("changed but not searched");
        w.searchBar()->refreshButton()->click();
        QCOMPARE(w.grid()->rowCount(), 2);
        QCOMPARE(w.grid()->value(0, "运单号").toString(), QStringLiteral("004"));
        QTRY_COMPARE(w.grid()->footerText("总金额"), QStringLiteral("1,010"));

        const QString id = w.currentId();
        QCOMPARE(id, w.grid()->value(0, "id").toString());
        emit w.grid()->activated(0);
        w.menuAction("订单详情")->trigger();
        QCOMPARE(opened, (QStringList{id, "menu:" + id}));

        // "大于" on a number column with text the database cannot compare fails on some engines;
        // a missing column fails on all: the grid empties and the error is shown.
        ListSpec bad = listSpec();
        bad.searchSpec.fields = {{QStringLiteral("发货方"), QStringLiteral("nosuchcolumn")}};
        ListWindow failing(bad, *m_db);
        QCOMPARE(failing.grid()->rowCount(), 4);
        m_prompt->clear();
        failing.searchBar()->searchButton()->click();
        QCOMPARE(failing.grid()->rowCount(), 0);
        QCOMPARE(m_prompt->messages().size(), 1);
        QVERIFY(m_prompt->lastMessage().contains("nosuchcolumn", Qt::CaseInsensitive));
        failing.refresh(); // the failed search stays the current query
        QCOMPARE(failing.grid()->rowCount(), 0);
        QCOMPARE(failing.currentId(), QString());
        opened.clear();
        ListSpec empty = listSpec();
        empty.initial = waybills(QStringLiteral("丙"));
        empty.doubleClick = [&](const QString& id) { opened << id; };
        empty.menu = s.menu;
        ListWindow none(empty, *m_db);
        none.menuAction("订单详情")->trigger();
        emit none.grid()->activated(0);
        QVERIFY(opened.isEmpty());
    }

    // "返回" closes the MDI frame, which frees the window.
    void backClosesTheFrame()
    {
        QMdiArea area;
        QPointer<ListWindow> w = new ListWindow(listSpec(), *m_db);
        QMdiSubWindow* sub = area.addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        area.show();
        sub->showMaximized();
        w->searchBar()->backButton()->click();
        QTRY_VERIFY(w.isNull());
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestDataGrid)
#include "tst_datagrid.moc"
