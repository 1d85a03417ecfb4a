#pragma once

#include "logic/DispatchListQuery.h"
#include "session/Session.h"
#include "widgets/ListWindow.h"

#include <QString>

class QWidget;

// Who opens the consignment dialog decides which of its actions are offered.
enum class ConsignmentOpener {
    Dispatch,          // pending-dispatch list, carrier-payment list: every action
    Tracking,          // goods-tracking list: "结单", "付款", "出货" hidden
    CollectOnDelivery, // collect-on-delivery list: hidden as for tracking, "到货" disabled
};

// Shows the consignment dialog of waybill `id` (as text), modally.
void openConsignment(const Session& session, QWidget* parent, const QString& id, ConsignmentOpener opener);

// What both distribution-centre lists share: the waybills at `stage` (of the clerk's branch unless
// an administrator), their columns, footer and search; several rows may be selected.
ListSpec dispatchListSpec(const Session& session, DispatchListQuery::Stage stage, const QString& className,
                          const QString& caption);

// Registers the distribution-centre windows with the window registry; `session` gives the session
// each opens in.
void registerDispatchWindows(const SessionSource& session);
