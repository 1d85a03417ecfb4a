/*
 * Tests the grouping queries and axis helper of StatisticsCharts, and the chart panel of the
 * statistics windows. init seeds SaleOrder, and for some waybills ZhuanXianOrder, with seven
 * waybills around the range 2026-11-01 to 2026-12-05. The figures rows compare each grouping as
 * text built by show(). The window tests open TOrderFee and TOrderDetailFee on the session fixture
 * and run a query. They then read the series and axes, fire a hover signal, and export through the
 * fixture's prompt.
 */
#include "SessionFixture.h"
#include "StatisticsChart.h"
#include "TStatReport.h"
#include "TestDb.h"
#include "logic/StatisticsCharts.h"
#include "session/TDBM.h"
#include "widgets/DateBox.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

using StatisticsCharts::Point;

Q_DECLARE_METATYPE(QList<Point>)

namespace {
// Formats each point as key:count:cents, joined by spaces; an empty list gives an empty string, as
// the wildcard row expects.
QString show(const QList<Point>& points)
{
    QStringList out;
    for (const Point& p : points) out << QStringLiteral("%1:%2:%3").arg(p.key).arg(p.count).arg(p.amount.cents());
    return out.join(u' ');
}
} // namespace

// The charts of the statistics windows: figures grouped by the database, the same range and
// filter as the report, hover figures, an empty range, and the PNG export.
class TestStatCharts : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_fx.start(QStringLiteral("张三"), QStringLiteral("广州"));
        // 甲运输 twice on one day in November and once in December, 乙运输 in both months; one
        // waybill just before and one just after the range.
        add("甲运输", {{2026, 11, 3}, {10, 0}}, 100, 10, 20);
        add("甲运输", {{2026, 11, 3}, {15, 0}}, 200, 0, 50);
        add("甲运输", {{2026, 12, 1}, {9, 0}}, 300, 0, 0);
        add("乙运输", {{2026, 11, 20}, {8, 0}}, 50);
        add("乙运输", {{2026, 12, 5}, {23, 59}}, 40); // the end day counts whole
        // These two fall just outside 2026-11-01..2026-12-05 and appear in no expected figure.
        add("甲运输", {{2026, 10, 31}, {23, 0}}, 999);
        add("乙运输", {{2026, 12, 6}, {0, 0}}, 777);
    }
    void cleanup() { m_fx.finish(); }

    void figures_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // key:count:cents
        // November is 100+200+50=350.00 over three waybills, and December is 300+40=340.00 over
        // two.
        QTest::newRow("volume per month") << "month" << "" << "2026-11:3:35000 2026-12:2:34000";
        QTest::newRow("volume per day") << "day" << ""
                                        << "2026-11-03:2:30000 2026-11-20:1:5000 2026-12-01:1:30000 2026-12-05:1:4000";
        QTest::newRow("volume of a name") << "month" << "乙" << "2026-11:1:5000 2026-12:1:4000";
        // November profit is 70+150+50=270.00 and December is 300+40=340.00, because a zero fee
        // and a missing fee row both subtract nothing.
        QTest::newRow("profit per month") << "profit" << "" << "2026-11:3:27000 2026-12:2:34000";
        // Ordered by amount: 甲运输 has 100+200+300=600.00 on three waybills and 乙运输 has 50+40=90.00
        // on two.
        QTest::newRow("top customers") << "top" << "" << "甲运输:3:60000 乙运输:2:9000";
        QTest::newRow("top one") << "top1" << "" << "甲运输:3:60000";
        // A percent sign matches only itself, and no shipper name contains one, so the result is
        // empty.
        QTest::newRow("wildcards are text") << "month" << "%" << "";
    }

    void figures()
    {
        QFETCH(QString, chart);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        Database& db = m_fx.dm->db();
        // The end day counts whole, so the waybill at 23:59 on 12-05 is in and the one at 00:00 on
        // 12-06 is out.
        const QDate from(2026, 11, 1), to(2026, 12, 5);
        QList<Point> got;
        if (chart == "month") got = StatisticsCharts::volume(db, from, to, name, StatisticsCharts::Period::Month);
        if (chart == "day") got = StatisticsCharts::volume(db, from, to, name, StatisticsCharts::Period::Day);
        if (chart == "profit") got = StatisticsCharts::profitByMonth(db, from, to, name);
        if (chart == "top") got = StatisticsCharts::topCustomers(db, from, to, name, 10);
        if (chart == "top1") got = StatisticsCharts::topCustomers(db, from, to, name, 1);
        QCOMPARE(show(got), expected);
    }

    // Count axes tick on whole numbers only.
    void countAxis_data()
    {
        QTest::addColumn<qint64>("largest");
        QTest::addColumn<qint64>("top");
        QTest::addColumn<int>("ticks");
        // With nothing to count, the axis still spans 0 to 1 with two ticks.
        QTest::newRow("none") << qint64(0) << qint64(1) << 2;
        QTest::newRow("one") << qint64(1) << qint64(1) << 2;
        QTest::newRow("three") << qint64(3) << qint64(3) << 4;
        // The top is rounded up to a value that splits into whole steps: 7 becomes 8 in four steps
        // of 2, and 12 becomes 15 in three steps of 5.
        QTest::newRow("seven") << qint64(7) << qint64(8) << 5;
        QTest::newRow("twelve") << qint64(12) << qint64(15) << 4;
        QTest::newRow("hundred") << qint64(100) << qint64(100) << 6;
        // 4321 rounds up to 5000, which gives five steps of 1000.
        QTest::newRow("odd thousands") << qint64(4321) << qint64(5000) << 6;
    }
    void countAxis()
    {
        QFETCH(qint64, largest);
        QFETCH(qint64, top);
        QFETCH(int, ticks);
        const StatisticsCharts::CountAxis a = StatisticsCharts::countAxis(largest);
        QCOMPARE(a.top, top);
        QCOMPARE(a.ticks, ticks);
        // Every step between ticks is a whole number.
        QCOMPARE(a.top % (a.ticks - 1), 0);
    }

    void volumeWindowShowsChartsAndExports()
    {
        TOrderFee w(m_fx.session());
        QVERIFY(w.chart());
        w.fromEdit()->setDate({2026, 11, 1});
        w.toEdit()->setDate({2026, 12, 5});
        w.queryButton()->click();
        QChart* main = w.chart()->mainView()->chart();
        QCOMPARE(main->series().size(), 2); // amounts and waybill counts
        auto* x = qobject_cast<QBarCategoryAxis*>(main->axes(Qt::Horizontal).value(0));
        QVERIFY(x);
        QCOMPARE(x->categories(), QStringList({"2026-11", "2026-12"}));
        QVERIFY(!main->title().contains("没有数据"));
        // The waybill counts (3 and 2) on a whole-number axis.
        QValueAxis* counts = nullptr;
        for (QAbstractAxis* a : main->axes(Qt::Vertical))
            if (a->alignment() == Qt::AlignRight) counts = qobject_cast<QValueAxis*>(a);
        QVERIFY(counts);
        // countAxis(3) gives a top of 3 with four ticks.
        QCOMPARE(counts->max(), 3.0);
        QCOMPARE(counts->tickCount(), 4);

        // Hovering a bar shows its figure.
        auto* amounts = qobject_cast<QBarSeries*>(main->series().value(0));
        QVERIFY(amounts);
        // Bar 1 of the first set is December, whose amount is 340.00.
        emit amounts->hovered(true, 1, amounts->barSets().value(0));
        QCOMPARE(w.chart()->lastHover(), QString("2026-12  金额 340.00 元"));

        // Per day, from the same query.
        w.chart()->periodBox()->setCurrentIndex(0);
        x = qobject_cast<QBarCategoryAxis*>(main->axes(Qt::Horizontal).value(0));
        QCOMPARE(x->categories().size(), 4);
        // The top-customers chart orders shippers by amount.
        QCOMPARE(qobject_cast<QBarCategoryAxis*>(w.chart()->topView()->chart()->axes(Qt::Horizontal).value(0))->categories(),
                 QStringList({"甲运输", "乙运输"}));

        QTemporaryDir dir;
        const QString png = dir.filePath("图表.png");
        // Queued as the file name the fixture's prompt answers with when the export asks for one.
        m_fx.prompt->files << png;
        w.chart()->exportButton()->click();
        QFile f(png);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The first eight bytes must be the PNG file signature.
        QCOMPARE(f.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        QCOMPARE(m_fx.prompt->lastMessage(), QString("导出成功！"));
    }

    void emptyRangeIsANoteNotAnError()
    {
        TOrderDetailFee w(m_fx.session());
        w.fromEdit()->setDate({2020, 1, 1});
        w.toEdit()->setDate({2020, 1, 31});
        w.queryButton()->click();
        QChart* main = w.chart()->mainView()->chart();
        // A range with no waybills puts a note in the title and raises no message box.
        QVERIFY(main->title().contains("没有数据"));
        // Even when empty, the chart holds a series, here a line series.
        QVERIFY(qobject_cast<QLineSeries*>(main->series().value(0)));
        QVERIFY(m_fx.prompt->messages().isEmpty());
        // The contact records have no chart.
        TCustLinkView contacts(m_fx.session());
        // The contact records window has no chart at all.
        QVERIFY(!contacts.chart());
    }

private:
    // Adds one waybill numbered C1, C2, … from m_n. A negative fee, the default, adds no
    // ZhuanXianOrder row, while a fee of 0 adds a row with zero.
    void add(const char* shipper, const QDateTime& when, double total, double rebate = 0, double fee = -1)
    {
        Database& db = m_fx.dm->db();
        const qint64 id = db.insert("INSERT INTO SaleOrder (运单号, 接单日期, 发货方, 总金额, 回扣) VALUES (?,?,?,?,?)",
                                    {QStringLiteral("C%1").arg(++m_n), when, QString::fromUtf8(shipper), total, rebate});
        if (fee >= 0) db.insert("INSERT INTO ZhuanXianOrder (orderid, 承运费) VALUES (?,?)", {id, fee});
    }

    SessionFixture m_fx;
    int m_n = 0;
};

KARVEL_DB_TEST_MAIN_GUI(TestStatCharts)
#include "tst_statcharts.moc"
