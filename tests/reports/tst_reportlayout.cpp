/*
 * Exercises the report engine end to end. Each test builds template XML, parses it with
 * Frx::parse, prepares it against in-memory datasets with ReportEngine::prepare, and checks the
 * page items or warnings that come back. run wraps the bands in one page of 210 by 297 unless
 * pageAttrs adds to that. texts orders a page's items top to bottom, then left to right, and
 * allTexts joins pages so that comparisons read in layout order. fillShipping supplies a three-row
 * master and a five-row detail linked on orderid, and the clipped-memo test also paints a page and
 * scans its pixels.
 */
#include "reports/FrxTemplate.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPainter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

// Layout over datasets: wiring, master/detail, page breaks, page numbers, aggregates.
class TestReportLayout : public QObject
{
    Q_OBJECT

    static PreparedReport run(const QByteArray& bands, ReportData& data, const QByteArray& pageAttrs = {})
    {
        // pageAttrs goes after the fixed PaperHeight, so a caller passing PaperHeight="148" writes
        // a second height; pageBreaksWithHeaderFooterAndTotalPages expects the 148 mm one to take
        // effect.
        const QByteArray xml = "<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"210\" PaperHeight=\"297\" " + pageAttrs + ">"
                               + bands + "</TfrxReportPage></TfrxReport>";
        QString error;
        auto t = Frx::parse(xml, &error);
        // A template that fails to parse aborts the whole test binary with the parser's message
        // rather than failing a single test.
        if (!t) qFatal("%s", qPrintable(error));
        return ReportEngine::prepare(*t, data);
    }
    // Texts of a page from top to bottom (then left to right).
    static QStringList texts(const PreparedPage& p)
    {
        QList<PreparedItem> items = p.items;
        // Tops within 0.01 px count as one line, so float noise cannot reorder a row: items at
        // tops 20.004 and 20.0 with lefts 100 and 0 come out left-0 first. stable_sort keeps the
        // original order for exact ties.
        std::stable_sort(items.begin(), items.end(), [](const PreparedItem& a, const PreparedItem& b) {
            return a.rect.top() < b.rect.top() - 0.01 || (qAbs(a.rect.top() - b.rect.top()) < 0.01 && a.rect.left() < b.rect.left());
        });
        QStringList out;
        for (const auto& i : items) out << i.text;
        return out;
    }
    static QStringList allTexts(const PreparedReport& r)
    {
        QStringList out;
        for (const auto& p : r.pages) out << texts(p);
        return out;
    }
    static void fillShipping(ReportData& data)
    {
        ReportDataset& m = data.dataset("saleorder");
        m.fields = {"orderid", "运单号"};
        m.rows = {{1, "0001"}, {2, "0002"}, {3, "0003"}};
        // Detail rows are out of orderid order and linked on orderid, so order 1 should get 椅子 and
        // 柜子 (3 + 4), order 2 should get 桌子 and 床 (10.5 + 20), and order 3 should get 灯 (1).
        ReportDataset& d = data.dataset("OrderDeiail");
        d.fields = {"orderid", "货物名称", "运费"};
        d.rows = {{2, "桌子", 10.5}, {1, "椅子", 3}, {3, "灯", 1}, {1, "柜子", 4}, {2, "床", 20}};
        data.link("OrderDeiail", "saleorder", "orderid", "orderid");
    }

private slots:
    // A clipped memo draws nothing past its box, whatever its text and font; a text that fits is
    // drawn whole (the painter leaves the clip out only when the ink stays inside).
    void clippedMemoStaysInItsBox_data()
    {
        // Rows vary wrapping, bold, a font height of -60, and underline around a 60 by 20 box.
        // "short fits" checks that a text inside the box is still drawn.
        QTest::addColumn<QByteArray>("attrs");
        QTest::addColumn<QString>("text");
        QTest::newRow("long, no wrap") << QByteArray("WordWrap=\"False\"") << QString(40, QChar(u'货'));
        QTest::newRow("long, wrapped") << QByteArray() << QString(200, QChar(u'W'));
        QTest::newRow("bold, no wrap") << QByteArray("WordWrap=\"False\" Font.Style=\"1\"") << QStringLiteral("WWWWWWWWWWWWWWWWWWWW");
        QTest::newRow("large font") << QByteArray("WordWrap=\"False\" Font.Height=\"-60\"") << QStringLiteral("北京");
        QTest::newRow("underlined") << QByteArray("WordWrap=\"False\" Font.Style=\"4\"") << QString(30, QChar(u'x'));
        QTest::newRow("short fits") << QByteArray("WordWrap=\"False\"") << QStringLiteral("华");
    }
    void clippedMemoStaysInItsBox()
    {
        QFETCH(QByteArray, attrs);
        QFETCH(QString, text);
        ReportData data;
        // The memo sits at 100,50 inside a 200-high title with nothing else on the page, so any
        // ink outside its box can only be overflowing text.
        const PreparedReport r = run("<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"200\" Width=\"700\"><TfrxMemoView Name=\"m\" "
                                     "Left=\"100\" Top=\"50\" Width=\"60\" Height=\"20\" " + attrs + " Text=\"" + text.toUtf8() + "\"/></TfrxReportTitle>",
                                     data);
        QCOMPARE(r.pages.size(), 1);
        // sizePx gives the page in pixels, the same units as the item rects used for the box
        // below.
        QImage img(r.pages[0].sizePx().toSize(), QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            // The painter lives in its own scope so it has finished with the image before the
            // pixels are read.
            QPainter p(&img);
            ReportPainter::paintPage(p, r.pages[0]);
        }
        QRect box;
        for (const PreparedItem& it : r.pages[0].items)
            if (it.object->name == u"m") box = it.rect.toAlignedRect();
        QVERIFY(!box.isEmpty());
        int inside = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // Pixels lighter than gray 200 count as background, so faint antialiasing does not
                // count as ink.
                if (qGray(img.pixel(x, y)) > 200) continue;
                // The one-pixel margin allows for antialiasing at the box edge. The later inside >
                // 0 check catches a clip that hides the text entirely.
                if (box.adjusted(-1, -1, 1, 1).contains(x, y)) ++inside;
                else QFAIL(qPrintable(QStringLiteral("ink at %1,%2 outside %3,%4 %5x%6").arg(x).arg(y).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
            }
        QVERIFY(inside > 0);
    }

    void headerAndFooterAttachByTop()
    {
        ReportData data;
        fillShipping(data);
        // File order differs from design order: the Tops decide.
        const auto r = run("\n"
"<TfrxFooter Name=\"F\" Top=\"300\" Height=\"20\" Width=\"700\"><TfrxMemoView Name=\"f\" Width=\"100\" Height=\"20\" Text=\"尾\"/></TfrxFooter>\n"
"<TfrxMasterData Name=\"M\" Top=\"200\" Height=\"20\" Width=\"700\" DataSetName=\"saleorder\"><TfrxMemoView Name=\"m\" Width=\"100\" Height=\"20\" Text=\"[saleorder.&#34;运单号&#34;]\"/></TfrxMasterData>\n"
"<TfrxHeader Name=\"H\" Top=\"100\" Height=\"20\" Width=\"700\"><TfrxMemoView Name=\"h\" Width=\"100\" Height=\"20\" Text=\"头\"/></TfrxHeader>\n", data);
        // An empty warning list means all three bands were attached. H and F bracket master M by
        // their Tops, so the header prints once before the three rows and the footer once after
        // them.
        QVERIFY2(r.warnings.isEmpty(), qPrintable(r.warnings.join('\n')));
        QCOMPARE(allTexts(r), QStringList({"头", "0001", "0002", "0003", "尾"}));
    }

    void unattachedFooterIsReportedNotFatal()
    {
        ReportData data;
        const auto r = run("<TfrxFooter Name=\"Lonely\" Top=\"10\" Height=\"20\" Width=\"700\"/>", data);
        // A footer with no data band to attach to still produces a report; only a warning naming
        // the band is expected.
        QVERIFY(r.warnings.join(' ').contains("Lonely"));
    }

    void detailRowsOnlyOfTheirMaster()
    {
        ReportData data;
        fillShipping(data);
        const auto r = run("\n"
"<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" Width=\"700\" DataSetName=\"saleorder\"><TfrxMemoView Name=\"m\" Width=\"100\" Height=\"20\" Text=\"#[saleorder.&#34;运单号&#34;]\"/></TfrxMasterData>\n"
"<TfrxDetailData Name=\"D\" Top=\"40\" Height=\"20\" Width=\"700\" DataSetName=\"OrderDeiail\"><TfrxMemoView Name=\"d\" Width=\"100\" Height=\"20\" Text=\"[Line#].[&#60;OrderDeiail.&#34;货物名称&#34;&#62;]\"/></TfrxDetailData>\n"
"<TfrxFooter Name=\"DF\" Top=\"70\" Height=\"20\" Width=\"700\"><TfrxSysMemoView Name=\"s\" Width=\"100\" Height=\"20\" Text=\"[SUM(&#60;OrderDeiail.&#34;运费&#34;&#62;,D) #n%2.2f]\"/></TfrxFooter>\n"
"<TfrxReportSummary Name=\"S\" Top=\"120\" Height=\"20\" Width=\"700\"><TfrxSysMemoView Name=\"t\" Width=\"100\" Height=\"20\" Text=\"[SUM(&#60;OrderDeiail.&#34;运费&#34;&#62;,D)] [COUNT(M)]\"/></TfrxReportSummary>\n", data);
        // Line# restarts at 1 under each master row. DF sums freight per master (3 + 4 → 7.00,
        // 10.5 + 20 → 30.50, 1 → 1.00) through its %2.2f format. The unformatted summary sums all
        // five details (38.5) and counts three master rows.
        QCOMPARE(allTexts(r), QStringList({"#0001", "1.椅子", "2.柜子", "7.00", "#0002", "1.桌子", "2.床", "30.50", "#0003",
                                           "1.灯", "1.00", "38.5 3"}));
    }

    void startNewPage()
    {
        ReportData data;
        fillShipping(data);
        const auto r = run("\n"
"<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"20\" Width=\"700\"><TfrxMemoView Name=\"t\" Width=\"100\" Height=\"20\" Text=\"标题\"/></TfrxReportTitle>\n"
"<TfrxMasterData Name=\"M\" Top=\"30\" Height=\"20\" Width=\"700\" StartNewPage=\"True\" DataSetName=\"saleorder\"><TfrxMemoView Name=\"m\" Width=\"100\" Height=\"20\" Text=\"[saleorder.&#34;运单号&#34;]\"/></TfrxMasterData>\n", data);
        // StartNewPage keeps the first master row on the title's page and moves each later row to
        // a fresh page, so three rows give three pages.
        QCOMPARE(r.pages.size(), 3);
        QCOMPARE(texts(r.pages[0]), QStringList({"标题", "0001"}));
        QCOMPARE(texts(r.pages[1]), QStringList({"0002"}));
        QCOMPARE(texts(r.pages[2]), QStringList({"0003"}));
    }

    void pageBreaksWithHeaderFooterAndTotalPages()
    {
        ReportData data;
        ReportDataset& d = data.dataset("Order");
        d.fields = {"n", "v"};
        for (int i = 1; i <= 100; ++i) d.rows << QVariantList{i, 1.25};
        // A5-high paper: 148 mm - 2*10 mm margins = 483.8 px; header 40, footer 30, rows 20.
        const auto r = run("\n"
"<TfrxPageHeader Name=\"PH\" Top=\"0\" Height=\"40\" Width=\"500\"><TfrxMemoView Name=\"h\" Width=\"100\" Height=\"20\" Text=\"表头\"/></TfrxPageHeader>\n"
"<TfrxMasterData Name=\"M\" Top=\"50\" Height=\"20\" Width=\"500\" DataSetName=\"Order\"><TfrxMemoView Name=\"m\" Width=\"100\" Height=\"20\" Text=\"[Order.&#34;n&#34;]\"/></TfrxMasterData>\n"
"<TfrxPageFooter Name=\"PF\" Top=\"400\" Height=\"30\" Width=\"500\"><TfrxMemoView Name=\"f\" Width=\"300\" Height=\"20\" Text=\"第[Page#]页/共[TotalPages#]页 小计[SUM(&#60;Order.&#34;v&#34;&#62;,M)]\"/></TfrxPageFooter>\n", data, "PaperHeight=\"148\"");
        const int perPage = int((148 * kPxPerMm - 20 * kPxPerMm - 40 - 30) / 20); // 20 rows
        // Rounds up: 100 rows at 20 per page is exactly 5 pages, and 101 would need 6.
        const int pages = (100 + perPage - 1) / perPage;
        QCOMPARE(r.pages.size(), pages);
        int seen = 0;
        for (int p = 0; p < pages; ++p) {
            const QStringList t = texts(r.pages[p]);
            QCOMPARE(t.first(), QStringLiteral("表头"));
            const int rows = qMin(perPage, 100 - seen);
            // Each page holds the header text, its rows and the footer text, so rows + 2 items;
            // t[1] is the first row number on that page (1, 21, 41, …).
            QCOMPARE(t.size(), rows + 2);
            QCOMPARE(t[1], QString::number(seen + 1));
            // The footer's SUM over M covers only that page's rows (20 × 1.25 = 25 here), while
            // TotalPages# must show the final count on every page, the first included.
            QCOMPARE(t.last(), QStringLiteral("第%1页/共%2页 小计%3").arg(p + 1).arg(pages).arg(rows * 1.25));
            seen += rows;
            // Nothing runs into the footer.
            for (const auto& it : r.pages[p].items)
                if (it.text != t.last()) QVERIFY(it.rect.bottom() <= (148 - 10) * kPxPerMm - 30 + 0.01);
        }
        QCOMPARE(seen, 100);
    }

    void unsupportedExpressionIsShownAndWarnedOnce()
    {
        ReportData data;
        ReportDataset& d = data.dataset("Order");
        d.fields = {"a"};
        d.rows = {{1}, {2}};
        const auto r = run("<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"500\" DataSetName=\"Order\"><TfrxMemoView Name=\"m\" Width=\"100\" Height=\"20\" Text=\"[Order.&#34;nope&#34;]|[1 +]\"/></TfrxMasterData>",
                           data);
        // An unknown field and an incomplete expression are each shown with "?" after the bracket,
        // and the rest of the memo is kept. The memo prints once per row, yet only two warnings
        // are expected, one per distinct expression.
        QCOMPARE(allTexts(r), QStringList({"[?Order.\"nope\"]|[?1 +]", "[?Order.\"nope\"]|[?1 +]"}));
        QCOMPARE(r.warnings.size(), 2);
    }

    // Brackets nested or operators chained far beyond any template's are shown as unsupported, not
    // parsed until the stack runs out.
    void monstrousExpressionIsRefused_data()
    {
        QTest::addColumn<QString>("expression");
        // The first three rows go far deeper than a recursive parser could follow. "within reach"
        // nests 90 brackets around 901 ones added together, which must evaluate to 901.
        QTest::newRow("nested brackets") << QString(50000, u'(') + u'1' + QString(50000, u')');
        QTest::newRow("signs") << QString(50000, u'-') + u'1';
        QTest::newRow("operator chain") << QStringLiteral("1+").repeated(50000) + u'1';
        QTest::newRow("within reach") << QString(90, u'(') + QStringLiteral("1+").repeated(900) + u'1' + QString(90, u')');
    }
    void monstrousExpressionIsRefused()
    {
        QFETCH(QString, expression);
        ReportData data;
        ReportDataset& d = data.dataset("Order");
        d.fields = {"a"};
        d.rows = {{1}};
        // The expression goes into the Text attribute unescaped; none of the rows contains quotes,
        // ampersands or angle brackets.
        const auto r = run("<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"500\" DataSetName=\"Order\">"
                           "<TfrxMemoView Name=\"m\" Width=\"100\" Height=\"20\" Text=\"[" + expression.toUtf8() +
                               "]\"/></TfrxMasterData>",
                           data);
        const QStringList t = allTexts(r);
        QCOMPARE(t.size(), 1);
        // currentDataTag picks the expectation for the one row that must evaluate.
        if (QByteArray(QTest::currentDataTag()) == "within reach") {
            QCOMPARE(t[0], QStringLiteral("901"));
            QVERIFY(r.warnings.isEmpty());
        } else {
            // A refused expression prints with the same "[?" marker as other unsupported ones and
            // adds exactly one warning.
            QVERIFY(t[0].startsWith(QStringLiteral("[?")));
            QCOMPARE(r.warnings.size(), 1);
        }
    }
};

int main(int argc, char** argv)
{
    // Painting text into a QImage needs font support, so a QGuiApplication is created rather than
    // a core one.
    QGuiApplication app(argc, argv);
    TestReportLayout t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_reportlayout.moc"
