/*
 * Shows one statistics member for a date range as charts. Volume gets monthly or daily amount and
 * count bars plus a top-customer chart, and Profit gets a monthly line. refresh stores the
 * database and the range, so the period box can rerun it later. It then fetches inside guarded and
 * redraws after it returns, whatever the outcome. Each show method removes the old series and
 * axes, rebuilds them and puts a no-data note in the title when the list is empty. Export grabs
 * the views into one PNG and stacks the top-customer chart under the main one.
 */
#include "StatisticsChart.h"

#include "widgets/Prompt.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {
QString money(const Money& m)
{
    // Uses Chinese grouping and two decimals, so 12345.6 becomes 12,345.60.
    return QLocale(QLocale::Chinese, QLocale::China).toString(m.toDouble(), 'f', 2);
}

QChartView* makeView(QWidget* parent)
{
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(240);
    return view;
}

void clear(QChart* chart)
{
    // removeAllSeries deletes the series. Axes are removed one by one and then deleted, because
    // removeAxis hands ownership back to the caller.
    chart->removeAllSeries();
    for (QAbstractAxis* a : chart->axes()) {
        chart->removeAxis(a);
        delete a;
    }
}

// Round the axis up to a readable top.
double niceTop(double v)
{
    // A zero or negative maximum still gives the axis a top of 1, so the range is never empty.
    if (v <= 0) return 1;
    double step = 1;
    while (step * 10 < v) step *= 10;
    for (const double f : {1.0, 2.0, 5.0, 10.0})
        if (step * f >= v) return step * f;
    return v;
}
} // namespace

StatisticsChart::StatisticsChart(Statistics::Member member, QWidget* parent) : QWidget(parent), m_member(member)
{
    auto* bar = new QHBoxLayout;
    if (member == Statistics::Member::Volume) {
        auto* label = new QLabel(QStringLiteral("统计周期："), this);
        m_period = new QComboBox(this);
        m_period->addItems({QStringLiteral("按日"), QStringLiteral("按月")});
        // Index 1, monthly, is the default. Index 0 is daily.
        m_period->setCurrentIndex(1);
        label->setBuddy(m_period);
        bar->addWidget(label);
        bar->addWidget(m_period);
        // Until a first refresh has stored m_db, changing the period does nothing.
        connect(m_period, &QComboBox::currentIndexChanged, this, [this] {
            if (m_db) refresh(*m_db, m_from, m_to, m_name);
        });
    }
    m_export = new QPushButton(QStringLiteral("导出图片"), this);
    bar->addWidget(m_export);
    bar->addStretch();
    connect(m_export, &QPushButton::clicked, this, [this] { exportImage(); });

    m_main = makeView(this);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(m_main, 3);
    // Only Volume creates the second view. Profit shows the main chart alone, and saveImage then
    // saves that one view.
    if (member == Statistics::Member::Volume) {
        m_top = makeView(this);
        lay->addWidget(m_top, 2);
    }
    // Before any data the charts already carry the no-data note.
    markEmpty(m_main->chart(), true);
    if (m_top) markEmpty(m_top->chart(), true);
}

bool StatisticsChart::refresh(Database& db, const QDate& from, const QDate& to, const QString& name)
{
    // These are kept so that a period change can repeat the same query.
    m_db = &db;
    m_from = from;
    m_to = to;
    m_name = name;
    QList<StatisticsCharts::Point> main, top;
    const bool ok = guarded(this, [&] {
        if (m_member == Statistics::Member::Profit) {
            main = StatisticsCharts::profitByMonth(db, from, to, name);
        } else {
            const auto period = m_period && m_period->currentIndex() == 0 ? StatisticsCharts::Period::Day
                                                                          : StatisticsCharts::Period::Month;
            main = StatisticsCharts::volume(db, from, to, name, period);
            top = StatisticsCharts::topCustomers(db, from, to, name, 10);
        }
    });
    // The charts are redrawn whatever guarded returned, from the lists as they stand, which shows
    // the no-data note if nothing was fetched.
    if (m_member == Statistics::Member::Profit) {
        showProfit(main);
    } else {
        showVolume(main);
        showTop(top);
    }
    return ok;
}

