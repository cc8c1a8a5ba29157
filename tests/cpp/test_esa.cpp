// Tests of the enhanced suffix array: the worked examples as tables, the
// text contract, the verbose dump, and seeded random texts checked against
// brute force (suffix and LCP tables, every lcp-interval reached from the
// root, child lookups, suffix links by table and by search, pattern matching
// from the root and along suffix links).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "esa.h"
#include "esa_reference.h"

namespace {

using esaref::Interval;
using esaref::Text;
typedef std::pair<unsigned, unsigned> Range;
typedef std::vector<Range> Ranges;

const Range kEmpty(1, 0);

Text letters(const std::string& s)
{
    Text t(s.begin(), s.end());
    t.push_back(SENTINEL);
    return t;
}

std::vector<unsigned> suffix_table(const ESA& e) { return std::vector<unsigned>(e.suftab, e.suftab + e.size); }

std::vector<unsigned> lcp_table(ESA& e)
{
    std::vector<unsigned> v(e.size);
    for (unsigned r = 0; r < e.size; ++r) v[r] = e.lcptab[r];
    return v;
}

std::vector<unsigned> child_table(const ESA& e) { return std::vector<unsigned>(e.childtab.begin(), e.childtab.end()); }

Range link(ESA& e, const Range& iv)
{
    Range out;
    e.GetSuflink(iv.first, iv.second, out.first, out.second);
    return out;
}

Range link_by_search(ESA& e, const Range& iv)
{
    Range out;
    e.GetSuflinkBySearch(iv.first, iv.second, out.first, out.second);
    return out;
}

Range by_char(ESA& e, const Range& parent, unsigned symbol)
{
    unsigned depth;
    e.GetLcp(parent.first, parent.second, depth);
    Range out;
    e.GetIntervalByChar(parent.first, parent.second, symbol, depth, out.first, out.second);
    return out;
}

Ranges child_intervals(ESA& e, const Range& iv)
{
    Ranges out;
    e.GetChildIntervals(iv.first, iv.second, out);
    return out;
}

// ---- Worked examples ---------------------------------------------------------

struct LIdx {
    Range iv;
    unsigned want;
};
struct Link {
    Range iv, want;
};
struct Example {
    const char* name;
    Text text;
    std::vector<unsigned> sa, lcp, ct;
    std::vector<LIdx> l_idx;
    Ranges root_children;
    std::vector<Link> links;
};

TEST(ESAExamples, Tables)
{
    const std::vector<Example> examples = {
        {"sentinel alone", {10}, {0}, {0}, {0}, {}, {}, {}},
        {"aab",
         letters("aab"),
         {3, 0, 1, 2},
         {0, 0, 1, 0},
         {1, 3, 2, 1},
         {{{0, 3}, 1}, {{1, 2}, 2}},
         {{1, 2}},
         {{{0, 3}, {0, 3}}, {{1, 2}, {0, 3}}}},
        {"abab",
         letters("abab"),
         {4, 2, 0, 3, 1},
         {0, 0, 2, 0, 1},
         {1, 3, 2, 4, 1},
         {{{0, 4}, 1}, {{1, 2}, 2}, {{3, 4}, 4}},
         {{1, 2}, {3, 4}},
         {{{1, 2}, {3, 4}}, {{3, 4}, {0, 4}}, {{0, 4}, {0, 4}}}},
        {"symbols below the sentinel",
         {1, 2, 1, 2, 10},
         {0, 2, 1, 3, 4},
         {0, 2, 0, 1, 0},
         {2, 1, 4, 3, 2},
         {{{0, 4}, 2}, {{0, 1}, 1}, {{2, 3}, 3}},
         {{0, 1}, {2, 3}},
         {{{0, 1}, {2, 3}}, {{2, 3}, {0, 4}}, {{0, 4}, {0, 4}}}},
        {"mississippi",
         letters("mississippi"),
         {11, 10, 7, 4, 1, 0, 9, 8, 6, 3, 5, 2},
         {0, 0, 1, 1, 4, 0, 0, 1, 0, 2, 1, 3},
         {1, 5, 3, 4, 2, 6, 8, 7, 10, 9, 11, 1},
         {{{0, 11}, 1}, {{1, 4}, 2}, {{3, 4}, 4}, {{6, 7}, 7}, {{8, 11}, 10}, {{8, 9}, 9}, {{10, 11}, 11}},
         {{1, 4}, {6, 7}, {8, 11}},
         {{{3, 4}, {10, 11}},
          {{10, 11}, {8, 9}},
          {{8, 9}, {1, 4}},
          {{1, 4}, {0, 11}},
          {{6, 7}, {0, 11}},
          {{8, 11}, {0, 11}},
          {{0, 11}, {0, 11}}}},
    };
    for (const Example& x : examples) {
        SCOPED_TRACE(x.name);
        Text t = x.text;
        ESA e(static_cast<unsigned>(t.size()), t.data(), 0);
        EXPECT_EQ(suffix_table(e), x.sa);
        EXPECT_EQ(lcp_table(e), x.lcp);
        EXPECT_EQ(child_table(e), x.ct);
        for (const LIdx& l : x.l_idx) {
            unsigned got;
            e.childtab.l_idx(l.iv.first, l.iv.second, got);
            EXPECT_EQ(got, l.want) << "l_idx of [" << l.iv.first << ".." << l.iv.second << "]";
        }
        if (t.size() >= 2) EXPECT_EQ(child_intervals(e, Range(0, e.size - 1)), x.root_children);
        for (const Link& l : x.links) {
            EXPECT_EQ(link(e, l.iv), l.want) << "link of [" << l.iv.first << ".." << l.iv.second << "]";
            EXPECT_EQ(link_by_search(e, l.iv), l.want) << "searched link of [" << l.iv.first << ".." << l.iv.second
                                                      << "]";
        }
        EXPECT_EQ(t, x.text) << "the text is only read";
    }
}

// abab and the sentinel, followed in memory by an 'a' that is not part of
// the text: a query that reads past the end of the text would match it.
Text abab_in_buffer()
{
    Text t = letters("abab");
    t.push_back(97);
    return t;
}

TEST(ESAExamples, NavigationOnAbab)
{
    Text t = abab_in_buffer();
    ESA e(5, t.data(), 0);
    const Range root(0, 4);

    const std::vector<std::pair<Range, unsigned> > lcps = {{root, 0}, {{1, 2}, 2}, {{3, 4}, 1}};
    for (const auto& c : lcps) {
        unsigned v;
        e.GetLcp(c.first.first, c.first.second, v);
        EXPECT_EQ(v, c.second);
    }

    const std::vector<std::pair<unsigned, Range> > by_index = {{0, {0, 0}}, {1, {1, 2}}, {3, {3, 4}}};
    for (const auto& c : by_index) {
        Range got;
        e.GetIntervalByIndex(0, 4, c.first, got.first, got.second);
        EXPECT_EQ(got, c.second) << "child from rank " << c.first;
    }

    EXPECT_EQ(child_intervals(e, root), (Ranges{{1, 2}, {3, 4}}));
    EXPECT_EQ(child_intervals(e, Range(1, 2)), Ranges());
    Ranges appended = {{7, 7}};
    e.GetChildIntervals(0, 4, appended);
    EXPECT_EQ(appended, (Ranges{{7, 7}, {1, 2}, {3, 4}})) << "appends without clearing";

    const std::vector<std::pair<unsigned, Range> > by_symbol = {
        {98, {3, 4}}, {10, {0, 0}}, {97, {1, 2}}, {99, kEmpty}, {5, kEmpty}};
    for (const auto& c : by_symbol) EXPECT_EQ(by_char(e, root, c.first), c.second) << "symbol " << c.first;

    unsigned pattern[] = {98, 10};
    unsigned m;
    e.Compare(2, 1, pattern, 5, m);
    EXPECT_EQ(m, 1u);
    e.Compare(0, 0, pattern, 2, m);
    EXPECT_EQ(m, 0u);
    e.Compare(3, 0, pattern, 2, m);  // suffix "b" + sentinel
    EXPECT_EQ(m, 2u);
    unsigned longer[] = {98, 10, 97};
    e.Compare(3, 0, longer, 3, m);  // stops at the end of the text
    EXPECT_EQ(m, 2u);
}

struct MatchCase {
    const char* name;
    Range start;
    unsigned offset;
    Text pattern;
    Range want;
    unsigned matched_len;
    Range floor;
    unsigned floor_len;
};

TEST(ESAExamples, ExactSuffixMatchOnAbab)
{
    Text t = abab_in_buffer();
    ESA e(5, t.data(), 0);
    const std::vector<MatchCase> cases = {
        {"abb: no child for the third symbol", {0, 4}, 0, {97, 98, 98}, {1, 2}, 2, {1, 2}, 2},
        {"aba: ends in a singleton", {0, 4}, 0, {97, 98, 97}, {2, 2}, 3, {1, 2}, 2},
        {"ab: ends at the depth of [1..2]", {0, 4}, 0, {97, 98}, {1, 2}, 2, {0, 4}, 0},
        {"x: no symbol matches", {0, 4}, 0, {120}, {0, 4}, 0, {0, 4}, 0},
        {"bb from [3..4] with offset 1", {3, 4}, 1, {98, 98}, {3, 4}, 1, {3, 4}, 1},
        {"empty pattern", {0, 4}, 0, {}, {0, 4}, 0, {0, 4}, 0},
        {"abab+sentinel: the whole text", {0, 4}, 0, {97, 98, 97, 98, 10}, {2, 2}, 5, {1, 2}, 2},
        {"ab trusted, then a from the root", {0, 4}, 2, {97, 98, 97}, {2, 2}, 3, {1, 2}, 2},
        {"b+sentinel+a: stops at the end of the text", {0, 4}, 0, {98, 10, 97}, {3, 3}, 2, {3, 4}, 1},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Text p = c.pattern;
        p.push_back(0xdead);  // never compared: len excludes it
        unsigned lb, rb, ml, fi, fj, fl;
        e.ExactSuffixMatch(c.start.first, c.start.second, c.offset, p.data(), static_cast<unsigned>(c.pattern.size()),
                           lb, rb, ml, fi, fj, fl);
        EXPECT_EQ(Range(lb, rb), c.want);
        EXPECT_EQ(ml, c.matched_len);
        EXPECT_EQ(Range(fi, fj), c.floor);
        EXPECT_EQ(fl, c.floor_len);
    }
    // The trusted prefix is not compared: a wrong symbol before the offset
    // goes unnoticed.
    unsigned p[] = {99, 98};
    unsigned lb, rb, ml, fi, fj, fl;
    e.ExactSuffixMatch(3, 4, 1, p, 2, lb, rb, ml, fi, fj, fl);
    EXPECT_EQ(Range(lb, rb), Range(3, 4));
    EXPECT_EQ(ml, 1u);
}

TEST(ESAExamples, UpAtTheEndReadsNoLcp)
{
    // Without an LCP table, up(size) must still answer from entry size-1.
    ChildTable ct(4, nullptr);
    ct[3] = 2;
    unsigned v = 0;
    EXPECT_EQ(ct.up(4, v), 0);
    EXPECT_EQ(v, 2u);
    ct[1] = 5;
    ct.down(1, v);
    EXPECT_EQ(v, 5u);
}

TEST(ESAExamples, BrokenInvariantThrowsWithItsText)
{
    Text t = letters("abab");
    ESA e(5, t.data(), 0);
    unsigned v;
    // [2..2] is no lcp-interval: the precondition of GetLcp fails.
    try {
        e.GetLcp(2, 2, v);
        FAIL() << "no exception";
    } catch (const tolmaric::invariant_error& err) {
        // The documented name, the condition as written and where it sits.
        const std::string what = err.what();
        EXPECT_NE(what.find("i < j && i >= 0 && j < size"), std::string::npos) << what;
        EXPECT_NE(what.find("(i < j && j < size)"), std::string::npos) << what;
        EXPECT_NE(what.find(" at esa.cpp:"), std::string::npos) << what;
    }
    unsigned a, b;
    EXPECT_THROW(e.GetSuflink(3, 3, a, b), tolmaric::invariant_error);
    Ranges out;
    EXPECT_THROW(e.GetChildIntervals(4, 4, out), tolmaric::invariant_error);
}

// ---- Text contract -----------------------------------------------------------

TEST(ESAContract, RejectsBrokenTexts)
{
    struct Case {
        const char* name;
        Text text;
        unsigned size;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty", {10}, 0, "empty text"},
        {"no final sentinel", {97, 98, 97}, 3, "must end with the sentinel 10"},
        {"sentinel not last", {97, 10, 98}, 3, "last symbol (position 3) is 98"},
        {"a 0 inside", {97, 0, 98, 10}, 4, "symbol 0 at position 2 of 4"},
        {"a 0 first", {0, 10}, 2, "symbol 0 at position 1"},
        {"a symbol above 65535", {97, 65536, 10}, 3, "symbol 65536 at position 2"},
        {"the sentinel repeated", {10, 10, 10}, 3, "must hold a symbol other than the sentinel 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text t = c.text;
        try {
            ESA e(c.size, t.data(), 0);
            ADD_FAILURE() << "accepted";
        } catch (const tolmaric::input_error& err) {
            EXPECT_NE(std::string(err.what()).find(c.message), std::string::npos) << err.what();
        }
    }
    unsigned none = 0;
    EXPECT_THROW(ESA(none, nullptr, 0), tolmaric::input_error);
    EXPECT_THROW(ESA(3, nullptr, 0), tolmaric::input_error);
}

TEST(ESAContract, AcceptsTheExtremesOfTheAlphabet)
{
    Text t = {65535, 1, 65535, 1, 10};
    ESA e(5, t.data(), 0);
    EXPECT_EQ(suffix_table(e), saref::naive_sa(t));
}

// ---- Verbose dump --------------------------------------------------------------

TEST(ESADump, VerbosityTwoPrintsTheTables)
{
    Text t = letters("aab");
    testing::internal::CaptureStdout();
    { ESA e(4, t.data(), 2); }
    const std::string want =
        "SA:[0]:3\nSA:[1]:0\nSA:[2]:1\nSA:[3]:2\n"
        "SA:[0]:10\nSA:[1]:97 97 98 10\nSA:[2]:97 98 10\nSA:[3]:98 10\n"
        "LCP Table : \nlcp[ 0]: 0\nlcp[ 1]: 0\nlcp[ 2]: 1\nlcp[ 3]: 0\n\n"
        "Child Table : \nct[ 0]: 1\nct[ 1]: 3\nct[ 2]: 2\nct[ 3]: 1\n\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}

TEST(ESADump, LongSuffixesAreCut)
{
    Text t = letters("abcdefghijkl");  // 13 symbols
    testing::internal::CaptureStdout();
    { ESA e(13, t.data(), 2); }
    const std::string out = testing::internal::GetCapturedStdout();
    // Every letter is above 10, so the suffix at position p has rank p + 1;
    // ten symbols are shown, "..." marks the rest.
    EXPECT_NE(out.find("SA:[1]:97 98 99 100 101 102 103 104 105 106 ...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SA:[3]:99 100 101 102 103 104 105 106 107 108 ...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SA:[4]:100 101 102 103 104 105 106 107 108 10\n"), std::string::npos) << out;
}

TEST(ESADump, OtherVerbositiesPrintNothing)
{
    Text t = letters("mississippi");
    for (int v : {0, 1, 3, -1}) {
        testing::internal::CaptureStdout();
        { ESA e(static_cast<unsigned>(t.size()), t.data(), v); }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "verbosity " << v;
    }
}

// ---- Brute-force checks on random texts ------------------------------------------

struct Reference {
    Text text;
    std::vector<unsigned> sa, lcp;
    std::vector<Interval> intervals;
    std::map<Range, Interval> by_range;

    explicit Reference(const Text& t) : text(t), sa(saref::naive_sa(t)), lcp(esaref::naive_lcp(t, sa))
    {
        if (t.size() >= 2) intervals = esaref::lcp_intervals(lcp);
        for (const Interval& iv : intervals) by_range[Range(iv.lb, iv.rb)] = iv;
    }
    unsigned n() const { return static_cast<unsigned>(text.size()); }

    // Smallest lcp-interval strictly containing [lb..rb].
    Range parent(const Range& x) const
    {
        Range best(0, n() - 1);
        for (const Interval& iv : intervals) {
            if (iv.lb <= x.first && x.second <= iv.rb && Range(iv.lb, iv.rb) != x &&
                iv.rb - iv.lb < best.second - best.first)
                best = Range(iv.lb, iv.rb);
        }
        return best;
    }

    // The suffix link from the definition.
    Range link(const Interval& iv) const
    {
        if (iv.lcp <= 1) return Range(0, n() - 1);
        return esaref::prefix_range(text, sa, &text[sa[iv.lb] + 1], iv.lcp - 1);
    }

    // Longest prefix of p[0..len-1] occurring in the text and the ranks of
    // its occurrences (all ranks for the empty prefix).
    esaref::Match longest(const unsigned* p, unsigned len) const
    {
        unsigned lo = 0, hi = len;  // the answer lies in [lo..hi]
        while (lo < hi) {
            const unsigned mid = lo + (hi - lo + 1) / 2;
            const Range r = esaref::prefix_range(text, sa, p, mid);
            if (r.first <= r.second)
                lo = mid;
            else
                hi = mid - 1;
        }
        const Range r = lo ? esaref::prefix_range(text, sa, p, lo) : Range(0, n() - 1);
        return esaref::Match{lo, r.first, r.second};
    }
};

struct MatchResult {
    unsigned lb, rb, matched_len, floor_i, floor_j, floor_len;
};

MatchResult exact_match(ESA& e, const Range& start, unsigned offset, unsigned* p, unsigned len)
{
    MatchResult m;
    e.ExactSuffixMatch(start.first, start.second, offset, p, len, m.lb, m.rb, m.matched_len, m.floor_i, m.floor_j,
                       m.floor_len);
    return m;
}

// The floor's properties: an lcp-interval between [lb..rb] and the start,
// with its lcp value; [lb..rb] itself exactly when no child step led there
// or the match ended at the depth of [lb..rb] with pattern left; else the
// parent of [lb..rb].
void expect_floor(const Reference& ref, const Range& start, const MatchResult& m, unsigned len)
{
    const Range got(m.lb, m.rb), fl(m.floor_i, m.floor_j);
    auto it = ref.by_range.find(fl);
    ASSERT_TRUE(it != ref.by_range.end()) << "floor [" << fl.first << ".." << fl.second << "] is no lcp-interval";
    EXPECT_EQ(m.floor_len, it->second.lcp);
    EXPECT_LE(m.floor_len, m.matched_len);
    EXPECT_TRUE(start.first <= fl.first && fl.second <= start.second);
    EXPECT_TRUE(fl.first <= got.first && got.second <= fl.second);
    auto self = ref.by_range.find(got);
    const bool stays = got == start ||
                       (self != ref.by_range.end() && self->second.lcp == m.matched_len && m.matched_len < len);
    EXPECT_EQ(fl, stays ? got : ref.parent(got));
}

// Patterns for the matching checks: pieces of the text (from a random
// position, at most `maxlen` long, sometimes with a changed symbol or a
// random tail) and random strings; never the symbol 10.
std::vector<Text> patterns(std::mt19937& rng, const Text& t, unsigned count, unsigned maxlen)
{
    std::set<unsigned> alpha(t.begin(), t.end() - 1);
    alpha.insert(3);
    alpha.insert(500);
    const std::vector<unsigned> symbols(alpha.begin(), alpha.end());
    auto sym = [&]() {
        return symbols[std::uniform_int_distribution<std::size_t>(0, symbols.size() - 1)(rng)];
    };
    std::vector<Text> out;
    const unsigned n = static_cast<unsigned>(t.size());
    for (unsigned c = 0; c < count; ++c) {
        Text p;
        if (c % 4 == 3 || n < 2) {
            const unsigned len = std::uniform_int_distribution<unsigned>(0, 12)(rng);
            for (unsigned k = 0; k < len; ++k) p.push_back(sym());
        } else {
            const unsigned from = std::uniform_int_distribution<unsigned>(0, n - 2)(rng);
            const unsigned len = std::uniform_int_distribution<unsigned>(1, std::min(maxlen, n - 1 - from))(rng);
            p.assign(t.begin() + from, t.begin() + from + len);
            if (c % 4 == 1) p[std::uniform_int_distribution<unsigned>(0, len - 1)(rng)] = sym();
            if (c % 4 == 2)
                for (unsigned k = std::uniform_int_distribution<unsigned>(0, 5)(rng); k > 0; --k) p.push_back(sym());
        }
        out.push_back(p);
    }
    return out;
}

// Everything that can be checked on one text.  `inner_sentinels`: the text
// holds 10 before its end, so only the table-based queries are defined.
void check_index(const Text& t, std::mt19937& rng, bool inner_sentinels = false)
{
    const Reference ref(t);
    const unsigned n = ref.n();
    Text text = t;
    ESA e(n, text.data(), 0);

    // Suffix and LCP tables, and the 30 % rule.
    ASSERT_EQ(suffix_table(e), ref.sa);
    ASSERT_EQ(lcp_table(e), ref.lcp);
    const unsigned big = static_cast<unsigned>(std::count_if(ref.lcp.begin(), ref.lcp.end(), [](unsigned v) { return v >= 255; }));
    EXPECT_EQ(e.lcptab.compacted, 10ull * big <= 3ull * n);
    if (n < 2) return;

    // Every lcp-interval is reached from the root with its lcp value, first
    // l-index and children.
    std::vector<Range> queue(1, Range(0, n - 1));
    std::set<Range> reached;
    for (std::size_t h = 0; h < queue.size(); ++h) {
        const Range iv = queue[h];
        ASSERT_TRUE(reached.insert(iv).second) << "reached twice";
        auto it = ref.by_range.find(iv);
        ASSERT_TRUE(it != ref.by_range.end()) << "[" << iv.first << ".." << iv.second << "] is no lcp-interval";
        const Interval& want = it->second;
        unsigned l, f;
        e.GetLcp(iv.first, iv.second, l);
        e.childtab.l_idx(iv.first, iv.second, f);
        ASSERT_EQ(l, want.lcp);
        ASSERT_EQ(f, want.first_l);
        const Ranges kids = child_intervals(e, iv);
        ASSERT_EQ(kids, esaref::children(want, ref.lcp));
        for (const Range& c : esaref::children(want, ref.lcp, true)) {
            if (c.first == iv.second) continue;  // a singleton last child has no start rank below rb
            Range got;
            e.GetIntervalByIndex(iv.first, iv.second, c.first, got.first, got.second);
            ASSERT_EQ(got, c);
        }
        queue.insert(queue.end(), kids.begin(), kids.end());
    }
    ASSERT_EQ(reached.size(), ref.intervals.size());

    // Suffix links: from the table, and by search where it is defined.
    for (const Interval& iv : ref.intervals) {
        const Range r(iv.lb, iv.rb), want = ref.link(iv);
        ASSERT_EQ(link(e, r), want) << "link of [" << iv.lb << ".." << iv.rb << "], lcp " << iv.lcp;
        if (!inner_sentinels) ASSERT_EQ(link_by_search(e, r), want);
        ASSERT_GE(want.second - want.first, iv.rb - iv.lb);
        if (iv.lcp >= 2) ASSERT_EQ(ref.by_range.at(want).lcp, iv.lcp - 1);
    }
    if (inner_sentinels) return;

    // Child lookup by symbol: every child's symbol finds it; the symbols
    // around them and outside the range find nothing.
    for (const Interval& iv : ref.intervals) {
        const Range r(iv.lb, iv.rb);
        std::set<unsigned> present;
        for (const Range& c : esaref::children(iv, ref.lcp, true)) {
            const unsigned s = t[ref.sa[c.first] + iv.lcp];
            present.insert(s);
            ASSERT_EQ(by_char(e, r, s), c) << "symbol " << s;
        }
        std::set<unsigned> absent = {0, *present.begin() - 1, *present.rbegin() + 1, 0xffffffffu};
        for (unsigned s : present) {
            absent.insert(s - 1);
            absent.insert(s + 1);
        }
        for (unsigned s : absent)
            if (!present.count(s)) ASSERT_EQ(by_char(e, r, s), kEmpty) << "absent symbol " << s;
    }

    // Matching statistics: from the root, then from the suffix link of each
    // floor with the matched length minus one trusted, as the kernel does.
    for (Text p : patterns(rng, t, 24, 700)) {
        const unsigned len = static_cast<unsigned>(p.size());
        p.push_back(0xfeed);  // beyond len: never compared
        Range start(0, n - 1);
        unsigned offset = 0;
        for (unsigned pos = 0; pos <= len; ++pos) {
            const MatchResult m = exact_match(e, start, offset, p.data() + pos, len - pos);
            const esaref::Match want = ref.longest(p.data() + pos, len - pos);
            ASSERT_EQ(m.matched_len, want.len) << "position " << pos;
            ASSERT_EQ(Range(m.lb, m.rb), Range(want.lb, want.rb)) << "position " << pos;
            expect_floor(ref, start, m, len - pos);
            if (::testing::Test::HasFatalFailure()) return;
            start = link(e, Range(m.floor_i, m.floor_j));
            offset = m.matched_len ? m.matched_len - 1 : 0;
        }
    }

    // Matching from inner intervals: a piece of one of their suffixes with
    // part of it trusted, against a search restricted to the interval.
    for (int c = 0; c < 20; ++c) {
        const Interval& iv =
            ref.intervals[std::uniform_int_distribution<std::size_t>(0, ref.intervals.size() - 1)(rng)];
        const unsigned r = std::uniform_int_distribution<unsigned>(iv.lb, iv.rb)(rng);
        const unsigned room = n - ref.sa[r] - 1;  // symbols before the sentinel
        const unsigned len = std::min(room, iv.lcp + std::uniform_int_distribution<unsigned>(0, 30)(rng));
        Text p(t.begin() + ref.sa[r], t.begin() + ref.sa[r] + len);
        const unsigned offset = std::uniform_int_distribution<unsigned>(iv.lcp, len)(rng);
        if (offset < len && c % 2) p[std::uniform_int_distribution<unsigned>(offset, len - 1)(rng)] = 500;
        const Range start(iv.lb, iv.rb);
        const MatchResult m = exact_match(e, start, offset, p.data(), len);
        const esaref::Match want = esaref::longest_prefix(t, ref.sa, iv.lb, iv.rb, p.data(), len);
        ASSERT_EQ(m.matched_len, want.len);
        ASSERT_EQ(Range(m.lb, m.rb), Range(want.lb, want.rb));
        expect_floor(ref, start, m, len);
    }
}

TEST(ESARandom, AgainstBruteForce)
{
    std::mt19937 rng(20240611);
    const unsigned sigmas[] = {1, 2, 3, 4, 20, 300};
    int texts = 0;
    for (unsigned sigma : sigmas) {
        for (bool repeats : {false, true}) {
            for (int round = 0; round < 10; ++round) {
                const unsigned maxn = round < 7 ? 40 : (sigma == 1 ? 1200 : 3000);
                const unsigned n = std::uniform_int_distribution<unsigned>(1, maxn)(rng);
                const Text t = textref::random_text(rng, n, sigma, repeats);
                SCOPED_TRACE("sigma " + std::to_string(sigma) + (repeats ? " with repeats" : "") + ", n " +
                             std::to_string(t.size()));
                check_index(t, rng);
                ++texts;
                if (HasFatalFailure()) return;
            }
        }
    }
    EXPECT_EQ(texts, 120);
}

TEST(ESARandom, LongCommonPrefixes)
{
    // LCP values of 255 and more, once where the table compacts and once
    // where it stays full.
    std::mt19937 rng(99);
    Text mostly_random = textref::random_text(rng, 2000, 4, false);
    mostly_random.pop_back();
    const Text block(mostly_random.begin() + 100, mostly_random.begin() + 500);
    mostly_random.insert(mostly_random.end(), block.begin(), block.end());
    mostly_random.push_back(10);

    const Text periodic = textref::concat({textref::repeat_to({97, 98}, 1400), {10}});
    const Text run_text = textref::concat({textref::unary(1000, 7), {10}});

    struct Case {
        const char* name;
        Text text;
        bool compacts;
    };
    for (const Case& c : {Case{"one long copy", mostly_random, true}, Case{"periodic", periodic, false},
                          Case{"one symbol repeated", run_text, false}}) {
        SCOPED_TRACE(c.name);
        Text t = c.text;
        const std::vector<unsigned> lcp = esaref::naive_lcp(t, saref::naive_sa(t));
        ASSERT_GE(*std::max_element(lcp.begin(), lcp.end()), 300u);
        {
            ESA e(static_cast<unsigned>(t.size()), t.data(), 0);
            EXPECT_EQ(e.lcptab.compacted, c.compacts);
            if (c.compacts) EXPECT_GT(e.lcptab.escaped(), 0u);
        }
        check_index(t, rng);
    }
}

TEST(ESARandom, SearchWithoutTheTable)
{
    // An index built without the suffix-link table answers by search.
    std::mt19937 rng(5);
    for (int round = 0; round < 10; ++round) {
        Text t = textref::random_text(rng, 500, round % 2 ? 3 : 30, true);
        const Reference ref(t);
        ESA bare(ref.n(), t.data(), 0, false);
        EXPECT_EQ(bare.suflink, nullptr);
        for (const Interval& iv : ref.intervals) ASSERT_EQ(link(bare, Range(iv.lb, iv.rb)), ref.link(iv));
    }
}

TEST(ESARandom, InnerSentinelsKeepTheTables)
{
    // 10 before the end: outside the matching contract, but the tables, the
    // navigation by rank and the suffix-link table stay defined.
    std::mt19937 rng(31);
    for (int round = 0; round < 20; ++round) {
        Text t = textref::random_text(rng, std::uniform_int_distribution<unsigned>(2, 800)(rng), 3 + round % 4, true);
        for (unsigned k = 0; k + 1 < t.size(); ++k)
            if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) t[k] = 10;
        if (t.size() >= 2) t[0] = 1;  // keep a 0-interval at the root
        check_index(t, rng, true);
        if (HasFatalFailure()) return;
    }
}

// The child lookup tables (root and pairs of symbols) and the walk over
// next_symbol against the plain walk: every lcp-interval whose string holds
// no 10, every symbol from 0 to one past the largest.  Matching along suffix
// links gives the same results on an index built without the tables.
void check_child_lookup(const Text& t, std::mt19937& rng, bool inner_sentinels)
{
    const Reference ref(t);
    const unsigned n = ref.n();
    Text text = t, bare_text = t;
    ESA e(n, text.data(), 0);
    ESA bare(n, bare_text.data(), 0, false);
    EXPECT_EQ(bare.lookup_width, 0u);
    EXPECT_TRUE(bare.root_child.empty() && bare.pair_child.empty() && bare.next_symbol.empty());
    if (n < 2) {
        EXPECT_EQ(e.lookup_width, 0u);
        return;
    }
    const unsigned width = *std::max_element(t.begin(), t.end()) + 1;
    ASSERT_EQ(e.lookup_width, width);
    EXPECT_EQ(e.root_child.size(), 2u * width);
    EXPECT_EQ(e.pair_child.empty(), 1ull * width * width > ESA::kMaxPairEntries);
    ASSERT_EQ(e.next_symbol.size(), n);
    for (unsigned r = 0; r < n; ++r) ASSERT_EQ(e.next_symbol[r], t[ref.sa[r] + ref.lcp[r]]) << "rank " << r;

    std::vector<unsigned> symbols;
    for (unsigned s = 0; s <= width; ++s) symbols.push_back(s);
    symbols.push_back(0xffffffffu);
    for (const Interval& iv : ref.intervals) {
        if (std::find(t.begin() + ref.sa[iv.lb], t.begin() + ref.sa[iv.lb] + iv.lcp, 10u) !=
            t.begin() + ref.sa[iv.lb] + iv.lcp)
            continue;
        for (unsigned s : symbols) {
            Range want, got;
            e.GetIntervalByCharWalk(iv.lb, iv.rb, s, iv.lcp, want.first, want.second);
            e.GetIntervalByChar(iv.lb, iv.rb, s, iv.lcp, got.first, got.second);
            ASSERT_EQ(got, want) << "[" << iv.lb << ".." << iv.rb << "], lcp " << iv.lcp << ", symbol " << s;
        }
    }
    if (inner_sentinels) return;

    for (Text p : patterns(rng, t, 12, 400)) {
        const unsigned len = static_cast<unsigned>(p.size());
        Range start(0, n - 1);
        unsigned offset = 0;
        for (unsigned pos = 0; pos < len; ++pos) {
            const MatchResult a = exact_match(e, start, offset, p.data() + pos, len - pos);
            const MatchResult b = exact_match(bare, start, offset, p.data() + pos, len - pos);
            ASSERT_EQ(std::vector<unsigned>({a.lb, a.rb, a.matched_len, a.floor_i, a.floor_j, a.floor_len}),
                      std::vector<unsigned>({b.lb, b.rb, b.matched_len, b.floor_i, b.floor_j, b.floor_len}))
                << "position " << pos;
            start = link(e, Range(a.floor_i, a.floor_j));
            offset = a.matched_len ? a.matched_len - 1 : 0;
        }
    }
}

TEST(ESARandom, ChildLookupAgainstThePlainWalk)
{
    std::mt19937 rng(4242);
    // Alphabets on both sides of the pair table's limit (width 362), long
    // repeats (lcp values past 255), inner sentinels, and the largest symbol.
    struct Shape {
        unsigned sigma, maxn;
        bool repeats, inner_sentinels, extremes;
    };
    const Shape shapes[] = {
        {1, 300, false, false, false},  {2, 2000, true, false, false},  {4, 2000, true, false, false},
        {30, 3000, true, false, false}, {340, 2000, false, false, false}, {400, 2000, true, false, false},
        {5, 800, true, true, false},    {20, 1500, true, false, true},
    };
    for (const Shape& sh : shapes) {
        for (int round = 0; round < 6; ++round) {
            const unsigned n = std::uniform_int_distribution<unsigned>(1, round < 2 ? 30 : sh.maxn)(rng);
            Text t = textref::random_text(rng, n, sh.sigma, sh.repeats);
            if (sh.inner_sentinels)
                for (unsigned k = 1; k + 1 < t.size(); ++k)
                    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) t[k] = 10;
            if (sh.extremes && t.size() >= 3) {
                t[0] = 65535;
                t[t.size() / 2] = 1;
                t[t.size() - 2] = 65535;
            }
            SCOPED_TRACE("sigma " + std::to_string(sh.sigma) + ", n " + std::to_string(t.size()));
            check_child_lookup(t, rng, sh.inner_sentinels);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
