#pragma once

#include <QHeaderView>
#include <QSet>

// The grid's heading with a drop-down button in the sections that offer a value filter.
class HeadingFilterHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit HeadingFilterHeader(QWidget* parent = nullptr);

    void setFilterable(const QSet<int>& sections);
    void setActive(int section, bool active);
    bool isFilterable(int section) const { return m_filterable.contains(section); }
    QRect buttonRect(int section) const; // in viewport coordinates

signals:
    void filterButtonClicked(int section);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect buttonIn(const QRect& section) const;

    QSet<int> m_filterable;
    QSet<int> m_active;
    bool m_swallowRelease = false;
};
