#pragma once

#include "CollectionListWindow.h"

// Waybills handed to a carrier that is not yet paid or settled.
class TZhuanxPayMin : public CollectionListWindow
{
    Q_OBJECT
public:
    explicit TZhuanxPayMin(const Session& session, QWidget* parent = nullptr);
};
