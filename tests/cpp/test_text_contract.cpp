// The one test of the text contract, CheckTextContract: which fault it
// finds first, where, and whether the sentinel also occurs before the end
// (the wordkernel entry relies on that flag to refuse sequences holding 10).
#include <gtest/gtest.h>

#include <vector>

#include "esa.h"
#include "wmsufsort.h"

TEST(TextContract, FirstFaultItsPositionAndTheInnerSentinel)
{
    typedef TextFault F;
    struct Case {
        const char* name;
        std::vector<unsigned> text;
        F::Kind kind;
        unsigned pos, symbol;
        bool inner;
    };
    const unsigned big = kMaxTextSymbol + 1;
    const std::vector<Case> cases = {
        {"sentinel alone", {10}, F::kNone, 0, 0, false},
        {"plain", {1, 2, 65535, 10}, F::kNone, 0, 0, false},
        {"inner sentinel", {1, 10, 2, 10}, F::kNone, 0, 0, true},
        {"inner sentinel first", {10, 3, 10}, F::kNone, 0, 0, true},
        {"no final sentinel", {1, 2, 3}, F::kNoSentinel, 2, 3, false},
        {"sentinel test before symbols", {0, 0, 7}, F::kNoSentinel, 2, 7, false},
        {"a 0", {1, 0, 2, 10}, F::kBadSymbol, 1, 0, false},
        {"beyond 16 bits", {1, big, 10}, F::kBadSymbol, 1, big, false},
        {"first bad symbol wins", {10, 0, big, 10}, F::kBadSymbol, 1, 0, true},
        {"negative as R holds it", {0xfffffffcu, 10}, F::kBadSymbol, 0, 0xfffffffcu, false},
        {"sentinel repeated", {10, 10, 10}, F::kSentinelsOnly, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const F f = CheckTextContract(c.text.data(), static_cast<unsigned>(c.text.size()));
        EXPECT_EQ(f.kind, c.kind);
        if (c.kind == F::kNoSentinel || c.kind == F::kBadSymbol) {
            EXPECT_EQ(f.pos, c.pos);
            EXPECT_EQ(f.symbol, c.symbol);
        }
        if (c.kind == F::kNone) EXPECT_EQ(f.inner_sentinel, c.inner);
    }
    // The size is tested before any symbol is read.
    EXPECT_EQ(CheckTextContract(nullptr, 0).kind, F::kEmpty);
    EXPECT_EQ(CheckTextContract(nullptr, kMaxSortLength + 1).kind, F::kTooLong);
    EXPECT_EQ(kMaxTextSymbol, 65535u);
}
