// The two roads of W_msufsort: SA-IS (the default) and the chain refinement
// with its hand-over to SA-IS once the scan budget is spent.  Both must give
// the suffix array, and leave the caller's text as it was.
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

std::vector<unsigned> SortBy(tolmaric::SortRoad road, const Text& t)
{
    const unsigned n = static_cast<unsigned>(t.size());
    std::vector<unsigned> sa(n, 0xffffffffu);
    unsigned* out = sa.data();
    Text copy = t;
    W_msufsort sorter;
    sorter.SetRoad(road);
    sorter.ConstructSA(copy.data(), n, out);
    EXPECT_EQ(copy, t);
    EXPECT_EQ(out, sa.data());
    return sa;
}

}  // namespace

TEST(ChainHandover, BothRoadsGiveTheSuffixArray)
{
    struct Case {
        const char* name;
        Text text;
    };
    // Byte texts, checked against libdivsufsort: near-random ones, long
    // repeats, and runs and periods that exhaust the refinement's budget.
    const Case cases[] = {
        {"random bytes", seeded_uniform(100000, 256, 3, 0)},
        {"random DNA", seeded_uniform(100000, 4, 2, 'A')},
        {"a 4,000-symbol block, 25 copies", repeat_to(seeded_uniform(4000, 256, 1, 0), 100000)},
        {"fibonacci", fibonacci(100000)},
        {"periodic abcab", repeat_to({'a', 'b', 'c', 'a', 'b'}, 150000)},
        {"a run of 'a', then 'b'", concat({unary(150000, 'a'), {'b'}})},
        {"unary", unary(150000, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned> want = saref::divsufsort_sa(c.text);
        EXPECT_EQ(SortBy(tolmaric::SortRoad::InducedSorting, c.text), want);
        EXPECT_EQ(SortBy(tolmaric::SortRoad::Refinement, c.text), want);
    }
    // Symbols that differ only above bit 15 sort like their low 16 bits.
    Text high = repeat_to({1, 2, 70000}, 3000);
    for (unsigned i = 0; i < high.size(); i += 3) high[i] += 65536u;
    const std::vector<unsigned> want = saref::naive_sa(high, saref::kSortKey);
    EXPECT_EQ(SortBy(tolmaric::SortRoad::InducedSorting, high), want);
    EXPECT_EQ(SortBy(tolmaric::SortRoad::Refinement, high), want);
}
