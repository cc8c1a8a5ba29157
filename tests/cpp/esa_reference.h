// Slow, obviously correct references for the enhanced suffix array tests:
// a naive suffix sort, LCP values by direct comparison, lcp-intervals from
// their definition, suffix links and longest-prefix matches by searching the
// naive suffix array, plus seeded generators of test texts.
#ifndef TOLMARIC_TESTS_ESA_REFERENCE_H
#define TOLMARIC_TESTS_ESA_REFERENCE_H

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace esaref {

typedef std::vector<unsigned> Text;

// Whole-symbol lexicographic order, a proper prefix first.
inline bool suffix_less(const Text& t, unsigned a, unsigned b)
{
    const unsigned n = static_cast<unsigned>(t.size());
    while (a < n && b < n) {
        if (t[a] != t[b]) return t[a] < t[b];
        ++a;
        ++b;
    }
    return a == n && b != n;
}

inline std::vector<unsigned> naive_sa(const Text& t)
{
    std::vector<unsigned> sa(t.size());
    for (unsigned i = 0; i < sa.size(); ++i) sa[i] = i;
    std::sort(sa.begin(), sa.end(), [&](unsigned a, unsigned b) { return suffix_less(t, a, b); });
    return sa;
}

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

// Test texts: `n` symbols drawn from an alphabet of `sigma` values (never 0
// or 10; some below 10 when sigma allows, so the sentinel does not always
// sort first), then, with `repeats`, runs copied from earlier in the text
// and tandem repeats, so that long common prefixes occur; the sentinel 10 is
// appended.
inline unsigned symbol_of(unsigned c)  // c in 0..: 1..9, 11, 12, ...
{
    return c < 9 ? c + 1 : c + 2;
}

inline Text random_text(std::mt19937& rng, unsigned n, unsigned sigma, bool repeats)
{
    std::vector<unsigned> alphabet(sigma);
    // A random window of the symbol codes, so that 10 falls at varying places.
    const unsigned first = std::uniform_int_distribution<unsigned>(0, 12)(rng);
    for (unsigned c = 0; c < sigma; ++c) alphabet[c] = symbol_of(first + c);
    std::uniform_int_distribution<unsigned> pick(0, sigma - 1);
    Text t;
    t.reserve(n + 1);
    while (t.size() < n) {
        const unsigned left = n - static_cast<unsigned>(t.size());
        const unsigned what = std::uniform_int_distribution<unsigned>(0, 9)(rng);
        if (repeats && t.size() >= 4 && what < 3) {
            // Copy of an earlier run, possibly overlapping (a tandem repeat).
            const unsigned from = std::uniform_int_distribution<unsigned>(0, static_cast<unsigned>(t.size()) - 1)(rng);
            const unsigned len = std::min(left, std::uniform_int_distribution<unsigned>(1, 400)(rng));
            for (unsigned k = 0; k < len; ++k) t.push_back(t[from + k]);
        } else {
            const unsigned len = std::min(left, std::uniform_int_distribution<unsigned>(1, 20)(rng));
            for (unsigned k = 0; k < len; ++k) t.push_back(alphabet[pick(rng)]);
        }
    }
    t.push_back(10);
    return t;
}

}  // namespace esaref

#endif
