#pragma once

#include "session/Session.h"

// Registers the collection and payment lists and dialogs with the window registry; `session` gives
// the session each opens in.
void registerAccountWindows(const SessionSource& session);
