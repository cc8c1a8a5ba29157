// Tests of the induced-sorting suffix sorter: every short text over small
// alphabets against a naive sort, seeded families of texts (random over
// alphabets of 1 to 65,536 keys, symbols with high bits, runs, periods,
// Fibonacci words, repeated blocks, monotone texts, long runs between short
// blocks, few long equal LMS substrings) against libdivsufsort
// for byte keys and a prefix-doubling sort otherwise, and the contract
// (length limit, empty text, text only read).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "errors.h"
#include "sa_reference.h"
#include "sais.h"
#include "text_reference.h"

namespace {

typedef textref::Text Text;
typedef std::vector<unsigned> SA;

SA sais(const Text& t)
{
    SA sa(t.size(), 0xDEADBEEFu);  // the sorter must not rely on the initial contents
    tolmaric::SuffixSortSAIS(t.data(), static_cast<unsigned>(t.size()), sa.data());
    return sa;
}

// The references (sa_reference.h), all under the sorter's 16-bit keys.
SA naive_sa(const Text& t) { return saref::naive_sa(t, saref::kSortKey); }
SA doubling_sa(const Text& t) { return saref::doubling_sa(t, saref::kSortKey); }
bool byte_keys(const Text& t) { return saref::byte_keys(t, saref::kSortKey); }

// Reports the first differing rank instead of two long vectors.
::testing::AssertionResult same_sa(const SA& got, const SA& want)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "sizes " << got.size() << " vs " << want.size();
    for (std::size_t r = 0; r < got.size(); ++r)
        if (got[r] != want[r])
            return ::testing::AssertionFailure() << "rank " << r << ": got suffix " << got[r] << ", want " << want[r];
    return ::testing::AssertionSuccess();
}

// Every text of length 1..max_len over keys 0..sigma-1; every other text
// also carries arbitrary high bits, which must not change the order.
void check_all_texts(unsigned sigma, unsigned max_len)
{
    for (unsigned len = 1; len <= max_len; ++len) {
        Text t(len, 0);
        unsigned serial = 0;
        for (;;) {
            Text u = t;
            if (serial++ % 2)
                for (unsigned i = 0; i < len; ++i) u[i] |= ((i + 1) * 2654435761u) & 0xFFFF0000u;
            ASSERT_TRUE(same_sa(sais(u), naive_sa(u))) << "sigma " << sigma << ", text #" << serial << " of length "
                                                        << len;
            unsigned i = 0;
            while (i < len && ++t[i] == sigma) t[i++] = 0;
            if (i == len) break;
        }
    }
}

TEST(Sais, EveryShortTextMatchesNaiveSort)
{
    check_all_texts(3, 7);
    check_all_texts(2, 12);
    check_all_texts(5, 5);
}

// ---- seeded families ------------------------------------------------------

typedef std::function<Text(unsigned n, std::mt19937& rng)> Maker;

Maker uniform(unsigned sigma)
{
    return [sigma](unsigned n, std::mt19937& rng) { return textref::uniform(rng, n, sigma); };
}

// Keys as given by `inner`, symbols carrying random high bits.
Maker high_bits(Maker inner)
{
    return [inner](unsigned n, std::mt19937& rng) {
        Text t = inner(n, rng);
        for (auto& c : t) c |= rng() & 0xFFFF0000u;
        return t;
    };
}

Text unary_runs(unsigned n, std::mt19937& rng) { return textref::runs(rng, n); }

Text periodic(unsigned n, std::mt19937& rng)
{
    const unsigned p = 1 + rng() % 40;
    return textref::repeat_to(textref::uniform(rng, p, 4), n);
}

// A period of a random block, closed by a key larger than all of it.
Text periodic_then_larger(unsigned n, std::mt19937& rng)
{
    const unsigned p = 1 + rng() % 12;
    Text t = textref::repeat_to(textref::uniform(rng, p, 3), n);
    t[n - 1] = 3;
    return t;
}

Text run_then_larger(unsigned n, std::mt19937&)
{
    Text t(n, 'a');
    t[n - 1] = 'b';
    return t;
}

Text larger_then_run(unsigned n, std::mt19937&)
{
    Text t(n, 'a');
    t[0] = 'b';
    return t;
}

