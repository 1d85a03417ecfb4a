// karvel-report --connection "<connection string>" --template <file.fr3>
//               (--order <id> | --orders <id,id,...>) (--pdf <out.pdf> | --xls <out.xls> | --xlsx <out.xlsx>)
//               [--strict] [--var name=value ...]
// With --orders, a template that reads "OrderPiece" (Label.fr3) gets one row per piece.
// What the template holds that is not printed is written to stderr as warnings. Exit codes:
// 0 written; 1 usage, template or database error; 2 a template page got none of its data
// (unknown datasets or fields), nothing written; 3 --strict and there were warnings, nothing written.
#include "data/Database.h"
#include "reports/FrxTemplate.h"
#include "reports/ReportDatasets.h"
#include "reports/ReportEngine.h"
#include "reports/ReportPainter.h"
#include "reports/Spreadsheet.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

namespace {
int fail(const QString& message)
{
    // Every usage, template, database and write error goes through here: one prefixed line on
    // stderr, and 1 returned for main to exit with.
    QTextStream(stderr) << "karvel-report: " << message << Qt::endl;
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    // Painting text needs a platform plugin; without a display the offscreen one does.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("karvel-report"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Renders a report template to PDF or a spreadsheet."));
    p.addHelpOption();
    const QCommandLineOption conn(QStringLiteral("connection"), QStringLiteral("Database connection string."), QStringLiteral("text"));
    const QCommandLineOption tpl(QStringLiteral("template"), QStringLiteral("Template file (.fr3)."), QStringLiteral("file"));
    const QCommandLineOption order(QStringLiteral("order"), QStringLiteral("One waybill id (fills Order/OrderItem)."), QStringLiteral("id"));
    const QCommandLineOption orders(QStringLiteral("orders"), QStringLiteral("Waybill ids, comma-separated (fills saleorder/OrderDeiail, and OrderPiece for labels)."),
                                    QStringLiteral("ids"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QStringLiteral("Write a PDF file."), QStringLiteral("file"));
    const QCommandLineOption xls(QStringLiteral("xls"), QStringLiteral("Write an .xls file."), QStringLiteral("file"));
    const QCommandLineOption xlsx(QStringLiteral("xlsx"), QStringLiteral("Write an .xlsx file."), QStringLiteral("file"));
    const QCommandLineOption strict(QStringLiteral("strict"), QStringLiteral("Treat every warning as an error."));
    const QCommandLineOption var(QStringLiteral("var"), QStringLiteral("A value the template reads as [?name] (repeatable)."),
                                 QStringLiteral("name=value"));
    p.addOptions({conn, tpl, order, orders, pdf, xls, xlsx, strict, var});
    p.process(app);

    // Both options are required; if either is missing, the program stops with exit 1.
    if (!p.isSet(conn) || !p.isSet(tpl)) return fail(QStringLiteral("--connection and --template are required"));
    // Equal values mean both or neither were given, and either way the input is refused.
    if (p.isSet(order) == p.isSet(orders)) return fail(QStringLiteral("give exactly one of --order and --orders"));
    const int outputs = int(p.isSet(pdf)) + int(p.isSet(xls)) + int(p.isSet(xlsx));
    if (outputs != 1) return fail(QStringLiteral("give exactly one of --pdf, --xls and --xlsx"));

    QList<qint64> ids;
    // Empty parts are skipped and each part is trimmed, so "5, 7,," gives ids 5 and 7. A lone ","
    // gives no ids and fails below, and a non-number stops at once.
    for (const QString& part : (p.isSet(order) ? p.value(order) : p.value(orders)).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (!ok) return fail(QStringLiteral("not a waybill id: %1").arg(part));
        ids << id;
    }
    if (ids.isEmpty()) return fail(QStringLiteral("no waybill id given"));

    QString error;
    // The template is loaded before the database is opened, so a bad template fails without ever
    // connecting.
    const auto templ = Frx::load(p.value(tpl), &error);
    if (!templ) return fail(error);

    try {
        auto db = Database::open(ConnectionString::parse(p.value(conn)));
        ReportDatasets datasets(*db);
        if (p.isSet(order)) {
            // --order accepts the comma syntax too, so "5,6" parses but is refused here.
            if (ids.size() != 1) return fail(QStringLiteral("--order takes one id"));
            datasets.fillOrder(ids.first());
            // An Order dataset with no rows means the id matched no waybill.
            if (datasets.data().find(QStringLiteral("Order"))->rows.isEmpty())
                return fail(QStringLiteral("waybill %1 not found").arg(ids.first()));
        } else {
            datasets.fillShippingList(ids);
            // Pieces are read only for a template that names OrderPiece, in any letter case.
            if (templ->datasetNames().contains(QStringLiteral("OrderPiece"), Qt::CaseInsensitive)) datasets.fillPieces(ids);
        }
        for (const QString& nv : p.values(var)) {
            const int eq = nv.indexOf(QLatin1Char('='));
            // eq is -1 when there is no '=' and 0 when the name is empty, and both are refused.
            // The first '=' splits the text, so a=b=c sets a to b=c, and a repeated name keeps its
            // last value.
            if (eq <= 0) return fail(QStringLiteral("--var takes name=value: %1").arg(nv));
            datasets.data().variables[nv.left(eq)] = nv.mid(eq + 1);
        }
        const PreparedReport report = ReportEngine::prepare(*templ, datasets.data());
        // Warnings are printed before any of the checks below, so they show even when nothing is
        // written.
        for (const QString& w : report.warnings) QTextStream(stderr) << "karvel-report: warning: " << w << Qt::endl;
        // A report with no pages fails with exit 1 and the engine's reason.
        if (report.isEmpty()) return fail(report.noPagesReason);
        // Unfilled pages are checked before --strict, so they give exit 2 even when --strict is
        // set.
        if (!report.unfilledPages.isEmpty()) {
            for (const QString& page : report.unfilledPages)
                QTextStream(stderr) << "karvel-report: error: " << QStringLiteral("页面 %1 的数据一项也没有填上（数据集或字段不存在）").arg(page) << Qt::endl;
            return 2;
        }
        if (p.isSet(strict) && !report.warnings.isEmpty()) {
            QTextStream(stderr) << "karvel-report: error: " << report.warnings.size() << " warning(s) with --strict" << Qt::endl;
            return 3;
        }
        bool ok = false;
        // Both spreadsheet formats go through the same conversion of the prepared report into one
        // sheet named Sheet1.
        if (p.isSet(pdf)) ok = ReportPainter::writePdf(report, p.value(pdf), &error);
        else if (p.isSet(xls)) ok = Spreadsheet::writeXls(Spreadsheet::fromReport(report, QStringLiteral("Sheet1")), p.value(xls), &error);
        else ok = Spreadsheet::writeXlsx(Spreadsheet::fromReport(report, QStringLiteral("Sheet1")), p.value(xlsx), &error);
        // A failed write reports the writer's error text and exits with 1.
        if (!ok) return fail(error);
    } catch (const DbError& e) {
        // A DbError from any step in the try block also ends with exit 1.
        return fail(e.message());
    }
    return 0;
}
