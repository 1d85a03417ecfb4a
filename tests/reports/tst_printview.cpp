/*
 * Drives the print preview dialog, the template designer, the report engine and the report
 * command-line program against a fresh database. Each test starts with a new home directory and
 * database, sample company data and a PdfPrompt installed as the prompt, so dialog answers come
 * from queues set by the test. Printing is checked through the isprint count of the saleorder row
 * and the note the preview shows. PDF output is checked by its text, extracted with pdftotext. The
 * static silent-printer hook is cleared in init so one test's hook cannot reach the next.
 */
#include "SampleWaybills.h"
#include "ScriptedPrompt.h"
#include "TestDb.h"
#include "reports/FrxTemplate.h"
#include "reports/ReportDatasets.h"
#include "reports/ReportEngine.h"
#include "reports/TPrintView.h"
#include "reports/TReportDesigner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Accepts or cancels the printer dialog from the queue, and points an accepted printer at a PDF.
class PdfPrompt : public ScriptedPrompt
{
public:
    // Set by each test before it triggers a print; an empty value is only used with a cancelled
    // dialog.
    QString output;
    bool choosePrinter(QWidget* w, QPrinter* p) override
    {
        const bool ok = ScriptedPrompt::choosePrinter(w, p);
        // Only an accepted dialog gets the output file, so a cancel leaves the printer as the
        // preview set it.
        if (ok) p->setOutputFileName(output);
        return ok;
    }
};

QString pdfText(const QString& path)
{
    QProcess p;
    // If pdftotext cannot start or produces nothing, an empty string comes back, and every
    // contains check on it fails.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(60000);
    // Read as written: a mailed PDF must be searchable for the very characters printed.
    return QString::fromUtf8(p.readAllStandardOutput());
}

// KARVEL_TEMPLATES_DIR must be a string literal, because it is joined to "/" at compile time.
QString templ(const QString& name) { return QStringLiteral(KARVEL_TEMPLATES_DIR "/") + name; }

} // namespace

class TestPrintView : public QObject
{
    Q_OBJECT

    std::unique_ptr<Database> m_db;
    // Replaced in every init, so each test gets its own home directory.
    std::unique_ptr<TestDb::HomeDir> m_home;
    QTemporaryDir m_tmp;
    // Points at the prompt handed to Prompt::install; it is only used between init and cleanup.
    PdfPrompt* m_prompt = nullptr;

    // isprint is the stored number of completed dialog prints for that waybill.
    int isprint(qint64 id) { return m_db->value("select isprint from saleorder where id=?", {id}).toInt(); }

private slots:
    void init()
    {
        m_home = std::make_unique<TestDb::HomeDir>();
        // The home directory is set up before the database.
        m_db = TestDb::fresh();
        SampleWaybills::setCompany(*m_db);
        auto p = std::make_unique<PdfPrompt>();
        // The raw pointer is taken before ownership moves into Prompt::install.
        m_prompt = p.get();
        Prompt::install(std::move(p));
        // The silent-printer hook is static, so a hook set by an earlier test (which may capture
        // its locals) is cleared here.
        TPrintView::setSilentPrinterSetup({});
    }
    void cleanup()
    {
        Prompt::install(nullptr);
        // The database is released at the end of each test instead of waiting for the next init.
        m_db.reset();
    }

    // First print stores 1, the second 2; the note always shows the number of the print to come.
    void printCountCountsPrints()
    {
        const qint64 id = SampleWaybills::add(*m_db, "000123", 2);
        ReportDatasets ds(*m_db);
        for (int round = 1; round <= 2; ++round) {
            // Each round refills the datasets and opens a new view, so the note reads the count
            // stored by the previous round.
            ds.fillOrder(id);
            TPrintView view(ds.data(), m_db.get());
            view.ReportPath = templ("SaleOrder.fr3");
            view.Print = true;
            view.print_id = QString::number(id);
            view.openView();
            QCOMPARE(view.noteText(), QStringLiteral("第  %1  次打印").arg(round));
            QVERIFY(view.noteVisible());
            QVERIFY(!view.prepared().isEmpty());
            m_prompt->output = m_tmp.filePath(QStringLiteral("print%1.pdf").arg(round));
            // One queued true accepts the printer dialog opened by the print button.
            m_prompt->answers = {true};
            view.findChild<QPushButton*>("print")->click();
            QCOMPARE(view.result(), int(QDialog::Accepted));
            QCOMPARE(isprint(id), round);
            // Once printed, the note is hidden.
            QVERIFY(!view.noteVisible());
        }
        // The printed waybill holds its number, parties and goods.
        const QString text = pdfText(m_tmp.filePath("print1.pdf"));
        for (const char* s : {"000123", "华美服装厂23", "北方商贸公司", "纯棉T恤", "牛仔裤", "顺达物流有限公司", "350.50"})
            QVERIFY2(text.contains(QString::fromUtf8(s)), s);
    }

