#include "SessionStores.h"

#include "session/TDBM.h"

CustomerStore sessionCustomerStore(TDBM& dm)
{
    return CustomerStore(dm.db(), {dm.UserName, dm.Dept, dm.AdminUser},
                         [&dm](const QString& msg, const QString& detail) { dm.syslog(msg, detail); });
}

QuoteStore sessionQuoteStore(TDBM& dm)
{
    return QuoteStore(dm.db(), &TDBM::ChnToPY);
}
