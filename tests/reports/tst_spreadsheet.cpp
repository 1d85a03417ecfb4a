/*
 * Checks spreadsheet export by writing .xls and .xlsx files into a temporary directory and reading
 * them back through readWorkbook, which returns JSON sheets with name, rows, cells, types and
 * merged ranges. Plain tables go through Spreadsheet::exportTable and prepared reports through
 * exportReport, which turns band layout into rows, columns and merged cells. Raw Workbook objects
 * go through xlsBytes and writeXls to probe the binary format's size boundaries. Dates are checked
 * as serial day numbers counted from 1899-12-30, with the time of day as a fraction. m_dir is
 * shared by all tests and removed with the test object.
 */
#include "WorkbookReader.h"
#include "reports/FrxTemplate.h"
#include "reports/ReportEngine.h"
#include "reports/Spreadsheet.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Files are read back by an independent reader (xlrd), not by our own code.
class TestSpreadsheet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static constexpr int kDateCell = 3; // xlrd's type of a date cell
    static QJsonObject readBack(const QString& path) { return readWorkbook(path); }
    // Row r of a sheet's cell grid; exportTable writes the header at row 0, so data row i reads
    // back at index i + 1.
    static QJsonArray row(const QJsonObject& sheet, int r) { return sheet["cells"].toArray()[r].toArray(); }