    // The designer's datasets after a failed load: the designer shows the error instead of ending
    // the program, and the next use loads them (they do not stay empty for the rest of the run).
    void designerDataLoadsAgainAfterFailure()
    {
        ReportDatasets ds(*m_db);
        // Dropping the view makes the next dataset load throw DbError.
        m_db->execRaw(QStringLiteral("DROP VIEW Vsaleorder"));
        QVERIFY_THROWS_EXCEPTION(DbError, ds.data());
        // The lambda holds ds by reference, so the source is reset before ds goes out of scope.
        setDesignerDataSource([&ds]() { return &ds.data(); });
        openTemplateDesigner(nullptr, templ("SaleOrder.fr3"));
        setDesignerDataSource({});
        // Exactly one message means the failed load was reported once and did not escape as an
        // exception.
        QCOMPARE(m_prompt->messages().size(), 1);
        QVERIFY2(m_prompt->lastMessage().contains(QStringLiteral("数据库操作失败")), qPrintable(m_prompt->lastMessage()));
        // The recreated view has an orderid alias, which the saleorder dataset is expected to
        // list.
        m_db->execRaw(QStringLiteral("CREATE VIEW Vsaleorder AS SELECT s.*, s.id AS orderid FROM SaleOrder s"));
        QVERIFY(ds.data().dataset(QStringLiteral("Order")).fields.contains(QStringLiteral("运单号"), Qt::CaseInsensitive));
        QVERIFY(ds.data().dataset(QStringLiteral("saleorder")).fields.contains(QStringLiteral("orderid"), Qt::CaseInsensitive));
    }

