#pragma once

#include "ReportEngine.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QScrollArea;
class QToolButton;

// The preview area: one page at a time with page navigation and zoom.
class ReportPreview : public QWidget
{
    Q_OBJECT
public:
    explicit ReportPreview(QWidget* parent = nullptr);

    void setReport(const PreparedReport& report);
    void clear();
    const PreparedReport& report() const { return m_report; }
    int currentPage() const { return m_page; }
    int pageCount() const { return int(m_report.pages.size()); }
    void setPage(int index);
    double zoom() const { return m_zoom; }
    // The bar above the page that says what the template left out; open shows the list.
    bool warningsShown() const;
    bool warningsOpen() const;
    void setWarningsOpen(bool open);
    void setZoom(double zoom);

signals:
    void pagePainted(int index);

private:
    class Canvas;
    void updateControls();
    void updateWarnings();
    void applyZoomChoice();

    PreparedReport m_report;
    int m_page = 0;
    double m_zoom = 1.0;
    Canvas* m_canvas = nullptr;
    QScrollArea* m_scroll = nullptr;
    QToolButton *m_first, *m_prev, *m_next, *m_last;
    QLabel* m_pageLabel = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QWidget* m_warnBar = nullptr;
    QToolButton* m_warnToggle = nullptr;
    QListWidget* m_warnList = nullptr;
};