void StatisticsChart::showVolume(const QList<StatisticsCharts::Point>& points)
{
    QChart* chart = m_main->chart();
    clear(chart);
    // The title follows the same index test as the query, so it always names the period that was
    // fetched.
    chart->setTitle(m_period && m_period->currentIndex() == 0 ? QStringLiteral("每日业务量") : QStringLiteral("每月业务量"));
    auto* amounts = new QBarSet(QStringLiteral("金额（元）"));
    auto* counts = new QBarSet(QStringLiteral("运单数"));
    QStringList keys;
    double maxAmount = 0, maxCount = 0;
    for (const auto& p : points) {
        keys << p.key;
        *amounts << p.amount.toDouble();
        *counts << double(p.count);
        maxAmount = qMax(maxAmount, p.amount.toDouble());
        maxCount = qMax(maxCount, double(p.count));
    }
    // Two series on two value axes: amounts are thousands, counts are tens.
    auto* amountSeries = new QBarSeries;
    amountSeries->append(amounts);
    auto* countSeries = new QBarSeries;
    countSeries->append(counts);
    chart->addSeries(amountSeries);
    chart->addSeries(countSeries);
    auto* x = new QBarCategoryAxis;
    // An empty result still gets one blank category so the axis has something to show.
    x->append(keys.isEmpty() ? QStringList{QString()} : keys);
    // More than 12 labels are tilted so they do not overlap.
    x->setLabelsAngle(keys.size() > 12 ? -60 : 0);
    chart->addAxis(x, Qt::AlignBottom);
    auto* yAmount = new QValueAxis;
    yAmount->setRange(0, niceTop(maxAmount));
    yAmount->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(yAmount, Qt::AlignLeft);
    auto* yCount = new QValueAxis;
    // The count axis takes its top and tick count from countAxis rather than niceTop.
    const StatisticsCharts::CountAxis countAxis = StatisticsCharts::countAxis(qint64(maxCount));
    yCount->setRange(0, double(countAxis.top));
    yCount->setTickCount(countAxis.ticks);
    yCount->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(yCount, Qt::AlignRight);
    amountSeries->attachAxis(x);
    amountSeries->attachAxis(yAmount);
    countSeries->attachAxis(x);
    countSeries->attachAxis(yCount);
    // The hovered index is the category index, which follows the order of points. The points are
    // captured by value, so the tooltip still works after later refreshes replace the member
    // lists.
    connect(amountSeries, &QBarSeries::hovered, this, [this, points](bool on, int i, QBarSet*) {
        if (on && i >= 0 && i < points.size())
            hover(QStringLiteral("%1  金额 %2 元").arg(points[i].key, money(points[i].amount)));
    });
    connect(countSeries, &QBarSeries::hovered, this, [this, points](bool on, int i, QBarSet*) {
        if (on && i >= 0 && i < points.size()) hover(QStringLiteral("%1  %2 单").arg(points[i].key).arg(points[i].count));
    });
    markEmpty(chart, points.isEmpty());
}

