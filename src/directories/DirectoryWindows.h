#pragma once

#include "session/Session.h"

// Registers the customer, line-carrier, broker and quote windows with the window registry;
// `session` gives the session each opens in.
void registerDirectoryWindows(const SessionSource& session);
