#include "wkasailcp.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "errors.h"
#include "progress.h"
#include "thread_pool.h"

namespace tolmaric {

namespace {

// The LCP values of the suffixes at text positions [a, b), in text order,
// h starting from 0 at a: if the suffixes at i and j = SA[rank[i]-1] share
// h symbols, the suffixes at i+1 and j+1 share at least h-1, and j+1 sorts
// below i+1, so the suffix below i+1 shares at least h-1 with it too.
void LCPOfPositions(const unsigned* T, unsigned n, const unsigned* SA, const unsigned* rank,
                    unsigned* out, unsigned a, unsigned b, Ticker& tick, unsigned stop)
{
    unsigned h = 0;
    for (unsigned i = a; i < b; ++i) {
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

} // namespace

void KasaiLCP(const unsigned* T, unsigned n, const unsigned* SA, unsigned* rank, unsigned* out,
              Ticker& tick, unsigned stop)
{
    // 1. The inverse suffix array.
    for (unsigned r = 0; r < n; ++r) {
        tick.Add();
        rank[SA[r]] = r;
    }

    // 2. The LCP values, in text order.
    LCPOfPositions(T, n, SA, rank, out, 0, n, tick, stop);
}

void KasaiLCP(const unsigned* T, unsigned n, const unsigned* SA, unsigned* rank, unsigned* out,
              Ticker& tick, unsigned stop, unsigned threads)
{
    const std::size_t parts = static_cast<std::size_t>(std::max(1u, threads)) * 4;
    if (threads <= 1 || n < parts * 256) {
        KasaiLCP(T, n, SA, rank, out, tick, stop);
        return;
    }
    TickerPoll poll(tick);
    std::atomic<std::uint64_t> total{0};
    for (int pass = 0; pass < 2; ++pass) {
        ParallelFor(threads, parts, &poll, 0, [&](std::size_t k, Worker& w) {
            const unsigned a = static_cast<unsigned>(k * n / parts);
            const unsigned b = static_cast<unsigned>((k + 1) * n / parts);
            Ticker t(w.poll(), 0, 1u << 18);
            if (pass == 0) {
                for (unsigned r = a; r < b; ++r) {
                    t.Add();
                    rank[SA[r]] = r;
                }
            } else {
                LCPOfPositions(T, n, SA, rank, out, a, b, t, stop);
            }
            total.fetch_add(b - a, std::memory_order_relaxed);
            w.Done(b - a);
        });
    }
    tick.Add(total.load());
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
