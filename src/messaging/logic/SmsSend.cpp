/*
 * Turns a number box into sending batches, sends them one by one and reports what happened.
 * numbers() splits the box into numbers and batches() cuts them into groups. sendBatches() passes
 * each group to the caller's send function. It sorts each GatewayReply into Accepted, Refused or
 * Unsure with result(), and builds the status line with statusText(). The Outcome it collects
 * feeds summary(), which writes the closing message and says whether the numbers left in the box
 * can be sent again.
 */
#include "SmsSend.h"

#include "SmsGateway.h"

namespace SmsSend {

// Splits on '\n' only, and trimming drops any '\r', so " 138\n\n139 " gives {"138","139"}.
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
    // mid() clips the last group, so 120 numbers in groups of 53 give 53, 53 and 14. An empty list
    // gives no groups.
    for (int i = 0; i < numbers.size(); i += size) out << numbers.mid(i, size);
    return out;
}

QString statusText(const QString& reply)
{
    if (reply.isEmpty()) return QStringLiteral("短信网关没有应答（网络不通、超时或网关出错）！");
    return Sms::ChanagerBmsg(reply);
}

QString statusText(const GatewayReply& reply)
{
    switch (reply.fate) {
    case GatewayReply::Fate::NotReached:
        return QStringLiteral("无法连接短信网关，短信没有发出！");
    case GatewayReply::Fate::NoAnswer:
        return QStringLiteral("短信网关没有正常应答（超时、连接中断或网关出错），短信可能已经发出！");
    case GatewayReply::Fate::Answered:
        break;
    }
    // The gateway answered, but with blank text, so whether it sent the message is unknown.
    if (reply.text.trimmed().isEmpty()) return QStringLiteral("短信网关的应答为空，短信可能已经发出！");
    return Sms::ChanagerBmsg(reply.text);
}

Result result(const GatewayReply& reply)
{
    switch (reply.fate) {
    case GatewayReply::Fate::NotReached:
        return Result::Refused;
    case GatewayReply::Fate::NoAnswer:
        return Result::Unsure;
    case GatewayReply::Fate::Answered:
        break;
    }
    // An accepting reply is checked before a refusing one. Any other answer counts as Unsure, so
    // its numbers are not treated as safe to send again.
    if (Sms::accepted(reply.text)) return Result::Accepted;
    // Only the gateway's own error codes say that nothing went out.
    return Sms::refused(reply.text) ? Result::Refused : Result::Unsure;
}

QString contentProblem(const QString& content, const QString& charset)
{
    const QString bad = Sms::unencodable(content, charset);
    if (bad.isEmpty()) return {};
    return QStringLiteral("短信内容中的字符“%1”无法按 %2 编码发送（收到的会是“?”），请删除或换掉后再发送。")
        .arg(bad, charset);
}

Outcome sendBatches(const QStringList& numbers, const SendFn& send, const ProgressFn& progress)
{
    Outcome o;
    const QList<QStringList> all = batches(numbers);
    QString lastFailure;
    bool stopped = false;
    for (int i = 0; i < all.size(); ++i) {
        // After progress returned false, each later group is only counted in notSent and kept in
        // remaining, and send is never called for it.
        if (stopped) {
            ++o.notSent;
            o.remaining << all[i];
            continue;
        }
        const GatewayReply reply = send(all[i]);
        o.status = statusText(reply);
        switch (result(reply)) {
        case Result::Accepted:
            ++o.accepted;
            break;
        case Result::Refused:
            ++o.refused;
            lastFailure = o.status;
            o.remaining << all[i];
            break;
        case Result::Unsure:
            ++o.unsure;
            lastFailure = o.status;
            o.remaining << all[i];
            o.unsureNumbers << all[i];
            break;
        }
        // done counts this group too, so with three groups the calls get 1/3, 2/3 and 3/3.
        if (progress && !progress(i + 1, all.size(), o.status)) stopped = true;
    }
    // The last failure wins over a later success, so the status box keeps explaining why numbers
    // stayed in the box.
    if (!lastFailure.isEmpty()) o.status = lastFailure;
    return o;
}

QString summary(const Outcome& o, const QString& unit)
{
    // allAccepted() also needs at least one accepted group, so an empty send never reports
    // success.
    if (o.allAccepted()) return QStringLiteral("发送成功！");
    QString text = QStringLiteral("发送未全部成功：%1%2成功，%3%2未成功").arg(o.accepted).arg(unit).arg(o.refused);
    if (o.unsure > 0) text += QStringLiteral("，%1%2没有得到网关的明确答复").arg(o.unsure).arg(unit);
    if (o.notSent > 0) text += QStringLiteral("，%1%2因停止未发送").arg(o.notSent).arg(unit);
    text += QStringLiteral("。");
    if (o.refused > 0 || o.unsure > 0) text += QStringLiteral("\n网关回复：") + o.status.trimmed();
    if (!o.remaining.isEmpty()) {
        // remaining holds numbers, not groups, so this counts numbers even when unit is "批".
        text += QStringLiteral("\n未成功的 %1 个号码留在号码框中").arg(o.remaining.size());
        // Sending those again could give their owners the message twice.
        if (o.unsure > 0)
            text += QStringLiteral("；其中 %1 个号码的短信网关可能已经发出，再次发送前请先核实（例如查询余额），以免重复发送。")
                        .arg(o.unsureNumbers.size());
        else
            text += QStringLiteral("，可以再次发送。");
    }
    return text;
}

} // namespace SmsSend
