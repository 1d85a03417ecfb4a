/*
 * Checks the template reader and writer against hand-written report XML, one slot per rule. Each
 * test either parses text into a ReportTemplate and inspects the raw node tree, or builds a
 * TemplateSpec from it to check the resolved numbers, defaults and colours. Writes are checked by
 * searching the output for exact attribute text, and by parsing that output again to compare.
 * parseOk and firstObject are the shared shortcuts: the first ends the run on any parse error, and
 * the second assumes the first page, band and object all exist.
 */
#include "reports/FrxTemplate.h"
#include "reports/ReportSpec.h"

#include <QTest>

class TestFrxReader : public QObject
{
    Q_OBJECT

    static ReportTemplate parseOk(const QByteArray& xml)
    {
        // Frx::parse returns an empty result on failure and fills error, so a test never sees a
        // half-read template.
        QString error;
        auto t = Frx::parse(xml, &error);
        // qFatal ends the whole test run, not just the slot, so a parse failure here cannot be
        // mistaken for a later comparison failure.
        if (!t) qFatal("parse failed: %s", qPrintable(error));
        return *t;
    }
    // No bounds checks: every caller's XML must put at least one object in the first band of the
    // first page.
    static const ObjectSpec& firstObject(const TemplateSpec& s) { return s.pages[0].bands[0].objects[0]; }

private slots:
    void decimalSeparators()
    {
        // Margins, offsets and sizes mix comma and point decimal separators, and both must read as
        // the same number. The band's left offset is read from the attribute spelled l here.
        const auto t = parseOk("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"P\" LeftMargin=\"12,5\" TopMargin=\"7.25\">\n"
"<TfrxMasterData Name=\"M\" l=\"1,5\" Top=\"22,67718\" Height=\"22.67718\" Width=\"100\"><TfrxMemoView Name=\"m\" Left=\"22,67718\" Top=\"3.5\" Width=\"10\" Height=\"5\"/></TfrxMasterData>\n"
"</TfrxReportPage></TfrxReport>");
        const auto spec = TemplateSpec::build(t);
        const PageSpec& p = spec->pages[0];
        QCOMPARE(p.leftMargin, 12.5);
        QCOMPARE(p.topMargin, 7.25);
        QCOMPARE(p.bands[0].left, 1.5);
        QCOMPARE(p.bands[0].top, 22.67718);
        QCOMPARE(p.bands[0].height, 22.67718);
        QCOMPARE(firstObject(*spec).rect.left(), 22.67718);
        // Written back with a point, whatever the file had.
        const QByteArray out = Frx::write(t);
        // The writer normalises to a point, so 12,5 read from the file comes back out as 12.5.
        QVERIFY(out.contains("LeftMargin=\"12.5\""));
        QVERIFY(out.contains("Left=\"22.67718\""));
        // The comma form must be gone from every attribute, not just the two checked above.
        QVERIFY(!out.contains("22,67718"));
    }

