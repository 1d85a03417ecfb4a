#include "SmsSend.h"

#include "SmsGateway.h"

namespace SmsSend {

QStringList numbers(const QString& box)
{
    QStringList out;
    for (const QString& line : box.split(u'\n')) {
        const QString n = line.trimmed();
        if (!n.isEmpty()) out << n;
    }
    return out;
}

QList<QStringList> batches(const QStringList& numbers, int size)
{
    QList<QStringList> out;
    for (int i = 0; i < numbers.size(); i += size) out << numbers.mid(i, size);
    return out;
}

QString statusText(const QString& reply)
{
    if (reply.isEmpty()) return QStringLiteral("短信网关没有应答（网络不通、超时或网关出错）！");
    return Sms::ChanagerBmsg(reply);
}

Outcome sendBatches(const QStringList& numbers, const SendFn& send, const ProgressFn& progress)
{
    Outcome o;
    const QList<QStringList> all = batches(numbers);
    QString lastRefusal;
    bool stopped = false;
    for (int i = 0; i < all.size(); ++i) {
        if (stopped) {
            ++o.notSent;
            o.remaining << all[i];
            continue;
        }
        const QString reply = send(all[i]);
        o.status = statusText(reply);
        if (Sms::accepted(reply)) {
            ++o.accepted;
        } else {
            ++o.refused;
            lastRefusal = o.status;
            o.remaining << all[i];
        }
        if (progress && !progress(i + 1, all.size(), o.status)) stopped = true;
    }
    if (!lastRefusal.isEmpty()) o.status = lastRefusal;
    return o;
}

QString summary(const Outcome& o, const QString& unit)
{
    if (o.allAccepted()) return QStringLiteral("发送成功！");
    QString text = QStringLiteral("发送未全部成功：%1%2成功，%3%2未成功").arg(o.accepted).arg(unit).arg(o.refused);
    if (o.notSent > 0) text += QStringLiteral("，%1%2因停止未发送").arg(o.notSent).arg(unit);
    text += QStringLiteral("。");
    if (o.refused > 0) text += QStringLiteral("\n网关回复：") + o.status.trimmed();
    if (!o.remaining.isEmpty())
        text += QStringLiteral("\n未成功的 %1 个号码留在号码框中，可以再次发送。").arg(o.remaining.size());
    return text;
}

} // namespace SmsSend
