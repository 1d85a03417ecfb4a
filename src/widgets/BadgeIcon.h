#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// A rounded square with one character: clear at a glance and the same on every desktop theme.
QIcon badgeIcon(const QString& glyph, const QColor& colour);
