#pragma once

#include "CollectionListWindow.h"

// Waybills whose goods money (代收货款) is still to be paid over to the shipper.
class TOrderDSPay : public CollectionListWindow
{
    Q_OBJECT
public:
    explicit TOrderDSPay(const Session& session, QWidget* parent = nullptr);
};
