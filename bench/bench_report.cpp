// Report benchmarks: a shipping list of many waybills to PDF, and one waybill's preview from the
// click to the first page painted. Prints timings and ratios against the raw SQL floor.
//   bench_report [--samples <dir>]   (--samples also writes each default template as a PDF there)
#include "BenchDatabases.h"
#include "../tests/reports/SampleWaybills.h"
#include "TestDb.h"
#include "reports/FrxTemplate.h"
#include "reports/ReportDatasets.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPainter.h"
#include "reports/ReportPreview.h"
#include "reports/TPrintView.h"
#include "reports/TReportDesigner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {

// Shared stdout stream that the shipping-list, preview and samples routines all print through.
QTextStream out(stdout);
// KARVEL_TEMPLATES_DIR is a string-literal macro joined with "/" at compile time, so
// templ("SaleOrder.fr3") yields "<templates dir>/SaleOrder.fr3".
QString templ(const QString& name) { return QStringLiteral(KARVEL_TEMPLATES_DIR "/") + name; }

// Times only the two SQL selects behind a shipping list. Ids go into IN lists of at most 500
// placeholders, so 1000 ids make two batches and four queries; each row's first value is read so
// the rows are actually fetched.
double rawFloorMs(Database& db, const QList<qint64>& ids)
{
    QElapsedTimer t;
    t.start();
    QStringList marks;
    QVariantList params;
    for (qint64 id : ids) {
        marks << "?";
        params << id;
        // A batch is sent when it reaches 500 or at the list's last id, so 250 ids go out as a
        // single batch of 250.
        if (marks.size() == 500 || id == ids.last()) {
            for (const char* sql : {"select * from vsaleorder where id in (%1)", "select * from VorderDetail where orderid in (%1)"}) {
                QSqlQuery q = db.query(QString::fromLatin1(sql).arg(marks.join(',')), params);
                while (q.next()) q.value(0);
            }
            marks.clear();
            params.clear();
        }
    }
    // nsecsElapsed is in nanoseconds; dividing by 1e6 gives milliseconds.
    return t.nsecsElapsed() / 1e6;
}

void shippingList(Database& db, const QList<qint64>& all, const QString& dir)
{
    // The template is loaded once and reused for all three sizes, so loading it is not in any
    // timing.
    auto t = Frx::load(templ("OrderDetail.fr3"), nullptr);
    out << "Shipping list to PDF (OrderDetail.fr3)\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n").arg("waybills", 9).arg("pages", 6).arg("fill ms", 9).arg("layout ms", 10)
               .arg("pdf ms", 8).arg("total ms", 9).arg("x SQL floor", 12);
    // Each size takes the first n ids of the 1000 created, for example ids[0..249] for 250.
    for (int n : {250, 500, 1000}) {
        const QList<qint64> ids = all.mid(0, n);
        // The floor is measured per size, so the ratio compares runs over the same ids.
        const double floor = rawFloorMs(db, ids);
        ReportDatasets ds(db);
        // ds.data() is called before the timer starts, so whatever it does is not counted in the
        // fill time.
        ds.data();
        QElapsedTimer timer;
        timer.start();
        ds.fillShippingList(ids);
        const double fill = timer.nsecsElapsed() / 1e6;
        const PreparedReport r = ReportEngine::prepare(*t, ds.data());
        // The timer keeps running, so each phase is the difference of readings: if fill ends at
        // 200 ms and prepare at 500 ms, layout is 300 ms; pdf is total minus both.
        const double layout = timer.nsecsElapsed() / 1e6 - fill;
        QString error;
        ReportPainter::writePdf(r, dir + QStringLiteral("/list%1.pdf").arg(n), &error);
        const double total = timer.nsecsElapsed() / 1e6;
        // ms/page divides by at least 1 page, so an empty report cannot divide by zero.
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7   (%8 ms/page)\n")
                   .arg(n, 9).arg(r.pages.size(), 6).arg(fill, 9, 'f', 1).arg(layout, 10, 'f', 1)
                   .arg(total - fill - layout, 8, 'f', 1).arg(total, 9, 'f', 1).arg(total / floor, 12, 'f', 1)
                   .arg(total / qMax(1, int(r.pages.size())), 0, 'f', 2);
    }
    out << "target: 1,000 waybills under 3000 ms; ms/page flat across sizes\n\n";
}

