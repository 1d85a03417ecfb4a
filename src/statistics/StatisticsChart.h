#pragma once

#include "logic/StatisticsCharts.h"
#include "logic/StatisticsQuery.h"

#include <QWidget>

class Database;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;

// The charts beside a statistics report: volume per day or month and the ten largest customers
// (business volume), or profit per month (profit). Hovering a bar or point shows its figure.
class StatisticsChart : public QWidget
{
    Q_OBJECT
public:
    StatisticsChart(Statistics::Member member, QWidget* parent = nullptr);

    // Reads the grouped figures and redraws; database errors are shown and leave the charts empty.
    bool refresh(Database& db, const QDate& from, const QDate& to, const QString& name);
    // Saves the charts as one PNG image; false when cancelled or it could not be written.
    bool exportImage();
    bool saveImage(const QString& path) const;

    QComboBox* periodBox() const { return m_period; }
    QChartView* mainView() const { return m_main; }
    QChartView* topView() const { return m_top; }
    QPushButton* exportButton() const { return m_export; }
    // The figure a hover shows, for tests: the last one shown.
    QString lastHover() const { return m_lastHover; }

private:
    void showVolume(const QList<StatisticsCharts::Point>& points);
    void showProfit(const QList<StatisticsCharts::Point>& points);
    void showTop(const QList<StatisticsCharts::Point>& points);
    void hover(const QString& text);
    static void markEmpty(QChart* chart, bool empty);

    Statistics::Member m_member;
    QComboBox* m_period = nullptr;
    QPushButton* m_export = nullptr;
    QChartView* m_main = nullptr;
    QChartView* m_top = nullptr;
    QString m_lastHover;
    // What the last refresh read, so switching day/month can run it again.
    Database* m_db = nullptr;
    QDate m_from, m_to;
    QString m_name;
};
