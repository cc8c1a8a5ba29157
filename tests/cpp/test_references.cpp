// Tests of the shared references themselves, where a silent fault would let
// a wrong result pass: the suffix-array checker of sa_reference.h (the
// libFuzzer target of the sorter relies on it for long texts) must accept
// exactly the suffix array.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sa_reference.h"
#include "text_reference.h"

TEST(References, SuffixArrayCheckerAcceptsOnlyTheSuffixArray)
{
    std::mt19937 rng(41);
    for (unsigned round = 0; round < 60; ++round) {
        const unsigned n = 1 + rng() % 40;
        textref::Text t = textref::uniform(rng, n, 1 + round % 4);
        // Every third text carries high bits that only the 16-bit keys ignore.
        const bool high = round % 3 == 0;
        if (high)
            for (unsigned& c : t) c |= (rng() % 2) << 16;
        for (unsigned mask : {saref::kWholeSymbol, saref::kSortKey}) {
            SCOPED_TRACE(::testing::PrintToString(t) + " mask " + std::to_string(mask));
            const std::vector<unsigned> sa = saref::naive_sa(t, mask);
            ASSERT_EQ(saref::sa_fault(t, sa, mask), "");
            // Suffixes differ, so any transposition of two ranks breaks the order.
            for (unsigned r = 0; r + 1 < n; ++r) {
                std::vector<unsigned> swapped = sa;
                std::swap(swapped[r], swapped[r + 1]);
                EXPECT_NE(saref::sa_fault(t, swapped, mask), "") << "ranks " << r << ", " << r + 1;
            }
            if (n >= 2) {
                std::vector<unsigned> repeated = sa;
                repeated[n - 1] = repeated[0];
                EXPECT_NE(saref::sa_fault(t, repeated, mask), "");
            }
            EXPECT_NE(saref::sa_fault(t, std::vector<unsigned>(sa.begin(), sa.end() - 1), mask), "");
        }
    }
}
