/*
 * Binds the collection dialog to Prepaid and its class name.
 */
#include "TOrderMinDialog.h"

TOrderMinDialog::TOrderMinDialog(const Session& session, QWidget* parent)
    : CollectionDialog(session, CollectionKind::Prepaid, QStringLiteral("TOrderMinDialog"), parent)
{
}