    void cancelOrPrinterErrorWritesNothing_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("output");
        // Two ways to fail: the dialog cancelled, or accepted with an output file in a directory
        // that does not exist.
        QTest::newRow("cancelled dialog") << false << QString();
        QTest::newRow("printer error") << true << QStringLiteral("/nonexistent-dir/x.pdf");
    }
    void cancelOrPrinterErrorWritesNothing()
    {
        QFETCH(bool, accept);
        QFETCH(QString, output);
        // The third argument is the stored print count: 3 here, so the note below shows 4, the
        // print to come.
        const qint64 id = SampleWaybills::add(*m_db, "000200", 1, 3);
        ReportDatasets ds(*m_db);
        ds.fillOrder(id);
        TPrintView view(ds.data(), m_db.get());
        view.ReportPath = templ("SaleOrder.fr3");
        view.Print = true;
        view.print_id = QString::number(id);
        view.openView();
        QCOMPARE(view.noteText(), QStringLiteral("第  4  次打印"));
        m_prompt->output = output;
        m_prompt->answers = {accept};
        // Any failure must leave the dialog rejected, the count at 3 and the note still shown.
        QVERIFY(!view.printWithDialog());
        QCOMPARE(view.result(), int(QDialog::Rejected));
        QCOMPARE(isprint(id), 3);
        QVERIFY(view.noteVisible());
    }

    void silentPrintAndPdfExportLeaveTheCount()
    {
        const qint64 id = SampleWaybills::add(*m_db, "000300", 1);
        ReportDatasets ds(*m_db);
        ds.fillOrder(id);
        TPrintView view(ds.data(), m_db.get());
        view.ReportPath = templ("SaleOrder.fr3");
        view.Print = true;
        view.print_id = QString::number(id);
        view.openView();
        // The queued file name answers the save dialog opened by exportPdf.
        m_prompt->files = {m_tmp.filePath("mail.pdf")};
        QVERIFY(view.exportPdf());
        QVERIFY(pdfText(m_tmp.filePath("mail.pdf")).contains("000300"));
        const QString silent = m_tmp.filePath("silent.pdf");
        // The hook captures silent by reference; init clears it before the next test.
        TPrintView::setSilentPrinterSetup([&](QPrinter& p) { p.setOutputFileName(silent); });
        view.findChild<QPushButton*>("printSilent")->click();
        QCOMPARE(view.result(), int(QDialog::Accepted));
        QVERIFY(QFile::exists(silent));
        // Neither the PDF export nor the silent print changes the count, which stays at 0.
        QCOMPARE(isprint(id), 0);
        // Silent printing must not open the printer dialog; an empty shown list also passes.
        QVERIFY(!m_prompt->shown.size() || m_prompt->shown.last().kind != "printer");
    }

    // The PDF's proposed name says what it holds: the waybill's number, or the shipping list.
    void pdfNamedAfterWhatItShows()
    {
        const qint64 id = SampleWaybills::add(*m_db, "000300", 1);
        ReportDatasets ds(*m_db);
        QStringList proposed;
        // The show functions run the preview modally and do not return until it closes. So the
        // export is queued with a zero timer before each call, runs inside the modal loop, and
        // ends it with reject.
        const auto exportFromPreview = [&] {
            QTimer::singleShot(0, this, [&] {
                auto* view = qobject_cast<TPrintView*>(QApplication::activeModalWidget());
                QVERIFY(view);
                m_prompt->files = {m_tmp.filePath("named.pdf")};
                QTest::mouseClick(view->findChild<QPushButton*>("exportPdf"), Qt::LeftButton);
                // The proposed name, then a message that says where the file went.
                const qsizetype n = m_prompt->shown.size();
                QVERIFY(n >= 2);
                QCOMPARE(m_prompt->shown[n - 2].kind, QStringLiteral("save"));
                proposed << m_prompt->shown[n - 2].text;
                QCOMPARE(m_prompt->shown.last().text,
                         QStringLiteral("已导出PDF：") + QDir::toNativeSeparators(m_tmp.filePath("named.pdf")));
                QVERIFY(QFile::exists(m_tmp.filePath("named.pdf")));
                // Removed so the next export's existence check cannot pass on an older file.
                QFile::remove(m_tmp.filePath("named.pdf"));
                view->reject();
            });
        };
        exportFromPreview();
        TPrintView::showWaybill(nullptr, ds, templ("SaleOrder.fr3"), id);
        exportFromPreview();
        TPrintView::showShippingList(nullptr, ds, templ("OrderDetail.fr3"), {id});
        // Labels are named after their waybills.
        const qint64 second = SampleWaybills::add(*m_db, "000301", 2);
        exportFromPreview();
        TPrintView::showLabels(nullptr, ds, templ("Label.fr3"), {id});
        exportFromPreview();
        TPrintView::showLabels(nullptr, ds, templ("Label.fr3"), {id, second});
        // A waybill's name gets a prefix, the shipping list has a fixed name, and labels join
        // waybill numbers with an underscore.
        QCOMPARE(proposed, QStringList({"运单000300.pdf", "发货打印清单.pdf", "000300.pdf", "000300_000301.pdf"}));
    }

    void labelNames_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("name");
        // Repeated numbers collapse to one, so three pieces of one waybill give 0001.
        QTest::newRow("one waybill, several pieces") << QStringList{"0001", "0001", "0001"} << "0001";
        // Numbers are trimmed before joining, so " 0002 " becomes 0002.
        QTest::newRow("two waybills") << QStringList{"0001", " 0002 "} << "0001_0002";
        // With five numbers, only the first three are joined, followed by a suffix with the total,
        // 5.
        QTest::newRow("many waybills") << QStringList{"1", "2", "3", "4", "5"} << "1_2_3等5单";
        // The slash and the colon are each replaced with an underscore.
        QTest::newRow("unsafe characters") << QStringList{"A/1:2"} << "A_1_2";
        // If every number is blank, a fixed label name is used.
        QTest::newRow("no number") << QStringList{"", " "} << "货物标签";
    }
    void labelNames()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QString, name);
        QCOMPARE(TPrintView::labelDocumentName(numbers), name);
    }

    void missingTemplateLeavesPreviewEmpty()
    {
        const qint64 id = SampleWaybills::add(*m_db, "000400", 1);
        ReportDatasets ds(*m_db);
        ds.fillOrder(id);
        TPrintView view(ds.data(), m_db.get());
        // The file does not exist, so the view opens with nothing prepared.
        view.ReportPath = m_tmp.filePath("nothere.fr3");
        view.Print = true;
        view.print_id = QString::number(id);
        view.openView();
        QVERIFY(view.prepared().isEmpty());
        // With nothing prepared, printing fails and the count is never written.
        QVERIFY(!view.printWithDialog());
        QCOMPARE(isprint(id), 0);
    }

    // Three waybills on one shipping list: each with only its own lines.
    void shippingListKeepsLinesWithTheirWaybill()
    {
        const qint64 a = SampleWaybills::add(*m_db, "000501", 1);
        const qint64 b = SampleWaybills::add(*m_db, "000502", 3);
        const qint64 c = SampleWaybills::add(*m_db, "000503", 2);
        ReportDatasets ds(*m_db);
        // The waybills are passed out of id order. The list follows the order given, so 000503
        // comes first.
        ds.fillShippingList({c, a, b});
        auto t = Frx::load(templ("OrderDetail.fr3"), nullptr);
        QVERIFY(t);
        const PreparedReport r = ReportEngine::prepare(*t, ds.data());
        // Any engine warning fails the test and is shown in the failure message.
        QVERIFY2(r.warnings.isEmpty(), qPrintable(r.warnings.join('\n')));
        QStringList seq; // waybill numbers and goods in page order
        for (const auto& p : r.pages)
            for (const auto& it : p.items)
                if (it.text.startsWith("0005") || it.text == "纯棉T恤" || it.text == "牛仔裤" || it.text == "羽绒服") seq << it.text;
        // Each waybill's goods follow its number only: 000501 has one line, 000503 two and 000502
        // three, matching the second argument given to add.
        QCOMPARE(seq, QStringList({"000503", "纯棉T恤", "牛仔裤", "000501", "纯棉T恤", "000502", "纯棉T恤", "牛仔裤", "羽绒服"}));
    }

    // The designer edits and saves; the engine renders the change.
    void designerEditsAndSaves()
    {
        const QString path = m_tmp.filePath("SaleOrder.fr3");
        // QFile::copy does not overwrite, so any earlier copy is removed first. The shipped
        // template itself is never edited.
        QFile::remove(path);
        QVERIFY(QFile::copy(templ("SaleOrder.fr3"), path));
        const qint64 id = SampleWaybills::add(*m_db, "000600", 1);
        ReportDatasets ds(*m_db);
        ds.fillOrder(id);
        TReportDesigner d(path, &ds.data());
        QString error;
        QVERIFY2(d.load(&error), qPrintable(error));
        QVERIFY(d.selectObject("ReportTitle1"));
        d.addMemo();
        const QString added = d.selectedName();
        QVERIFY(!added.isEmpty());
        d.setSelectedText(QStringLiteral("加急件："));
        // The field reference goes into the selected memo after its text, so the rendered text is
        // the prefix plus the waybill number.
        d.insertField("Order", "运单号");
        d.moveSelected(500, 2);
        d.resizeSelected(80, 4);
        d.setSelectedFrame(15);
        d.setSelectedHAlign("haRight");
        d.addMemo();
        d.setSelectedText("临时");
        // Undo runs in reverse order: first the second memo's text, then the second memo itself.
        QVERIFY(d.undo()); // text
        QVERIFY(d.undo()); // the second memo
        // The first added memo is selected again before the margins are set and the file saved.
        QVERIFY(d.selectObject(added));
        d.setMargins(12, 10, 8, 10);
        QVERIFY(d.save());
        // Saving clears the modified flag.
        QVERIFY(!d.isModified());

        auto t = Frx::load(path, &error);
        QVERIFY2(t, qPrintable(error));
        const PreparedReport r = ReportEngine::prepare(*t, ds.data());
        const PreparedItem* found = nullptr;
        for (const auto& it : r.pages[0].items) {
            if (it.text == QStringLiteral("加急件：000600")) found = &it;
            // Neither undone change may appear on the rendered page.
            QVERIFY(it.text != QStringLiteral("临时"));
        }
        QVERIFY(found);
        QCOMPARE(found->object->frame.typ, 15);
        // haRight is stored as horizontal alignment 1.
        QCOMPARE(found->object->hAlign, 1);
        QCOMPARE(found->rect.width(), 200.0);
        // The left edge is the 12 mm left margin in pixels plus the 500 passed to moveSelected.
        QCOMPARE(found->rect.left(), 12 * kPxPerMm + 500);
        // Everything else survived the round trip.
        const QByteArray saved = Frx::write(*t);
        // The designer's save keeps the script and the second dataset from the original template.
        QVERIFY(saved.contains("ScriptText.Text"));
        QVERIFY(saved.contains("DataSetName=\"OrderItem\""));
    }

    void cliWritesPdfOfAStoredWaybill()
    {
        // Other backends are skipped unless KARVEL_TEST_PG is set.
        if (TestDb::backend() != TestDb::Backend::SQLite && qEnvironmentVariableIsEmpty("KARVEL_TEST_PG")) QSKIP("no server");
        const qint64 id = SampleWaybills::add(*m_db, "000777", 2);
        const QString out = m_tmp.filePath("cli.pdf");
        QProcess p;
        // The program reads the waybill through the test's own connection and writes the PDF to
        // out.
        p.start(QStringLiteral(KARVEL_REPORT_EXE), {"--connection", TestDb::lastConnection().toString(), "--template",
                                                     templ("SaleOrder.fr3"), "--order", QString::number(id), "--pdf", out});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QString text = pdfText(out);
        for (const char* s : {"000777", "华美服装厂77", "北方商贸公司", "纯棉T恤", "牛仔裤"}) QVERIFY2(text.contains(QString::fromUtf8(s)), s);
        // A missing waybill is an error, not an empty PDF.
        p.start(QStringLiteral(KARVEL_REPORT_EXE), {"--connection", TestDb::lastConnection().toString(), "--template",
                                                     templ("SaleOrder.fr3"), "--order", "999999", "--pdf", out + "2"});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(p.exitCode() != 0);
    }

    // The shipped templates use nothing the engine leaves out: the preview shows them without
    // the bar of omissions.
    void shippedTemplatesLeaveNothingOut()
    {
        // Every .fr3 file in the directory is checked; an empty directory passes without checks.
        for (const QString& name : QDir(QStringLiteral(KARVEL_TEMPLATES_DIR)).entryList({"*.fr3"})) {
            QString error;
            const auto t = Frx::load(templ(name), &error);
            QVERIFY2(t, qPrintable(error));
            const auto spec = TemplateSpec::build(*t);
            // A warning names the template that caused it.
            QVERIFY2(spec->warnings.isEmpty(), qPrintable(name + ": " + spec->warnings.join('\n')));
            QVERIFY2(!spec->pages.isEmpty(), qPrintable(name));
        }
    }

    // karvel-report says what a template left out; it fails when a page got none of its data,
    // and with --strict on any warning. Nothing is written when it fails.
    void cliWarningsAndExitCodes_data()
    {
        QTest::addColumn<QByteArray>("objects");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        const QByteArray number = "<TfrxMemoView Name=\"no\" Width=\"200\" Height=\"20\" Text=\"[Order.&#34;运单号&#34;]\"/>";
        const QByteArray rich = "<TfrxRichView Name=\"Rich1\" Width=\"200\" Height=\"20\"/>";
        // Exit 0 without warnings, 0 with a warning for an unsupported rich text object, 3 when
        // --strict turns that warning into a failure, and 2 when a page references a dataset that
        // gets no data.
        QTest::newRow("clean") << number << false << 0 << "";
        QTest::newRow("warned") << number + rich << false << 0 << "warning: Rich1";
        QTest::newRow("strict") << number + rich << true << 3 << "--strict";
        QTest::newRow("no data found")
            << QByteArray("<TfrxMemoView Name=\"c\" Width=\"200\" Height=\"20\" Text=\"[frxDBDataset1.&#34;Name&#34;]\"/>") << false << 2
            << "Page1";
    }
    void cliWarningsAndExitCodes()
    {
        if (TestDb::backend() != TestDb::Backend::SQLite && qEnvironmentVariableIsEmpty("KARVEL_TEST_PG")) QSKIP("no server");
        QFETCH(QByteArray, objects);
        QFETCH(bool, strict);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);
        const qint64 id = SampleWaybills::add(*m_db, "000778", 1);
        // The file is named by the data tag, so each row writes its own template.
        const QString fr3 = m_tmp.filePath(QStringLiteral("cli-%1.fr3").arg(QTest::currentDataTag()));
        QFile f(fr3);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The row's objects are placed in a report title on Page1, so they print once.
        f.write("<TfrxReport><TfrxReportPage Name=\"Page1\"><TfrxReportTitle Name=\"T\" Height=\"40\" Width=\"700\">" + objects +
                "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
        f.close();
        const QString out = fr3 + ".pdf";
        QStringList args{"--connection", TestDb::lastConnection().toString(), "--template", fr3, "--order", QString::number(id), "--pdf", out};
        if (strict) args << "--strict";
        QProcess p;
        p.start(QStringLiteral(KARVEL_REPORT_EXE), args);
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(err.contains(stderrHas), qPrintable(err));
        // Every string contains the empty string, so the clean row instead checks that no program
        // message was printed.
        if (stderrHas.isEmpty()) QVERIFY2(!err.contains("karvel-report:"), qPrintable(err));
        // A PDF exists exactly when the program succeeds.
        QCOMPARE(QFile::exists(out), exitCode == 0);
        if (exitCode == 0) QVERIFY(pdfText(out).contains("000778"));
    }
};

KARVEL_DB_TEST_MAIN_GUI(TestPrintView)
#include "tst_printview.moc"
