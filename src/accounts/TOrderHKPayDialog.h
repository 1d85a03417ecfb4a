#pragma once

#include "CollectionDialog.h"

// Payment dialog for the shipper's rebate (回扣).
class TOrderHKPayDialog : public CollectionDialog
{
    Q_OBJECT
public:
    explicit TOrderHKPayDialog(const Session& session, QWidget* parent = nullptr);
};