// Two runs of 'a', closed by 'b' and by 'c': one LMS suffix, so SA-IS goes
// straight to its last induction.
Text two_runs(unsigned n, std::mt19937&)
{
    Text t(n, 'a');
    t[n / 2 - 1] = 'b';
    t[n - 1] = 'c';
    return t;
}

Text fibonacci(unsigned n, std::mt19937&) { return textref::fibonacci(n); }

Text repeated_block(unsigned n, std::mt19937& rng)
{
    return textref::repeat_to(textref::uniform(rng, 1 + rng() % 5000, 256), n);
}

// Symbols 0, 1, 2, ...: past 65,536 the keys wrap to a period of 65,536.
Text ascending(unsigned n, std::mt19937&) { return textref::ascending(n); }
Text descending(unsigned n, std::mt19937&) { return textref::descending(n); }

// Only the extreme keys 0 and 65,535.
Text extremes(unsigned n, std::mt19937& rng)
{
    Text t(n);
    for (auto& c : t) c = rng() % 3 ? 0u : 0xFFFFu;
    return t;
}

// Low keys (16 of them) and high keys (32,768) alternating: an LMS suffix at
// every other position and LMS substrings (low, high, low) mostly distinct, so
// that the reduced text is half as long as the text, with almost as many
// names as symbols but not all distinct (it is sorted recursively).
Text alternating(unsigned n, std::mt19937& rng)
{
    Text t(n);
    for (unsigned i = 0; i < n; ++i) t[i] = i % 2 ? 0x8000u + rng() % 0x8000u : rng() % 16;
    return t;
}

// Long runs of one of keys 0..3 between short random blocks over 0..25
// (of lengths 1 to max_block): few LMS suffixes, most of them inside the
// blocks, a few at the head of a run, whose LMS substring holds the run.
Text runs_between_blocks(std::mt19937& rng, unsigned n, unsigned max_run, unsigned max_block)
{
    Text t;
    while (t.size() < n) {
        t.insert(t.end(), 1 + rng() % max_run, rng() % 4);
        const Text block = textref::uniform(rng, 1 + rng() % max_block, 26);
        t.insert(t.end(), block.begin(), block.end());
    }
    t.resize(n);
    return t;
}

Text runs_and_blocks(unsigned n, std::mt19937& rng) { return runs_between_blocks(rng, n, n / 20 + 1, 100); }

// (a^len b)^count with a random run length: LMS substrings few, long and all
// equal but the last.  With many of them, comparing them costs more than
// the budget of the comparison sort, which then hands them back to the
// induction passes.
Text equal_long_substrings(unsigned n, std::mt19937& rng)
{
    const unsigned len = 32 + rng() % 64;
    Text unit(len, 'a');
    unit.push_back('b');
    return textref::repeat_to(unit, n);
}

struct Family {
    const char* name;
    Maker make;
    std::vector<unsigned> sizes;
};

TEST(Sais, FamiliesMatchReferenceSorters)
{
    const std::vector<Family> families = {
        {"one key (0)", uniform(1), {1, 2, 3, 100, 1000000}},
        {"two keys", uniform(2), {2, 1000, 100000, 2000000}},
        {"four keys", uniform(4), {3, 1000, 100000, 3000000}},
        {"26 keys", uniform(26), {1000, 100000, 1000000}},
        {"256 keys", uniform(256), {2, 1000, 100000, 3000000}},
        {"65536 keys", uniform(65536), {1, 2, 3, 1000, 100000, 300000}},
        {"four keys, high bits", high_bits(uniform(4)), {1000, 1000000}},
        {"65536 keys, high bits", high_bits(uniform(65536)), {1000, 200000}},
        {"alternating low and high keys", alternating, {1000, 400000}},
        {"keys 0 and 65535, high bits", high_bits(extremes), {2, 1000, 200000}},
        {"unary runs", unary_runs, {1000, 100000, 2000000}},
        {"periodic", periodic, {100, 10000, 2000000}},
        {"periodic then larger key", periodic_then_larger, {2, 100, 10000, 1000000}},
        {"run then larger key", run_then_larger, {2, 3, 1000, 1000000}},
        {"larger key then run", larger_then_run, {2, 3, 1000, 1000000}},
        {"two runs", two_runs, {4, 5, 1000, 100001}},
        {"Fibonacci word", fibonacci, {1, 2, 13, 1000, 100000, 2000000}},
        {"repeated random block", repeated_block, {10000, 2000000}},
        {"long runs between random blocks", runs_and_blocks, {10000, 300000}},
        {"few long equal LMS substrings", equal_long_substrings, {2000, 100000}},
        {"ascending", ascending, {2, 1000, 65536, 200000}},
        {"descending", descending, {2, 1000, 65536, 200000}},
    };
    std::mt19937 rng(20090401u);
    for (const Family& f : families) {
        for (unsigned n : f.sizes) {
            const Text t = f.make(n, rng);
            ASSERT_EQ(t.size(), n);
            const bool bytes = byte_keys(t);
            const SA want = bytes ? saref::divsufsort_sa(t) : doubling_sa(t);
            EXPECT_TRUE(same_sa(sais(t), want))
                << f.name << ", n = " << n << " (against " << (bytes ? "libdivsufsort" : "prefix doubling") << ")";
        }
    }
}

