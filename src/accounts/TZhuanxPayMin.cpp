#include "TZhuanxPayMin.h"

// Paying the carrier happens in the consignment window, opened by its registered name.
TZhuanxPayMin::TZhuanxPayMin(const Session& session, QWidget* parent)
    : CollectionListWindow(QStringLiteral("TZhuanxPayMin"), session, {}, parent)
{
}
