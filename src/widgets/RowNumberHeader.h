#pragma once

#include <QHeaderView>

// The grid's indicator column: each data row's position in the current row order, from 1,
// drawn as a heading cell; selected rows in bold red.
class RowNumberHeader : public QHeaderView
{
    Q_OBJECT
public:
    static constexpr int Width = 28;

    explicit RowNumberHeader(QWidget* parent = nullptr);
    void setNumbered(bool numbered);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    bool m_numbered = true;
};
