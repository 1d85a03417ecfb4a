/*
 * Registers three modal windows with WindowRegistry under their class names. Each factory captures
 * the SessionSource and asks it for the current Session only when the window opens. The
 * tracking-message factory composes its texts before building THereMsg, and returns no window when
 * the guarded block does not succeed. The SMS setup factory refuses non-administrators with a
 * warning instead of opening.
 */
#include "MessagingWindows.h"

#include "SmsConfig.h"
#include "THereMsg.h"
#include "TMessageGroup.h"
#include "TSmsSetup.h"
#include "logic/SmsGateway.h"
#include "session/CompanyProfile.h"
#include "session/RightsService.h"
#include "widgets/Prompt.h"
#include "widgets/WindowRegistry.h"

#include <QVariantMap>

namespace {

// The goods-tracking windows pass {"mode": 1|2, "orderid": waybill id, "orderhereid": tracking record}.
QWidget* openTrackingMessage(Session session, QWidget* parent, const QVariant& argument)
{
    const QVariantMap args = argument.toMap();
    // Any mode other than 2, including a missing one, is treated as 1.
    const int mode = args.value(QStringLiteral("mode"), 1).toInt() == 2 ? 2 : 1;
    // Missing ids read as 0.
    const qint64 orderId = args.value(QStringLiteral("orderid")).toLongLong();
    const qint64 orderHereId = args.value(QStringLiteral("orderhereid")).toLongLong();
    TrackingTexts texts;
    // The suffixes are read now, so a catalogue change needs no new login.
    if (!guarded(parent, [&] {
            RightsService::loadSuffixes(session);
            texts = composeTrackingTexts(session.db(), mode, orderId, orderHereId, session.msg1, session.msg2,
                                         SmsConfig::settings().hotline,
                                         mode == 1 ? CompanyProfile::signature(session.db()) : QString());
        }))
        return nullptr;
    // The dialog is built only after composing succeeded, so it always opens with its texts set.
    auto* d = new THereMsg(session, parent);
    d->setMode(mode);
    d->setTexts(texts);
    d->setTrackingRecord(orderHereId);
    return d;
}

} // namespace

void registerMessagingWindows(const SessionSource& session)
{
    WindowRegistry::add(QStringLiteral("THereMsg"), WindowRegistry::Kind::Modal,
                        [session](QWidget* parent, const QVariant& argument) {
                            return openTrackingMessage(session(), parent, argument);
                        });
    WindowRegistry::add(QStringLiteral("TMessageGroup"), WindowRegistry::Kind::Modal,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TMessageGroup(session(), parent);
                        });
    // The gateway and its account are the firm's: only administrators change them.
    WindowRegistry::add(QStringLiteral("TSmsSetup"), WindowRegistry::Kind::Modal,
                        [session](QWidget* parent, const QVariant&) -> QWidget* {
                            const Session s = session();
                            // The rights check applies only when the session has a database;
                            // without one the setup window opens for anyone.
                            if (s.database && !s.AdminUser) {
                                Prompt::instance().message(parent, QStringLiteral("只有管理员才能修改短信设置。"),
                                                           QStringLiteral("提示"), Prompt::Icon::Warning);
                                return nullptr;
                            }
                            return new TSmsSetup(parent);
                        });
}
