/*
 * Runs a modal preview dialog for one prepared report. The static entry points fill the datasets
 * for a waybill, a shipping list or piece labels, set the public inputs and exec the dialog. On
 * first show, openView asks PrintCount for the next count, shows it in the red note field, and
 * then loads and prepares the template when Print is set. Each print action reloads the template,
 * renders it to a QPrinter and closes the dialog with accept, but only the dialog print stores the
 * count. PDF export writes whatever report is currently prepared, and the silent printer hook is
 * one process-wide value shared by every instance.
 */
#include "TPrintView.h"

#include "FrxTemplate.h"
#include "ReportDatasets.h"
#include "ReportPainter.h"
#include "ReportPreview.h"
#include "data/Database.h"
#include "widgets/Prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A function-local static, so the hook exists on first use. While it is empty, silent printing
// goes to a default-constructed QPrinter, which means the system default printer.
std::function<void(QPrinter&)>& silentSetup()
{
    static std::function<void(QPrinter&)> f;
    return f;
}
// A waybill number as part of a file name: characters no file system takes become "_".
QString fileSafe(QString text)
{
    // Path separators, the other listed characters and control characters below 32 each become
    // "_". For example, "A/01:2" becomes "A_01_2".
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : text)
        if (bad.contains(c) || c.unicode() < 32) c = u'_';
    return text;
}
} // namespace

// Replaces the hook for every TPrintView in the process. Passing an empty function brings back the
// default-printer path and its check.
void TPrintView::setSilentPrinterSetup(std::function<void(QPrinter&)> setup) { silentSetup() = std::move(setup); }

// Only builds the widgets and their connections. Nothing is loaded here, because ReportPath, Print
// and print_id are assigned after construction and read on first show.
TPrintView::TPrintView(ReportData& data, Database* db, QWidget* parent) : QDialog(parent), m_data(data), m_db(db)
{
    setWindowTitle(QStringLiteral("预览"));
    setObjectName(QStringLiteral("TPrintView"));
    setWindowState(windowState() | Qt::WindowMaximized);
    setSizeGripEnabled(true);

    auto button = [&](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        // Without this, a QDialog makes a focused push button the default, so Enter could start a
        // print.
        b->setAutoDefault(false);
        return b;
    };
    m_print = button(QStringLiteral("打印"), QStringLiteral("print"));
    m_silent = button(QStringLiteral("无提示打印"), QStringLiteral("printSilent"));
    m_pdf = button(QStringLiteral("导出PDF"), QStringLiteral("exportPdf"));
    m_close = button(QStringLiteral("关闭"), QStringLiteral("close"));
    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setAccessibleName(QStringLiteral("打印次数"));
    // The note is display only: no editing and no focus, so it never takes key input from the
    // buttons.
    m_note->setReadOnly(true);
    m_note->setFocusPolicy(Qt::NoFocus);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setMinimumWidth(220);
    m_note->setStyleSheet(QStringLiteral("QLineEdit { color: red; font-weight: bold; border: 2px groove red; "
                                         "background: palette(window); }"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_print);
    bar->addWidget(m_silent);
    bar->addWidget(m_pdf);
    bar->addWidget(m_close);
    bar->addSpacing(24);
    bar->addWidget(m_note);
    bar->addStretch();

    m_preview = new ReportPreview(this);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(m_preview, 1);

    connect(m_print, &QPushButton::clicked, this, [this] { printWithDialog(); });
    connect(m_silent, &QPushButton::clicked, this, [this] { printSilently(); });
    connect(m_pdf, &QPushButton::clicked, this, [this] { exportPdf(); });
    // Close rejects, while every successful print path calls accept, so exec() callers can tell
    // the two outcomes apart.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    resize(1000, 760);
}

void TPrintView::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // m_opened limits the count lookup and template load to the first show. After a caller has run
    // openView directly, showing the window does nothing more.
    if (!m_opened) openView();
}

