#pragma once

#include "session/Session.h"

// Registers the statistics report windows with the window registry; `session` gives the session
// each opens in.
void registerStatisticsWindows(const SessionSource& session);
