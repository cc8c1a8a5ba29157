// The road W_msufsort takes (the chain refinement or SA-IS): the tests that
// pick it and the suffix arrays of both roads.
#include <gtest/gtest.h>

#include <vector>

#include "sa_reference.h"
#include "text_reference.h"
#include "wmsufsort.h"

namespace {

typedef textref::Text Text;

using textref::concat;
using textref::fibonacci;
using textref::repeat_to;
using textref::seeded_uniform;
using textref::unary;

const unsigned kLong = (1u << 20) + 12345;

}  // namespace

TEST(ChainHandover, LooksRepetitivePicksPeriodicRunsAndRepeats)
{
    struct Case {
        const char* name;
        Text text;
        bool repetitive;
    };
    const Case cases[] = {
        {"unary", unary(kLong, 'a'), true},
        {"periodic abcab", repeat_to({'a', 'b', 'c', 'a', 'b'}, kLong), true},
        {"fibonacci", fibonacci(kLong), true},
        {"a 4,000-symbol block, 262 copies", repeat_to(seeded_uniform(4000, 256, 1, 0), kLong), true},
        {"a run of 'a', then 'b'", concat({unary(kLong - 1, 'a'), {'b'}}), true},
        {"symbols that differ only above bit 15", [] { Text t = repeat_to({1, 2}, kLong); for (unsigned i = 0; i < t.size(); i += 3) t[i] += 65536u; return t; }(), true},
        {"random DNA", seeded_uniform(kLong, 4, 2, 'A'), false},
        {"random bytes", seeded_uniform(kLong, 256, 3, 0), false},
        {"a 200,000-symbol block, 5 copies", repeat_to(seeded_uniform(200000, 26, 4, 'a'), kLong), false},
        {"unary, short", unary((1u << 16) - 1, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tolmaric::LooksRepetitive(c.text.data(), static_cast<unsigned>(c.text.size())), c.repetitive);
    }
}

TEST(ChainHandover, RefinementOnlyForLongNearRandomTexts)
{
    using tolmaric::SortRoad;
    const unsigned kMid = 1u << 17;
    struct Case {
        const char* name;
        Text text;
        SortRoad road;
    };
    const Case cases[] = {
        {"random bytes", seeded_uniform(kMid, 256, 3, 0), SortRoad::Refinement},
        {"random 16-bit symbols", seeded_uniform(kMid, 65536, 6, 0), SortRoad::Refinement},
        {"random bytes, short", seeded_uniform(kMid - 1, 256, 3, 0), SortRoad::InducedSorting},
        {"random DNA", seeded_uniform(kLong, 4, 2, 'A'), SortRoad::InducedSorting},
        {"random letters", seeded_uniform(kMid, 26, 7, 'a'), SortRoad::InducedSorting},
        {"a 4,000-byte block, 33 copies", repeat_to(seeded_uniform(4000, 256, 1, 0), kMid), SortRoad::InducedSorting},
        {"unary", unary(kMid, 'a'), SortRoad::InducedSorting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tolmaric::ChooseSortRoad(c.text.data(), static_cast<unsigned>(c.text.size())), c.road);
    }
    // The entropy estimate itself: 8 bits for random bytes, 2 for DNA, 0 for
    // a run, and the evenly spaced samples of a short text are all of it.
    const Text bytes = seeded_uniform(kMid, 256, 8, 0), dna = seeded_uniform(kMid, 4, 9, 'A');
    EXPECT_NEAR(tolmaric::SampledKeyEntropy(bytes.data(), kMid), 8.0, 0.01);
    EXPECT_NEAR(tolmaric::SampledKeyEntropy(dna.data(), kMid), 2.0, 0.001);
    EXPECT_EQ(tolmaric::SampledKeyEntropy(unary(1000, 'a').data(), 1000), 0.0);
    const Text two = {1, 2};
    EXPECT_EQ(tolmaric::SampledKeyEntropy(two.data(), 2), 1.0);
}

TEST(ChainHandover, BothRoadsGiveTheSuffixArray)
{
    // One text sorted by SA-IS, one by the refinement; both against
    // libdivsufsort.
    const Text texts[] = {fibonacci(kLong), seeded_uniform(1u << 17, 256, 5, 0)};
    for (const Text& t : texts) {
        const unsigned n = static_cast<unsigned>(t.size());
        std::vector<unsigned> sa(n);
        unsigned* out = sa.data();
        Text copy = t;
        W_msufsort sorter;
        sorter.ConstructSA(copy.data(), n, out);
        EXPECT_EQ(copy, t);
        EXPECT_EQ(sa, saref::divsufsort_sa(t));
    }
}