void StatisticsChart::showProfit(const QList<StatisticsCharts::Point>& points)
{
    QChart* chart = m_main->chart();
    clear(chart);
    chart->setTitle(QStringLiteral("每月利润"));
    auto* series = new QLineSeries;
    series->setName(QStringLiteral("利润（元）"));
    series->setPointsVisible(true);
    QStringList keys;
    // lo and hi start at 0, so zero is always on the axis. Values -350 and 1200 give a range of
    // -500 to 2000 through niceTop(350)=500 and niceTop(1200)=2000.
    double lo = 0, hi = 0;
    for (int i = 0; i < points.size(); ++i) {
        keys << points[i].key;
        const double v = points[i].amount.toDouble();
        // Each point's x is its index, so it lines up with the category of the same position.
        series->append(i, v);
        lo = qMin(lo, v);
        hi = qMax(hi, v);
    }
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(keys.isEmpty() ? QStringList{QString()} : keys);
    chart->addAxis(x, Qt::AlignBottom);
    auto* y = new QValueAxis;
    y->setRange(lo < 0 ? -niceTop(-lo) : 0, niceTop(hi));
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    connect(series, &QLineSeries::hovered, this, [this, points](const QPointF& p, bool on) {
        // The hovered point's x is rounded back to that index.
        const int i = qRound(p.x());
        if (on && i >= 0 && i < points.size())
            hover(QStringLiteral("%1  利润 %2 元").arg(points[i].key, money(points[i].amount)));
    });
    markEmpty(chart, points.isEmpty());
}

void StatisticsChart::showTop(const QList<StatisticsCharts::Point>& points)
{
    QChart* chart = m_top->chart();
    clear(chart);
    chart->setTitle(QStringLiteral("金额最多的十位客户"));
    auto* set = new QBarSet(QStringLiteral("金额（元）"));
    QStringList names;
    double top = 0;
    for (const auto& p : points) {
        // A customer without a name is shown with a placeholder. The hover lambda captures these
        // names, so the tooltip uses the same label.
        names << (p.key.isEmpty() ? QStringLiteral("（未填）") : p.key);
        *set << p.amount.toDouble();
        top = qMax(top, p.amount.toDouble());
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(names.isEmpty() ? QStringList{QString()} : names);
    chart->addAxis(x, Qt::AlignBottom);
    auto* y = new QValueAxis;
    y->setRange(0, niceTop(top));
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    // There is only one series here, so the legend is hidden.
    chart->legend()->setVisible(false);
    connect(series, &QBarSeries::hovered, this, [this, names, points](bool on, int i, QBarSet*) {
        if (on && i >= 0 && i < points.size())
            hover(QStringLiteral("%1  %2 单  金额 %3 元").arg(names[i]).arg(points[i].count).arg(money(points[i].amount)));
    });
    markEmpty(chart, points.isEmpty());
}

void StatisticsChart::hover(const QString& text)
{
    // The last hover text is kept as well as shown.
    m_lastHover = text;
    QToolTip::showText(QCursor::pos(), text, this);
}

void StatisticsChart::markEmpty(QChart* chart, bool empty)
{
    // An empty range is a fact about the data, not an error: say so on the chart itself.
    const QString note = QStringLiteral("（所选时间内没有数据）");
    QString title = chart->title();
    // The note is removed before it is added again, so repeated calls on an unchanged title never
    // stack it.
    title.remove(note);
    chart->setTitle(empty ? title + note : title);
}

bool StatisticsChart::saveImage(const QString& path) const
{
    QPixmap main = m_main->grab();
    if (!m_top) return main.save(path, "PNG");
    const QPixmap top = m_top->grab();
    // The canvas is as wide as the wider view and is filled white, which covers the gap beside the
    // narrower view.
    QPixmap both(qMax(main.width(), top.width()), main.height() + top.height());
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawPixmap(0, 0, main);
    p.drawPixmap(0, main.height(), top);
    p.end();
    return both.save(path, "PNG");
}

bool StatisticsChart::exportImage()
{
    const QString path =
        Prompt::instance().saveFile(this, QStringLiteral("导出图片"), QStringLiteral("统计图.png"), QStringLiteral("PNG 图片 (*.png)"));
    // A cancelled dialog returns false without showing any message.
    if (path.isEmpty()) return false;
    if (!saveImage(path)) {
        Prompt::error(this, QStringLiteral("无法写入图片文件 %1").arg(path));
        return false;
    }
    Prompt::info(this, QStringLiteral("导出成功！"));
    return true;
}
