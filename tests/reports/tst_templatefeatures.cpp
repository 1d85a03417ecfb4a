/*
 * Builds small report templates as XML, prepares them against in-memory datasets through
 * Frx::parse and ReportEngine::prepare, and checks where and how each memo landed on the laid-out
 * pages. The static helpers form one pipeline: memo and title produce object and band markup, and
 * run wraps bands and root children into a one-page report and prepares it. items, texts and
 * pagesOf then read the prepared items back by object name, in page order. Two tests also paint a
 * page with ReportPainter into a white QImage and inspect its pixels. Each slot builds its own
 * ReportData, so no test shares state with another.
 */
#include "reports/FrxTemplate.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPainter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

// What templates written elsewhere use most: report and host variables, highlights, AutoWidth
// and Align, KeepTogether/KeepHeader/KeepFooter, per-side frame lines, named styles and the
// text and money functions. Checked on the laid-out page.
class TestTemplateFeatures : public QObject
{
    Q_OBJECT

    static PreparedReport run(const QByteArray& bands, ReportData& data, const QByteArray& pageAttrs = {},
                              const QByteArray& rootChildren = {})
    {
        // rootChildren (Variables, Styles) goes before the page element, and pageAttrs goes inside
        // the page tag after the default paper size; tests pass PaperHeight through it for shorter
        // pages.
        const QByteArray xml = "<TfrxReport>" + rootChildren + "<TfrxReportPage Name=\"P\" PaperWidth=\"210\" PaperHeight=\"297\" " +
                               pageAttrs + ">" + bands + "</TfrxReportPage></TfrxReport>";
        QString error;
        auto t = Frx::parse(xml, &error);
        // A template that fails to parse aborts the whole test run through qFatal with the
        // parser's message, rather than failing one test.
        if (!t) qFatal("%s", qPrintable(error));
        return ReportEngine::prepare(*t, data);
    }
    // Returns pointers into r's pages, in page order and then item order. They stay valid only
    // while r lives, so callers keep the PreparedReport in a named variable.
    static QList<const PreparedItem*> items(const PreparedReport& r, const QString& object)
    {
        QList<const PreparedItem*> out;
        for (const PreparedPage& p : r.pages)
            for (const PreparedItem& i : p.items)
                if (i.object->name == object) out << &i;
        return out;
    }
    // One entry per printed instance of the object, in the same order as items.
    static QStringList texts(const PreparedReport& r, const QString& object)
    {
        QStringList out;
        for (const PreparedItem* i : items(r, object)) out << i->text;
        return out;
    }
    // The page each item of an object landed on.
    static QList<int> pagesOf(const PreparedReport& r, const QString& object)
    {
        // Parallel to items: the nth entry is the page index of the nth item.
        QList<int> out;
        for (int p = 0; p < r.pages.size(); ++p)
            for (const PreparedItem& i : r.pages[p].items)
                if (i.object->name == object) out << p;
        return out;
    }
    // Every memo defaults to 200 x 20. The text goes into the attribute as given, so callers must
    // XML-escape quotes and angle brackets themselves, with &#34;, &#60;, &#62; or Frx::escape.
    static QByteArray memo(const QByteArray& name, const QByteArray& text, const QByteArray& attrs = {})
    {
        return "<TfrxMemoView Name=\"" + name + "\" Width=\"200\" Height=\"20\" " + attrs + " Text=\"" + text + "\"/>";
    }
    // A report title band 700 wide, 100 high unless attrs replaces the height.
    static QByteArray title(const QByteArray& objects, const QByteArray& attrs = "Height=\"100\"")
    {
        return "<TfrxReportTitle Name=\"T\" Width=\"700\" " + attrs + ">" + objects + "</TfrxReportTitle>";
    }
    // Fills the dataset Order with the single field v and one row per value, in order; the row
    // count sets how many times a master band over Order prints.
    static void values(ReportData& data, const QVariantList& v)
    {
        ReportDataset& d = data.dataset("Order");
        d.fields = {"v"};
        for (const QVariant& x : v) d.rows << QVariantList{x};
    }

private slots:
    // Template variables are expressions; the host's values (company profile, the print call)
    // come in as [?name] or by name and win over the template's.
    void variables()
    {
        ReportData data;
        values(data, {21.5});
        data.variables["CompanyName"] = QStringLiteral("华运物流");
        data.variables["Given"] = QStringLiteral("由打印调用给出");
        data.variables["Overridden"] = QStringLiteral("主机的值");
        // The character references unescape to quotes and angle brackets, so Caption is the string
        // literal '托运单' and Fee2 is the expression <Order."v"> * 2. Given and " 分类" are declared
        // without a value, and Loop refers to itself.
        const QByteArray vars = "<Variables><item Name=\" 分类\"/><item Name=\"Caption\" Value=\"&#39;托运单&#39;\"/>"
                                "<item Name=\"Fee2\" Value=\"&#60;Order.&#34;v&#34;&#62; * 2\"/><item Name=\"Given\"/>"
                                "<item Name=\"Overridden\" Value=\"&#39;模板的值&#39;\"/><item Name=\"Loop\" Value=\"Loop + 1\"/></Variables>";
        const PreparedReport r =
            run("<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"200\" Width=\"700\" DataSetName=\"Order\">" + memo("a", "[Caption]") +
                    memo("b", "[Fee2]", "Top=\"20\"") + memo("c", "[?CompanyName]", "Top=\"40\"") + memo("d", "[?Given]|[Given]", "Top=\"60\"") +
                    memo("e", "[&#60;Overridden&#62;]", "Top=\"80\"") + memo("f", "[?Nobody]", "Top=\"100\"") + memo("g", "[Loop]", "Top=\"120\"") +
                    "</TfrxMasterData>",
                data, {}, vars);
        QCOMPARE(texts(r, "a"), QStringList{"托运单"});
        // With the one row v = 21.5, Fee2 evaluates to 21.5 * 2 = 43.
        QCOMPARE(texts(r, "b"), QStringList{"43"});
        QCOMPARE(texts(r, "c"), QStringList{"华运物流"});
        // Given has no template value, so both the ?-form and the plain name read the host's
        // value.
        QCOMPARE(texts(r, "d"), QStringList{"由打印调用给出|由打印调用给出"});
        // Overridden has a template value, yet the host's value wins.
        QCOMPARE(texts(r, "e"), QStringList{"主机的值"});
        // An unknown host variable does not fail the report; the memo keeps a bracketed marker
        // text instead.
        QCOMPARE(texts(r, "f"), QStringList{"[??Nobody]"});
        // Loop cannot be evaluated because it refers to itself. The memo shows a [?-prefixed
        // marker, and a warning names the variable.
        QVERIFY(texts(r, "g").first().startsWith("[?"));
        QVERIFY2(!r.warnings.filter("Loop").isEmpty(), qPrintable(r.warnings.join('\n')));
    }

