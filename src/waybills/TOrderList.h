#pragma once

#include "session/Session.h"
#include "widgets/ListWindow.h"

// The waybill list ("业务订单"): the newest waybills of the branch, a search over all of them,
// and the menu every waybill action starts from.
class TOrderList : public ListWindow
{
    Q_OBJECT
public:
    TOrderList(const Session& session, QWidget* parent = nullptr);

    // Menu actions on a waybill id (as text).
    void newOrder();
    void printOrder(const QString& id);
    void printShippingList();
    void printLabels(); // "打印标签": every selected waybill
    void cancelOrder(const QString& id);
    void modifyOrder(const QString& id);
    void trackOrder(const QString& id);
    void copyOrder(const QString& id);
    void showDetail(const QString& id);

    // Runs "刷新" of the open waybill list, if one is open.
    static void refreshOpen();

private:
    const Session m_session;
    static ListSpec makeSpec(const Session& session, TOrderList* self);
};
