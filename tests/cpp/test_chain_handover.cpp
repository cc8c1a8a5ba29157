// The hand-over of repetitive texts from the chain refinement to SA-IS: the
// test that picks them and the suffix arrays of both roads.
#include <divsufsort.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "wmsufsort.h"

namespace {

typedef std::vector<unsigned> Text;

Text Random(unsigned n, unsigned sigma, unsigned seed, unsigned base)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<unsigned> d(0, sigma - 1);
    Text t(n);
    for (auto& x : t) x = base + d(rng);
    return t;
}

Text Repeat(const Text& block, unsigned n)
{
    Text t(n);
    for (unsigned i = 0; i < n; ++i) t[i] = block[i % block.size()];
    return t;
}

Text Fibonacci(unsigned n)
{
    std::string a = "b", b = "a";
    while (b.size() < n) {
        std::string c = b + a;
        a = b;
        b = c;
    }
    return Text(b.begin(), b.begin() + n);
}

const unsigned kLong = (1u << 20) + 12345;

}  // namespace

TEST(ChainHandover, PicksPeriodicRunsAndRepeatsOnlyWhenLong)
{
    struct Case {
        const char* name;
        Text text;
        bool repetitive;
    };
    const Case cases[] = {
        {"unary", Text(kLong, 'a'), true},
        {"periodic abcab", Repeat({'a', 'b', 'c', 'a', 'b'}, kLong), true},
        {"fibonacci", Fibonacci(kLong), true},
        {"a 4,000-symbol block, 262 copies", Repeat(Random(4000, 256, 1, 0), kLong), true},
        {"a run of 'a', then 'b'", [] { Text t(kLong, 'a'); t.back() = 'b'; return t; }(), true},
        {"symbols that differ only above bit 15", [] { Text t = Repeat({1, 2}, kLong); for (unsigned i = 0; i < t.size(); i += 3) t[i] += 65536u; return t; }(), true},
        {"random DNA", Random(kLong, 4, 2, 'A'), false},
        {"random bytes", Random(kLong, 256, 3, 0), false},
        {"a 200,000-symbol block, 5 copies", Repeat(Random(200000, 26, 4, 'a'), kLong), false},
        {"unary, short", Text((1u << 20) - 1, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tolmaric::LooksRepetitive(c.text.data(), static_cast<unsigned>(c.text.size())), c.repetitive);
    }
}

TEST(ChainHandover, BothRoadsGiveTheSuffixArray)
{
    // One text handed over, one sorted by the refinement; both against
    // libdivsufsort.
    const Text texts[] = {Fibonacci(kLong), Repeat(Random(200000, 4, 5, 'A'), kLong)};
    for (const Text& t : texts) {
        const unsigned n = static_cast<unsigned>(t.size());
        std::vector<sauchar_t> bytes(t.begin(), t.end());
        std::vector<saidx_t> want(n);
        ASSERT_EQ(divsufsort(bytes.data(), want.data(), static_cast<saidx_t>(n)), 0);
        std::vector<unsigned> sa(n);
        unsigned* out = sa.data();
        Text copy = t;
        W_msufsort sorter;
        sorter.ConstructSA(copy.data(), n, out);
        EXPECT_EQ(copy, t);
        EXPECT_TRUE(std::equal(sa.begin(), sa.end(), want.begin()));
    }
}