    // Highlights in both forms: older Highlight.* attributes (red font by default) and child
    // elements; Value is the memo's own value.
    void highlights()
    {
        ReportData data;
        // Each row matches one condition. 50 matches only the newer memo's = 50 item, 150 only the
        // older Value > 100 condition, and -3 only the Visible=False item.
        values(data, {50, 150, -3});
        const QByteArray older = memo("m", "[Order.&#34;v&#34;]", "Highlight.Condition=\"Value &#62; 100\" Highlight.Color=\"65535\"");
        const QByteArray newer = "<TfrxMemoView Name=\"n\" Left=\"300\" Width=\"200\" Height=\"20\" Text=\"[Order.&#34;v&#34;]\">"
                                 "<Highlights><item Condition=\"&#60;Order.&#34;v&#34;&#62; &#60; 0\" Visible=\"False\"/>"
                                 "<item Condition=\"&#60;Order.&#34;v&#34;&#62; = 50\" ApplyFill=\"False\" Font.Style=\"1\" Font.Color=\"16711680\"/>"
                                 "</Highlights></TfrxMemoView>";
        const PreparedReport r =
            run("<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"Order\">" + older + newer + "</TfrxMasterData>", data);
        // m prints once per row, and each item's object carries the style chosen for that row. The
        // 50 row therefore stays black with no fill.
        const auto m = items(r, "m");
        QCOMPARE(m.size(), 3);
        QCOMPARE(m[0]->object->font.color, QColor(Qt::black));
        QVERIFY(!m[0]->object->fill.isValid());
        // 150 passes Value > 100. The older form gives it the red default font, plus
        // Highlight.Color as the fill, which is checked as yellow.
        QCOMPARE(m[1]->object->font.color, QColor(Qt::red));
        QCOMPARE(m[1]->object->fill, QColor(Qt::yellow));
        // The -3 row matches Visible=False, so n prints only twice. The 50 row takes Font.Style 1
        // and the font colour, but keeps its fill because ApplyFill is False.
        const auto n = items(r, "n");
        QCOMPARE(texts(r, "n"), QStringList({"50", "150"})); // -3 hidden
        QCOMPARE(n[0]->object->font.color, QColor(Qt::blue));
        QCOMPARE(n[0]->object->font.style, 1);
        QCOMPARE(n[1]->object->font.color, QColor(Qt::black));
        // The restyled memo is painted with its highlight: red ink on yellow.
        QImage img(r.pages[0].sizePx().toSize(), QImage::Format_RGB32);
        // The white background means any coloured pixel comes from the painter.
        img.fill(Qt::white);
        {
            // The painter lives in its own scope, so painting has ended before pixels are read.
            QPainter p(&img);
            ReportPainter::paintPage(p, r.pages[0]);
        }
        // m[1] is the row holding 150.
        const QRect box = m[1]->rect.toAlignedRect();
        bool yellow = false, red = false;
        // Scans the inside of the box, one pixel in from each edge, to skip frame and edge pixels.
        // Red is matched loosely because antialiased glyph pixels rarely hit pure red.
        for (int y = box.top() + 1; y < box.bottom(); ++y)
            for (int x = box.left() + 1; x < box.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                yellow = yellow || c == QColor(Qt::yellow);
                red = red || (c.red() > 200 && c.green() < 80 && c.blue() < 80);
            }
        QVERIFY(yellow && red);
    }

