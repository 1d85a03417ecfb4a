/*
 * Shows a prepared report one page at a time in a scroll area, with page buttons, a zoom choice
 * and a collapsible bar listing what the template could not print. The widget keeps its own copy
 * of the report, the current page index and the zoom. The nested Canvas reads these through its
 * owner and paints the page with ReportPainter::paintPage. Every page or zoom change ends in
 * updateControls, which refreshes the label and buttons and then resizes and repaints the canvas.
 * setReport resets to page 0 before reapplying the zoom choice, because the page-width zoom is
 * measured on the current page.
 */
#include "ReportPreview.h"

#include "ReportPainter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

// Paints the current page centred on a grey backdrop, with a drop shadow. It keeps no state of its
// own beyond the owner pointer.
class ReportPreview::Canvas : public QWidget
{
public:
    explicit Canvas(ReportPreview* owner) : QWidget(owner), m_owner(owner) { setAutoFillBackground(false); }

    QSize sizeHint() const override
    {
        // With no pages it asks for a fixed placeholder, so m_page is used as an index only when a
        // page exists. Example: a 794×1123 page at zoom 0.5 gives 397×561, plus 2×16 of margin,
        // which is 429×593.
        if (m_owner->m_report.pages.isEmpty()) return {200, 200};
        const QSizeF s = m_owner->m_report.pages[m_owner->m_page].sizePx() * m_owner->m_zoom;
        return QSize(int(s.width()) + 2 * kMargin, int(s.height()) + 2 * kMargin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        if (m_owner->m_report.pages.isEmpty()) return;
        const PreparedPage& page = m_owner->m_report.pages[m_owner->m_page];
        const QSizeF s = page.sizePx() * m_owner->m_zoom;
        // Centres the page when the canvas is wider than it. Otherwise the page is pinned at the
        // margin and the rest scrolls. Example: a canvas 1000 wide and a page 600 wide give x =
        // 200.
        const double x = qMax(double(kMargin), (width() - s.width()) / 2);
        // The shadow is drawn first and offset by 4, so the white page covers it except along the
        // right and bottom edges.
        p.fillRect(QRectF(x + 4, kMargin + 4, s.width(), s.height()), QColor(60, 60, 60));
        p.fillRect(QRectF(x, kMargin, s.width(), s.height()), Qt::white);
        // The translation comes before the scale so that the offset stays in screen pixels. The
        // page's 96-dpi units are then multiplied by the zoom.
        p.translate(x, kMargin);
        p.scale(m_owner->m_zoom, m_owner->m_zoom);
        ReportPainter::paintPage(p, page);
        // The painter is ended before the signal, so receivers are told only after the page is
        // fully drawn.
        p.end();
        // This fires on every repaint, including repaints caused by scrolling or resizing, so the
        // same index can arrive many times.
        emit m_owner->pagePainted(m_owner->m_page);
    }

private:
    static constexpr int kMargin = 16;
    ReportPreview* m_owner;
};

ReportPreview::ReportPreview(QWidget* parent) : QWidget(parent)
{
    auto* bar = new QHBoxLayout;
    auto tool = [&](const QString& text, const QString& tip, const QString& name) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        b->setObjectName(name);
        b->setAccessibleName(tip);
        bar->addWidget(b);
        return b;
    };
    m_first = tool(QStringLiteral("|◀"), QStringLiteral("第一页"), QStringLiteral("firstPage"));
    m_prev = tool(QStringLiteral("◀"), QStringLiteral("上一页"), QStringLiteral("prevPage"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setMinimumWidth(90);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_pageLabel);
    m_next = tool(QStringLiteral("▶"), QStringLiteral("下一页"), QStringLiteral("nextPage"));
    m_last = tool(QStringLiteral("▶|"), QStringLiteral("最后一页"), QStringLiteral("lastPage"));
    auto* zl = new QLabel(QStringLiteral("缩放："), this);
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("zoom"));
    zl->setBuddy(m_zoomBox);
    // Each item carries its factor as item data. For example, "125%" carries 1.25.
    for (int z : {50, 75, 100, 125, 150, 200}) m_zoomBox->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    // The page-width entry stores 0.0, which applyZoomChoice replaces with a factor that fits the
    // viewport's width.
    m_zoomBox->addItem(QStringLiteral("页宽"), 0.0);
    // Index 2 is 100%. It is set before the combo box is connected, so no zoom is applied during
    // construction.
    m_zoomBox->setCurrentIndex(2);
    bar->addSpacing(16);
    bar->addWidget(zl);
    bar->addWidget(m_zoomBox);
    bar->addStretch();

    m_scroll = new QScrollArea(this);
    m_canvas = new Canvas(this);
    m_scroll->setWidget(m_canvas);
    // A resizable widget lets the canvas fill the viewport, which gives paintEvent room to centre
    // the page. The minimum size set in updateControls brings back the scroll bars when the page
    // is larger.
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setFocusPolicy(Qt::StrongFocus);

