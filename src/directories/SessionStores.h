#pragma once

#include "logic/CustomerStore.h"
#include "logic/QuoteStore.h"

class TDBM;

// The directory stores as the windows use them: the logged-in user of the data module, its
// operation log and its pinyin initials.
CustomerStore sessionCustomerStore(TDBM& dm);
QuoteStore sessionQuoteStore(TDBM& dm);
