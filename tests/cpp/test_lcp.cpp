// Tests of the LCP table (full and compacted forms, the 30 % rule, the
// overflow cursor) and of the Kasai filler against direct comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "esa_reference.h"
#include "esa.h"
#include "lcp.h"
#include "progress.h"
#include "sa_reference.h"
#include "text_reference.h"
#include "wkasailcp.h"

namespace {

// A table holding `values`, compacted (or left full by the 30 % rule).
void fill(LCP& t, const std::vector<unsigned>& values)
{
    ASSERT_EQ(t.size, values.size());
    std::copy(values.begin(), values.end(), t.array);
}

unsigned count_escaped(const std::vector<unsigned>& v)
{
    return static_cast<unsigned>(std::count_if(v.begin(), v.end(), [](unsigned x) { return x >= 255; }));
}

// Checks the compact form's layout against the values it was built from.
void expect_layout(const LCP& t, const std::vector<unsigned>& v)
{
    ASSERT_TRUE(t.compacted);
    EXPECT_EQ(t.array, nullptr);
    std::vector<unsigned> idx, val;
    for (unsigned i = 0; i < v.size(); ++i) {
        EXPECT_EQ(t.byte_array[i], std::min(v[i], 255u)) << "position " << i;
        if (v[i] >= 255) {
            idx.push_back(i);
            val.push_back(v[i]);
        }
    }
    ASSERT_EQ(static_cast<std::size_t>(t.idx_end - t.idx_begin), idx.size());
    EXPECT_EQ(t.idx_begin, t.idx_array);
    EXPECT_TRUE(std::equal(idx.begin(), idx.end(), t.idx_array));
    EXPECT_TRUE(std::equal(val.begin(), val.end(), t.val_array));
}

// Reads every position in `order` and checks value and cursor consistency.
void expect_reads(LCP& t, const std::vector<unsigned>& v, const std::vector<unsigned>& order)
{
    for (unsigned idx : order) {
        ASSERT_EQ(t[idx], v[idx]) << "position " << idx;
        if (t.compacted && v[idx] >= 255) {
            // The cursor rests on the element just read.
            ASSERT_EQ(*t.cursor, idx);
            ASSERT_EQ(t.cursor_pos, static_cast<unsigned>(t.cursor - t.idx_begin));
        }
    }
}

std::vector<unsigned> ascending(unsigned n)
{
    std::vector<unsigned> o(n);
    for (unsigned i = 0; i < n; ++i) o[i] = i;
    return o;
}

// Ascending twice (the second pass wraps from the last escaped entry to the
// first), descending, each position three times in a row, random.
std::vector<std::vector<unsigned> > read_orders(unsigned n, std::mt19937& rng)
{
    std::vector<std::vector<unsigned> > orders;
    std::vector<unsigned> up = ascending(n), twice = up;
    twice.insert(twice.end(), up.begin(), up.end());
    orders.push_back(twice);
    orders.push_back(std::vector<unsigned>(up.rbegin(), up.rend()));
    std::vector<unsigned> rep;
    for (unsigned i : up) rep.insert(rep.end(), 3, i);
    orders.push_back(rep);
    std::vector<unsigned> shuffled = up;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    orders.push_back(shuffled);
    return orders;
}

struct TableCase {
    const char* name;
    std::vector<unsigned> values;
    bool compacts;
};

TEST(LCPTable, CompactionRuleAndLookups)
{
    const std::vector<TableCase> cases = {
        {"one entry", {0}, true},
        {"all zero", {0, 0, 0, 0, 0, 0}, true},
        {"254 stays in the byte", {0, 254, 3, 254}, true},
        {"255 is escaped", {0, 255, 254, 255, 1, 2, 3, 4, 5, 6}, true},
        {"3 of 10 escaped: exactly 30 %", {0, 300, 1, 2, 70000, 3, 4, 5, 255, 6}, true},
        {"4 of 10 escaped: stays full", {0, 300, 1, 2, 70000, 3, 4, 5, 255, 256}, false},
        {"one escaped entry, wrap onto itself", {0, 1, 2, 999, 4, 5, 6, 7, 8, 9}, true},
        {"all large but entry 0", {0, 400, 500, 600, 700}, false},
    };
    std::mt19937 rng(7);
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned n = static_cast<unsigned>(c.values.size());
        LCP t(n);
        fill(t, c.values);
        EXPECT_EQ(t.compact(), 0);
        EXPECT_EQ(t.compacted, c.compacts);
        if (c.compacts) {
            expect_layout(t, c.values);
            EXPECT_EQ(t.escaped(), count_escaped(c.values));
        } else {
            EXPECT_NE(t.array, nullptr);
            EXPECT_EQ(t.byte_array, nullptr);
            EXPECT_EQ(t.idx_array, nullptr);
            EXPECT_EQ(t.val_array, nullptr);
        }
        for (const auto& order : read_orders(n, rng)) expect_reads(t, c.values, order);
    }
}

