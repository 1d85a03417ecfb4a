#include "MessagingWindows.h"

#include "SmsConfig.h"
#include "THereMsg.h"
#include "TMessageGroup.h"
#include "TSmsSetup.h"
#include "logic/SmsGateway.h"
#include "session/CompanyProfile.h"
#include "session/RightsService.h"
#include "session/TDBM.h"
#include "widgets/Prompt.h"
#include "widgets/WindowRegistry.h"

#include <QVariantMap>

namespace {

// The goods-tracking windows pass {"mode": 1|2, "orderid": waybill id, "orderhereid": tracking record}.
QWidget* openTrackingMessage(QWidget* parent, const QVariant& argument)
{
    const QVariantMap args = argument.toMap();
    const int mode = args.value(QStringLiteral("mode"), 1).toInt() == 2 ? 2 : 1;
    const qint64 orderId = args.value(QStringLiteral("orderid")).toLongLong();
    const qint64 orderHereId = args.value(QStringLiteral("orderhereid")).toLongLong();
    TDBM& dm = TDBM::dm();
    TrackingTexts texts;
    // The suffixes are read now, so a catalogue change needs no new login.
    if (!guarded(parent, [&] {
            RightsService::loadSuffixes(dm);
            texts = composeTrackingTexts(dm.db(), mode, orderId, orderHereId, dm.msg1, dm.msg2,
                                         SmsConfig::settings().hotline,
                                         mode == 1 ? CompanyProfile::signature(dm.db()) : QString());
        }))
        return nullptr;
    auto* d = new THereMsg(parent);
    d->setMode(mode);
    d->setTexts(texts);
    d->setTrackingRecord(orderHereId);
    return d;
}

} // namespace

void registerMessagingWindows()
{
    WindowRegistry::add(QStringLiteral("THereMsg"), WindowRegistry::Kind::Modal, openTrackingMessage);
    WindowRegistry::add(QStringLiteral("TMessageGroup"), WindowRegistry::Kind::Modal,
                        [](QWidget* parent, const QVariant&) -> QWidget* {
                            return new TMessageGroup(TDBM::dm().db(), parent);
                        });
    // The gateway and its account are the firm's: only administrators change them.
    WindowRegistry::add(QStringLiteral("TSmsSetup"), WindowRegistry::Kind::Modal,
                        [](QWidget* parent, const QVariant&) -> QWidget* {
                            if (TDBM::instance() && !TDBM::dm().AdminUser) {
                                Prompt::instance().message(parent, QStringLiteral("只有管理员才能修改短信设置。"),
                                                           QStringLiteral("提示"), Prompt::Icon::Warning);
                                return nullptr;
                            }
                            return new TSmsSetup(parent);
                        });
}
