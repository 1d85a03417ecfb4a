#pragma once

#include "session/Session.h"

// Registers the messaging windows: THereMsg (tracking message), TMessageGroup (bulk messages) and
// TSmsSetup; `session` gives the session each opens in.
void registerMessagingWindows(const SessionSource& session);
