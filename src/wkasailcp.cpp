#include "wkasailcp.h"

#include <vector>

#include "errors.h"
#include "progress.h"

namespace tolmaric {

void KasaiLCP(const unsigned* T, unsigned n, const unsigned* SA, unsigned* rank, unsigned* out,
              Ticker& tick, unsigned stop)
{
    // 1. The inverse suffix array.
    for (unsigned r = 0; r < n; ++r) {
        tick.Add();
        rank[SA[r]] = r;
    }

    // 2. If the suffixes at i and j = SA[rank[i]-1] share h symbols, the
    // suffixes at i+1 and j+1 share at least h-1, and j+1 sorts below i+1:
    // so the suffix below i+1 shares at least h-1 with it too.
    unsigned h = 0;
    for (unsigned i = 0; i < n; ++i) {
        tick.Add();
        const unsigned r = rank[i];
        if (r == 0) {
            out[0] = 0;
        } else {
            const unsigned j = SA[r - 1];
            while (i + h < n && j + h < n && T[i + h] == T[j + h] && T[i + h] != stop) ++h;
            out[r] = h;
        }
        if (h > 0) --h;
    }
}

}  // namespace tolmaric

int W_kasai_lcp::ComputeLCP(const unsigned* T, const unsigned& n, const unsigned* SA, LCP& lcp)
{
    TOLMARIC_CHECK(lcp.size == n && !lcp.compacted);
    if (n == 0) return 0;
    tolmaric::Ticker tick(poll, 2.0 * n);
    std::vector<unsigned> rank(n);
    tolmaric::KasaiLCP(T, n, SA, rank.data(), lcp.array, tick);
    return 0;
}
