#pragma once

#include "logic/CustomerStore.h"
#include "logic/QuoteStore.h"
#include "session/Session.h"

// The directory stores as the windows use them: the session's user, its operation log and the
// pinyin initials.
CustomerStore sessionCustomerStore(const Session& session);
QuoteStore sessionQuoteStore(const Session& session);
