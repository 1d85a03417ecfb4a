#pragma once

#include "widgets/ListWindow.h"
#include "session/Session.h"

class QSplitter;
class TrackingPanel;

// The goods-tracking list ("货物跟踪记录"): waybills on their way to the destination with the
// tracking records of the current one, bulk arrival and tracking messages.
class TOrderHereForm : public ListWindow
{
    Q_OBJECT
public:
    explicit TOrderHereForm(const Session& session, QWidget* parent = nullptr);
    ~TOrderHereForm() override;

    // Menu actions on a waybill id (as text).
    void showDetail(const QString& id);      // "订单详情"
    void arriveSelected();                   // "货物已到达"
    void showConsignment(const QString& id); // "货物分拨详情" and double-click
    void scanArrivals();                     // "扫描到货"

    TrackingPanel* tracking() const { return m_tracking; }

private:
    const Session m_session;
    static ListSpec makeSpec(const Session& session, TOrderHereForm* self);
    void followCurrent(bool rerun);

    TrackingPanel* m_tracking = nullptr;
    QSplitter* m_splitter = nullptr;
};