void TPrintView::openView()
{
    // Set before any work, so a failing lookup or load still counts as opened and is not retried
    // on the next show.
    m_opened = true;
    m_note->clear();
    m_note->setVisible(false);
    if (!print_id.isEmpty() && m_db) {
        guarded(this, [&] {
            // print_id holds the decimal id written by showWaybill. Text that is not a number
            // gives 0 here.
            const int n = PrintCount::next(*m_db, print_id.toLongLong());
            // The count is only kept here. It is written to the database only after a successful
            // dialog print.
            m_countToStore = n;
            m_note->setText(PrintCount::note(n));
            m_note->setVisible(true);
        });
    }
    // With Print false, the preview stays empty, but the print buttons load the template
    // themselves.
    if (Print && QFileInfo::exists(ReportPath)) loadAndPrepare();
}

QString TPrintView::noteText() const { return m_note->text(); }
bool TPrintView::noteVisible() const { return !m_note->isHidden(); }

bool TPrintView::loadAndPrepare()
{
    QString error;
    auto t = Frx::load(ReportPath, &error);
    if (!t) {
        Prompt::error(this, error);
        m_preview->clear();
        // Resets to an empty report so that the print and export paths refuse, instead of using an
        // older template.
        m_report = PreparedReport();
        return false;
    }
    // Same-named variables are overwritten in m_data, which is the caller's ReportData held by
    // reference, so the values stay there after the dialog closes.
    for (auto it = Variables.cbegin(); it != Variables.cend(); ++it) m_data.variables[it.key()] = it.value();
    m_report = ReportEngine::prepare(*t, m_data);
    m_preview->setReport(m_report);
    // Returns false both when loading fails and when the template prepares to an empty report.
    return !m_report.isEmpty();
}

bool TPrintView::printTo(QPrinter& printer)
{
    // Full-page mode puts the painter's origin at the paper corner rather than at the printable
    // area.
    printer.setFullPage(true);
    printer.setDocName(QFileInfo(ReportPath).completeBaseName());
    QString error;
    if (!ReportPainter::render(m_report, printer, &error)) {
        Prompt::error(this, QStringLiteral("打印失败：%1").arg(error));
        return false;
    }
    return true;
}

