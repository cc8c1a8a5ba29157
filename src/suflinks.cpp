// Construction of the suffix-link table of an ESA.
//
// The suffix link of an lcp-interval with string c·a (lcp value l >= 2) is the
// (l-1)-interval of a.  If the suffix of rank lb (the interval's left bound)
// starts at p, the suffix at p+1 begins with a, so its rank r = ISA[p+1] lies
// in the link; and (l-1)-intervals are disjoint, so the link is the one
// (l-1)-interval whose left bound is the largest not above r.  Intervals of
// lcp value 0 and 1 link to the root.
//
// The table (2 entries per text symbol) doubles as scratch space:
//  1. A stack scan over the LCP table stores (lb, rb) of every lcp-interval
//     at its first l-index k; every other slot holds kNone.
//  2. The first l-indices are bucketed by lcp value, ascending within each
//     bucket; ascending k means ascending lb, since intervals of one lcp
//     value are disjoint.
//  3. Buckets are processed from the largest lcp value down.  While bucket l
//     is processed, bucket l-1 still holds its bounds, so the link of each
//     l-interval is found by a search over bucket l-1 and copied over the
//     interval's own bounds, which no one needs any more (bucket l+1 is done).
//     Within a bucket, intervals with the same first symbol come one after
//     the other and keep their order when that symbol is dropped, so their
//     ranks r ascend: a galloping search from the previous hit makes a run
//     cost O(log) per gap instead of a full binary search.  The search runs
//     over the first l-indices of bucket l-1 themselves: intervals of one lcp
//     value are disjoint, so the last one with first l-index <= r holds r
//     unless r lies in the first child of the next one.
//
// Time: linear apart from the galloping searches (O(log) each, usually much
// less).  Temporary memory: ISA (4 bytes per symbol), the buckets (4 per
// lcp-interval), bucket offsets (4 per distinct lcp value up to the largest)
// and the scan's stack; all released before returning.
#include <algorithm>
#include <memory>
#include <vector>

#include "errors.h"
#include "esa.h"
#include "progress.h"