    // AutoWidth fits the memo to its text; Align places it against the band as laid out.
    void autoWidthAndAlign_data()
    {
        QTest::addColumn<QByteArray>("attrs");
        QTest::addColumn<QRectF>("expected"); // relative to the band; -1 = not checked
        // These examples assume a 700-wide band and a 200-wide memo. Right alignment gives 700 -
        // 200 = 500, centre gives (700 - 200) / 2 = 250, and width stretches the memo over 0..700.
        // The declared Top 10 is kept in each case.
        QTest::newRow("baRight") << QByteArray("Align=\"baRight\"") << QRectF(500, 10, 200, 20);
        QTest::newRow("baCenter") << QByteArray("Align=\"baCenter\"") << QRectF(250, 10, 200, 20);
        QTest::newRow("baWidth") << QByteArray("Align=\"baWidth\"") << QRectF(0, 10, 700, 20);
        // baBottom keeps Left 50, and its -1 top means the memo's bottom must meet the band's
        // stretched bottom. baClient's -1 height means it must span the full band height.
        QTest::newRow("baBottom under a stretched memo") << QByteArray("Align=\"baBottom\"") << QRectF(50, -1, 200, 20);
        QTest::newRow("baClient") << QByteArray("Align=\"baClient\"") << QRectF(0, 0, 700, -1);
        QTest::newRow("baLeft") << QByteArray("Align=\"baLeft\"") << QRectF(0, 10, 200, 20);
    }
    void autoWidthAndAlign()
    {
        QFETCH(QByteArray, attrs);
        QFETCH(QRectF, expected);
        ReportData data;
        // Forty wide characters in a 40-wide memo wrap to many lines. smActualHeight therefore
        // makes tall, and with it the band, far taller than the declared 40.
        const QString longText = QString(40, u'长');
        const PreparedReport r = run(title(memo("x", "对齐", "Left=\"50\" Top=\"10\" " + attrs) +
                                               memo("tall", longText.toUtf8(), "Left=\"300\" Width=\"40\" StretchMode=\"smActualHeight\""),
                                           "Height=\"40\""),
                                     data);
        const auto x = items(r, "x");
        QCOMPARE(x.size(), 1);
        const auto tall = items(r, "tall");
        // The band sits 10 mm in from the page's top-left corner; kPxPerMm turns that margin into
        // pixels so rects can be made relative to the band.
        const double bandTop = 10 * kPxPerMm, bandLeft = 10 * kPxPerMm;
        // The band's laid-out height is the larger of its declared 40 and how far tall reaches
        // below the band top.
        const double bandHeight = qMax(40.0, tall.first()->rect.bottom() - bandTop);
        QVERIFY(bandHeight > 100); // the stretched memo made the band taller
        const QRectF got = x.first()->rect.translated(-bandLeft, -bandTop);
        QCOMPARE(got.left(), expected.left());
        QCOMPARE(got.width(), expected.width());
        // A -1 in expected switches the check to the band height: the bottom edge in place of the
        // top, and the full height in place of the height.
        if (expected.top() >= 0) QCOMPARE(got.top(), expected.top());
        else QCOMPARE(got.bottom(), bandHeight);
        if (expected.height() >= 0) QCOMPARE(got.height(), expected.height());
        else QCOMPARE(got.height(), bandHeight);
    }
    void autoWidth()
    {
        ReportData data;
        const PreparedReport r = run(title(memo("short", "12", "AutoWidth=\"True\"") + memo("long", "1,234,567.89 元", "Top=\"30\" AutoWidth=\"True\"")), data);
        // Both memos are declared 200 wide, and AutoWidth must shrink them to their text. The
        // two-digit text must land between 8 and 40 px, and the longer money text at more than
        // three times that while still under 200.
        const double s = items(r, "short").first()->rect.width(), l = items(r, "long").first()->rect.width();
        QVERIFY2(s > 8 && s < 40, qPrintable(QString::number(s)));
        QVERIFY2(l > 3 * s && l < 200, qPrintable(QString::number(l)));
    }

