#pragma once

#include "CollectionListWindow.h"

// Waybills handed to a carrier whose freight collected at the destination (到付) is still to be settled.
class TOrderToMin : public CollectionListWindow
{
    Q_OBJECT
public:
    explicit TOrderToMin(const Session& session, QWidget* parent = nullptr);
};