TEST(LCPTable, RuleIsExactInIntegers)
{
    // k escaped of size entries compacts iff 10 k <= 3 size, on both sides of
    // the boundary for several sizes (floating point would misjudge none of
    // these, but an off-by-one in the comparison would).
    for (unsigned size : {10u, 20u, 33u, 100u, 1001u}) {
        for (unsigned k = 0; k <= size / 2 && k < size; ++k) {
            std::vector<unsigned> v(size, 7);
            v[0] = 0;
            for (unsigned e = 0; e < k; ++e) v[1 + e] = 255 + e;
            LCP t(size);
            fill(t, v);
            t.compact();
            ASSERT_EQ(t.compacted, 10ull * k <= 3ull * size) << "size " << size << ", k " << k;
            for (unsigned i = 0; i < size; ++i) ASSERT_EQ(t[i], v[i]);
        }
    }
}

TEST(LCPTable, RandomTablesInBothForms)
{
    // One body for the two forms: escape rates below and above 30 %.
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const unsigned n = std::uniform_int_distribution<unsigned>(1, 3000)(rng);
        const double rate = round % 2 ? 0.05 : 0.6;
        std::bernoulli_distribution big(rate);
        std::vector<unsigned> v(n);
        for (unsigned i = 1; i < n; ++i)
            v[i] = big(rng) ? std::uniform_int_distribution<unsigned>(255, 100000)(rng)
                            : std::uniform_int_distribution<unsigned>(0, 254)(rng);
        LCP t(n);
        fill(t, v);
        t.compact();
        ASSERT_EQ(t.compacted, 10ull * count_escaped(v) <= 3ull * n);
        if (t.compacted) expect_layout(t, v);
        for (const auto& order : read_orders(n, rng)) expect_reads(t, v, order);
    }
}

TEST(LCPTable, CompactTwiceChangesNothing)
{
    const std::vector<unsigned> v = {0, 300, 1, 2, 70000, 3, 4, 5, 255, 6};
    for (bool fits : {true, false}) {
        std::vector<unsigned> w = v;
        if (!fits) w[9] = 256;  // 4 of 10: stays full
        LCP t(10);
        fill(t, w);
        t.compact();
        for (unsigned i = 0; i < 10; ++i) (void)t[i];  // move the cursor
        const unsigned char* bytes = t.byte_array;
        const unsigned* idx = t.idx_array;
        const unsigned* arr = t.array;
        EXPECT_EQ(t.compact(), 0);
        EXPECT_EQ(t.compacted, fits);
        EXPECT_EQ(t.byte_array, bytes);
        EXPECT_EQ(t.idx_array, idx);
        EXPECT_EQ(t.array, arr);
        if (fits) expect_layout(t, w);
        expect_reads(t, w, ascending(10));
    }
}

TEST(LCPTable, Print)
{
    {
        LCP t(1);
        t.array[0] = 0;
        t.compact();
        std::ostringstream os;
        os << t;
        EXPECT_EQ(os.str(), "lcp[ 0]: 0\n");
    }
    {
        LCP t(3);
        const unsigned v[] = {0, 1000, 2};
        std::copy(v, v + 3, t.array);
        std::ostringstream full;
        full << t;
        EXPECT_EQ(full.str(), "lcp[ 0]: 0\nlcp[ 1]: 1000\nlcp[ 2]: 2\n");
    }
    {
        LCP t(0);
        t.compact();
        std::ostringstream os;
        os << t;
        EXPECT_EQ(os.str(), "");
    }
}

// ---- Kasai -----------------------------------------------------------------

// The LCP table of t[0..n-1] (n defaults to the whole vector).
std::vector<unsigned> kasai(const esaref::Text& t, const std::vector<unsigned>& sa, unsigned n = 0)
{
    if (n == 0) n = static_cast<unsigned>(t.size());
    LCP table(n);
    W_kasai_lcp filler;
    I_LCPFactory& f = filler;
    EXPECT_EQ(f.ComputeLCP(t.data(), n, sa.data(), table), 0);
    std::vector<unsigned> out(table.array, table.array + n);
    return out;
}

