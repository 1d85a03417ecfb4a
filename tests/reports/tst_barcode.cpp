/*
 * Tests barcodes end to end. Templates are either built inline with pageWith and barcodeXml or
 * loaded from the templates directory, laid out by ReportEngine::prepare and written to PDF by
 * ReportPainter. The resulting PDFs are inspected with poppler's command-line tools and zbarimg,
 * all called through run. Each test function gets a fresh home directory and database in init, and
 * cleanup drops the database. All PDFs go to one temporary directory that lives as long as the
 * test object, under names unique per case. Also covered: warnings for undrawable symbols, the
 * per-piece counter on labels, phone masking, the report executable and designer edits.
 */
#include "SampleWaybills.h"
#include "TestDb.h"
#include "reports/FrxTemplate.h"
#include "reports/ReportDatasets.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPainter.h"
#include "reports/TReportDesigner.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Barcodes are checked the way a depot checks them: the page goes to PDF, the PDF is rasterised
// at 300 dpi by poppler and an independent reader (zbarimg) decodes what it sees.
namespace {

// KARVEL_TEMPLATES_DIR is a string literal, concatenated at compile time with the separator.
QString templ(const QString& name) { return QStringLiteral(KARVEL_TEMPLATES_DIR "/") + name; }

// Waits up to two minutes; a program that overruns only produces a warning, and whatever it wrote
// to stdout is still returned. exitCode is filled in either way.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) qWarning() << program << "did not finish";
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The symbols zbarimg reads on one page of a PDF, as "TYPE:data", sorted.
QStringList decodePage(const QString& pdf, int page)
{
    // With -singlefile pdftoppm writes exactly png + ".png", so the existence check tells whether
    // the page was rendered. A missing page gives a marker entry that no expected list matches.
    const QString png = pdf + QStringLiteral("-p%1").arg(page);
    run(QStringLiteral("pdftoppm"), {"-r", "300", "-gray", "-png", "-singlefile", "-f", QString::number(page), "-l",
                                     QString::number(page), pdf, png});
    if (!QFile::exists(png + ".png")) return {QStringLiteral("(no page %1)").arg(page)};
    // zbarimg -q prints one "TYPE:data" line per symbol found. Sorting makes the result
    // independent of the order in which symbols are scanned, which matters when a page holds
    // several.
    QStringList found = run(QStringLiteral("zbarimg"), {"-q", png + ".png"}).split('\n', Qt::SkipEmptyParts);
    found.sort();
    return found;
}

// "-" sends the text to stdout, where run picks it up; -layout keeps the words in their page
// positions.
QString pdfText(const QString& pdf) { return run(QStringLiteral("pdftotext"), {"-layout", pdf, "-"}); }

// A 100 x 70 mm page holding the given objects on one title band.
ReportTemplate pageWith(const QString& objects)
{
    // The objects are inserted unescaped, so callers must pass well-formed XML. On a parse failure
    // the error is warned and an empty ReportTemplate is returned, so the test fails later on its
    // page checks.
    const QByteArray xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<TfrxReport Version=\"6.9.3\">\n"
        "<TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\"/>\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"100\" PaperHeight=\"70\" PaperSize=\"256\" LeftMargin=\"5\" "
        "RightMargin=\"5\" TopMargin=\"5\" BottomMargin=\"5\">\n"
        "<TfrxReportTitle Name=\"ReportTitle1\" Height=\"230\" Left=\"0\" Top=\"18.9\" Width=\"340.16\">\n%1\n"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>\n")
                               .arg(objects)
                               .toUtf8();
    QString error;
    auto t = Frx::parse(xml, &error);
    if (!t) qWarning() << error;
    return t ? *t : ReportTemplate();
}

// The object is always named Code1, at (10,10) with Zoom 2. Only the data is escaped, because it
// may hold quotes or angle brackets.
QString barcodeXml(const QString& tag, const QString& type, const QString& text, int rotation, double w, double h)
{
    return QStringLiteral("<%1 Name=\"Code1\" Left=\"10\" Top=\"10\" Width=\"%2\" Height=\"%3\" BarType=\"%4\" Rotation=\"%5\" "
                          "Zoom=\"2\" Text=\"%6\"/>")
        .arg(tag)
        .arg(w)
        .arg(h)
        .arg(type)
        .arg(rotation)
        .arg(Frx::escape(text));
}

// Returns the texts of all items of the named object in the page's item order; the list is empty
// if the object produced nothing.
QStringList itemTexts(const PreparedPage& page, const QString& objectName)
{
    QStringList out;
    for (const PreparedItem& it : page.items)
        if (it.object->name == objectName) out << it.text;
    return out;
}

} // namespace

