#pragma once

#include "session/Session.h"

// Registers the waybill windows with the window registry: "TNewOrder", "TOrderList",
// "TOrderDetail", "TOrderTDDialog"; `session` gives the session each opens in.
void registerWaybillWindows(const SessionSource& session);