namespace {

// No rank or position reaches this: texts hold at most 2^30 symbols.
const unsigned kNone = 0xffffffffu;

struct OpenInterval {
    unsigned lcp;
    unsigned lb;
    unsigned k;  // first l-index; kNone for the root until its first 0-index
};

// Step 1: stores the bounds (lb, rb) of every lcp-interval at tab[2k] and
// tab[2k+1], k its first l-index (tab starts all kNone), and returns the
// number of intervals per lcp value.
std::vector<unsigned> StoreIntervalBounds(LCP& lcptab, unsigned n, unsigned* tab,
                                          tolmaric::Ticker& tick)
{
    std::vector<unsigned> count;
    std::vector<OpenInterval> stack;
    stack.push_back(OpenInterval{0, 0, kNone});
    for (unsigned i = 1; i <= n; ++i) {
        tick.Add();
        const unsigned cur = i < n ? lcptab[i] : 0;
        unsigned lb = i - 1;
        while (cur < stack.back().lcp) {
            const OpenInterval& top = stack.back();
            tab[2 * static_cast<std::size_t>(top.k)] = top.lb;
            tab[2 * static_cast<std::size_t>(top.k) + 1] = i - 1;
            if (top.lcp >= count.size()) count.resize(top.lcp + 1, 0);
            ++count[top.lcp];
            lb = top.lb;
            stack.pop_back();
        }
        if (cur > stack.back().lcp) {
            // Every rank in (lb..i) has a larger lcp value, so i is the
            // first l-index of the new interval.
            stack.push_back(OpenInterval{cur, lb, i});
        } else if (i < n && stack.back().k == kNone) {
            stack.back().k = i;  // the root's first 0-index
        }
    }
    // The root, unless the text has no 0-index (all symbols 10).
    const OpenInterval& root = stack.front();
    if (root.k != kNone) {
        tab[2 * static_cast<std::size_t>(root.k)] = 0;
        tab[2 * static_cast<std::size_t>(root.k) + 1] = n - 1;
        if (count.empty()) count.resize(1, 0);
        ++count[0];
    }
    return count;
}

// Step 2: the first l-indices of the intervals of lcp value l, ascending,
// in bucket[start[l] .. start[l+1]-1].
void BucketByLcp(LCP& lcptab, unsigned n, const unsigned* tab, const std::vector<unsigned>& count,
                 std::vector<unsigned>& start, std::vector<unsigned>& bucket, tolmaric::Ticker& tick)
{
    const std::size_t levels = count.size();
    start.assign(levels + 1, 0);
    for (std::size_t l = 0; l < levels; ++l) start[l + 1] = start[l] + count[l];
    bucket.assign(start[levels], 0);
    std::vector<unsigned> fill(start.begin(), start.end() - 1);
    for (unsigned k = 1; k < n; ++k) {
        tick.Add();
        if (tab[2 * static_cast<std::size_t>(k)] != kNone) bucket[fill[lcptab[k]]++] = k;
    }
}

// The index in up[0..up_count-1] (the ascending first l-indices of disjoint
// intervals, bounds in tab) of the interval that holds rank r.  x is the
// previous answer and becomes the last first l-index <= r: ranks of one run
// ascend, so the search gallops from there.
unsigned FindHolder(const unsigned* up, unsigned up_count, const unsigned* tab, unsigned r,
                    unsigned& x)
{
    if (up[0] > r) return 0;  // r lies in the first child of the first interval
    // Gallop from x (or from 0 when a new run of first symbols starts
    // lower) to the last first l-index <= r.
    if (up[x] > r) x = 0;
    unsigned step = 1;
    while (step < up_count - x && up[x + step] <= r) {
        x += step;
        step *= 2;
    }
    unsigned hi = std::min(up_count - x, step) + x;
    while (hi - x > 1) {
        const unsigned mid = x + (hi - x) / 2;
        if (up[mid] <= r)
            x = mid;
        else
            hi = mid;
    }
    // r is in interval x, or in the first child of the next.
    return r <= tab[2 * static_cast<std::size_t>(up[x]) + 1] ? x : x + 1;
}

// Step 3: the links of the intervals of lcp value 2 and more, from the
// deepest bucket up, written over their own bounds.
void LinkDeepIntervals(const unsigned* suftab, unsigned n, unsigned* tab,
                       const std::vector<unsigned>& start, const std::vector<unsigned>& bucket,
                       tolmaric::Ticker& tick)
{
    const unsigned levels = static_cast<unsigned>(start.size() - 1);
    if (levels <= 2) return;
    std::vector<unsigned> isa(n);
    for (unsigned r = 0; r < n; ++r) {
        tick.Add();
        isa[suftab[r]] = r;
    }
    for (unsigned l = levels - 1; l >= 2; --l) {
        const unsigned* up = bucket.data() + start[l - 1];  // the (l-1)-intervals
        const unsigned up_count = start[l] - start[l - 1];
        TOLMARIC_CHECK(up_count > 0 || start[l + 1] == start[l]);
        // The buckets hold first l-indices, which order disjoint intervals
        // like their left bounds; searching them directly saves a read of
        // the table per probe.
        unsigned x = 0;
        for (unsigned b = start[l]; b < start[l + 1]; ++b) {
            tick.Add();
            const std::size_t k2 = 2 * static_cast<std::size_t>(bucket[b]);
            const unsigned p = suftab[tab[k2]];
            TOLMARIC_CHECK(p + 1 < n);
            const unsigned r = isa[p + 1];
            const unsigned hit = FindHolder(up, up_count, tab, r, x);
            TOLMARIC_CHECK(hit < up_count);
            const std::size_t u2 = 2 * static_cast<std::size_t>(up[hit]);
            TOLMARIC_CHECK(tab[u2] <= r && r <= tab[u2 + 1]);
            tab[k2] = tab[u2];
            tab[k2 + 1] = tab[u2 + 1];
        }
    }
}

}  // namespace

int ESA::ConstructSuflinkTable(tolmaric::Poll* poll)
{
    suflink = nullptr;
    suflink_store.reset();
    // One symbol: no lcp-interval, nothing to link.
    if (size < 2) return 0;
    const unsigned n = size;
    // Steps 1 and 2 visit every rank once, step 3 every rank and every
    // interval once.
    tolmaric::Ticker tick(poll, 4.0 * n);
    std::unique_ptr<unsigned[]> tab(new unsigned[2 * static_cast<std::size_t>(n)]);
    std::fill(tab.get(), tab.get() + 2 * static_cast<std::size_t>(n), kNone);

    std::vector<unsigned> start, bucket;
    {
        const std::vector<unsigned> count = StoreIntervalBounds(lcptab, n, tab.get(), tick);
        BucketByLcp(lcptab, n, tab.get(), count, start, bucket, tick);
    }
    LinkDeepIntervals(suftab, n, tab.get(), start, bucket, tick);

    // Intervals of lcp value 0 and 1 link to the root.
    const unsigned levels = static_cast<unsigned>(start.size() - 1);
    for (unsigned b = 0; b < start[std::min(levels, 2u)]; ++b) {
        const std::size_t k2 = 2 * static_cast<std::size_t>(bucket[b]);
        tab[k2] = 0;
        tab[k2 + 1] = n - 1;
    }

    suflink_store = std::move(tab);
    suflink = suflink_store.get();
    return 0;
}
