// The hand-over of repetitive texts from the chain refinement to SA-IS: the
// test that picks them and the suffix arrays of both roads.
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

TEST(ChainHandover, PicksPeriodicRunsAndRepeatsOnlyWhenLong)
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
        {"unary, short", unary((1u << 20) - 1, 'a'), false},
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
    const Text texts[] = {fibonacci(kLong), repeat_to(seeded_uniform(200000, 4, 5, 'A'), kLong)};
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
