#pragma once

#include "CollectionDialog.h"

// Collection dialog for freight due when the signed receipt comes back (回付).
class TOrderBakMinDialog : public CollectionDialog
{
    Q_OBJECT
public:
    explicit TOrderBakMinDialog(const Session& session, QWidget* parent = nullptr);
};
