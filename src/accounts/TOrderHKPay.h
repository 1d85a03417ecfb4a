#pragma once

#include "CollectionListWindow.h"

// Waybills whose rebate (回扣) is still to be paid to the shipper.
class TOrderHKPay : public CollectionListWindow
{
    Q_OBJECT
public:
    explicit TOrderHKPay(const Session& session, QWidget* parent = nullptr);
};
