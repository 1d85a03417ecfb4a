/*
 * Keeps one token bucket per client key, counted in milliseconds: recordFailure spends one
 * interval of credit, and retryAfter reports how long until one interval is back. Both first bring
 * the bucket up to the clock through refill. One mutex guards the hash, and the clock is read
 * before locking.
 */
#include "FailureLimiter.h"

#include <QElapsedTimer>
#include <algorithm>

FailureLimiter::FailureLimiter(int perMinute, int capacity, Clock clock)
    : m_perMinute(std::max(1, perMinute)), m_interval(std::max<qint64>(1, 60000 / m_perMinute)), m_capacity(std::max(1, capacity)), m_clock(std::move(clock))
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

bool FailureLimiter::refill(Bucket& b, qint64 now) const
{
    const qint64 full = m_perMinute * m_interval;
    b.credit = std::min(full, b.credit + std::max<qint64>(0, now - b.at));
    b.at = now;
    return b.credit >= full;
}

int FailureLimiter::retryAfter(const QString& client)
{
    const qint64 now = m_clock();
    std::lock_guard lock(m_mutex);
    auto it = m_buckets.find(client);
    if (it == m_buckets.end()) return 0;
    refill(*it, now);
    if (it->credit >= m_interval) return 0;
    // Rounded up to whole seconds: interval 12000 and credit 4500 give (7500 + 999) / 1000 = 8.
    return int((m_interval - it->credit + 999) / 1000);
}

void FailureLimiter::recordFailure(const QString& client)
{
    const qint64 now = m_clock();
    std::lock_guard lock(m_mutex);
    auto it = m_buckets.find(client);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= m_capacity) makeRoom(now);
        it = m_buckets.insert(client, Bucket{m_perMinute * m_interval, now, now});
    }
    refill(*it, now);
    it->credit = std::max<qint64>(0, it->credit - m_interval);
    it->last = now;
}

void FailureLimiter::makeRoom(qint64 now)
{
    // Full buckets go first, since dropping them forgets nothing; after that at most one more
    // bucket, the one idle longest, is dropped.
    for (auto it = m_buckets.begin(); it != m_buckets.end();)
        it = refill(*it, now) ? m_buckets.erase(it) : std::next(it);
    if (m_buckets.size() < m_capacity) return;
    // The address that failed longest ago has earned back the most.
    auto oldest = std::min_element(m_buckets.begin(), m_buckets.end(),
                                   [](const Bucket& a, const Bucket& b) { return a.last < b.last; });
    m_buckets.erase(oldest);
}

int FailureLimiter::size() const
{
    std::lock_guard lock(m_mutex);
    return int(m_buckets.size());
}
