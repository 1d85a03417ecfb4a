#pragma once

#include "TReportDesigner.h"

#include <QWidget>

// The designer's page: paints the paper, its bands and objects, and turns the mouse into selection,
// moves and resizes on the designer it belongs to. Internal to the designer.
class TReportDesigner::Canvas : public QWidget
{
public:
    static constexpr double kOrigin = 24; // canvas margin around the paper

    explicit Canvas(TReportDesigner* d);

    QSize sizeHint() const override;
    double bandsBottom() const;
    QPointF origin() const;
    QRectF bandRect(const FrxNode& b) const;
    QRectF objectRect(const FrxNode& band, const FrxNode& o) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    enum class Drag { None, Move, Resize, BandMove, BandResize };

    static QRectF handle(const QRectF& r);
    void startDrag(Drag d, QPointF pos);
    void updateCursor(QPointF pos);

    TReportDesigner* m_d;
    Drag m_drag = Drag::None;
    QPointF m_start, m_last;
    bool m_pushed = false;
};