    void defaultsOfAbsentAttributes()
    {
        // Only names, heights and a text are given, so everything checked below is a default the
        // builder fills in.
        const auto t = parseOk("<TfrxReport><TfrxReportPage Name=\"P\"><TfrxPageHeader Name=\"H\" Height=\"20\"><TfrxMemoView Name=\"m\" Text=\"x\"/></TfrxPageHeader>\n"
"<TfrxPageFooter Name=\"F\" Height=\"20\"/></TfrxReportPage></TfrxReport>");
        const auto spec = TemplateSpec::build(t);
        const PageSpec& p = spec->pages[0];
        // An absent paper size and orientation give an upright 210 by 297 page.
        QCOMPARE(p.paperWidth, 210.0);
        QCOMPARE(p.paperHeight, 297.0);
        QCOMPARE(p.leftMargin, 10.0);
        QVERIFY(!p.landscape);
        // Bands keep file order: index 0 is the page header and index 1 the page footer.
        QVERIFY(p.bands[0].printOnFirstPage);
        QVERIFY(p.bands[1].printOnLastPage);
        QVERIFY(!p.bands[0].startNewPage);
        const ObjectSpec& o = firstObject(*spec);
        QVERIFY(o.wordWrap);
        QVERIFY(o.clipped);
        QVERIFY(o.visible);
        QCOMPARE(o.gapX, 2.0);
        QCOMPARE(o.gapY, 1.0);
        QCOMPARE(o.hAlign, 0);
        QCOMPARE(o.vAlign, 0);
        QCOMPARE(o.frame.typ, 0);
        QCOMPARE(o.frame.width, 1.0);
        QCOMPARE(o.stretch, 0);
        // An absent font resolves to 13 px. A memo with no fill gives an invalid QColor, not
        // white.
        QCOMPARE(o.font.px, 13.0);
        QVERIFY(!o.fill.isValid());
        QCOMPARE(o.formatKind, QStringLiteral("fkText"));
    }

    void frameFontColourBits_data()
    {
        // Each row gives raw memo attributes and the frame bits, style bits, colours and pixel
        // height the builder must derive from them.
        QTest::addColumn<QString>("attrs");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("style");
        QTest::addColumn<QColor>("fontColor");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<double>("px");
        // Colour integers are read with red in the low byte: 255 gives red, 65280 green and
        // 16711680 blue. A negative Font.Height gives a positive pixel size, so -16 becomes 16 px.
        QTest::newRow("left+top, bold+italic, red on white")
            << "Frame.Typ=\"5\" Font.Style=\"3\" Font.Color=\"255\" Color=\"16777215\" ParentFont=\"False\" Font.Height=\"-16\"" << 5 << 3
            << QColor(Qt::red) << QColor(Qt::white) << 16.0;
        // 536870911 as Color means no fill, which compares as an invalid QColor.
        QTest::newRow("box, underline, blue, none fill")
            << "Frame.Typ=\"15\" Font.Style=\"4\" Font.Color=\"16711680\" Color=\"536870911\" ParentFont=\"False\" Font.Height=\"-13\"" << 15
            << 4 << QColor(Qt::blue) << QColor() << 13.0;
        // With FillType ftBrush, the fill comes from Fill.BackColor. The negative Font.Color is a
        // system colour that resolves to black. The comma height -10,5 gives 10.5 px.
        QTest::newRow("bottom, strike, system text colour, brush fill")
            << "Frame.Typ=\"8\" Font.Style=\"8\" Font.Color=\"-16777208\" FillType=\"ftBrush\" Fill.BackColor=\"65280\" ParentFont=\"False\" Font.Height=\"-10,5\""
            << 8 << 8 << QColor(Qt::black) << QColor(Qt::green) << 10.5;
    }
    void frameFontColourBits()
    {
        QFETCH(QString, attrs);
        // The row's attributes are spliced into a memo inside a report title, with Text kept as
        // the last attribute.
        const QByteArray xml = "<TfrxReport><TfrxReportPage><TfrxReportTitle Name=\"T\" Height=\"20\"><TfrxMemoView Name=\"m\" "
                               + attrs.toUtf8() + " Text=\"x\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>";
        const auto spec = TemplateSpec::build(parseOk(xml));
        const ObjectSpec& o = firstObject(*spec);
        QTEST(o.frame.typ, "frame");
        QTEST(o.font.style, "style");
        QTEST(o.font.color, "fontColor");
        QTEST(o.fill, "fill");
        QTEST(o.font.px, "px");
    }

