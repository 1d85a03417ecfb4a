#pragma once

#include "CollectionListWindow.h"

// Waybills whose receipt-returned freight (回付) is still to be collected.
class TOrderBakMin : public CollectionListWindow
{
    Q_OBJECT
public:
    explicit TOrderBakMin(const Session& session, QWidget* parent = nullptr);
};
