#pragma once

#include "CollectionListWindow.h"

// Waybills whose prepaid freight (现付) is still to be collected.
class TOrderMin : public CollectionListWindow
{
    Q_OBJECT
public:
    explicit TOrderMin(const Session& session, QWidget* parent = nullptr);
};
