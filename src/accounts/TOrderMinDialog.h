#pragma once

#include "CollectionDialog.h"

// Collection dialog for prepaid freight (现付).
class TOrderMinDialog : public CollectionDialog
{
    Q_OBJECT
public:
    explicit TOrderMinDialog(const Session& session, QWidget* parent = nullptr);
};