TEST(KasaiLCP, MatchesDirectComparison)
{
    std::mt19937 rng(2024);
    const unsigned sigmas[] = {1, 2, 3, 4, 26, 300};
    for (int round = 0; round < 60; ++round) {
        const unsigned sigma = sigmas[round % 6];
        const bool repeats = (round / 6) % 2 == 1;
        const unsigned n = std::uniform_int_distribution<unsigned>(1, round < 30 ? 60 : 2500)(rng);
        const esaref::Text t = textref::random_text(rng, n, sigma, repeats);
        const std::vector<unsigned> sa = saref::naive_sa(t);
        ASSERT_EQ(kasai(t, sa), esaref::naive_lcp(t, sa)) << "round " << round;
    }
}

// With a stop symbol (the collection kernel's separator) a common prefix
// ends before the first stop symbol: texts of pieces joined by 10.
TEST(KasaiLCP, StopSymbolEndsEveryCommonPrefix)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 40; ++round) {
        const unsigned sigma = 1 + round % 4;
        const unsigned n = std::uniform_int_distribution<unsigned>(1, 200)(rng);
        esaref::Text t = textref::random_text(rng, n, sigma, round % 2 == 1);
        for (unsigned& c : t) {
            if (rng() % 6 == 0) c = SENTINEL;
        }
        const std::vector<unsigned> sa = saref::naive_sa(t);
        std::vector<unsigned> want(t.size(), 0);
        for (unsigned r = 1; r < t.size(); ++r) {
            unsigned h = 0;
            while (sa[r] + h < t.size() && sa[r - 1] + h < t.size() && t[sa[r] + h] == t[sa[r - 1] + h] &&
                   t[sa[r] + h] != SENTINEL)
                ++h;
            want[r] = h;
        }
        std::vector<unsigned> rank(t.size()), got(t.size(), 99);
        tolmaric::Ticker tick(nullptr);
        tolmaric::KasaiLCP(t.data(), static_cast<unsigned>(t.size()), sa.data(), rank.data(), got.data(), tick,
                           SENTINEL);
        ASSERT_EQ(got, want) << "round " << round;
        EXPECT_EQ(tick.done(), 2 * t.size());
    }
}

// On threads the ranges of positions start with h = 0, also inside long
// common prefixes (repeats of up to 400 symbols): the values and the ticks
// are those of one thread, with and without the stop symbol.
TEST(KasaiLCPThreads, SameValuesAsOneThread)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 4; ++round) {
        esaref::Text t = textref::random_text(rng, 20000 + 1000 * round, 2 + round, true);
        const unsigned stop = round % 2 ? SENTINEL : tolmaric::kNoStop;
        if (round % 2) {
            for (unsigned& c : t) {
                if (rng() % 50 == 0) c = SENTINEL;
            }
        }
        const std::vector<unsigned> sa = saref::divsufsort_sa(t);
        const unsigned n = static_cast<unsigned>(t.size());
        std::vector<unsigned> rank(n), want(n);
        tolmaric::Ticker one(nullptr);
        tolmaric::KasaiLCP(t.data(), n, sa.data(), rank.data(), want.data(), one, stop);
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            std::vector<unsigned> got(n, 99);
            tolmaric::Ticker tick(nullptr);
            tolmaric::KasaiLCP(t.data(), n, sa.data(), rank.data(), got.data(), tick, stop, threads);
            EXPECT_EQ(got, want) << "round " << round << ", " << threads << " threads";
            EXPECT_EQ(tick.done(), 2 * static_cast<std::uint64_t>(n));
        }
    }
}

TEST(KasaiLCP, EqualSymbolsStopAtTheEnd)
{
    // n equal symbols (no sentinel): suffix array n-1, ..., 0, and every
    // comparison runs into the end of the text.  More equal symbols follow
    // in memory, so a comparison that ran past the end would count them.
    for (unsigned n : {1u, 2u, 5u, 300u}) {
        const esaref::Text buffer(n + 8, 7);
        std::vector<unsigned> sa(n);
        for (unsigned r = 0; r < n; ++r) sa[r] = n - 1 - r;
        std::vector<unsigned> want(n);
        for (unsigned r = 0; r < n; ++r) want[r] = r;
        EXPECT_EQ(kasai(buffer, sa, n), want);
    }
}

TEST(KasaiLCP, ComparesWholeSymbols)
{
    // 65537 and 1 share their low 16 bits but differ as symbols.
    const esaref::Text t = {65537, 2, 1, 2, 10};
    const std::vector<unsigned> sa = saref::naive_sa(t);
    EXPECT_EQ(kasai(t, sa), esaref::naive_lcp(t, sa));
}

}  // namespace