    void datasetListForms()
    {
        // The element form lists each dataset as an item child of Datasets, and the names keep
        // document order.
        const auto modern = parseOk("<TfrxReport><Datasets><item DataSet=\"Order\" DataSetName=\"Order\"/><item DataSet=\"OrderItem\" DataSetName=\"OrderItem\"/></Datasets></TfrxReport>");
        QCOMPARE(modern.datasetNames(), QStringList({"Order", "OrderItem"}));
        // The string literal is split after each hex escape because an escape like \x05 would
        // otherwise absorb a following hex-digit letter such as the D of DataSet.
        static const char raw[] = "\x05" "Datasets\x01\x0d DataSet=\"saleorder\" DataSetName=\"saleorder\"" "\x00"
                                 " DataSet=\"OrderDeiail\" DataSetName=\"OrderDeiail\"" "\0\0";
        // sizeof counts the implicit terminator, so subtracting one leaves the string's own
        // explicit trailing zero bytes as the end of the data.
        const QByteArray hidden = QByteArray(raw, sizeof(raw) - 1)
                                      .toHex()
                                      .toUpper();
        // The older form hides the dataset list as upper-case hex in the report's PropData
        // attribute; the reader must find the same names there.
        const auto old = parseOk("<TfrxReport PropData=\"" + hidden + "\"><TfrxReportPage/></TfrxReport>");
        QCOMPARE(old.datasetNames(), QStringList({"saleorder", "OrderDeiail"}));
    }

    void entitiesAndNewlines()
    {
        // Mixes named, decimal and hexadecimal character references with CR, LF and tab inside one
        // Text value.
        const auto t = parseOk("<TfrxReport><TfrxReportPage><TfrxMemoView Name=\"m\" Text=\"发货方：[Order.&#34;发货方&#34;]&#13;&#10;a&quot;b&amp;c&lt;d&gt;&#60;&#x41;&#9;e\"/></TfrxReportPage></TfrxReport>");
        const QString text = t.root.children[0].children[0].attr("Text");
        // After reading, &#x41; is a plain A, and &#13;&#10; is a real CR LF pair.
        QCOMPARE(text, QStringLiteral("发货方：[Order.\"发货方\"]\r\na\"b&c<d><A\te"));
        const QByteArray out = Frx::write(t);
        // The writer emits quote, ampersand, less-than and greater-than as decimal references, and
        // control characters too, but the A in plain form.
        QVERIFY(out.contains("Text=\"发货方：[Order.&#34;发货方&#34;]&#13;&#10;a&#34;b&#38;c&#60;d&#62;&#60;A&#9;e\""));
        // Parsing the written bytes must give back exactly the text read from the original.
        QCOMPARE(Frx::parse(out, nullptr)->root.children[0].children[0].attr("Text"), text);
    }