class TestBarcode : public QObject
{
    Q_OBJECT

    std::unique_ptr<Database> m_db;
    std::unique_ptr<TestDb::HomeDir> m_home;
    // Shared by every case of the object; file names carry the data tag or the test's purpose, so
    // cases do not overwrite each other's PDFs.
    QTemporaryDir m_tmp;

    // A waybill whose goods lines count `pieces` each (text as a clerk typed it).
    qint64 waybill(const QString& number, const QStringList& pieces)
    {
        // The lines are created first and then their 件数 is overwritten with the clerk's text,
        // pieces[i] going to the i-th line in id order.
        const qint64 id = SampleWaybills::add(*m_db, number, int(pieces.size()));
        const QList<QSqlRecord> lines = m_db->rows("select id from SaleOrderDetail where orderid=? order by id", {id});
        for (int i = 0; i < lines.size(); ++i)
            m_db->exec("UPDATE SaleOrderDetail SET 件数=? WHERE id=?", {pieces[i], lines[i].value(0)});
        return id;
    }

private slots:
    void init()
    {
        // A new home directory and database per test function keep state from crossing between
        // functions. The company row is filled in because the labels print the company name.
        m_home = std::make_unique<TestDb::HomeDir>();
        m_db = TestDb::fresh();
        SampleWaybills::setCompany(*m_db);
    }
    void cleanup() { m_db.reset(); }

