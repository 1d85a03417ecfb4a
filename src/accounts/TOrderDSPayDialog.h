#pragma once

#include "CollectionDialog.h"

// Payment dialog for goods money collected for the shipper (代收货款), paid over.
class TOrderDSPayDialog : public CollectionDialog
{
    Q_OBJECT
public:
    explicit TOrderDSPayDialog(const Session& session, QWidget* parent = nullptr);
};
