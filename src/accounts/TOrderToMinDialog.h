#pragma once

#include "CollectionDialog.h"

// Collection dialog for freight collected at the destination (到付), settled with the carrier.
class TOrderToMinDialog : public CollectionDialog
{
    Q_OBJECT
public:
    explicit TOrderToMinDialog(const Session& session, QWidget* parent = nullptr);
};