    // Each symbology the templates offer comes back from the printed page as it went in, upright
    // and turned.
    void symbologiesDecode_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QString>("expected");
        // Expected values are zbarimg's output form, the symbol type, a colon, then the decoded
        // data.
        QTest::newRow("code128") << "TfrxBarCodeView" << "bcCode128" << "000123" << 0 << "CODE-128:000123";
        QTest::newRow("code128 turned") << "TfrxBarCodeView" << "bcCode128" << "KV20240506" << 90 << "CODE-128:KV20240506";
        QTest::newRow("code39") << "TfrxBarCodeView" << "bcCode39" << "KV-2024" << 0 << "CODE-39:KV-2024";
        // Twelve digits go in and thirteen come out: the printed symbol carries the computed check
        // digit.
        QTest::newRow("ean13 adds its check digit") << "TfrxBarCodeView" << "bcCodeEAN13" << "690123456789" << 0
                                                    << "EAN-13:6901234567892";
        QTest::newRow("qr with chinese") << "TfrxBarcode2DView" << "bcCodeQR" << "运单000123 北京" << 0 << "QR-Code:运单000123 北京";
        // BarType names as template files write them.
        QTest::newRow("interleaved 2 of 5") << "TfrxBarCodeView" << "bcCode_2_5_interleaved" << "12345678" << 0 << "I2/5:12345678";
        QTest::newRow("interleaved, older spelling") << "TfrxBarCodeView" << "bcCode2_5_interleaved" << "12345678" << 0
                                                     << "I2/5:12345678";
        // zbarimg reports the data without the parentheses around the application identifier "01".
        QTest::newRow("ean-128 c with AI") << "TfrxBarCodeView" << "bcCodeEAN128C" << "(01)09501101530003" << 0
                                           << "CODE-128:0109501101530003";
        QTest::newRow("ean-128 a without AI") << "TfrxBarCodeView" << "bcCodeEAN128A" << "KV000123" << 0 << "CODE-128:KV000123";
        QTest::newRow("code 93") << "TfrxBarCodeView" << "bcCode93" << "KV-93" << 0 << "CODE-93:KV-93";
        QTest::newRow("upc-e") << "TfrxBarCodeView" << "bcCodeUPC_E0" << "0123456" << 0 << "EAN-13:0012345000065"; // zbar reads UPC-E expanded
    }

    // A barcode that cannot be drawn is said, with its object and type.
    void undrawableIsWarned_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("why");
        // An empty why only demands the object name and type in the warning, since every string
        // contains "".
        QTest::newRow("unknown type") << "bcCodeNoSuch" << "123" << "不支持的条码类型";
        QTest::newRow("letters in EAN-13") << "bcCodeEAN13" << "运单A1" << "";
        QTest::newRow("empty data") << "bcCode128" << "" << "条码内容为空";
    }
    void undrawableIsWarned()
    {
        QFETCH(QString, type);
        QFETCH(QString, data);
        QFETCH(QString, why);
        const ReportTemplate t = pageWith(barcodeXml("TfrxBarCodeView", type, data, 0, 300, 80));
        ReportData none;
        const PreparedReport r = ReportEngine::prepare(t, none);
        QCOMPARE(r.pages.size(), 1);
        // Exactly one warning may name Code1, so the same failure must not be reported twice.
        const QStringList hits = r.warnings.filter("Code1");
        QVERIFY2(hits.size() == 1 && hits.first().contains(type) && hits.first().contains(why), qPrintable(r.warnings.join('\n')));
    }
    void symbologiesDecode()
    {
        QFETCH(QString, tag);
        QFETCH(QString, type);
        QFETCH(QString, data);
        QFETCH(int, rotation);
        QFETCH(QString, expected);
        // A 90° symbol gets a tall, narrow box (120 x 210) so the turned bars fit; upright symbols
        // get 300 x 120.
        const bool sideways = rotation == 90;
        const ReportTemplate t = pageWith(barcodeXml(tag, type, data, rotation, sideways ? 120 : 300, sideways ? 210 : 120));
        ReportData none;
        const PreparedReport r = ReportEngine::prepare(t, none);
        QCOMPARE(r.pages.size(), 1);
        // The prepared item keeps the data as given; for EAN-13 that is still twelve digits, and
        // the check digit appears only in the decoded symbol.
        QCOMPARE(itemTexts(r.pages[0], "Code1"), QStringList{data});
        const QString pdf = m_tmp.filePath(QStringLiteral("sym-%1.pdf").arg(QTest::currentDataTag()));
        QString error;
        QVERIFY2(ReportPainter::writePdf(r, pdf, &error), qPrintable(error));
        QCOMPARE(decodePage(pdf, 1), QStringList{expected});
        // Vector bars: the PDF holds no picture of the symbol.
        int rc = 0;
        const QString images = run("pdfimages", {"-list", pdf}, &rc);
        // pdfimages -list prints two heading lines plus one line per embedded image, so exactly
        // two lines means the bars are drawn as vectors.
        QCOMPARE(images.split('\n', Qt::SkipEmptyParts).size(), 2); // the list's two heading lines only
    }

    // Data the symbology cannot take prints as text in a thin frame; the page still prints.
    void unencodableShowsTextInAFrame()
    {
        const ReportTemplate t = pageWith(
            barcodeXml("TfrxBarCodeView", "bcCodeEAN13", "运单A1", 0, 300, 80)
            + "<TfrxBarCodeView Name=\"Code2\" Left=\"10\" Top=\"120\" Width=\"300\" Height=\"80\" BarType=\"bcCode128\" "
              "Expression=\"&#60;Order.&#34;收货方&#34;&#62;\"/>");
        ReportData data;
        ReportDataset& order = data.dataset("Order");
        order.fields = QStringList{"收货方"};
        order.rows = {QVariantList{QStringLiteral("北方商贸")}};
        const PreparedReport r = ReportEngine::prepare(t, data);
        QCOMPARE(itemTexts(r.pages[0], "Code1"), QStringList{"运单A1"});
        QCOMPARE(itemTexts(r.pages[0], "Code2"), QStringList{"北方商贸"});
        const QString pdf = m_tmp.filePath("bad.pdf");
        QString error;
        QVERIFY2(ReportPainter::writePdf(r, pdf, &error), qPrintable(error));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains("运单A1") && text.contains("北方商贸"), qPrintable(text));
        // Neither object leaves a readable symbol on the page.
        QCOMPARE(decodePage(pdf, 1), QStringList());

        // The frame: dark pixels down the object's left edge, white just outside it.
        QImage img(r.pages[0].sizePx().toSize(), QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            ReportPainter::paintPage(p, r.pages[0]);
        }
        const PreparedItem* item = nullptr;
        for (const PreparedItem& it : r.pages[0].items)
            if (it.object->name == "Code1") item = &it;
        QVERIFY(item);
        // x is Code1's rounded left edge and y its vertical middle. darkest takes the minimum grey
        // of pixels x-1 and x, because rounding may put the frame line on either side. Four pixels
        // further left must be pure white (255), which shows the dark pixels are a thin frame
        // rather than a wide fill.
        const int x = qRound(item->rect.left()), y = qRound(item->rect.center().y());
        auto darkest = [&](int cx) {
            int v = 255;
            for (int dx = -1; dx <= 0; ++dx) v = qMin(v, qGray(img.pixel(cx + dx, y)));
            return v;
        };
        QVERIFY2(darkest(x) < 200, qPrintable(QString::number(darkest(x))));
        QCOMPARE(darkest(x - 4), 255);
    }

    // "n/N" runs over every goods line of a waybill: 3 + 2 pieces print 1/5 ... 5/5, each label
    // with its own line's goods; a waybill without piece counts gets one label.
    void pieceCounterOverAllLines()
    {
        // Waybill b's piece texts "" and "件" hold no count, so b gets one label. countPieces({b,
        // a}) is then 1 + 3 + 2 = 6, and fillPieces reports the same number of rows. Labels follow
        // the order of the ids passed, b first.
        const qint64 a = waybill("000123", {"3", "2"});
        const qint64 b = waybill("000124", {"", "件"});
        ReportDatasets ds(*m_db);
        QCOMPARE(ds.countPieces({b, a}), 6);
        QCOMPARE(ds.fillPieces({b, a}), 6);
        auto t = Frx::load(templ("Label.fr3"), nullptr);
        QVERIFY(t);
        const PreparedReport r = ReportEngine::prepare(*t, ds.data());
        QVERIFY2(r.warnings.isEmpty(), qPrintable(r.warnings.join('\n')));
        QCOMPARE(r.pages.size(), 6);
        QCOMPARE(r.pages[0].sizeMm, QSizeF(100, 70));
        QStringList counters, numbers, goods;
        for (const PreparedPage& p : r.pages) {
            counters << itemTexts(p, "mPiece");
            numbers << itemTexts(p, "bcNumber");
            for (const PreparedItem& it : p.items) {
                if (it.text.startsWith("货　物：")) goods << it.text.mid(4);
                // No label may show the consignee's mobile unmasked.
                QVERIFY2(!it.text.contains("13900139000"), "the mobile number is printed in full");
            }
        }
        // The counter restarts for each waybill: b prints 1/1, then a prints 1/5 to 5/5. The goods
        // follow the same order: b's first line, then a's three T-shirt pieces and two jeans
        // pieces.
        QCOMPARE(counters, QStringList({"1/1", "1/5", "2/5", "3/5", "4/5", "5/5"}));
        // Each label its own code, so a scanner tells the pieces apart.
        QCOMPARE(numbers, QStringList({"000124-1", "000123-1", "000123-2", "000123-3", "000123-4", "000123-5"}));
        QCOMPARE(goods, QStringList({"纯棉T恤 纸箱", "纯棉T恤 纸箱", "纯棉T恤 纸箱", "纯棉T恤 纸箱", "牛仔裤 纸箱", "牛仔裤 纸箱"}));
        // Page 1 is a's first label, so its number field also carries the piece suffix.
        QVERIFY(itemTexts(r.pages[1], "mNumber").contains("000123-1"));
        bool masked = false;
        for (const PreparedItem& it : r.pages[1].items) masked = masked || it.text == "电　话：139****9000";
        QVERIFY(masked);
    }

    void maskMobile_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("mobile") << "13900139000" << "139****9000";
        // Surrounding spaces are dropped before masking. In every row the last four characters
        // stay visible, and an empty input stays empty.
        QTest::newRow("spaces around") << " 13900139000 " << "139****9000";
        QTest::newRow("landline") << "020-86001234" << "020-****1234";
        QTest::newRow("short") << "123456" << "**3456";
        QTest::newRow("empty") << "" << "";
    }
    void maskMobile()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(LabelText::maskMobile(in), out);
    }

    // Labels through the command line: every page carries the waybill number with its piece
    // number, as a scanner reads it.
    void labelPdfDecodes()
    {
        const qint64 a = waybill("000777", {"3", "2"});
        const QString pdf = m_tmp.filePath("labels.pdf");
        QProcess p;
        // The report executable runs as a separate process against the connection the test
        // database was created on, and writes the labels straight to a PDF.
        p.start(QStringLiteral(KARVEL_REPORT_EXE), {"--connection", TestDb::lastConnection().toString(), "--template",
                                                     templ("Label.fr3"), "--orders", QString::number(a), "--pdf", pdf});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // 3 + 2 pieces give five pages; \b keeps a count such as 50 from matching.
        QVERIFY(run("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+5\\b")));
        // Page n's symbol must encode the waybill number followed by -n, so every scanned piece
        // reads differently.
        for (int page : {1, 3, 5})
            QCOMPARE(decodePage(pdf, page), QStringList{QStringLiteral("CODE-128:000777-%1").arg(page)});
        const QString text = pdfText(pdf);
        for (const char* s : {"1/5", "5/5", "北京", "000777-5", "139****9000", "顺达物流有限公司"}) QVERIFY2(text.contains(QString::fromUtf8(s)), s);
    }

    // The default waybill carries its number as Code128.
    void waybillDecodes()
    {
        // fillOrder loads the one waybill into the datasets the template reads.
        const qint64 id = SampleWaybills::add(*m_db, "000888", 2);
        ReportDatasets ds(*m_db);
        ds.fillOrder(id);
        auto t = Frx::load(templ("SaleOrder.fr3"), nullptr);
        QVERIFY(t);
        const PreparedReport r = ReportEngine::prepare(*t, ds.data());
        const QString pdf = m_tmp.filePath("waybill.pdf");
        QString error;
        QVERIFY2(ReportPainter::writePdf(r, pdf, &error), qPrintable(error));
        QCOMPARE(decodePage(pdf, 1), QStringList{"CODE-128:000888"});
    }

    // The designer adds a barcode, moves one, changes its type and data; saving keeps what it did
    // not touch, and the saved symbols decode.
    void designerEditsBarcodes()
    {
        const QString path = m_tmp.filePath("Codes.fr3");
        // Keep1 is never touched by the edits. Its exact XML must still appear after the designer
        // saves and the file is read and written again, attribute order included.
        const QString keep = "<TfrxBarCodeView Name=\"Keep1\" Left=\"10\" Top=\"140\" Width=\"300\" Height=\"60\" BarType=\"bcCode39\" "
                             "CalcCheckSum=\"False\" WideBarRatio=\"2\" Zoom=\"1.5\" Font.Name=\"Arial\" Text=\"K-1\"/>";
        ReportTemplate t = pageWith("<TfrxBarCodeView Name=\"Code1\" Left=\"10\" Top=\"10\" Width=\"120\" Height=\"120\" "
                                    "BarType=\"bcCode128\" CalcCheckSum=\"False\" WideBarRatio=\"2\" Text=\"x\"/>"
                                    + keep);
        // Declares the Order dataset in the template; the expression that the designer assigns
        // below refers to it.
        t.root.children.insert(0, FrxNode{"Datasets", {}, {FrxNode{"item", {{"DataSet", "Order"}, {"DataSetName", "Order"}}, {}}}});
        QVERIFY(Frx::save(t, path, nullptr));

        const qint64 id = SampleWaybills::add(*m_db, "000600", 1);
        ReportDatasets ds(*m_db);
        ds.fillOrder(id);
        TReportDesigner d(path, &ds.data());
        QString error;
        QVERIFY2(d.load(&error), qPrintable(error));
        QVERIFY(d.selectObject("Code1"));
        // Moving 200 to the right from Left 10 gives the Left of 210 checked below.
        d.moveSelected(200, 0);
        // Turning Code1 into QR changes its tag to TfrxBarcode2DView, while the WideBarRatio and
        // CalcCheckSum it had are kept (checked below). Its data becomes the waybill number
        // expression.
        d.setSelectedBarcode("bcCodeQR", "<Order.\"运单号\">", false);
        // The band is selected first so the barcode the "条码" action adds lands on it; the new
        // object's generated name starts with "BarCode".
        QVERIFY(d.selectObject("ReportTitle1"));
        QAction* add = d.findChild<QAction*>("条码");
        QVERIFY(add);
        add->trigger();
        const QString added = d.selectedName();
        QVERIFY(added.startsWith("BarCode"));
        QVERIFY(d.save());

        const QByteArray saved = Frx::write(*Frx::load(path, nullptr));
        QVERIFY2(saved.contains(keep.toUtf8()), saved.constData());
        auto back = Frx::load(path, &error);
        QVERIFY2(back, qPrintable(error));
        // pageWith's page holds only the title band, so the first child of the first page is that
        // band.
        const FrxNode* band = &back->pages().first()->children.first();
        const FrxNode* code1 = nullptr;
        for (const FrxNode& n : band->children)
            if (n.attr("Name") == "Code1") code1 = &n;
        QVERIFY(code1);
        QCOMPARE(code1->tag, QString("TfrxBarcode2DView"));
        QCOMPARE(code1->attr("WideBarRatio"), QString("2"));
        QCOMPARE(code1->attr("CalcCheckSum"), QString("False"));
        QCOMPARE(code1->number("Left"), 210.0);

        const PreparedReport r = ReportEngine::prepare(*back, ds.data());
        QCOMPARE(itemTexts(r.pages[0], "Code1"), QStringList{"000600"});
        QCOMPARE(itemTexts(r.pages[0], added), QStringList{"000600"});
        const QString pdf = m_tmp.filePath("designed.pdf");
        QVERIFY2(ReportPainter::writePdf(r, pdf, &error), qPrintable(error));
        // The sorted decode shows three symbols: the added barcode as Code128 carrying the waybill
        // number, the untouched Code39 of Keep1, and Code1 now a QR symbol with the same number.
        QCOMPARE(decodePage(pdf, 1), QStringList({"CODE-128:000600", "CODE-39:K-1", "QR-Code:000600"}));
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestBarcode)
#include "tst_barcode.moc"
