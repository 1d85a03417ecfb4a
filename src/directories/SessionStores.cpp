/*
 * Builds the directory stores from a session. The customer store gets UserName, Dept, AdminUser
 * and a logger that forwards to syslog; the quote store gets Pinyin::initials.
 */
#include "SessionStores.h"

#include "session/Pinyin.h"

CustomerStore sessionCustomerStore(const Session& session)
{
    return CustomerStore(session.db(), {session.UserName, session.Dept, session.AdminUser},
                         [session](const QString& msg, const QString& detail) { session.syslog(msg, detail); });
}

QuoteStore sessionQuoteStore(const Session& session)
{
    return QuoteStore(session.db(), &Pinyin::initials);
}