    // KeepTogether moves a record whose detail records would cross the page to the next page;
    // KeepHeader keeps a header with the first record; KeepFooter takes the last record along.
    void keepTogether_data()
    {
        QTest::addColumn<QByteArray>("masterAttrs");
        QTest::addColumn<bool>("together");
        QTest::newRow("KeepTogether") << QByteArray("KeepTogether=\"True\"") << true;
        QTest::newRow("split without it") << QByteArray() << false;
    }
    void keepTogether()
    {
        QFETCH(QByteArray, masterAttrs);
        QFETCH(bool, together);
        ReportData data;
        ReportDataset& m = data.dataset("saleorder");
        m.fields = {"orderid"};
        m.rows = {{1}, {2}};
        ReportDataset& d = data.dataset("OrderDeiail");
        d.fields = {"orderid", "n"};
        // There are two orders, each with 15 detail rows. The rows of both orders are interleaved
        // and linked to the master by orderid, so each master row prints only its own 15.
        for (int i = 0; i < 15; ++i) d.rows << QVariantList{1, i} << QVariantList{2, i};
        data.link("OrderDeiail", "saleorder", "orderid", "orderid");
        // A5-high paper, 483 px of body: the first order (20 + 15 x 20) fits, the second does not.
        const PreparedReport r = run("<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"saleorder\" " + masterAttrs + ">" +
                                         memo("m", "[saleorder.&#34;orderid&#34;]") + "</TfrxMasterData>"
                                         "<TfrxDetailData Name=\"D\" Top=\"30\" Height=\"20\" Width=\"700\" DataSetName=\"OrderDeiail\">" +
                                         memo("d", "[OrderDeiail.&#34;n&#34;]") + "</TfrxDetailData>",
                                     data, "PaperHeight=\"148\"");
        // Order 1 always starts on page 0, while order 2 moves to page 1 only with KeepTogether.
        QCOMPARE(pagesOf(r, "m"), QList<int>({0, together ? 1 : 0}));
        // Details 15 to 29 belong to order 2. When kept together, its first detail is on page 1;
        // when split, it starts on page 0 and runs over to page 1.
        QList<int> second = pagesOf(r, "d").mid(15);
        QCOMPARE(second.first(), together ? 1 : 0);
        QCOMPARE(second.last(), 1);
    }
    void keepHeaderAndFooter()
    {
        ReportData data;
        ReportDataset& d = data.dataset("Order");
        d.fields = {"n"};
        for (int i = 1; i <= 23; ++i) d.rows << QVariantList{i};
        // 483 px of body; a filler title of 450 leaves room for the header but not the first row.
        const QByteArray header = "<TfrxHeader Name=\"H\" Top=\"20\" Height=\"20\" Width=\"700\">" + memo("h", "表头") + "</TfrxHeader>";
        const QByteArray master = "<TfrxMasterData Name=\"M\" Top=\"50\" Height=\"20\" Width=\"700\" DataSetName=\"Order\" KeepHeader=\"True\">" +
                                  memo("m", "[Order.&#34;n&#34;]") + "</TfrxMasterData>";
        const PreparedReport r = run(title({}, "Height=\"450\"") + header + master, data, "PaperHeight=\"148\"");
        // 450 + 20 = 470 leaves room for the header, but 470 + 20 = 490 exceeds 483. KeepHeader
        // therefore moves the header to page 1 with the first row.
        QCOMPARE(pagesOf(r, "h"), QList<int>{1});
        QCOMPARE(pagesOf(r, "m").first(), 1);

        // 23 rows of 20 fill 460 of 483 px: the footer (30) does not fit after them, so the
        // last row goes over with it.
        const QByteArray rows = "<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"20\" Width=\"700\" DataSetName=\"Order\" KeepFooter=\"%1\">" +
                                memo("m", "[Order.&#34;n&#34;]") + "</TfrxMasterData><TfrxFooter Name=\"F\" Top=\"40\" Height=\"30\" Width=\"700\">" +
                                memo("f", "合计") + "</TfrxFooter>";
        // rows is copied before replace, because QByteArray::replace edits in place and the
        // template is reused for both runs.
        const PreparedReport kept = run(QByteArray(rows).replace("%1", "True"), data, "PaperHeight=\"148\"");
        QCOMPARE(pagesOf(kept, "f"), QList<int>{1});
        // With KeepFooter, exactly one row goes to page 1 with the footer, and it is the last one,
        // 23.
        QCOMPARE(pagesOf(kept, "m").count(1), 1);
        QCOMPARE(texts(kept, "m").last(), QStringLiteral("23"));
        const PreparedReport loose = run(QByteArray(rows).replace("%1", "False"), data, "PaperHeight=\"148\"");
        // Without it, all 23 rows stay on page 0 and the footer goes to page 1 alone.
        QCOMPARE(pagesOf(loose, "f"), QList<int>{1});
        QCOMPARE(pagesOf(loose, "m").count(1), 0);
    }

