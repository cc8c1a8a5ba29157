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

// Intervals between a read requested ahead and its use.
const unsigned kAhead = 8;

inline void Prefetch(const unsigned* p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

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
// intervals) of the last first l-index <= r, or 0 when there is none (r then
// lies in the first child of the first interval).  x is the previous answer
// and becomes this one: ranks of one run ascend, so the search gallops from
// there.  The interval that holds r is this one or the next (r in its first
// child), as the interval's right bound tells.
unsigned LastAtMost(const unsigned* up, unsigned up_count, unsigned r, unsigned& x)
{
    if (up[0] > r) return 0;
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
    return x;
}

// Step 3: the links of the intervals of lcp value 2 and more, from the
// deepest bucket up, written over their own bounds.
//
// Every link is a chain of dependent reads at random: the interval's
// bounds, the suffix at its left bound, the rank of that suffix's
// successor, then (after the search) the bounds of the (l-1)-interval that
// holds it.  The intervals of a bucket are independent of one another, so
// each bucket takes two passes whose reads are requested kAhead, 2 kAhead
// and 3 kAhead intervals ahead, one step of the chain each, and overlap:
// the first finds r and the search's answer x and stores both over the
// interval's bounds (which only this interval still needs), the second
// reads the holder's bounds.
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
    // The slot of the b-th interval's first word in tab.
    auto slot = [&](unsigned b) { return tab + 2 * static_cast<std::size_t>(bucket[b]); };
    for (unsigned l = levels - 1; l >= 2; --l) {
        const unsigned* up = bucket.data() + start[l - 1];  // the (l-1)-intervals
        const unsigned up_count = start[l] - start[l - 1];
        TOLMARIC_CHECK(up_count > 0 || start[l + 1] == start[l]);
        const unsigned first = start[l], end = start[l + 1];
        // The buckets hold first l-indices, which order disjoint intervals
        // like their left bounds; searching them directly saves a read of
        // the table per probe.
        unsigned x = 0;
        for (unsigned b = first; b < end; ++b) {
            tick.Add();
            if (end - b > 3 * kAhead) Prefetch(slot(b + 3 * kAhead));
            if (end - b > 2 * kAhead) Prefetch(suftab + *slot(b + 2 * kAhead));
            if (end - b > kAhead) Prefetch(isa.data() + suftab[*slot(b + kAhead)] + 1);
            unsigned* k2 = slot(b);
            const unsigned p = suftab[k2[0]];
            TOLMARIC_CHECK(p + 1 < n);
            const unsigned r = isa[p + 1];
            k2[0] = LastAtMost(up, up_count, r, x);
            k2[1] = r;
        }
        for (unsigned b = first; b < end; ++b) {
            tick.Add();
            if (end - b > 3 * kAhead) Prefetch(slot(b + 3 * kAhead));
            if (end - b > 2 * kAhead) Prefetch(up + *slot(b + 2 * kAhead));
            if (end - b > kAhead) Prefetch(tab + 2 * static_cast<std::size_t>(up[*slot(b + kAhead)]));
            unsigned* k2 = slot(b);
            const unsigned r = k2[1];
            unsigned hit = k2[0];
            if (r > tab[2 * static_cast<std::size_t>(up[hit]) + 1]) ++hit;
            TOLMARIC_CHECK(hit < up_count);
            const std::size_t u2 = 2 * static_cast<std::size_t>(up[hit]);
            TOLMARIC_CHECK(tab[u2] <= r && r <= tab[u2 + 1]);
            k2[0] = tab[u2];
            k2[1] = tab[u2 + 1];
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
    // Steps 1 and 2 visit every rank once, step 3 every rank once and
    // every interval twice.
    tolmaric::Ticker tick(poll, 5.0 * n);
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
