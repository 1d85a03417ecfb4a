#include "TZhuanxPayMin.h"

// Paying the carrier happens in the consignment window, opened by its registered name.
TZhuanxPayMin::TZhuanxPayMin(Database& db, QWidget* parent)
    : CollectionListWindow(QStringLiteral("TZhuanxPayMin"), db, {}, parent)
{
}
