/*
 * Returns the pinned time while a valid one is set, else the system clock; reset clears the pin.
 */
#include "Clock.h"

namespace {
QDateTime g_fixed;
}

namespace Clock {
QDateTime now()
{
    return g_fixed.isValid() ? g_fixed : QDateTime::currentDateTime();
}
QDate today()
{
    return now().date();
}
void setFixed(const QDateTime& when)
{
    g_fixed = when;
}
void reset()
{
    g_fixed = QDateTime();
}
} // namespace Clock
