// Piece labels to PDF: waybills of 3 + 2 pieces through Label.fr3, at three sizes, so the time
// per label shows whether the cost grows linearly. Prints the ratio against the raw SQL floor.
//   bench_labels [--pdf <file>]   (--pdf keeps the 1,000-waybill PDF for looking at it)
// "cpu ms" is the process CPU time over fill, layout and pdf.
#include "BenchDatabases.h"
#include "../tests/reports/SampleWaybills.h"
#include "TestDb.h"
#include "reports/FrxTemplate.h"
#include "reports/ReportDatasets.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPainter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <ctime>

namespace {

QTextStream out(stdout);

// CPU time of this process, in ms: on a machine shared with other work the wall time swings with
// the load, the CPU time far less.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The two queries the labels need, read to the end, and nothing else.
double rawFloorMs(Database& db, const QList<qint64>& ids)
{
    QElapsedTimer t;
    t.start();
    for (int start = 0; start < ids.size(); start += 500) {
        QStringList marks;
        QVariantList params;
        for (qint64 id : ids.mid(start, 500)) {
            marks << "?";
            params << id;
        }
        for (const char* sql : {"select * from vsaleorder where id in (%1)", "select * from SaleOrderDetail where orderid in (%1)"}) {
            QSqlQuery q = db.query(QString::fromLatin1(sql).arg(marks.join(',')), params);
            while (q.next()) q.value(0);
        }
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

static int runBench(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pi = args.indexOf("--pdf");
    TestDb::HomeDir home;
    auto db = TestDb::fresh();
    SampleWaybills::setCompany(*db);
    QList<qint64> ids;
    db->transaction([&] {
        for (int i = 0; i < 1000; ++i) {
            const qint64 id = SampleWaybills::add(*db, QStringLiteral("%1").arg(i + 1, 8, 10, QChar('0')), 2);
            db->exec("UPDATE SaleOrderDetail SET 件数=CASE WHEN id=(SELECT MIN(id) FROM SaleOrderDetail WHERE orderid=?) "
                     "THEN '3' ELSE '2' END WHERE orderid=?",
                     {id, id});
            ids << id;
        }
    });
    auto t = Frx::load(QStringLiteral(KARVEL_TEMPLATES_DIR "/Label.fr3"), nullptr);
    QTemporaryDir tmp;
    out << "Piece labels to PDF (Label.fr3, 100 x 70 mm, 5 pieces a waybill)\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9\n")
               .arg("waybills", 9).arg("labels", 7).arg("fill ms", 9).arg("layout ms", 10).arg("pdf ms", 8)
               .arg("total ms", 9).arg("cpu ms", 8).arg("ms/label", 9).arg("x SQL floor", 12);
    for (int n : {200, 500, 1000}) {
        const QList<qint64> part = ids.mid(0, n);
        const double floor = rawFloorMs(*db, part);
        ReportDatasets ds(*db);
        ds.data();
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = cpuMs();
        const int labels = ds.fillPieces(part);
        const double fill = timer.nsecsElapsed() / 1e6;
        const PreparedReport r = ReportEngine::prepare(*t, ds.data());
        const double layout = timer.nsecsElapsed() / 1e6 - fill;
        const QString pdf = n == 1000 && pi >= 0 && pi + 1 < args.size() ? args[pi + 1] : tmp.filePath(QStringLiteral("labels%1.pdf").arg(n));
        QString error;
        if (!ReportPainter::writePdf(r, pdf, &error)) out << "error: " << error << "\n";
        const double total = timer.nsecsElapsed() / 1e6;
        const double cpu = cpuMs() - cpu0;
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9   (%10 pages, %11 KB)\n")
                   .arg(n, 9).arg(labels, 7).arg(fill, 9, 'f', 1).arg(layout, 10, 'f', 1).arg(total - fill - layout, 8, 'f', 1)
                   .arg(total, 9, 'f', 1).arg(cpu, 8, 'f', 1).arg(total / qMax(1, labels), 9, 'f', 3).arg(total / floor, 12, 'f', 1)
                   .arg(r.pages.size()).arg(QFile(pdf).size() / 1024);
    }
    out << "target: 1,000 waybills x 5 pieces under 5000 ms; ms/label flat across sizes\n";
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