bool TPrintView::printWithDialog()
{
    // Reloading before every print picks up changes to the template file or to Variables. When the
    // file is gone, the report prepared earlier is printed.
    if (QFileInfo::exists(ReportPath)) loadAndPrepare();
    if (m_report.isEmpty()) {
        // An empty report with no reason fails without any message.
        if (!m_report.noPagesReason.isEmpty()) Prompt::error(this, m_report.noPagesReason);
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    // Cancelling the printer dialog returns false with nothing printed and no count stored.
    if (!Prompt::instance().choosePrinter(this, &printer)) return false;
    if (!printTo(printer)) return false;
    if (!print_id.isEmpty() && m_db) {
        // The count is stored only after printTo succeeded. If guarded reports a failure, the
        // window stays open and false is returned, although the paper has already been printed.
        const bool stored = guarded(this, [&] { PrintCount::store(*m_db, print_id.toLongLong(), m_countToStore); });
        if (!stored) return false;
        m_note->setVisible(false);
    }
    accept();
    return true;
}

bool TPrintView::printSilently()
{
    if (QFileInfo::exists(ReportPath)) loadAndPrepare();
    if (m_report.isEmpty()) {
        if (!m_report.noPagesReason.isEmpty()) Prompt::error(this, m_report.noPagesReason);
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    // When a hook is set, it alone configures the printer and the default-printer check is
    // skipped.
    if (silentSetup()) {
        silentSetup()(printer);
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        Prompt::error(this, QStringLiteral("打印失败：没有默认打印机"));
        return false;
    }
    // Silent prints store no count, so the count shown in the note is left unsaved.
    if (!printTo(printer)) return false;
    accept();
    return true;
}

bool TPrintView::exportPdf()
{
    // Export does not reload. It uses the report prepared on open or by the last print attempt, so
    // with Print false and no print yet it returns false without a message.
    if (m_report.isEmpty()) return false;
    // For example, with DocumentName empty and ReportPath ".../Waybill.fr3", the proposed name is
    // "Waybill.pdf".
    const QString path = Prompt::instance().saveFile(this, QStringLiteral("导出PDF"),
                                                     (DocumentName.isEmpty() ? QFileInfo(ReportPath).completeBaseName()
                                                                             : DocumentName) +
                                                         QStringLiteral(".pdf"),
                                                     QStringLiteral("PDF 文件 (*.pdf)"));
    // An empty path means the user cancelled the save dialog.
    if (path.isEmpty()) return false;
    QString error;
    if (!ReportPainter::writePdf(m_report, path, &error)) {
        Prompt::error(this, QStringLiteral("导出失败：%1").arg(error));
        return false;
    }
    // Said with the whole path: the clerk has to find the file to mail it.
    Prompt::info(this, QStringLiteral("已导出PDF：%1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    return true;
}

// Trims each entry, drops blanks and repeats in first-seen order, joins at most three with "_" and
// appends the total when there are more. For example, " 000300", "000301", "000300", "000302",
// "000303" gives four distinct numbers and "000300_000301_000302等4单".
QString TPrintView::labelDocumentName(const QStringList& waybillNumbers)
{
    QStringList numbers;
    for (const QString& n : waybillNumbers)
        if (const QString t = n.trimmed(); !t.isEmpty() && !numbers.contains(t)) numbers << t;
    if (numbers.isEmpty()) return QStringLiteral("货物标签");
    constexpr int kNamed = 3; // more would make a name nobody reads
    QString name = QStringList(numbers.mid(0, kNamed)).join(u'_');
    if (numbers.size() > kNamed) name += QStringLiteral("等%1单").arg(numbers.size());
    return fileSafe(name);
}

void TPrintView::showWaybill(QWidget* parent, ReportDatasets& datasets, const QString& templatePath, qint64 orderId,
                             bool print)
{
    // The datasets are filled before the dialog exists. The view then reads them through
    // datasets.data() by reference.
    datasets.fillOrder(orderId);
    Database* db = datasets.database();
    TPrintView view(datasets.data(), db, parent);
    view.ReportPath = templatePath;
    view.Print = print;
    // Only this entry point sets print_id, so shipping lists and labels never show or store a
    // print count.
    view.print_id = QString::number(orderId);
    // The PDF is named after the waybill it shows.
    if (const ReportDataset* order = datasets.data().find(QStringLiteral("Order")); order && !order->rows.isEmpty()) {
        const int number = order->fieldIndex(QStringLiteral("运单号"));
        const QString text = number >= 0 ? order->rows.first().value(number).toString().trimmed() : QString();
        if (!text.isEmpty()) view.DocumentName = QStringLiteral("运单") + fileSafe(text);
    }
    // The view lives on the stack and is destroyed when exec returns. Only the static silent hook
    // outlives it.
    view.exec();
}

void TPrintView::showShippingList(QWidget* parent, ReportDatasets& datasets, const QString& templatePath,
                                  const QList<qint64>& ids)
{
    datasets.fillShippingList(ids);
    TPrintView view(datasets.data(), datasets.database(), parent);
    view.ReportPath = templatePath;
    view.Print = true;
    view.DocumentName = QStringLiteral("发货打印清单");
    view.exec();
}

void TPrintView::showLabels(QWidget* parent, ReportDatasets& datasets, const QString& templatePath, const QList<qint64>& ids)
{
    datasets.fillPieces(ids);
    TPrintView view(datasets.data(), datasets.database(), parent);
    view.ReportPath = templatePath;
    view.Print = true;
    QStringList numbers;
    if (const ReportDataset* pieces = datasets.data().find(QStringLiteral("OrderPiece"))) {
        const int number = pieces->fieldIndex(QStringLiteral("运单号"));
        if (number >= 0)
            for (const auto& row : pieces->rows) numbers << row.value(number).toString();
    }
    view.DocumentName = labelDocumentName(numbers);
    view.exec();
}