void preview(Database& db, qint64 id)
{
    out << "One waybill, click to first page painted (SaleOrder.fr3)\n";
    ReportDatasets ds(db);
    ds.data();
    QList<double> times, floors;
    // Six rounds; the first is dropped below, leaving five, whose median is the third after
    // sorting.
    for (int round = 0; round < 6; ++round) {
        QElapsedTimer f;
        f.start();
        // The floor for one waybill is the two single-row lookups, timed separately from the
        // paint.
        db.rows("select * from saleorder where id=?", {id});
        db.rows("select * from SaleOrderDetail where orderid=?", {id});
        floors << f.nsecsElapsed() / 1e6;
        QElapsedTimer timer;
        timer.start();
        // The timed span covers filling the datasets, building the view and painting its first
        // page.
        ds.fillOrder(id);
        TPrintView view(ds.data(), &db);
        view.ReportPath = templ("SaleOrder.fr3");
        view.Print = true;
        view.print_id = QString::number(id);
        bool painted = false;
        // Connected before show(), so a paint that happens during show() is still seen.
        QObject::connect(view.preview(), &ReportPreview::pagePainted, [&] { painted = true; });
        view.show();
        while (!painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        times << timer.nsecsElapsed() / 1e6;
        view.close();
    }
    times.removeFirst(); // the first round loads fonts
    floors.removeFirst();
    std::sort(times.begin(), times.end());
    std::sort(floors.begin(), floors.end());
    // With five values left, size()/2 = 2 picks the middle one.
    const double median = times[times.size() / 2], floor = floors[floors.size() / 2];
    out << QStringLiteral("median %1 ms (first-ever paint excluded); SQL floor %2 ms; ratio %3; target under 150 ms\n")
               .arg(median, 0, 'f', 1).arg(floor, 0, 'f', 2).arg(median / floor, 0, 'f', 1);
}

// Writes every default template as a PDF to dir, plus screenshots of the preview and the designer.
void samples(Database& db, qint64 one, const QList<qint64>& few, const QString& dir)
{
    // Two contact rows are inserted so the CustLinkView template has data to print.
    db.exec("INSERT INTO custlink (custid, 客户名称, 日期, 事项, 备注, 操作员) VALUES (1, '华美服装厂', ?, '电话回访，客户满意', '下月再联系', '张三')",
            {QDateTime(QDate(2024, 5, 7), QTime(10, 0))});
    db.exec("INSERT INTO custlink (custid, 客户名称, 日期, 事项, 备注, 操作员) VALUES (2, '北方商贸公司', ?, '商谈月结运价', '', '李四')",
            {QDateTime(QDate(2024, 5, 8), QTime(15, 0))});
    ReportDatasets ds(db);
    struct Job
    {
        QString file;
        std::function<void()> fill;
    };
    // Each fill lambda refills the shared ds by reference and runs right before its template is
    // prepared, so ds.data() holds that job's rows.
    const QList<Job> jobs = {
        {"SaleOrder.fr3", [&] { ds.fillOrder(one); }},
        {"SaleOrder1.fr3", [&] { ds.fillOrder(one); }},
        {"SongHuo.fr3", [&] { ds.fillOrder(one); }},
        {"OrderDetail.fr3", [&] { ds.fillShippingList(few); }},
        {"OrderFee.fr3", [&] { ds.fillOrderWith("select * from OrderMoney order by orderid"); }},
        {"OrderDetailFee.fr3", [&] { ds.fillOrderWith("select * from OrderDetailMoney order by orderid"); }},
        {"CustLinkView.fr3", [&] { ds.fillOrderWith("select * from custlink order by id"); }},
    };
    for (const Job& j : jobs) {
        j.fill();
        QString error;
        auto t = Frx::load(templ(j.file), &error);
        const PreparedReport r = ReportEngine::prepare(*t, ds.data());
        // The output name swaps .fr3 for .pdf, so OrderFee.fr3 becomes OrderFee.pdf in dir.
        ReportPainter::writePdf(r, dir + "/" + QString(j.file).replace(".fr3", ".pdf"), &error);
        if (j.file == "SaleOrder.fr3") {
            // Screenshots of the windows, for looking at them.
            TPrintView view(ds.data(), &db);
            view.ReportPath = templ(j.file);
            view.Print = true;
            view.print_id = QString::number(one);
            view.resize(1100, 800);
            view.show();
            // Pending events are handled once before grab(), so the shown window has been laid
            // out.
            QCoreApplication::processEvents();
            view.grab().save(dir + "/preview.png");
            TReportDesigner designer(templ(j.file), &ds.data());
            designer.load(&error);
            designer.selectObject("Memo5");
            designer.resize(1200, 800);
            designer.show();
            QCoreApplication::processEvents();
            designer.grab().save(dir + "/designer.png");
        }
        out << j.file << ": " << r.pages.size() << " page(s)" << (r.warnings.isEmpty() ? QString() : " warnings: " + r.warnings.join("; "))
            << "\n";
    }
}

} // namespace

static int runBench(int argc, char** argv)
{
    // Offscreen is used only when the caller has not chosen a platform, so the bench runs without
    // a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // indexOf returns -1 when the flag is absent; the folder is the next argument, so a trailing
    // --samples with no folder runs the timings instead.
    const int si = args.indexOf("--samples");
    TestDb::HomeDir home;
    auto db = TestDb::fresh();
    SampleWaybills::setCompany(*db);
    QList<qint64> ids;
    db->transaction([&] {
        // All 1000 waybills are added in one transaction, numbered "000001" to "001000" (six
        // digits, zero-padded).
        for (int i = 0; i < 1000; ++i) ids << SampleWaybills::add(*db, QStringLiteral("%1").arg(i + 1, 6, 10, QChar('0')), 3);
    });
    QTemporaryDir tmp;
    if (si >= 0 && si + 1 < args.size()) {
        // Samples use the fifth waybill for the single-order templates and the first three for the
        // list.
        samples(*db, ids[4], ids.mid(0, 3), args[si + 1]);
        return 0;
    }
    shippingList(*db, ids, tmp.path());
    preview(*db, ids[7]);
    return 0;
}

int main(int argc, char** argv)
{
    return Bench::guarded([&] { return runBench(argc, argv); });
}
