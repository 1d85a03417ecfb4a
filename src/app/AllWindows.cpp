/*
 * Registers every feature's windows at start-up. The application windows are registered with no
 * argument; each of the other seven feature registrations is handed the address of TDBM::current.
 */
#include "AllWindows.h"

#include "accounts/AccountWindows.h"
#include "app/AppWindows.h"
#include "catalogue/CatalogueWindows.h"
#include "directories/DirectoryWindows.h"
#include "dispatch/DispatchWindows.h"
#include "messaging/MessagingWindows.h"
#include "session/TDBM.h"
#include "statistics/StatisticsWindows.h"
#include "waybills/WaybillWindows.h"

void registerAllWindows()
{
    registerAppWindows();
    registerCatalogueWindows(&TDBM::current);
    registerWaybillWindows(&TDBM::current);
    registerDispatchWindows(&TDBM::current);
    registerAccountWindows(&TDBM::current);
    registerDirectoryWindows(&TDBM::current);
    registerStatisticsWindows(&TDBM::current);
    registerMessagingWindows(&TDBM::current);
}
