// Slow, obviously correct references for the enhanced suffix array tests:
// LCP values by direct comparison, lcp-intervals from their definition,
// suffix links and longest-prefix matches by searching the naive suffix
// array (saref::naive_sa in sa_reference.h; the test texts come from
// text_reference.h).
#ifndef TOLMARIC_TESTS_ESA_REFERENCE_H
#define TOLMARIC_TESTS_ESA_REFERENCE_H

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "sa_reference.h"
#include "text_reference.h"

namespace esaref {

typedef textref::Text Text;

// Length of the common prefix of the suffixes at positions a and b.
inline unsigned common_prefix(const Text& t, unsigned a, unsigned b)
{
    unsigned h = 0;
    while (a + h < t.size() && b + h < t.size() && t[a + h] == t[b + h]) ++h;
    return h;
}

inline std::vector<unsigned> naive_lcp(const Text& t, const std::vector<unsigned>& sa)
{
    std::vector<unsigned> lcp(sa.size(), 0);
    for (unsigned r = 1; r < sa.size(); ++r) lcp[r] = common_prefix(t, sa[r - 1], sa[r]);
    return lcp;
}

struct Interval {
    unsigned lb, rb, lcp, first_l;  // first_l: first l-index
    bool operator<(const Interval& o) const { return lb != o.lb ? lb < o.lb : rb > o.rb; }
    bool operator==(const Interval& o) const
    {
        return lb == o.lb && rb == o.rb && lcp == o.lcp && first_l == o.first_l;
    }
};

// Every lcp-interval, from the definition: each rank k >= 1 is an l-index of
// exactly one interval, the maximal range around k-1..k whose inner lcp
// values are all >= lcp[k].  O(n^2) in the worst case.
inline std::vector<Interval> lcp_intervals(const std::vector<unsigned>& lcp)
{
    const unsigned n = static_cast<unsigned>(lcp.size());
    std::map<std::pair<unsigned, unsigned>, Interval> found;
    for (unsigned k = 1; k < n; ++k) {
        const unsigned l = lcp[k];
        unsigned i = k - 1;
        while (i > 0 && lcp[i] >= l) --i;
        unsigned j = k;
        while (j + 1 < n && lcp[j + 1] >= l) ++j;
        auto key = std::make_pair(i, j);
        auto it = found.find(key);
        if (it == found.end())
            found[key] = Interval{i, j, l, k};
        else
            it->second.first_l = std::min(it->second.first_l, k);
    }
    std::vector<Interval> out;
    for (const auto& e : found) out.push_back(e.second);
    std::sort(out.begin(), out.end());
    return out;
}

// The non-singleton children of [iv.lb..iv.rb]: the pieces between its
// l-indices.
inline std::vector<std::pair<unsigned, unsigned> > children(const Interval& iv, const std::vector<unsigned>& lcp,
                                                            bool with_singletons = false)
{
    std::vector<std::pair<unsigned, unsigned> > out;
    unsigned a = iv.lb;
    for (unsigned k = iv.lb + 1; k <= iv.rb + 1; ++k) {
        if (k == iv.rb + 1 || lcp[k] == iv.lcp) {
            if (with_singletons || k - 1 > a) out.push_back(std::make_pair(a, k - 1));
            a = k;
        }
    }
    return out;
}

// The range of ranks whose suffixes begin with p[0..len-1], by binary search
// over the naive suffix array; (1, 0) when there is none.
inline std::pair<unsigned, unsigned> prefix_range(const Text& t, const std::vector<unsigned>& sa, const unsigned* p,
                                                  unsigned len)
{
    // -1, 0, +1: suffix below, beginning with, above the pattern.
    auto cmp = [&](unsigned pos) {
        for (unsigned k = 0; k < len; ++k) {
            if (pos + k >= t.size()) return -1;
            if (t[pos + k] != p[k]) return t[pos + k] < p[k] ? -1 : 1;
        }
        return 0;
    };
    auto lo = std::partition_point(sa.begin(), sa.end(), [&](unsigned pos) { return cmp(pos) < 0; });
    auto hi = std::partition_point(lo, sa.end(), [&](unsigned pos) { return cmp(pos) == 0; });
    if (lo == hi) return std::make_pair(1u, 0u);
    return std::make_pair(static_cast<unsigned>(lo - sa.begin()), static_cast<unsigned>(hi - sa.begin()) - 1);
}

// Longest prefix of p[0..len-1] that begins a suffix of rank in [i..j], and
// the ranks in [i..j] whose suffixes begin with it.
struct Match {
    unsigned len, lb, rb;
};
inline Match longest_prefix(const Text& t, const std::vector<unsigned>& sa, unsigned i, unsigned j, const unsigned* p,
                            unsigned len)
{
    std::vector<unsigned> m(j - i + 1);
    unsigned best = 0;
    for (unsigned r = i; r <= j; ++r) {
        unsigned h = 0;
        while (h < len && sa[r] + h < t.size() && t[sa[r] + h] == p[h]) ++h;
        m[r - i] = h;
        best = std::max(best, h);
    }
    Match out{best, 1, 0};
    for (unsigned r = i; r <= j; ++r) {
        if (m[r - i] != best) continue;
        if (out.lb > out.rb) out.lb = r;
        out.rb = r;
    }
    return out;
}

}  // namespace esaref

#endif
