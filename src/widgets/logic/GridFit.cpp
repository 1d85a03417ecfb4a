#include "GridFit.h"

#include <algorithm>

namespace GridFit {

namespace {
constexpr int kNarrowest = 20;
}

QList<int> share(const QList<int>& wanted, int available)
{
    QList<int> out;
    if (wanted.isEmpty() || available <= 0) return out;
    qint64 total = 0;
    for (const int w : wanted) total += qMax(w, 0);
    if (total <= 0) return out;
    const int n = int(wanted.size());
    if (total <= available) {
        int used = 0;
        for (int c = 0; c < n; ++c) {
            // The last column takes what rounding left over, so the columns end at the grid's edge.
            const int w = c + 1 == n ? qMax(available - used, kNarrowest)
                                     : qMax(int(qint64(qMax(wanted[c], 0)) * available / total), kNarrowest);
            out << w;
            used += w;
        }
        return out;
    }
    // The cap: the widest width every column may have so that all of them fit.
    QList<int> sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    qint64 below = 0; // sum of the columns narrower than the cap
    int cap = kNarrowest;
    for (int i = 0; i < n; ++i) {
        const int rest = n - i;
        const qint64 candidate = (available - below) / rest;
        if (candidate <= sorted[i]) {
            cap = int(qMax<qint64>(candidate, kNarrowest));
            break;
        }
        below += sorted[i];
    }
    int used = 0;
    for (int c = 0; c < n; ++c) {
        const int w = qMax(qMin(wanted[c], cap), kNarrowest);
        out << w;
        used += w;
    }
    // What integer division left goes to the last capped column, so the columns end at the edge.
    if (used < available)
        for (int c = n - 1; c >= 0; --c)
            if (wanted[c] > cap) {
                out[c] += available - used;
                break;
            }
    return out;
}

} // namespace GridFit
