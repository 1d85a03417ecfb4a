#pragma once

#include <QDateTime>

// The workstation's "now". Tests pin it; everything else reads the system clock.
namespace Clock {
QDateTime now();
QDate today();
void setFixed(const QDateTime& when); // tests only
void reset();
} // namespace Clock