private slots:
    void gridWithChineseSheetNameAndNumbers_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << "xls";
        QTest::newRow("xlsx") << "xlsx";
    }
    void gridWithChineseSheetNameAndNumbers()
    {
        QFETCH(QString, suffix);
        const QString path = m_dir.filePath("财务凭证表." + suffix);
        // The rows mix a leading-zero string that must stay text, negative and tiny decimals, an
        // int, a qint64 beyond 32 bits, a null QVariant read back as an empty string, XML-special
        // characters, and a QDate.
        const QList<QVariantList> rows = {{"000123", -12.5, 3, "收入"},
                                          {"运单号很长的一行", 1234567.89, qint64(9000000000LL), QVariant()},
                                          {"A&B<c>", 0.001, -7, QDate(2024, 3, 5)}};
        QString error;
        // The last argument names the sheet. The file uses a different name, so the sheet-name
        // check shows the argument is used instead of the file name.
        QVERIFY2(Spreadsheet::exportTable({"运单号", "金额", "件数", "摘要"}, rows, path, &error, "财务凭证"),
                 qPrintable(error));
        const QJsonObject book = readBack(path);
        const QJsonArray sheets = book["sheets"].toArray();
        QCOMPARE(sheets.size(), 1);
        const QJsonObject sh = sheets[0].toObject();
        QCOMPARE(sh["name"].toString(), QStringLiteral("财务凭证"));
        // Four rows: the header plus three data rows.
        QCOMPARE(sh["rows"].toInt(), 4);
        QCOMPARE(row(sh, 0)[0].toString(), QStringLiteral("运单号"));
        QCOMPARE(row(sh, 0)[3].toString(), QStringLiteral("摘要"));
        QCOMPARE(row(sh, 1)[0].toString(), QStringLiteral("000123"));
        QCOMPARE(row(sh, 1)[1].toDouble(), -12.5);
        QCOMPARE(row(sh, 1)[2].toDouble(), 3.0);
        QCOMPARE(row(sh, 2)[1].toDouble(), 1234567.89);
        QCOMPARE(row(sh, 2)[2].toDouble(), 9000000000.0);
        QCOMPARE(row(sh, 2)[3].toString(), QString());
        QCOMPARE(row(sh, 3)[0].toString(), QStringLiteral("A&B<c>"));
        QCOMPARE(row(sh, 3)[1].toDouble(), 0.001);
        // A date is a date cell: the day number, shown as a date.
        QCOMPARE(sh["types"].toArray()[3].toArray()[3].toInt(), kDateCell);
        // 1899-12-30 is serial day zero, so 2024-03-05 is stored as its day count from that date.
        QCOMPARE(row(sh, 3)[3].toDouble(), double(QDate(1899, 12, 30).daysTo(QDate(2024, 3, 5))));
    }

    void datesAreDateCells_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << "xls";
        QTest::newRow("xlsx") << "xlsx";
    }
    void datesAreDateCells()
    {
        QFETCH(QString, suffix);
        const QString path = m_dir.filePath("dates." + suffix);
        const QDate day(2024, 5, 6);
        // Midnight as a QDateTime must still be a date cell with no fraction, while the string
        // "2024-05-06" must stay text in a table export.
        const QList<QVariantList> rows = {{day, QDateTime(day, QTime(9, 30)), QDateTime(day, QTime(0, 0)), "2024-05-06"}};
        QString error;
        QVERIFY2(Spreadsheet::exportTable({"日期", "时间", "零点", "文字"}, rows, path, &error), qPrintable(error));
        const QJsonObject sh = readBack(path)["sheets"].toArray()[0].toObject();
        const QJsonArray types = sh["types"].toArray()[1].toArray();
        const double serial = QDate(1899, 12, 30).daysTo(day);
        for (int c : {0, 1, 2}) QCOMPARE(types[c].toInt(), kDateCell);
        QCOMPARE(row(sh, 1)[0].toDouble(), serial);
        // 09:30 is 9.5 hours, so 9.5/24 of a day is added to the day's serial.
        QCOMPARE(row(sh, 1)[1].toDouble(), serial + 9.5 / 24);
        QCOMPARE(row(sh, 1)[2].toDouble(), serial);
        QVERIFY(types[3].toInt() != kDateCell); // text stays text in a grid
    }

    void reportDatesAreDateCells()
    {
        // In a report export, memo text that reads as a valid date or date-time becomes a date
        // cell; "2024-13-45", with month 13, stays text.
        const QByteArray xml =
            "<TfrxReport><TfrxReportPage Name=\"P\">\n"
            "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"20\" Width=\"718\">"
            "<TfrxMemoView Name=\"a\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"2024-05-06\"/>"
            "<TfrxMemoView Name=\"b\" Left=\"200\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"2024-05-06 09:30\"/>"
            "<TfrxMemoView Name=\"c\" Left=\"400\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"2024-13-45\"/>"
            "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
        auto t = Frx::parse(xml, nullptr);
        QVERIFY(t);
        ReportData data;
        const PreparedReport r = ReportEngine::prepare(*t, data);
        const QString path = m_dir.filePath("report-dates.xls");
        QString error;
        QVERIFY2(Spreadsheet::exportReport(r, path, &error), qPrintable(error));
        const QJsonObject sh = readBack(path)["sheets"].toArray()[0].toObject();
        // The report has no header row, so the title band's cells are row 0.
        const QJsonArray types = sh["types"].toArray()[0].toArray();
        const double serial = QDate(1899, 12, 30).daysTo(QDate(2024, 5, 6));
        QCOMPARE(types[0].toInt(), kDateCell);
        QCOMPARE(row(sh, 0)[0].toDouble(), serial);
        QCOMPARE(types[1].toInt(), kDateCell);
        QCOMPARE(row(sh, 0)[1].toDouble(), serial + 9.5 / 24);
        QCOMPARE(row(sh, 0)[2].toString(), QStringLiteral("2024-13-45")); // no such day: text
    }

    void xlsEdgeCases_data()
    {
        QTest::addColumn<int>("sheetCount");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("longText"); // characters of one long Chinese string
        // The row names give the xls boundaries being probed: a stream under 4096 bytes, more than
        // one sheet, a shared string table over 8224 bytes split inside a UTF-16 string, and more
        // than 128 sectors.
        QTest::newRow("empty sheet, stream under 4096 bytes") << 1 << 0 << 0;
        QTest::newRow("two sheets") << 2 << 3 << 0;
        QTest::newRow("SST over 8224 bytes split inside a UTF-16 string") << 1 << 5 << 9000;
        QTest::newRow("more than 128 sectors, many strings") << 1 << 6000 << 0;
    }
    void xlsEdgeCases()
    {
        QFETCH(int, sheetCount);
        QFETCH(int, rowCount);
        QFETCH(int, longText);
        Workbook book;
        for (int s = 0; s < sheetCount; ++s) {
            Sheet& sh = book.addSheet(QStringLiteral("表%1").arg(s + 1));
            for (int r = 0; r < rowCount; ++r) {
                sh.setText(r, 0, QStringLiteral("第%1行 货物名称").arg(r));
                sh.setNumber(r, 1, r * 1.5 - 100);
                sh.setText(r, 2, QStringLiteral("x%1").arg(r)); // Latin-1 strings among the wide ones
            }
            if (longText) {
                QString t;
                for (int i = 0; i < longText; ++i)
                    t += QChar(0x4E00 + i % 500);
                sh.setText(rowCount, 0, t);
                // A short string after the long one shows whether a split record damaged what
                // follows it.
                sh.setText(rowCount + 1, 0, QStringLiteral("之后"));
            }
        }
        QString error;
        const QByteArray bytes = Spreadsheet::xlsBytes(book, &error);
        QVERIFY2(!bytes.isEmpty(), qPrintable(error));
        // The container is built of 512-byte sectors, so the length is a whole number of them;
        // 6000 rows must take more than 130 sectors.
        QCOMPARE(bytes.size() % 512, 0);
        if (rowCount >= 6000) QVERIFY(bytes.size() / 512 > 130);
        const QString path = m_dir.filePath(QStringLiteral("edge.xls"));
        // The same workbook is written to disk for the reader; xlsBytes was called only to check
        // its size.
        QVERIFY(Spreadsheet::writeXls(book, path, &error));
        const QJsonObject read = readBack(path);
        const QJsonArray sheets = read["sheets"].toArray();
        QCOMPARE(sheets.size(), sheetCount);
        for (int s = 0; s < sheetCount; ++s) {
            const QJsonObject sh = sheets[s].toObject();
            QCOMPARE(sh["name"].toString(), QStringLiteral("表%1").arg(s + 1));
            // longText adds two rows, the long string and "之后", after the data rows.
            QCOMPARE(sh["rows"].toInt(), rowCount + (longText ? 2 : 0));
            for (int r : {0, rowCount / 2, rowCount - 1}) {
                // For each sheet this checks the first, middle and last rows; with zero rows all
                // three are skipped, and with three rows it checks 0, 1 and 2.
                if (r < 0 || r >= rowCount) continue;
                QCOMPARE(row(sh, r)[0].toString(), QStringLiteral("第%1行 货物名称").arg(r));
                QCOMPARE(row(sh, r)[1].toDouble(), r * 1.5 - 100);
                QCOMPARE(row(sh, r)[2].toString(), QStringLiteral("x%1").arg(r));
            }
            if (longText) {
                const QString t = row(sh, rowCount)[0].toString();
                QCOMPARE(t.size(), longText);
                QCOMPARE(t.at(longText - 1), QChar(0x4E00 + (longText - 1) % 500));
                QCOMPARE(row(sh, rowCount + 1)[0].toString(), QStringLiteral("之后"));
            }
        }
    }

    void preparedReportKeepsLayout()
    {
        // The title memo is 600 wide and spans the data columns at 0–200, 200–350 and 350–600.
        const QByteArray xml =
            "<TfrxReport><TfrxReportPage Name=\"P\">\n"
            "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"30\" Width=\"718\"><TfrxMemoView Name=\"t\" Left=\"0\" "
            "Top=\"0\" Width=\"600\" Height=\"30\" HAlign=\"haCenter\" Text=\"业务量统计表\"/></TfrxReportTitle>\n"
            "<TfrxMasterData Name=\"M\" Top=\"40\" Height=\"20\" Width=\"718\" DataSetName=\"Order\">\n"
            "<TfrxMemoView Name=\"a\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" Frame.Typ=\"15\" "
            "Text=\"[Order.&#34;发货方&#34;]\"/>\n"
            "<TfrxMemoView Name=\"b\" Left=\"200\" Top=\"0\" Width=\"150\" Height=\"20\" Frame.Typ=\"15\" "
            "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" HAlign=\"haRight\" "
            "Text=\"[Order.&#34;总金额&#34;]\"/>\n"
            "<TfrxMemoView Name=\"c\" Left=\"350\" Top=\"0\" Width=\"250\" Height=\"20\" Frame.Typ=\"15\" "
            "Text=\"[Order.&#34;运单号&#34;]\"/>\n"
            "</TfrxMasterData></TfrxReportPage></TfrxReport>";
        auto t = Frx::parse(xml, nullptr);
        QVERIFY(t);
        ReportData data;
        ReportDataset& d = data.dataset("Order");
        d.fields = {"发货方", "总金额", "运单号"};
        d.rows = {{"甲公司", 1234.5, "000001"}, {"乙公司", 20, "000002"}};
        const PreparedReport r = ReportEngine::prepare(*t, data);
        const QString path = m_dir.filePath("report.xls");
        QString error;
        QVERIFY2(Spreadsheet::exportReport(r, path, &error, "业务量"), qPrintable(error));
        const QJsonObject sh = readBack(path)["sheets"].toArray()[0].toObject();
        // Three rows: the title and one per dataset row.
        QCOMPARE(sh["rows"].toInt(), 3);
        QCOMPARE(row(sh, 0)[0].toString(), QStringLiteral("业务量统计表"));
        QCOMPARE(row(sh, 1)[0].toString(), QStringLiteral("甲公司"));
        // The formatted numeric memo still lands as the number 1234.5, while "000001" stays text.
        QCOMPARE(row(sh, 1)[1].toDouble(), 1234.5);
        QCOMPARE(row(sh, 1)[2].toString(), QStringLiteral("000001"));
        QCOMPARE(row(sh, 2)[0].toString(), QStringLiteral("乙公司"));
        // The title spans the three columns: one merged range of row 0, columns 0..2.
        QCOMPARE(sh["merged"].toArray(), QJsonArray({QJsonArray({0, 1, 0, 3})}));
    }
};

int main(int argc, char** argv)
{
    // A QGuiApplication is created as in the layout tests, since prepare lays out text before
    // export.
    QGuiApplication app(argc, argv);
    TestSpreadsheet t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_spreadsheet.moc"
