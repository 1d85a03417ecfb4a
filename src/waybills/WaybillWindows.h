#pragma once

// Registers the waybill windows with the window registry: "TNewOrder", "TOrderList",
// "TOrderDetail", "TOrderTDDialog".
void registerWaybillWindows();
