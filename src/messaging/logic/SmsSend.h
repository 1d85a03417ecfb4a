#pragma once

#include "SmsGateway.h"

#include <QString>
#include <QStringList>
#include <functional>

// Sending one text to the numbers of a number box, in batches, so that nothing is lost: the
// numbers of a batch leave the box only when the gateway accepted it.
namespace SmsSend {

inline constexpr int kBatchSize = 53;

// The numbers of a number box: each line trimmed, blank lines skipped.
QStringList numbers(const QString& box);
// `numbers` in batches of at most `size`.
QList<QStringList> batches(const QStringList& numbers, int size = kBatchSize);

struct Outcome
{
    int accepted = 0;        // batches (or single numbers) the gateway accepted
    int refused = 0;         // refused by the gateway, or never got to it
    int unsure = 0;          // no clear answer: the gateway may have sent them
    int notSent = 0;         // left out because the user stopped the send
    QString status;          // what the status box shows: the last failure's status text, else the last reply's
    QStringList remaining;   // numbers to keep in the box, in their order
    QStringList unsureNumbers; // those of `remaining` the gateway may have sent
    bool allAccepted() const { return refused == 0 && unsure == 0 && notSent == 0 && accepted > 0; }
};

// How one request ended for the numbers it carried.
enum class Result { Accepted, Refused, Unsure };
Result result(const GatewayReply& reply);

// Sends `content` to `numbers` batch by batch through `send` (recipients → what became of the request).
// `progress(done, total, status)` runs after each batch; returning false stops before the next one.
using SendFn = std::function<GatewayReply(const QStringList& to)>;
using ProgressFn = std::function<bool(int done, int total, const QString& status)>;
Outcome sendBatches(const QStringList& numbers, const SendFn& send, const ProgressFn& progress = {});

// The status text of a reply; an empty reply (no connection, time-out, an HTTP error) says so.
QString statusText(const QString& reply);
// The status text of a send: the gateway's answer, or what is known of a request without one.
QString statusText(const GatewayReply& reply);

// Why `content` cannot go out in `charset` (a character it cannot carry would arrive as "?"),
// or empty.
QString contentProblem(const QString& content, const QString& charset);

// The closing message of a send: "发送成功！" when every batch was accepted, otherwise the counts
// with what became of the numbers. `unit` is "批" for batches, "个号码" one by one.
QString summary(const Outcome& o, const QString& unit);

} // namespace SmsSend
