/*
 * Binds the collection dialog to Rebate and its class name.
 */
#include "TOrderHKPayDialog.h"

TOrderHKPayDialog::TOrderHKPayDialog(const Session& session, QWidget* parent)
    : CollectionDialog(session, CollectionKind::Rebate, QStringLiteral("TOrderHKPayDialog"), parent)
{
}
