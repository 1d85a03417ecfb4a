#pragma once

#include "session/Session.h"

// Registers the catalogue editor "TFinanceLowFile"; `session` gives the session it opens in.
void registerCatalogueWindows(const SessionSource& session);
