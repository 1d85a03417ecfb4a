#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <mutex>

// Failed lookups per client address, so that waybill numbers and tails cannot be guessed in bulk:
// each address may fail `perMinute` times at once and earns one more try every 60/perMinute
// seconds. Only addresses that failed are kept, at most `capacity` of them: when full, those that
// have earned back every try go first, then the one idle longest. Safe to call from several
// threads.
class FailureLimiter
{
public:
    using Clock = std::function<qint64()>; // milliseconds, never going back

    FailureLimiter(int perMinute, int capacity, Clock clock = {});

    // Seconds until `client` may look up again; 0 when it may now.
    int retryAfter(const QString& client);
    void recordFailure(const QString& client);

    int size() const;
    int capacity() const { return m_capacity; }

private:
    struct Bucket
    {
        qint64 credit = 0; // tries left, in milliseconds of waiting (one try: m_interval)
        qint64 at = 0;     // when `credit` was last brought up to date
        qint64 last = 0;  // the last failure
    };
    // Brings `b` up to `now`; true when it holds every try again (it tells nothing any more).
    bool refill(Bucket& b, qint64 now) const;
    void makeRoom(qint64 now);

    const int m_perMinute;
    const qint64 m_interval; // milliseconds that earn one try
    const int m_capacity;
    Clock m_clock;
    mutable std::mutex m_mutex;
    QHash<QString, Bucket> m_buckets;
};
