#pragma once

#include "widgets/ListWindow.h"
#include "session/Session.h"

// The pending-dispatch list ("货物分拨中心"): waybills not yet handed to a line carrier, newest
// first; each is handed over in the consignment dialog.
class TZhuanxMin : public ListWindow
{
    Q_OBJECT
public:
    explicit TZhuanxMin(const Session& session, QWidget* parent = nullptr);

    // Menu actions on a waybill id (as text).
    void consign(const QString& id);    // "货物分拨" and double-click
    void showDetail(const QString& id); // "订单详情"
    void track(const QString& id);      // "订单跟踪"

    // Runs "刷新" of the open pending-dispatch list, if one is open.
    static void refreshOpen();

private:
    const Session m_session;
    static ListSpec makeSpec(const Session& session, TZhuanxMin* self);
};