    void gbkLegacyValue()
    {
        // An old file without standalone=, its Chinese values in GBK, next to an ASCII value.
        const QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport><TfrxReportPage>"
                                          "<TfrxMemoView Name=\"a\" Text=\"")
                               + QByteArray::fromHex("cdd0d4cbb5a5") + "\"/><TfrxMemoView Name=\"b\" Text=\"" + QByteArray("No.[Page#]")
                               + "\"/></TfrxReportPage></TfrxReport>";
        const auto t = parseOk(xml);
        // Although the declaration says utf-8, this value must come out as the Chinese text
        // compared here, and the ASCII value beside it must be untouched.
        QCOMPARE(t.root.children[0].children[0].attr("Text"), QStringLiteral("托运单"));
        QCOMPARE(t.root.children[0].children[1].attr("Text"), QStringLiteral("No.[Page#]"));
    }

    void roundTripKeepsUnknownParts()
    {
        // Mixes attributes and elements the model has no use for (script, variables, events, a bar
        // code, a dialog page, an invented Mystery attribute) with ones it does.
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
"<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\"begin&#13;&#10;end.\" PreviewOptions.Buttons=\"4095\" Mystery=\"1\">\n"
"  <Datasets><item DataSet=\"Order\" DataSetName=\"Order\"/></Datasets>\n"
"  <Variables><item Name=\" 公司\" Value=\"'甲'\"/></Variables>\n"
"  <TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\"/>\n"
"  <TfrxReportPage Name=\"Page1\" Orientation=\"poLandscape\" PaperWidth=\"297\" PaperHeight=\"210\">\n"
"    <TfrxMasterData Name=\"M\" Height=\"20\" Top=\"10\" Width=\"700\" DataSet=\"Order\" DataSetName=\"Order\" OnBeforePrint=\"MOnBeforePrint\">\n"
"      <TfrxMemoView Name=\"m\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"5\" Highlight.Font.Color=\"255\" Highlight.Condition=\"Value &#60; 0\" Text=\"[Order.&#34;运单号&#34;]\"/>\n"
"      <TfrxBarCodeView Name=\"bc\" Left=\"1\" Top=\"1\" Width=\"1\" Height=\"1\" Expression=\"Order.&#34;运单号&#34;\"/>\n"
"    </TfrxMasterData>\n"
"  </TfrxReportPage>\n"
"  <TfrxDialogPage Name=\"Dlg\"><TfrxButtonControl Name=\"b\" Caption=\"好\"/></TfrxDialogPage>\n"
"</TfrxReport>";
        const auto a = parseOk(xml);
        const QByteArray written = Frx::write(a);
        const auto b = parseOk(written);
        // Writing is compared after a second parse, not against the input: the first write may
        // reformat, but from then on output must be stable byte for byte.
        QCOMPARE(Frx::write(b), written);
        for (const char* piece : {"ScriptText.Text=\"begin&#13;&#10;end.\"", "Mystery=\"1\"", "<Variables>", "OnBeforePrint=\"MOnBeforePrint\"",
                                  "Highlight.Condition=\"Value &#60; 0\"", "<TfrxBarCodeView", "<TfrxDialogPage Name=\"Dlg\">",
                                  "Caption=\"好\"", "standalone=\"no\""})
            QVERIFY2(written.contains(piece), piece);
        // An edit keeps Text the last attribute and the order of the rest.
        ReportTemplate c = b;
        // pages() must yield Page1 here, so children[0].children[0] is the memo inside band M.
        FrxNode& memo = c.pages()[0]->children[0].children[0];
        memo.setNumber("Left", 12.5);
        // Frame.Typ is new on this memo, so setAttr must insert it before Text rather than append
        // it.
        memo.setAttr("Frame.Typ", "15");
        QCOMPARE(memo.attrs.last().first, QStringLiteral("Text"));
        // Name was the first attribute in the file and stays first after both edits.
        QCOMPARE(memo.attrs.first().first, QStringLiteral("Name"));
        QVERIFY(Frx::write(c).contains("Left=\"12.5\""));
    }

    void damagedTemplate_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Each row is input the reader must refuse. Text is never closed in this one.
        QTest::newRow("truncated") << QByteArray("<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMemoView Name=\"m\" Text=\"ab");
        QTest::newRow("mismatched") << QByteArray("<TfrxReport><TfrxReportPage></TfrxReport>");
        QTest::newRow("not a template") << QByteArray("<html><body/></html>");
        // The length is given because the data starts with a zero byte, which would otherwise end
        // the array at once.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02PK\x03\x04", 8);
        QTest::newRow("empty") << QByteArray();
        // Reading, writing, laying out and freeing walk the tree on the stack.
        QTest::newRow("nested without end") << "<TfrxReport>" + QByteArray("<TfrxChild>").repeated(200000) +
                                                   QByteArray("</TfrxChild>").repeated(200000) + "</TfrxReport>";
    }
    void damagedTemplate()
    {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(!Frx::parse(bytes, &error));
        // Every failure message must contain the word for template, whatever the cause.
        QVERIFY2(error.contains(QStringLiteral("模板")), qPrintable(error));
    }
};

// The tests need no widgets, so the run uses a core application object only.
QTEST_GUILESS_MAIN(TestFrxReader)
#include "tst_frxreader.moc"