TEST(Sais, RunsMatchNaiveSort)
{
    // Texts of a few hundred symbols.  With at most n / 32 LMS suffixes,
    // sorted by comparing their LMS substrings: runs between blocks of one
    // to three symbols (distinct substrings, proper prefixes of one
    // another, equal ones, the last one ending with the text), and repeats
    // of (a^len b) up to the budget's hand-over and beyond.  With more,
    // short and long runs of few keys, several runs of one key interleaved
    // in every induction pass.
    std::mt19937 rng(31u);
    for (unsigned trial = 0; trial < 200; ++trial) {
        const unsigned n = 64 + rng() % 300;
        Text t;
        if (trial % 5 == 4) {
            t = textref::runs(rng, n, 2 + rng() % 3, 4 + rng() % 20);
        } else if (trial % 5 == 3) {
            t = equal_long_substrings(n, rng);
            if (rng() % 2) t.back() = 'c';
        } else {
            t = runs_between_blocks(rng, n, 40 + rng() % 200, 1 + rng() % 3);
        }
        ASSERT_TRUE(same_sa(sais(t), naive_sa(t))) << "trial " << trial << ", n = " << n;
    }
    for (unsigned count : {16u, 17u, 64u, 65u, 200u}) {
        Text unit(40, 'a');
        unit.push_back('b');
        const Text t = textref::repeat_to(unit, count * 41);
        ASSERT_TRUE(same_sa(sais(t), doubling_sa(t))) << count << " repeats of a^40 b";
    }
}

TEST(Sais, ReferenceSortersAgreeOnSmallTexts)
{
    // The two references of the family test, checked against the naive sort.
    std::mt19937 rng(7u);
    for (unsigned trial = 0; trial < 200; ++trial) {
        const unsigned n = 1 + rng() % 300;
        Text t = trial % 2 ? periodic(n, rng) : textref::uniform(rng, n, 1 + rng() % 300);
        const SA want = naive_sa(t);
        ASSERT_TRUE(same_sa(doubling_sa(t), want)) << "trial " << trial;
        if (byte_keys(t)) ASSERT_TRUE(same_sa(saref::divsufsort_sa(t), want)) << "trial " << trial;
    }
}

TEST(Sais, Contract)
{
    // Longer than the limit: refused before anything is touched.
    EXPECT_THROW(tolmaric::SuffixSortSAIS(nullptr, 1073741823u, nullptr), tolmaric::input_error);
    EXPECT_THROW(tolmaric::SuffixSortSAIS(nullptr, 0xFFFFFFFFu, nullptr), tolmaric::input_error);

    // The empty text leaves sa alone.
    unsigned untouched = 42;
    tolmaric::SuffixSortSAIS(nullptr, 0, &untouched);
    EXPECT_EQ(untouched, 42u);

    // The text is only read.
    std::mt19937 rng(3u);
    const Text t = high_bits(uniform(65536))(5000, rng);
    Text copy = t;
    SA sa(copy.size());
    tolmaric::SuffixSortSAIS(copy.data(), static_cast<unsigned>(copy.size()), sa.data());
    EXPECT_EQ(copy, t);
}

}  // namespace