    // A template brought from elsewhere may hold what Karvel does not print: the clerk sees that
    // something was left out before handing the document on.
    m_warnBar = new QWidget(this);
    m_warnBar->setObjectName(QStringLiteral("warningsBar"));
    m_warnBar->setAutoFillBackground(true);
    QPalette pal = m_warnBar->palette();
    pal.setColor(QPalette::Window, QColor(255, 243, 205));
    pal.setColor(QPalette::WindowText, QColor(102, 77, 3));
    m_warnBar->setPalette(pal);
    m_warnToggle = new QToolButton(m_warnBar);
    m_warnToggle->setObjectName(QStringLiteral("warningsToggle"));
    m_warnToggle->setCheckable(true);
    m_warnToggle->setAutoRaise(true);
    m_warnToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_warnToggle->setArrowType(Qt::RightArrow);
    m_warnList = new QListWidget(m_warnBar);
    m_warnList->setObjectName(QStringLiteral("warningsList"));
    m_warnList->setAccessibleName(QStringLiteral("模板提示"));
    m_warnList->setMaximumHeight(140);
    m_warnList->setVisible(false);
    auto* wl = new QVBoxLayout(m_warnBar);
    wl->setContentsMargins(6, 2, 6, 4);
    wl->addWidget(m_warnToggle, 0, Qt::AlignLeft);
    wl->addWidget(m_warnList);
    m_warnBar->setVisible(false);
    // Clicks go through setWarningsOpen, so the arrow and the list always follow the button's
    // checked state.
    connect(m_warnToggle, &QToolButton::toggled, this, [this](bool open) { setWarningsOpen(open); });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addLayout(bar);
    lay->addWidget(m_warnBar);
    lay->addWidget(m_scroll, 1);

    connect(m_first, &QToolButton::clicked, this, [this] { setPage(0); });
    connect(m_prev, &QToolButton::clicked, this, [this] { setPage(m_page - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { setPage(m_page + 1); });
    connect(m_last, &QToolButton::clicked, this, [this] { setPage(pageCount() - 1); });
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, [this] { applyZoomChoice(); });
    // Starts with the empty report: the label shows that there are no pages, and all four buttons
    // are disabled.
    updateControls();
}

void ReportPreview::setReport(const PreparedReport& report)
{
    m_report = report;
    m_page = 0;
    // m_page must already be 0 here, because the page-width zoom divides by the width of
    // pages[m_page].
    applyZoomChoice();
    updateControls();
    updateWarnings();
}

void ReportPreview::updateWarnings()
{
    QStringList lines = m_report.warnings;
    // The no-pages reason is put first only when there are no pages and the reason is not already
    // among the warnings, so it appears once.
    if (m_report.pages.isEmpty() && !m_report.noPagesReason.isEmpty() && !lines.contains(m_report.noPagesReason))
        lines.prepend(m_report.noPagesReason);
    m_warnList->clear();
    m_warnList->addItems(lines);
    // The count includes the prepended no-pages reason.
    m_warnToggle->setText(QStringLiteral("模板中有 %1 处内容未能按原样打印（点击查看）").arg(lines.size()));
    m_warnToggle->setAccessibleName(m_warnToggle->text());
    m_warnBar->setVisible(!lines.isEmpty());
    // Each new report starts with its list collapsed.
    setWarningsOpen(false);
}

// isHidden reads the widgets' own flags. These still answer correctly while the preview itself is
// off screen, whereas isVisible would then be false.
bool ReportPreview::warningsShown() const { return !m_warnBar->isHidden(); }
bool ReportPreview::warningsOpen() const { return !m_warnList->isHidden(); }

void ReportPreview::setWarningsOpen(bool open)
{
    // setChecked emits toggled, which calls this method again with the same value. On that second
    // call the check finds them equal, so the recursion stops.
    if (m_warnToggle->isChecked() != open) m_warnToggle->setChecked(open); // comes back here once
    m_warnToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_warnList->setVisible(open);
}

// Goes through setReport, so page, zoom, controls and warnings reset the same way they do for a
// real report.
void ReportPreview::clear() { setReport(PreparedReport()); }

void ReportPreview::setPage(int index)
{
    if (m_report.pages.isEmpty()) return;
    // Out-of-range requests are clamped rather than ignored. For example, "previous" on page 0
    // asks for -1 and stays on 0.
    m_page = qBound(0, index, pageCount() - 1);
    updateControls();
    m_scroll->verticalScrollBar()->setValue(0);
}

void ReportPreview::setZoom(double zoom)
{
    // Any factor outside 0.1–8 is pinned to the nearest bound.
    m_zoom = qBound(0.1, zoom, 8.0);
    updateControls();
}

void ReportPreview::applyZoomChoice()
{
    double z = m_zoomBox->currentData().toDouble();
    if (z <= 0 && !m_report.pages.isEmpty())
        z = (m_scroll->viewport()->width() - 40) / m_report.pages[m_page].sizePx().width();
    // A zero or negative result falls back to 1.0. This happens with an empty report, or with a
    // viewport narrower than 40.
    setZoom(z <= 0 ? 1.0 : z);
}

void ReportPreview::updateControls()
{
    const int n = pageCount();
    // With n = 0 the label shows the no-pages text, and m_page + 1 < n is false, so both forward
    // buttons are disabled.
    m_pageLabel->setText(n ? QStringLiteral("第 %1 / %2 页").arg(m_page + 1).arg(n) : QStringLiteral("无页面"));
    m_first->setEnabled(m_page > 0);
    m_prev->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < n);
    m_last->setEnabled(m_page + 1 < n);
    // Setting the minimum size to the new size hint makes the scroll area resize the canvas to the
    // page. update() then repaints it.
    m_canvas->updateGeometry();
    m_canvas->setMinimumSize(m_canvas->sizeHint());
    m_canvas->update();
}
