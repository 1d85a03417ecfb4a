/*
 * Builds one statistics report window: a filter bar with a name, a date range and buttons, over an
 * embedded report preview. The volume and profit reports also get a chart tab. "查询" fills the
 * "Order" dataset from the member's query, refreshes the chart, then loads the template and
 * prepares the report for the preview. Printing and exporting prepare the report again from the
 * datasets already filled. Both therefore need a template loaded by an earlier successful query.
 */
#include "TStatReport.h"

#include "StatisticsChart.h"

#include "data/Database.h"
#include "reports/FrxTemplate.h"
#include "reports/ReportDatasets.h"
#include "reports/ReportPainter.h"
#include "reports/ReportPreview.h"
#include "reports/Spreadsheet.h"
#include "session/AppPaths.h"
#include "widgets/Prompt.h"

#include "widgets/DateBox.h"
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// m_member binds to the function-local static StatMember that Statistics::member returns, so the
// reference outlives every window; the datasets read through the session's read database.
TStatReport::TStatReport(const Session& session, Statistics::Member member, QWidget* parent)
    : QWidget(parent), m_session(session), m_member(Statistics::member(member)),
      m_datasets(std::make_unique<ReportDatasets>(session.reads()))
{
    setObjectName(m_member.className);
    setWindowTitle(m_member.caption);

    auto* nameLabel = new QLabel(m_member.filterLabel + QStringLiteral("："), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    nameLabel->setBuddy(m_name);
    m_nameButton = new QToolButton(this); // kept for the layout; it has no action
    m_nameButton->setText(QStringLiteral("..."));
    m_nameButton->setFocusPolicy(Qt::NoFocus);

    const QDateTime now = QDateTime::currentDateTime();
    auto dateEdit = [&](const QString& name, const QDateTime& value) {
        auto* e = new DateBox(value.date(), this);
        e->setObjectName(name);
        return e;
    };
    m_from = dateEdit(QStringLiteral("from"), Statistics::defaultStart(m_member, now));
    m_to = dateEdit(QStringLiteral("to"), Statistics::defaultEnd(now));
    auto* fromLabel = new QLabel(QStringLiteral("开始时间"), this);
    fromLabel->setBuddy(m_from);
    auto* toLabel = new QLabel(QStringLiteral("结束时间"), this);
    toLabel->setBuddy(m_to);

    auto button = [&](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    m_query = button(QStringLiteral("查询"), QStringLiteral("query"));
    m_query->setDefault(true);
    m_print = button(QStringLiteral("打印"), QStringLiteral("print"));
    m_export = button(QStringLiteral("导出"), QStringLiteral("export"));
    m_close = button(QStringLiteral("返 回"), QStringLiteral("close"));
    m_print->setVisible(m_member.printAndExport);
    m_export->setVisible(m_member.printAndExport);

    auto* bar = new QHBoxLayout;
    bar->addWidget(nameLabel);
    bar->addWidget(m_name);
    bar->addWidget(m_nameButton);
    bar->addSpacing(12);
    bar->addWidget(fromLabel);
    bar->addWidget(m_from);
    bar->addWidget(toLabel);
    bar->addWidget(m_to);
    bar->addSpacing(12);
    bar->addWidget(m_query);
    bar->addWidget(m_print);
    bar->addWidget(m_export);
    bar->addWidget(m_close);
    bar->addStretch();

    m_preview = new ReportPreview(this);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    // Only the contact records window goes without a chart. There m_chart and m_tabs stay null,
    // and runQuery checks m_chart before refreshing.
    if (m_member.className == QLatin1String("TCustLinkView")) {
        lay->addWidget(m_preview, 1);
    } else {
        // The same figures as a chart, beside the report in a second tab.
        m_chart = new StatisticsChart(m_member.className == QLatin1String("TOrderFee") ? Statistics::Member::Volume
                                                                                       : Statistics::Member::Profit,
                                      this);
        m_tabs = new QTabWidget(this);
        m_tabs->addTab(m_preview, QStringLiteral("报表"));
        m_tabs->addTab(m_chart, QStringLiteral("图表"));
        lay->addWidget(m_tabs, 1);
    }

    connect(m_query, &QPushButton::clicked, this, [this] { runQuery(); });
    connect(m_print, &QPushButton::clicked, this, [this] { printReport(); });
    connect(m_export, &QPushButton::clicked, this, [this] { exportReport(); });
    // "返 回" closes the frame the window sits in, not just the window inside it.
    connect(m_close, &QPushButton::clicked, this, [this] {
        // inherits() tests the class by name. Outside such a frame the widget closes itself.
        if (parentWidget() && parentWidget()->inherits("QMdiSubWindow"))
            parentWidget()->close();
        else
            close();
    });
    // Enter in the name or a date box runs "查询", the default action (a button only is default in dialogs).
    for (DateBox* box : {m_from, m_to})
        connect(box, &DateBox::returnPressed, m_query, &QPushButton::click);
    connect(m_name, &QLineEdit::returnPressed, m_query, &QPushButton::click);
    resize(1000, 700);

    // The path is resolved once here, but runQuery checks for the file and loads it on every
    // query, so a template changed on disk is read at the next "查询".
    m_templatePath = AppPaths::reportFile(m_member.templateFile);
    // Only the contact records window writes a log entry on opening, run through guarded like the
    // query.
    if (m_member.className == QLatin1String("TCustLinkView"))
        guarded(this, [this] { m_session.syslog(QStringLiteral("打开客户联系记录")); });
}

TStatReport::~TStatReport() = default;

// The dataset is filled first, and a failed read returns false before the chart or preview change,
// so both keep the previous results. The chart reads its own grouped figures with the same range
// and filter. A missing or unloadable template still leaves the new data in the datasets and the
// chart. The preview and m_template then keep what the last successful query set.
bool TStatReport::runQuery()
{
    const bool ok = guarded(this, [&] {
        Database& db = m_session.reads();
        const Statistics::Query q =
            Statistics::query(m_member, db.dialect(), m_from->date(), m_to->date(), m_name->text());
        m_datasets->fillOrderWith(q.sql, q.params);
    });
    if (!ok) return false;
    if (m_chart) m_chart->refresh(m_session.reads(), m_from->date(), m_to->date(), m_name->text());
    // A missing template shows nothing and says nothing.
    if (!QFileInfo::exists(m_templatePath)) return false;
    QString error;
    auto t = Frx::load(m_templatePath, &error);
    if (!t) {
        Prompt::error(this, error);
        return false;
    }
    // Moves the loaded template into shared ownership, replacing the previous one; printReport and
    // exportReport use it from here on.
    m_template = std::make_shared<ReportTemplate>(std::move(*t));
    m_report = ReportEngine::prepare(*m_template, m_datasets->data());
    m_preview->setReport(m_report);
    return true;
}

// Does nothing before a query has loaded a template. The report is prepared again from the current
// datasets, and an empty result stops before the printer dialog appears; cancelling the dialog
// also returns false.
bool TStatReport::printReport()
{
    if (!m_template) return false;
    m_report = ReportEngine::prepare(*m_template, m_datasets->data());
    if (m_report.isEmpty()) return false;
    QPrinter printer(QPrinter::HighResolution);
    if (!Prompt::instance().choosePrinter(this, &printer)) return false;
    printer.setFullPage(true);
    printer.setDocName(m_member.caption);
    QString error;
    if (!ReportPainter::render(m_report, printer, &error)) {
        Prompt::error(this, QStringLiteral("打印失败：%1").arg(error));
        return false;
    }
    return true;
}

// Like printReport it needs a loaded template. It asks for no file name: the name is built from
// the filter text and the member's suffix.
bool TStatReport::exportReport()
{
    if (!m_template) return false;
    // No folder: the file goes to the current folder, replacing one already there.
    const QString path = QDir::current().filePath(Statistics::exportFileName(m_member, m_name->text()));
    m_report = ReportEngine::prepare(*m_template, m_datasets->data());
    QString error;
    if (!Spreadsheet::exportReport(m_report, path, &error)) {
        Prompt::error(this, QStringLiteral("导出失败：%1").arg(error));
        return false;
    }
    return true;
}
