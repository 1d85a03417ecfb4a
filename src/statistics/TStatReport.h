#pragma once

#include "logic/StatisticsQuery.h"
#include "reports/ReportEngine.h"
#include "session/Session.h"

#include <QWidget>
#include <memory>
#include <optional>

class DateBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class ReportDatasets;
class ReportPreview;
class StatisticsChart;
class QTabWidget;
struct ReportTemplate;

// One statistics report window: a date range and a name filter select rows into the report
// dataset "Order"; the member's template shows them in the embedded preview.
class TStatReport : public QWidget
{
    Q_OBJECT
public:
    TStatReport(const Session& session, Statistics::Member member, QWidget* parent = nullptr);
    ~TStatReport() override;

    const StatMember& member() const { return m_member; }
    QString templatePath() const { return m_templatePath; }
    const PreparedReport& report() const { return m_report; }
    ReportDatasets& datasets() const { return *m_datasets; }

    QLineEdit* nameEdit() const { return m_name; }
    DateBox* fromEdit() const { return m_from; }
    DateBox* toEdit() const { return m_to; }
    QPushButton* queryButton() const { return m_query; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* exportButton() const { return m_export; }
    ReportPreview* preview() const { return m_preview; }
    StatisticsChart* chart() const { return m_chart; } // none for the contact records
    QTabWidget* tabs() const { return m_tabs; }

    // Button actions (also used by tests). Return false when nothing was done or it failed.
    bool runQuery();
    bool printReport();
    bool exportReport();

private:
    const Session m_session;
    const StatMember& m_member;
    QString m_templatePath;
    std::unique_ptr<ReportDatasets> m_datasets;
    std::shared_ptr<ReportTemplate> m_template; // loaded by the last "查询"
    PreparedReport m_report;
    QLineEdit* m_name = nullptr;
    QToolButton* m_nameButton = nullptr;
    DateBox* m_from = nullptr;
    DateBox* m_to = nullptr;
    QPushButton* m_query = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_close = nullptr;
    ReportPreview* m_preview = nullptr;
    StatisticsChart* m_chart = nullptr;
    QTabWidget* m_tabs = nullptr;
};

class TOrderFee : public TStatReport
{
    Q_OBJECT
public:
    explicit TOrderFee(const Session& session, QWidget* parent = nullptr)
        : TStatReport(session, Statistics::Member::Volume, parent)
    {
    }
};

class TOrderDetailFee : public TStatReport
{
    Q_OBJECT
public:
    explicit TOrderDetailFee(const Session& session, QWidget* parent = nullptr)
        : TStatReport(session, Statistics::Member::Profit, parent)
    {
    }
};

class TCustLinkView : public TStatReport
{
    Q_OBJECT
public:
    explicit TCustLinkView(const Session& session, QWidget* parent = nullptr)
        : TStatReport(session, Statistics::Member::Contacts, parent)
    {
    }
};
