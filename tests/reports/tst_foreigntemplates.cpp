/*
 * Tests how the engine copes with templates written elsewhere. Each case builds a small template
 * through page and memo, parses it with Frx::parse and lays it out with ReportEngine::prepare over
 * an in-memory ReportData. The prepared items' texts and rectangles, the warnings, the
 * empty-report reason or the list of unfilled pages are then compared with what the template
 * should give. run chains those steps, texts reads item texts in reading order and rects reads an
 * object's positions. The preview and font cases need a widget application, which main creates.
 */
#include "reports/FrxTemplate.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPainter.h"
#include "reports/ReportPreview.h"

#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QListWidget>
#include <QPdfWriter>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

// Templates written by others, as firms bring them: display formats, damaged band wiring, old
// encodings, what the engine leaves out, label sheets, fonts, dot-matrix pages, runaway output.
// Each case is a small template of its own, checked on the laid-out page.
class TestForeignTemplates : public QObject
{
    Q_OBJECT

    static std::optional<ReportTemplate> parse(const QByteArray& xml)
    {
        // On a parse error the message is warned and an empty optional is returned, which the
        // callers check.
        QString error;
        auto t = Frx::parse(xml, &error);
        if (!t) qWarning() << error;
        return t;
    }
    static QByteArray page(const QByteArray& bands, const QByteArray& pageAttrs = {}, const QByteArray& rootExtra = {})
    {
        // The page is always named P with A4 paper (210 x 297 mm); pageAttrs follow the paper size
        // inside the page tag, and rootExtra goes right after the root's opening tag.
        return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<TfrxReport>" + rootExtra +
               "<TfrxReportPage Name=\"P\" PaperWidth=\"210\" PaperHeight=\"297\" " + pageAttrs + ">" + bands +
               "</TfrxReportPage></TfrxReport>";
    }
    // An unparseable template yields an empty PreparedReport. maxPages is passed through as the
    // engine's page limit.
    static PreparedReport run(const QByteArray& bands, ReportData& data, const QByteArray& pageAttrs = {},
                              int maxPages = ReportEngine::kDefaultMaxPages)
    {
        const auto t = parse(page(bands, pageAttrs));
        if (!t) return {};
        return ReportEngine::prepare(*t, data, maxPages);
    }
    static QStringList texts(const PreparedPage& p, const QString& object = {})
    {
        QList<PreparedItem> items = p.items;
        // Items are ordered top to bottom, then left to right; tops within 0.01 px count as one
        // row. This makes comparisons independent of the order in which the engine emits items,
        // and the stable sort keeps emission order for exact ties. An empty object name selects
        // every item.
        std::stable_sort(items.begin(), items.end(), [](const PreparedItem& a, const PreparedItem& b) {
            return a.rect.top() < b.rect.top() - 0.01 || (qAbs(a.rect.top() - b.rect.top()) < 0.01 && a.rect.left() < b.rect.left());
        });
        QStringList out;
        for (const auto& i : items)
            if (object.isEmpty() || i.object->name == object) out << i.text;
        return out;
    }
    static QList<QRectF> rects(const PreparedPage& p, const QString& object)
    {
        QList<QRectF> out;
        for (const auto& i : p.items)
            if (i.object->name == object) out << i.rect;
        return out;
    }
    static QByteArray memo(const QByteArray& name, const QByteArray& text, const QByteArray& attrs = {})
    {
        // Every memo is 300 x 20 with no position unless attrs add one; attrs come after the fixed
        // size and before Text.
        return "<TfrxMemoView Name=\"" + name + "\" Width=\"300\" Height=\"20\" " + attrs + " Text=\"" + text + "\"/>";
    }
    static void rowsOf(ReportData& data, int n)
    {
        ReportDataset& d = data.dataset("Order");
        d.fields = {"n"};
        // Fills dataset Order with a single field n holding 1 to n, one row each.
        for (int i = 1; i <= n; ++i) d.rows << QVariantList{i};
    }

private slots:
    // What each display format prints, on the page. Numbers follow the format's number specs
    // (text may stand around them) and pictures; dates its date pictures.
    void displayFormats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        const QDateTime afternoon(QDate(2024, 5, 6), QTime(14, 7, 9));
        const QDateTime morning(QDate(2024, 5, 6), QTime(9, 5, 0));
        const QString n = "fkNumeric", d = "fkDateTime";
        QTest::newRow("yuan sign before spec") << n << "￥%2.2n" << QVariant(1234.56) << "￥1,234.56";
        QTest::newRow("unit after spec") << n << "%2.2n元" << QVariant(1234.56) << "1,234.56元";
        QTest::newRow("currency text with space") << n << "R$ %2.2n" << QVariant(1234.56) << "R$ 1,234.56";
        QTest::newRow("negative grouped") << n << "%2.2n" << QVariant(-1234.5) << "-1,234.50";
        // 2.675 is held as a double slightly below 2.675, so the row demands that halves round up
        // as written rather than as stored.
        QTest::newRow("half rounds up") << n << "%2.2f" << QVariant(2.675) << "2.68";
        // 0.1 + 0.2 is 0.30000000000000004 as a double; two decimals must print 0.30.
        QTest::newRow("sum of tenths") << n << "%2.2f" << QVariant(0.1 + 0.2) << "0.30";
        QTest::newRow("width pads left") << n << "%8.2f" << QVariant(3.5) << "    3.50";
        QTest::newRow("minus pads right") << n << "%-6.1f|" << QVariant(3.5) << "3.5   |";
        QTest::newRow("integer rounds") << n << "%d" << QVariant(41.6) << "42";
        QTest::newRow("integer precision pads zeros") << n << "%.5d" << QVariant(42) << "00042";
        QTest::newRow("money") << n << "%m" << QVariant(1234.56) << "￥1,234.56";
        // Three decimals after the point in the spec give 1.23, and the exponent prints with a
        // sign and three digits.
        QTest::newRow("scientific") << n << "%.3e" << QVariant(1234.56) << "1.23E+003";
        QTest::newRow("percent sign") << n << "%2.0n%%" << QVariant(56.4) << "56%";
        QTest::newRow("text value stays text") << n << "%2.2n" << QVariant("有误") << "有误";
        QTest::newRow("zero padding") << n << "00000" << QVariant(42) << "00042";
        QTest::newRow("optional decimals dropped") << n << "###,###,##0.###" << QVariant(123) << "123";
        QTest::newRow("optional decimals kept") << n << "###,###,##0.###" << QVariant(1234.5678) << "1,234.568";
        QTest::newRow("grouped picture") << n << "#,##0.00" << QVariant(1234567.891) << "1,234,567.89";
        QTest::newRow("negative section") << n << "#,##0.00;(#,##0.00)" << QVariant(-5) << "(5.00)";
        QTest::newRow("zero section") << n << "#,##0.00;-#,##0.00;\"-\"" << QVariant(0) << "-";
        // -0.001 rounds to 0.00 and must print without a minus sign.
        QTest::newRow("rounds to zero unsigned") << n << "0.00" << QVariant(-0.001) << "0.00";
        QTest::newRow("no integer digit") << n << "#.##" << QVariant(0.5) << ".5";
        QTest::newRow("exponent picture") << n << "0.00E+00" << QVariant(1234.5) << "1.23E+03";
        QTest::newRow("quoted literal") << n << "\"NO.\"000000" << QVariant(42) << "NO.000042";
        QTest::newRow("literal between digits") << n << "000-0000" << QVariant(1234567) << "123-4567";
        QTest::newRow("pm lower case") << d << "hh:mm am/pm" << QVariant(afternoon) << "02:07 pm";
        QTest::newRow("am upper case") << d << "h:nn AM/PM" << QVariant(morning) << "9:05 AM";
        QTest::newRow("a/p") << d << "h:nn a/p" << QVariant(afternoon) << "2:07 p";
        QTest::newRow("24 hours") << d << "yyyy-mm-dd hh:nn:ss" << QVariant(afternoon) << "2024-05-06 14:07:09";
        QTest::newRow("minutes after hour") << d << "hh:mm" << QVariant(afternoon) << "14:07";
        QTest::newRow("chinese literals") << d << "yyyy\"年\"m\"月\"d\"日\"" << QVariant(afternoon) << "2024年5月6日";
        QTest::newRow("two-digit year") << d << "yy/mm/dd" << QVariant(afternoon) << "24/05/06";
        QTest::newRow("day name") << d << "dddd" << QVariant(afternoon) << "星期一";
        QTest::newRow("month name") << d << "mmmm" << QVariant(afternoon) << "五月";
        // The value comes as text, as a database might return it; it is read as a date before the
        // picture applies.
        QTest::newRow("date text from the database") << d << "yyyy.mm.dd" << QVariant("2024-05-06") << "2024.05.06";
        QTest::newRow("boolean") << "fkBoolean" << "否,是" << QVariant(1) << "是";
    }
    void displayFormats()
    {
        QFETCH(QString, kind);
        QFETCH(QString, format);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        ReportData data;
        ReportDataset& ds = data.dataset("Order");
        ds.fields = {"v"};
        ds.rows = {{value}};
        // The format is XML-escaped because pictures may hold quotes, as the Chinese literal row
        // does.
        const QByteArray attrs = "DisplayFormat.Kind=\"" + kind.toUtf8() + "\" DisplayFormat.FormatStr=\"" +
                                 Frx::escape(format).toUtf8() + "\"";
        const PreparedReport r = run("<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"Order\">" +
                                         memo("m", "[Order.&#34;v&#34;]", attrs) + "</TfrxMasterData>",
                                     data);
        QCOMPARE(r.pages.size(), 1);
        QCOMPARE(texts(r.pages[0], "m"), QStringList{expected});
        // The inline form [expr #n...] formats alike.
        if (kind != QLatin1String("fkBoolean") && !format.contains(u'"')) {
            const QString letter = kind == QLatin1String("fkNumeric") ? "n" : "d";
            const PreparedReport inl = run("<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"Order\">" +
                                               memo("i", "[Order.&#34;v&#34; #" + letter.toUtf8() + Frx::escape(format).toUtf8() + "]") +
                                               "</TfrxMasterData>",
                                           data);
            QCOMPARE(texts(inl.pages[0], "i"), QStringList{expected});
        }
    }

    // A Child chain that leads back (A -> B -> A, A -> A) is cut where it closes and reported;
    // each band still prints once per record.
    void childCycleIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bands");
        QTest::addColumn<QStringList>("perRecord");
        QTest::addColumn<QString>("warning");
        const QByteArray a = "<TfrxMasterData Name=\"A\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"Order\" Child=\"B\">" +
                             memo("a", "A[Order.&#34;n&#34;]") + "</TfrxMasterData>";
        // perRecord is what one record prints, in order; warning is the cycle as the engine
        // reports it, its bands joined by arrows.
        QTest::newRow("two bands") << a + "<TfrxChild Name=\"B\" Top=\"30\" Height=\"20\" Width=\"700\" Child=\"A\">" + memo("b", "B") + "</TfrxChild>"
                                   << QStringList{"A", "B"} << "A → B → A";
        QTest::newRow("three bands") << a + "<TfrxChild Name=\"B\" Top=\"30\" Height=\"20\" Width=\"700\" Child=\"C\">" + memo("b", "B") +
                                            "</TfrxChild><TfrxChild Name=\"C\" Top=\"60\" Height=\"20\" Width=\"700\" Child=\"B\">" +
                                            memo("c", "C") + "</TfrxChild>"
                                     << QStringList{"A", "B", "C"} << "B → C → B";
        QTest::newRow("itself") << "<TfrxMasterData Name=\"A\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"Order\" Child=\"A\">" +
                                       memo("a", "A[Order.&#34;n&#34;]") + "</TfrxMasterData>"
                                << QStringList{"A"} << "A → A";
    }
    void childCycleIsRefused()
    {
        QFETCH(QByteArray, bands);
        QFETCH(QStringList, perRecord);
        QFETCH(QString, warning);
        ReportData data;
        // Two records, so "two bands" expects A1, B, A2, B: the cut chain still prints each band
        // once per record.
        rowsOf(data, 2);
        const PreparedReport r = run(bands, data);
        QCOMPARE(r.pages.size(), 1);
        QStringList expected;
        for (int i = 1; i <= 2; ++i)
            for (const QString& b : perRecord) expected << (b == "A" ? "A" + QString::number(i) : b);
        QCOMPARE(texts(r.pages[0]), expected);
        QVERIFY2(r.warnings.join('\n').contains(warning), qPrintable(r.warnings.join('\n')));
    }

    // The encoding is decided for the whole file: one value that is not UTF-8 makes every
    // non-ASCII value GB18030, also those whose GBK bytes happen to be valid UTF-8; saving writes
    // UTF-8 that reads back the same.
    void gbkDecidedPerFile_data()
    {
        QTest::addColumn<QByteArray>("declaration");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("expected1");
        QTest::addColumn<QString>("expected2");
        const QByteArray plain = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
        // D4 AA is "元" in GBK and a valid UTF-8 letter; C5 AE "女" likewise; CD D0 D4 CB B5 A5
        // "托运单" is no UTF-8.
        QTest::newRow("yuan next to GBK") << plain << QByteArray::fromHex("d4aa") << QByteArray::fromHex("cdd0d4cbb5a5") << "元"
                                          << "托运单";
        QTest::newRow("woman next to GBK") << plain << QByteArray::fromHex("c5ae") << QByteArray::fromHex("cdd0d4cbb5a5") << "女"
                                           << "托运单";
        // The declaration alone decides here, even though the second value is plain ASCII.
        QTest::newRow("declared gb2312") << QByteArray("<?xml version=\"1.0\" encoding=\"gb2312\"?>") << QByteArray::fromHex("c5ae")
                                         << QByteArray("No.1") << "女" << "No.1";
        QTest::newRow("all UTF-8") << plain << QByteArray("元") << QByteArray("托运单") << "元" << "托运单";
    }
    void gbkDecidedPerFile()
    {
        QFETCH(QByteArray, declaration);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, expected1);
        QFETCH(QString, expected2);
        // Memo b sits at Top 30, below a, so texts returns the first value before the second.
        const QByteArray xml = declaration + "\n<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"60\" Width=\"700\">" +
                               memo("a", first) + "<TfrxMemoView Name=\"b\" Top=\"30\" Width=\"300\" Height=\"20\" Text=\"" + second +
                               "\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>";
        auto t = parse(xml);
        QVERIFY(t);
        ReportData none;
        const PreparedReport r = ReportEngine::prepare(*t, none);
        QCOMPARE(texts(r.pages[0]), QStringList({expected1, expected2}));
        // The designer's save: UTF-8 that says so, read back unchanged.
        const QByteArray saved = Frx::write(*t);
        // Whatever encoding came in, the written file declares UTF-8, and parsing it again must
        // give the same texts.
        QVERIFY2(saved.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\""), saved.left(60).constData());
        auto again = parse(saved);
        QVERIFY(again);
        QCOMPARE(texts(ReportEngine::prepare(*again, none).pages[0]), QStringList({expected1, expected2}));
    }

    // Whatever the engine leaves out is named in a warning (object and what), once.
    void omissionsAreWarned_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");
        const QByteArray title = "<TfrxReportTitle Name=\"T\" Height=\"200\" Width=\"700\">";
        // The first expected part selects the warning; every other part must appear in that same
        // single warning.
        QTest::newRow("rich text") << page(title + "<TfrxRichView Name=\"Rich1\" Width=\"100\" Height=\"20\"/></TfrxReportTitle>")
                                   << QStringList{"Rich1", "富文本"};
        QTest::newRow("table") << page(title + "<TfrxTableObject Name=\"Table1\"><TfrxTableColumn Name=\"c1\"/><TfrxTableRow Name=\"r1\">"
                                               "<TfrxTableCell Name=\"x\" Text=\"a\"/></TfrxTableRow></TfrxTableObject></TfrxReportTitle>")
                               << QStringList{"Table1", "表格"};
        QTest::newRow("picture file") << page(title + "<TfrxPictureView Name=\"Logo\" Width=\"100\" Height=\"20\" FileLink=\"c:\\logo.bmp\"/></TfrxReportTitle>")
                                      << QStringList{"Logo", "外部文件", "logo.bmp"};
        QTest::newRow("subreport") << "<TfrxReport><TfrxReportPage Name=\"P\">" + title +
                                          "<TfrxSubreport Name=\"Sub1\" Width=\"100\" Height=\"20\" Page=\"P2\"/></TfrxReportTitle></TfrxReportPage>"
                                          "<TfrxReportPage Name=\"P2\"><TfrxReportTitle Name=\"T2\" Height=\"20\" Width=\"700\">" +
                                          memo("inner", "子报表内容") + "</TfrxReportTitle></TfrxReportPage></TfrxReport>"
                                   << QStringList{"Sub1", "子报表"};
        // The script is attached to the root element by rewriting the opening tag of page()'s
        // output.
        QTest::newRow("script") << page(title + "</TfrxReportTitle>", {}, {}).replace("<TfrxReport>", "<TfrxReport ScriptText.Text=\"begin&#13;&#10;  Memo1.Visible := False;&#13;&#10;end.\">")
                                << QStringList{"脚本"};
        QTest::newRow("event handler") << page(title + memo("m1", "x", "OnBeforePrint=\"m1OnBeforePrint\"") + "</TfrxReportTitle>")
                                       << QStringList{"m1", "OnBeforePrint"};
        QTest::newRow("dialog page") << QByteArray("<TfrxReport><TfrxReportPage Name=\"P\"/><TfrxDialogPage Name=\"Dialog1\"/></TfrxReport>")
                                     << QStringList{"Dialog1", "对话框"};
        // The unknown band sits directly on the page, outside any title band.
        QTest::newRow("unknown band") << page("<TfrxVerticalBand Name=\"V1\" Width=\"20\"/>") << QStringList{"V1", "TfrxVerticalBand"};
        QTest::newRow("unknown object") << page(title + "<TfrxGaugeView Name=\"G1\" Width=\"20\" Height=\"20\"/></TfrxReportTitle>")
                                        << QStringList{"G1", "TfrxGaugeView"};
        // A child band that no band's Child attribute points to.
        QTest::newRow("unused child band") << page("<TfrxChild Name=\"Orphan\" Height=\"20\" Width=\"700\"/>") << QStringList{"Orphan"};
    }
    void omissionsAreWarned()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        auto t = parse(xml);
        QVERIFY(t);
        ReportData none;
        const PreparedReport r = ReportEngine::prepare(*t, none);
        // Exactly one warning may name the object, which is what "once" means here.
        const QStringList hits = r.warnings.filter(expected.first());
        QVERIFY2(hits.size() == 1, qPrintable(r.warnings.join('\n')));
        for (const QString& part : expected) QVERIFY2(hits.first().contains(part), qPrintable(hits.first()));
        // A subreport's page is not printed as a page of its own.
        for (const PreparedPage& p : r.pages) QVERIFY(!texts(p).contains("子报表内容"));
    }

    // A template that leaves nothing out shows no bar; one that does shows a closed bar that
    // opens to the list.
    void previewShowsWarningsBar()
    {
        // The preview is shown because isVisible on its children is only true once their window is
        // visible.
        ReportPreview preview;
        preview.resize(800, 600);
        preview.show();
        ReportData none;
        auto clean = parse(page("<TfrxReportTitle Name=\"T\" Height=\"20\" Width=\"700\">" + memo("m", "托运单") + "</TfrxReportTitle>"));
        preview.setReport(ReportEngine::prepare(*clean, none));
        QVERIFY(!preview.warningsShown());
        auto rich = parse(page("<TfrxReportTitle Name=\"T\" Height=\"20\" Width=\"700\"><TfrxRichView Name=\"Rich1\"/>"
                               "<TfrxRichView Name=\"Rich2\"/></TfrxReportTitle>"));
        preview.setReport(ReportEngine::prepare(*rich, none));
        QVERIFY(preview.warningsShown());
        QVERIFY(!preview.warningsOpen());
        auto* toggle = preview.findChild<QToolButton*>("warningsToggle");
        QVERIFY(toggle && toggle->isVisible());
        // The toggle's text carries the warning count, two here for the two RichViews. List row 1
        // naming Rich2 shows the warnings are listed in template order.
        QVERIFY2(toggle->text().contains("2"), qPrintable(toggle->text()));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(preview.warningsOpen());
        auto* list = preview.findChild<QListWidget*>("warningsList");
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->count(), 2);
        QVERIFY(list->item(1)->text().contains("Rich2"));
    }

    // Label sheets: a data band with Columns lays records across (ColumnWidth + ColumnGap apart),
    // then down; page Columns run the body down one column, then the next.
    void bandColumns()
    {
        ReportData data;
        rowsOf(data, 7);
        // Three columns 230 px wide with a 14 px gap: each record steps 244 px across, and every
        // fourth record starts a new row 100 px (the band height) lower.
        const PreparedReport r = run("<TfrxMasterData Name=\"L\" Top=\"0\" Height=\"100\" Width=\"718\" DataSetName=\"Order\" "
                                     "Columns=\"3\" ColumnWidth=\"230\" ColumnGap=\"14\">" +
                                         memo("l", "[Order.&#34;n&#34;]", "Width=\"200\" Height=\"90\"") + "</TfrxMasterData>" +
                                         "<TfrxFooter Name=\"F\" Top=\"200\" Height=\"20\" Width=\"718\">" + memo("f", "完") + "</TfrxFooter>",
                                     data);
        QCOMPARE(r.pages.size(), 1);
        const QList<QRectF> at = rects(r.pages[0], "l");
        QCOMPARE(at.size(), 7);
        // No margins are set, and the first label sits 10 mm from the left and top. Record 5 (i =
        // 4) is expected at x0 + 244, y0 + 100.
        const double x0 = 10 * kPxPerMm, y0 = 10 * kPxPerMm;
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(at[i].left(), x0 + (i % 3) * (230 + 14));
            QCOMPARE(at[i].top(), y0 + (i / 3) * 100);
        }
        // The footer comes under the last, unfinished row.
        QCOMPARE(rects(r.pages[0], "f").value(0).top(), y0 + 3 * 100);
    }
    void pageColumns()
    {
        ReportData data;
        rowsOf(data, 30);
        // A5-high paper: 128 mm of body = 483.8 px, 24 rows of 20 a column.
        const PreparedReport r = run("<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"300\" DataSetName=\"Order\">" +
                                         memo("m", "[Order.&#34;n&#34;]", "Width=\"100\"") + "</TfrxMasterData>",
                                     data, "PaperHeight=\"148\" Columns=\"2\" ColumnWidth=\"95\"");
        QCOMPARE(r.pages.size(), 1);
        const QList<QRectF> at = rects(r.pages[0], "m");
        QCOMPARE(at.size(), 30);
        // Index 23 is the 24th and last record of the first column; index 24 starts the second
        // column 95 mm further right, back at the top margin.
        QCOMPARE(at[23].left(), 10 * kPxPerMm);
        QCOMPARE(at[24].left(), (10 + 95) * kPxPerMm);
        QCOMPARE(at[24].top(), 10 * kPxPerMm);
    }

    // Latin font names get faces of the same widths, Chinese text in them a Chinese face.
    void latinFontsKeepTheirWidths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("twin");
        QTest::addColumn<QString>("text");
        QTest::newRow("Arial digits") << "Arial" << "Liberation Sans" << "1,234,567.89";
        QTest::newRow("Helvetica") << "Helvetica" << "Liberation Sans" << "0123456789";
        QTest::newRow("Times Cyrillic") << "Times New Roman" << "Liberation Serif" << "Грузоотправитель";
        QTest::newRow("Courier New") << "Courier New" << "Liberation Mono" << "KV-000123";
        QTest::newRow("Calibri") << "Calibri" << "Carlito" << "Total 1234.56";
        QTest::newRow("Cambria") << "Cambria" << "Caladea" << "Total 1234.56";
    }
    void latinFontsKeepTheirWidths()
    {
        QFETCH(QString, name);
        QFETCH(QString, twin);
        QFETCH(QString, text);
        // The case is skipped rather than failed when the metric-compatible face is missing.
        if (!QFontDatabase::hasFamily(twin)) QSKIP(qPrintable(twin + " is not installed (scripts/setup.sh installs it)"));
        FontSpec spec;
        spec.name = name;
        spec.px = 16;
        // The font is built for 96 dpi. QFontInfo reports the family actually resolved, which must
        // be the twin. The advances are then compared with the twin requested by name.
        const QFont font = spec.qfont(96);
        QCOMPARE(QFontInfo(font).family(), twin);
        QFont reference = font;
        reference.setFamilies({twin});
        QCOMPARE(QFontMetricsF(font).horizontalAdvance(text), QFontMetricsF(reference).horizontalAdvance(text));
        // Chinese text in a Latin-named memo is drawn with a Chinese face.
        QTextLayout layout(QStringLiteral("运单") + text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList faces;
        for (const QGlyphRun& run : layout.glyphRuns()) faces << run.rawFont().familyName();
        QVERIFY2(faces.contains(twin) && faces.size() >= 2 && faces.count(twin) < faces.size(), qPrintable(faces.join(',')));
    }

    // Dot-matrix pages are said to be unsupported, not "no pages"; next to a normal page they are
    // left out with a warning.
    void dotMatrixPages()
    {
        ReportData none;
        auto only = parse("<TfrxReport><TfrxDMPPage Name=\"Dmp1\"><TfrxReportTitle Name=\"T\" Height=\"20\" Width=\"700\">"
                          "<TfrxDMPMemoView Name=\"d\" Text=\"x\"/></TfrxReportTitle></TfrxDMPPage></TfrxReport>");
        QVERIFY(only);
        const PreparedReport r = ReportEngine::prepare(*only, none);
        // A report whose only page is dot-matrix has no pages, and its reason names dot-matrix
        // (点阵). render refuses it and hands back that same reason as its error.
        QVERIFY(r.isEmpty());
        QVERIFY2(r.noPagesReason.contains("点阵"), qPrintable(r.noPagesReason));
        QTemporaryDir dir;
        QPdfWriter pdf(dir.filePath("dmp.pdf"));
        QString error;
        QVERIFY(!ReportPainter::render(r, pdf, &error));
        QCOMPARE(error, r.noPagesReason);

        auto both = parse("<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\" Width=\"700\">" +
                          memo("m", "托运单") + "</TfrxReportTitle></TfrxReportPage><TfrxDMPPage Name=\"Dmp1\"/></TfrxReport>");
        const PreparedReport r2 = ReportEngine::prepare(*both, none);
        QCOMPARE(r2.pages.size(), 1);
        QCOMPARE(texts(r2.pages[0]), QStringList{"托运单"});
        QCOMPARE(r2.warnings.filter("Dmp1").size(), 1);
    }

    // Master, detail and subdetail over one dataset multiply its rows: layout stops at the page
    // limit and says so, and the wiring is named as the likely cause.
    void runawayStopsAtPageLimit()
    {
        ReportData data;
        rowsOf(data, 30);
        const QByteArray bands =
            "<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"Order\">" + memo("m", "[Order.&#34;n&#34;]") +
            "</TfrxMasterData><TfrxDetailData Name=\"D\" Top=\"30\" Height=\"20\" Width=\"700\" DataSetName=\"Order\">" + memo("d", "x") +
            "</TfrxDetailData><TfrxSubdetailData Name=\"S\" Top=\"60\" Height=\"20\" Width=\"700\" DataSetName=\"Order\">" +
            memo("s", "y") + "</TfrxSubdetailData><TfrxPageFooter Name=\"PF\" Top=\"90\" Height=\"20\" Width=\"700\">" +
            memo("pf", "[Page#]/[TotalPages#]") + "</TfrxPageFooter>";
        // Three bands on the same 30-row dataset multiply its rows far beyond what 12 pages hold.
        // One warning states that 12 pages were exceeded, another names the shared dataset.
        const PreparedReport r = run(bands, data, {}, 12);
        QCOMPARE(r.pages.size(), 12);
        QVERIFY2(!r.warnings.filter("超过 12 页").isEmpty(), qPrintable(r.warnings.join('\n')));
        QVERIFY(!r.warnings.filter("同一数据集").isEmpty());
        // Each page keeps its one footer.
        for (const PreparedPage& p : r.pages) QCOMPARE(texts(p, "pf").size(), 1);
    }

    // A page none of whose data could be found is told apart from one that merely has no rows.
    void unfilledPages()
    {
        ReportData data;
        ReportDataset& d = data.dataset("Order");
        d.fields = {"n"};
        const QByteArray bands = "<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"%1\">" +
                                 memo("m", "[%1.&#34;n&#34;]") + "</TfrxMasterData>";
        // Order exists with zero rows, so the page is not reported. Naming a dataset that is not
        // in data lists page P, as does a memo whose only field refers to an unknown dataset.
        const PreparedReport empty = run(QByteArray(bands).replace("%1", "Order"), data);
        QVERIFY(empty.unfilledPages.isEmpty());
        const PreparedReport wrong = run(QByteArray(bands).replace("%1", "frxDBDataset1"), data);
        QCOMPARE(wrong.unfilledPages, QStringList{"P"});
        ReportData none;
        const PreparedReport fieldOnly =
            run("<TfrxReportTitle Name=\"T\" Height=\"20\" Width=\"700\">" + memo("m", "[Customer.&#34;Name&#34;]") + "</TfrxReportTitle>", none);
        QCOMPARE(fieldOnly.unfilledPages, QStringList{"P"});
    }
};

int main(int argc, char** argv)
{
    // QApplication rather than QCoreApplication, because the preview test creates widgets.
    QApplication app(argc, argv);
    TestForeignTemplates t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_foreigntemplates.moc"