    // AllowSplit: a band taller than the room left goes on over the next pages, its memo cut
    // between lines; without it the band stays whole and overflows its page, with a warning.
    void allowSplit_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("AllowSplit") << true;
        QTest::newRow("whole") << false;
    }
    void allowSplit()
    {
        QFETCH(bool, split);
        ReportData data;
        QStringList lines;
        // Sixty numbered lines joined by CR LF, so the pieces can be checked to join back into the
        // exact text.
        for (int i = 1; i <= 60; ++i) lines << QStringLiteral("第%1行").arg(i);
        const QString text = lines.join(QStringLiteral("\r\n"));
        // The band is declared only 20 high, at Top 100. The long memo stretches it, and after
        // sits at Top 20 within the band.
        const QByteArray band = QByteArray("<TfrxReportSummary Name=\"S\" Top=\"100\" Height=\"20\" Width=\"700\" AllowSplit=\"") +
                                (split ? "True" : "False") + "\">" +
                                memo("long", Frx::escape(text).toUtf8(), "StretchMode=\"smActualHeight\" Top=\"10\"") +
                                memo("after", "之后", "Top=\"20\"") + "</TfrxReportSummary>";
        // A5-high paper (483 px of body) with a 300 px title: the 60 lines need three pages.
        const PreparedReport r = run(title({}, "Height=\"300\"") + band, data, "PaperHeight=\"148\"");
        const auto parts = items(r, "long");
        // Without AllowSplit, the memo stays one item holding the whole text, and a warning naming
        // band S is raised.
        if (!split) {
            QCOMPARE(parts.size(), 1);
            QCOMPARE(parts.first()->text, text);
            QVERIFY(!r.warnings.filter("带 S").isEmpty());
            return;
        }
        // There is one piece per page the memo crosses, and the first piece starts on page 0 under
        // the title.
        QVERIFY2(parts.size() >= 3, qPrintable(QString::number(parts.size())));
        QCOMPARE(pagesOf(r, "long").first(), 0);
        // The pieces joined together must equal the original, so no line is lost or doubled at a
        // cut. Each piece must end above the 10 mm bottom margin, with 0.01 px of slack for
        // rounding.
        QString joined;
        for (const PreparedItem* p : parts) {
            joined += p->text;
            QVERIFY(p->rect.bottom() <= (148 - 10) * kPxPerMm + 0.01); // nothing runs off its page
        }
        QCOMPARE(joined, text);
        QVERIFY(r.warnings.isEmpty());
        // after lies within the band's first 20 px, so it prints on page 0 with the start of the
        // band.
        QCOMPARE(pagesOf(r, "after"), QList<int>{0});
    }

    // Each side of a frame may have its own colour and width.
    void perSideFrameLines()
    {
        ReportData data;
        // With Frame.Typ 15, the test expects all four sides drawn. The bottom line gets its own
        // colour 255, checked below as red, and a width of 4; the left line gets its own dotted
        // style.
        const PreparedReport r = run(title(memo("box", "", "Left=\"40\" Top=\"20\" Width=\"200\" Height=\"60\" Frame.Typ=\"15\" "
                                                           "Frame.BottomLine.Color=\"255\" Frame.BottomLine.Width=\"4\" "
                                                           "Frame.LeftLine.Style=\"fsDot\"")),
                                     data);
        QImage img(r.pages[0].sizePx().toSize(), QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            ReportPainter::paintPage(p, r.pages[0]);
        }
        const QRectF box = items(r, "box").first()->rect;
        // Truncates coordinates to pixel indexes.
        auto colourAt = [&](double x, double y) { return img.pixelColor(int(x), int(y)); };
        // Bottom: red and 4 px thick; top: black and thin.
        const QColor bottom = colourAt(box.center().x(), box.bottom() + 1);
        QVERIFY2(bottom.red() > 200 && bottom.green() < 60, qPrintable(bottom.name()));
        // Two pixels above the top edge stay white, so the top line is thin, while the edge pixel
        // itself is dark.
        QVERIFY(colourAt(box.center().x(), box.top() - 2) == QColor(Qt::white));
        QVERIFY(qGray(colourAt(box.center().x(), box.top()).rgb()) < 120);
        // Left: dotted, so some pixels down its length stay white; the right is solid.
        int whiteLeft = 0, whiteRight = 0;
        // Three pixels are skipped at each end to stay clear of the corners where the top and
        // bottom lines meet. A row counts as a gap only when both the edge pixel and the one to
        // its left are light, since after rounding the line may fall on either.
        for (int y = int(box.top()) + 3; y < int(box.bottom()) - 3; ++y) {
            whiteLeft += qGray(img.pixel(qRound(box.left()), y)) > 200 && qGray(img.pixel(qRound(box.left()) - 1, y)) > 200;
            whiteRight += qGray(img.pixel(qRound(box.right()), y)) > 200 && qGray(img.pixel(qRound(box.right()) - 1, y)) > 200;
        }
        QVERIFY(whiteLeft > 5);
        QCOMPARE(whiteRight, 0);
    }

    // Named styles give their font, fill and frame to the objects that name them.
    void namedStyles()
    {
        ReportData data;
        // 标题 applies font, fill and frame. 只改字体 sets ApplyFill and ApplyFrame to False, so only
        // its font applies even though it names Frame.Typ 15.
        const QByteArray styles = "<Styles Name=\"公司\"><item Name=\"标题\" Color=\"65535\" Font.Color=\"255\" Font.Height=\"-24\" "
                                  "Font.Name=\"Arial\" Font.Style=\"1\" Frame.Typ=\"15\"/>"
                                  "<item Name=\"只改字体\" ApplyFill=\"False\" ApplyFrame=\"False\" Font.Color=\"16711680\" Frame.Typ=\"15\"/></Styles>";
        // c names a style that does not exist; it prints unstyled, and exactly one warning names
        // the missing style.
        const PreparedReport r = run(title(memo("a", "托运单", "Style=\"标题\"") + memo("b", "说明", "Top=\"30\" Style=\"只改字体\" Color=\"255\"") +
                                           memo("c", "无样式", "Top=\"60\" Style=\"没有这个\"")),
                                     data, {}, styles);
        const ObjectSpec* a = items(r, "a").first()->object;
        QCOMPARE(a->font.color, QColor(Qt::red));
        // Font.Height -24 becomes a 24 px font, with the sign dropped.
        QCOMPARE(a->font.px, 24.0);
        QCOMPARE(a->font.style, 1);
        QCOMPARE(a->fill, QColor(Qt::yellow));
        QCOMPARE(a->frame.typ, 15);
        const ObjectSpec* b = items(r, "b").first()->object;
        QCOMPARE(b->font.color, QColor(Qt::blue));
        QCOMPARE(b->fill, QColor(Qt::red)); // its own fill stays
        // Frame.Typ stays 0 because ApplyFrame is False.
        QCOMPARE(b->frame.typ, 0);
        QCOMPARE(r.warnings.filter("没有这个").size(), 1);
    }

    // Each row is an expression evaluated inside a memo over one Order row with v = 12.5, together
    // with the text it must print.
    void functions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        QTest::newRow("length counts characters") << "LENGTH('运单号A')" << "4";
        // A number is measured as its printed text: 12.5 has four characters.
        QTest::newRow("length of a number") << "LENGTH(12.5)" << "4";
        // COPY counts from 1, so 4 characters from position 3 of KV20240506 give 2024.
        QTest::newRow("copy") << "COPY('KV20240506', 3, 4)" << "2024";
        // A count past the end stops at the end, so positions 5 and 6 of KV2024 give 24.
        QTest::newRow("copy past the end") << "COPY('KV2024', 5, 10)" << "24";
        // Position 0 gives an empty string.
        QTest::newRow("copy from zero") << "COPY('KV2024', 0, 2)" << "";
        QTest::newRow("capitals") << "CHNMONEY(1234.56)" << "壹仟贰佰叁拾肆元伍角陆分";
        QTest::newRow("capitals whole") << "CHNMONEY(100000)" << "壹拾万元整";
        QTest::newRow("capitals zero") << "CHNMONEY(0)" << "零元整";
        // The run of zero units between 亿 and the final 壹 collapses to a single 零.
        QTest::newRow("capitals inner zeros") << "CHNMONEY(100000001)" << "壹亿零壹元整";
        QTest::newRow("capitals zero jiao") << "CHNMONEY(1.05)" << "壹元零伍分";
        QTest::newRow("capitals cents only") << "CHNMONEY(0.5)" << "伍角";
        QTest::newRow("capitals thousand ten") << "CHNMONEY(1010)" << "壹仟零壹拾元整";
        // 2.675 must round up to 捌分, even though the double nearest 2.675 lies just below it.
        QTest::newRow("capitals rounds") << "CHNMONEY(2.675)" << "贰元陆角捌分";
        QTest::newRow("capitals negative") << "CHNMONEY(-3.2)" << "负叁元贰角";
        // RMBCAP on the field reads v = 12.5.
        QTest::newRow("capitals of a field") << "RMBCAP(<Order.\"v\">)" << "壹拾贰元伍角";
    }
    void functions()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        ReportData data;
        values(data, {12.5});
        // The expression is escaped for the Text attribute, because several of them contain quotes
        // and angle brackets.
        const PreparedReport r = run("<TfrxMasterData Name=\"M\" Height=\"20\" Width=\"700\" DataSetName=\"Order\">" +
                                         memo("f", "[" + Frx::escape(expression).toUtf8() + "]") + "</TfrxMasterData>",
                                     data);
        QCOMPARE(texts(r, "f"), QStringList{expected});
        // Each row must evaluate without any warning.
        QVERIFY2(r.warnings.isEmpty(), qPrintable(r.warnings.join('\n')));
    }
};

int main(int argc, char** argv)
{
    // The highlight, alignment and frame tests need a QGuiApplication for fonts and for painting
    // on a QImage.
    QGuiApplication app(argc, argv);
    TestTemplateFeatures t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_templatefeatures.moc"
