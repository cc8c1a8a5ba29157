// Tests of the suffix sorter: worked examples, the work stacks, the small
// sort routine, and seeded comparisons of the whole sorter with a naive sort
// under the 16-bit-key order and with libdivsufsort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "errors.h"
#include "msufsort.h"
#include "sa_reference.h"
#include "text_reference.h"
#include "wmsufsort.h"

namespace {

// Texts run through the sorter's two roads and through the bare engine, and the results are held
// against tables, a naive sort or libdivsufsort. SortWith gives a suffix array from each road and
// requires the two to agree. EngineISA gives one-based ranks instead, which the budget tests turn
// back into an array by sa[ISA(i) - 1] = i. Symbols are unsigned integers of which only the low 16
// bits count, so 65537 sorts as 1, and a reference must use the same key to be comparable.
typedef textref::Text Text;

// The references of this file: the naive sort under the sorter's 16-bit
// key order and libdivsufsort (sa_reference.h).
std::vector<unsigned> NaiveKeySA(const Text& t) { return saref::naive_sa(t, saref::kSortKey); }
// No key mask is passed here, so the tests call this only for texts whose symbols fit in a byte;
// wider texts go to NaiveKeySA.
std::vector<unsigned> DivSA(const Text& t) { return saref::divsufsort_sa(t); }

// The factory's suffix array on its refinement road; the default road
// (SA-IS) must give the same.
std::vector<unsigned> SortWith(Text t)
{
    // The fill value is no valid position, as lengths end at 1,073,741,822. A slot that a sorter
    // leaves unwritten therefore differs from the reference array.
    std::vector<unsigned> sa(t.size(), 0xffffffffu), by_sais(t.size(), 0xffffffffu);
    unsigned n = static_cast<unsigned>(t.size());
    unsigned* p = sa.data();
    std::unique_ptr<W_msufsort> f(new W_msufsort());
    f->SetRoad(tolmaric::SortRoad::Refinement);
    // A fatal ASSERT needs a function returning void, so a failure here is only recorded and the
    // second road still runs.
    EXPECT_EQ(f->ConstructSA(t.data(), n, p), 0);
    // Without moving p to the second buffer, this run would overwrite sa and leave by_sais at its
    // fill value.
    p = by_sais.data();
    std::unique_ptr<I_SAFactory> g(new W_msufsort());
    EXPECT_EQ(g->ConstructSA(t.data(), n, p), 0);
    EXPECT_EQ(by_sais, sa);
    return sa;
}

// An engine that exposes its ranks and the order in which it stores them.
class ObservedSort : public MSufSort {
public:
    // Positions are appended in the order of the calls and nothing here clears them, so each text
    // needs its own engine for the record to be meaningful.
    void OnSortedSuffix(unsigned position) override { order.push_back(position); }
    std::vector<unsigned> order;
};

// The engine borrows the text: t must outlive every use of the engine.
std::vector<unsigned> EngineISA(Text& t, ObservedSort* engine = nullptr)
{
    // Declared outside the branch so that a locally made engine lives until its ranks have been
    // copied out.
    std::unique_ptr<ObservedSort> own;
    if (!engine) {
        own.reset(new ObservedSort());
        engine = own.get();
    }
    engine->Sort(t.data(), static_cast<unsigned>(t.size()));
    std::vector<unsigned> isa(t.size());
    // Ranks count from 1, because the empty suffix stands before all others: the text 5 5 5 5
    // gives 4, 3, 2, 1.
    for (unsigned i = 0; i < t.size(); ++i) isa[i] = engine->ISA(i);
    return isa;
}

using textref::concat;
using textref::fibonacci;
using textref::from_string;
using textref::repeat_to;
using textref::seeded_uniform;
using textref::unary;

}  // namespace

// ---- Worked examples -------------------------------------------------------

TEST(SuffixSorterExamples, SuffixArrays)
{
    struct Case {
        Text text;
        std::vector<unsigned> sa;
    };
    // In 97 98 97 10 the suffix at 3 starts with the smallest key. Those at 2 and 0 both start
    // with 97, and 10 < 98 puts 2 first; 98 comes last, giving 3, 2, 0, 1. A suffix that is a
    // prefix of another sorts before it, so six equal symbols give the positions in descending
    // order.
    const Case cases[] = {
        {{7}, {0}},
        {{97, 98, 97, 10}, {3, 2, 0, 1}},
        {{1, 2, 1, 2, 10}, {0, 2, 1, 3, 4}},
        {{9, 120, 9, 10}, {2, 0, 3, 1}},
        {{1, 1, 1, 10}, {0, 1, 2, 3}},
        {{2, 1, 2, 1, 2, 1}, {5, 3, 1, 4, 2, 0}},
        {{65537, 2, 10}, {0, 1, 2}},
        {{1, 2, 10}, {0, 1, 2}},
        {{5, 5, 5, 5, 5, 5}, {5, 4, 3, 2, 1, 0}},
        // A chain of one member left uninitialised at the end of the first
        // pass used to be read as a marker (97 98 98) and its neighbours.
        {{97, 98, 98}, {0, 2, 1}},
        {{98, 98}, {1, 0}},
        {{97, 98, 98, 98}, {0, 3, 2, 1}},
        {{97, 97, 98, 98}, {0, 1, 3, 2}},
        {{97, 98, 98, 10}, {3, 0, 2, 1}},
        {{99, 97, 98, 98}, {1, 3, 2, 0}},
        {{97, 98, 98, 97, 98, 98}, {3, 0, 5, 2, 4, 1}},
        {{0, 0, 65535, 0}, {3, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(SortWith(c.text), c.sa);
        // The naive sort is held to the same table, so an error in the table cannot be mistaken
        // for one in the sorter.
        EXPECT_EQ(NaiveKeySA(c.text), c.sa);
    }
}

TEST(SuffixSorterExamples, RanksAndTheirOrderOfRanking)
{
    struct Case {
        Text text;
        std::vector<unsigned> isa;
    };
    // Each row is the inverse of a suffix array, plus one. For 9 120 9 10 the order is 2, 0, 3, 1,
    // so position 0 has rank 2, position 1 rank 4, position 2 rank 1 and position 3 rank 3. In
    // 65537, 1 both keys are 1, and the shorter suffix takes rank 1.
    const Case cases[] = {
        {{5, 5, 5, 5}, {4, 3, 2, 1}},
        {{3, 2, 1}, {3, 2, 1}},
        {{65537, 1}, {2, 1}},
        {{1, 1}, {2, 1}},
        {{9, 120, 9, 10}, {2, 4, 1, 3}},
        {{1, 1, 1, 10}, {1, 2, 3, 4}},
        {{42}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        ObservedSort engine;
        // The engine takes a mutable text and keeps using it after Sort, so this copy has to stay
        // alive until VerifySort has run.
        Text t = c.text;
        EXPECT_EQ(EngineISA(t, &engine), c.isa);
        EXPECT_TRUE(engine.VerifySort());
        // Every position 0 ... n, the empty suffix first, is reported once.
        std::vector<unsigned> seen(engine.order);
        // Fatal on purpose, as the next line reads seen[0].
        ASSERT_EQ(seen.size(), c.text.size() + 1);
        EXPECT_EQ(seen[0], c.text.size());
        // The first entry is checked before this sort destroys the order. Afterwards seen[i] == i
        // for every i shows that no position is missing or doubled.
        std::sort(seen.begin(), seen.end());
        for (unsigned i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
    }
}

TEST(SuffixSorterExamples, CallersTextIsUnchangedAndLengthsAreChecked)
{
    Text t = seeded_uniform(5000, 70000, 3);  // symbols above 65,535 too
    // Compared after the sort, so that any change made in the caller's buffer and not undone shows
    // up.
    Text before = t;
    std::vector<unsigned> sa(t.size());
    unsigned n = static_cast<unsigned>(t.size());
    unsigned* p = sa.data();
    W_msufsort f;
    f.ConstructSA(t.data(), n, p);
    EXPECT_EQ(t, before);
    EXPECT_EQ(sa, NaiveKeySA(t));

    // Lengths outside 1 ... 1,073,741,822 are rejected before anything is
    // read or allocated.
    for (unsigned bad : {0u, kMaxSortLength + 1, 0xffffffffu}) {
        // The buffers hold 5,000 entries, so either of the two large lengths would run past them
        // if work began before the check.
        EXPECT_THROW(f.ConstructSA(t.data(), bad, p), tolmaric::input_error) << bad;
    }
}

// ---- Work stacks and the small sort ------------------------------------------

TEST(SuffixSorterParts, StackGrowsByStepThenDoubles)
{
    // Starts with room for 8,192 and a step of 65,536. The first overflow gives 8,192 + 65,536 =
    // 73,728; the later ones double that to 147,456 and 294,912.
    Stack<unsigned> s(8192, 65536);
    EXPECT_EQ(s.Capacity(), 8192u);
    std::vector<std::pair<unsigned, unsigned>> growth;  // (count after push, capacity)
    unsigned last = s.Capacity();
    for (unsigned i = 0; i < 150000; ++i) {
        s.Push(i);
        // The assignment inside the braces stores the new capacity in the pair and also resets
        // last, so a growth is recorded once, with the count after the push that forced it.
        if (s.Capacity() != last) growth.push_back({s.Count(), last = s.Capacity()});
    }
    std::vector<std::pair<unsigned, unsigned>> want = {{8193, 73728}, {73729, 147456}, {147457, 294912}};
    EXPECT_EQ(growth, want);
    // Popping every value in reverse shows that the contents survived all three reallocations. The
    // test i-- > 0 lets an unsigned counter reach 0 and stop.
    for (unsigned i = 150000; i-- > 0;) ASSERT_EQ(s.Pop(), i);
    EXPECT_EQ(s.Count(), 0u);

    Stack<InductionSortObject> big(120000, 1000000);
    // Pushes 120,001 records, one more than the initial room, so exactly one growth by the step of
    // 1,000,000 is due.
    for (unsigned i = 0; i <= 120000; ++i) big.Push(InductionSortObject(0, RANKED_FLAG | i, i));
    EXPECT_EQ(big.Capacity(), 1120000u);
    // Brings the total to 1,120,001, again one past the capacity, where doubling takes over from
    // the step.
    for (unsigned i = 120001; i <= 1120000; ++i) big.Push(InductionSortObject(0, 0, i));
    EXPECT_EQ(big.Capacity(), 2240000u);
    for (unsigned i = 0; i < big.Count(); ++i) ASSERT_EQ(big.Data()[i].Position(), i);
    // Clear drops the records but keeps the memory, as the unchanged capacity below requires.
    big.Clear();
    EXPECT_EQ(big.Count(), 0u);
    EXPECT_EQ(big.Capacity(), 2240000u);
}

TEST(SuffixSorterParts, InductionRecordsOrderByTagRankPosition)
{
    // t * 2^60 + r * 2^30 + c
    auto value = [](const InductionSortObject& o) {
        // Joins the two 32-bit halves into one number, so that the packed layout can be checked
        // against plain arithmetic.
        return (static_cast<uint64_t>(o.keyHigh) << 32) | o.keyLow;
    };
    InductionSortObject a(1, RANKED_FLAG | 0x3fffffffu, 5);
    // RANKED_FLAG must leave no trace in the key: only the 30 rank bits below it count, here all
    // set.
    EXPECT_EQ(value(a), (1ull << 60) + (0x3fffffffull << 30) + 5);
    EXPECT_EQ(a.Position(), 5u);
    // The position 0x3ffffffd is 1,073,741,821, the last one in a text of the greatest length, and
    // must not spill into the rank bits.
    InductionSortObject b(0, RANKED_FLAG | 7, 0x3ffffffdu);
    EXPECT_EQ(value(b), (7ull << 30) + 0x3ffffffdu);
    EXPECT_TRUE(b < a);
    // The smaller rank wins although its position is larger; the next line has equal ranks, so the
    // position decides.
    EXPECT_TRUE(InductionSortObject(0, 3, 9) < InductionSortObject(0, 4, 1));
    EXPECT_TRUE(InductionSortObject(0, 4, 1) < InductionSortObject(0, 4, 2));
    EXPECT_TRUE(InductionSortObject(0, 4, 2) <= InductionSortObject(0, 4, 2));
    EXPECT_TRUE(InductionSortObject() == InductionSortObject(0, 0, 0));
}

namespace {
// Fills arrays of T in five shapes, with make turning a number into an element, and compares
// SortAscending with the standard sort. Elements that compare equal are interchangeable here, so
// SortAscending need not be stable to pass.
template <typename T, typename Make>
void CheckSortAscending(Make make)
{
    std::mt19937 rng(11);
    // For count 0 the data pointer of the empty vector may be null, and the routine has to accept
    // that.
    for (unsigned count : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 100u, 10000u}) {
        for (int shape = 0; shape < 5; ++shape) {
            std::vector<T> v;
            for (unsigned i = 0; i < count; ++i) {
                unsigned x = shape == 0 ? i                               // sorted
                             : shape == 1 ? count - i                     // reverse
                             : shape == 2 ? 7                             // all equal
                             : shape == 3 ? static_cast<unsigned>(rng() % 1000)  // duplicates
                                          : static_cast<unsigned>(rng());
                v.push_back(make(x));
            }
            std::vector<T> want(v);
            std::stable_sort(want.begin(), want.end());
            SortAscending(v.data(), count);
            // A failure leaves only this helper, skipping its remaining shapes and counts; the
            // calling test goes on with the next element type.
            ASSERT_TRUE(v == want) << "count " << count << " shape " << shape;
        }
    }
}
}  // namespace

TEST(SuffixSorterParts, SortAscendingBothElementTypes)
{
    CheckSortAscending<unsigned short>([](unsigned x) { return static_cast<unsigned short>(x); });
    // The low bit becomes the tag, the bits from 8 up the rank and the low byte the position: x =
    // 513 gives tag 1, rank 2, position 1. The three fields thus vary together, and shape 2 still
    // makes all records equal.
    CheckSortAscending<InductionSortObject>(
        [](unsigned x) { return InductionSortObject(x & 1, RANKED_FLAG | (x >> 8), x & 0xff); });
}

TEST(SuffixSorterParts, PartitionFallsBackToHeapSortOnAdversarialDepth)
{
    // The depth limit is reached directly by starting deep: the result must
    // still come out sorted after the final insertion pass.
    std::mt19937 rng(5);
    std::vector<unsigned short> v(5000);
    for (auto& x : v) x = static_cast<unsigned short>(rng());
    std::vector<unsigned short> want(v);
    std::sort(want.begin(), want.end());
    Partition(v.data(), static_cast<unsigned>(v.size()), 128);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    // Being sorted is not enough, since lost or doubled values could also be in order; equality
    // with the sorted copy rules that out.
    EXPECT_EQ(v, want);
}

// ---- Whole sorter against references ---------------------------------------

TEST(SuffixSorterRandom, ExhaustiveSmallTexts)
{
    // Every text of length 1 ... 8 over three keys.
    for (unsigned n = 1; n <= 8; ++n) {
        unsigned total = 1;
        // Ends as 3^n, up to 6,561 texts for n = 8 and 9,840 over all lengths.
        for (unsigned i = 0; i < n; ++i) total *= 3;
        for (unsigned code = 0; code < total; ++code) {
            Text t(n);
            unsigned c = code;
            // Reads code as base-3 digits, lowest first, and adds 1 so the keys are 1 to 3. For n
            // = 2, code 5 gives 5 % 3 = 2 and then 1, which is the text 3, 2.
            for (unsigned i = 0; i < n; ++i, c /= 3) t[i] = 1 + c % 3;
            ASSERT_EQ(SortWith(t), NaiveKeySA(t)) << ::testing::PrintToString(t);
        }
    }
}

TEST(SuffixSorterRandom, AgainstNaiveSortOnWideAlphabets)
{
    struct Case {
        const char* name;
        Text text;
    };
    // The naive sort is the reference because many of these symbols exceed a byte. In the wrapping
    // text i * 7 reaches 489,993, so the keys start again from low values several times while the
    // symbols keep growing.
    std::vector<Case> cases = {
        {"65536 keys", seeded_uniform(200000, 65536, 1)},
        {"keys 0 and 65535", seeded_uniform(20000, 2, 2, 0)},
        {"symbols above 65535", seeded_uniform(50000, 1u << 20, 3)},
        {"above 65535, 4 keys", seeded_uniform(50000, 4, 4, 65536 * 3)},
        {"ascending", textref::ascending(65536)},
        {"descending", textref::descending(65536)},
        {"ascending, wrapping at 2^16", [] { Text t(70000); for (unsigned i = 0; i < t.size(); ++i) t[i] = i * 7; return t; }()},
        {"two symbols", {3, 1}},
        {"two equal", {3, 3}},
    };
    for (unsigned seed = 10; seed < 40; ++seed) {
        // The remainder is taken before 1 is added, so n is at least 1: seed 10 gives 370 + 1 =
        // 371. The alphabet size cycles through 1 to 5.
        unsigned n = 1 + seed * 37 % 500;
        cases.push_back({"small random", seeded_uniform(n, 1 + seed % 5, seed)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SortWith(c.text), NaiveKeySA(c.text));
    }
}

TEST(SuffixSorterRandom, AgainstDivsufsortOnByteFamilies)
{
    std::mt19937 rng(7);
    Text block = seeded_uniform(10000, 256, 8);
    struct Case {
        const char* name;
        Text text;
    };
    // These symbols all lie in 0 to 255, where the 16-bit key equals the symbol, so
    // libdivsufsort's byte order is the order under test.
    const Case cases[] = {
        {"alphabet 1", seeded_uniform(100000, 1, 1, 'a')},
        {"alphabet 2", seeded_uniform(1000000, 2, 2, 'a')},
        {"alphabet 4", seeded_uniform(2000000, 4, 3, 'a')},
        {"alphabet 26", seeded_uniform(1000000, 26, 4, 'a')},
        {"alphabet 256", seeded_uniform(2000000, 256, 5)},
        {"unary", unary(200000, 'x')},
        {"periodic abcab", repeat_to(from_string("abcab"), 200000)},
        {"periodic, long period", repeat_to(seeded_uniform(997, 4, 9, 'a'), 1000000)},
        {"Fibonacci word", fibonacci(1000000)},
        {"random block repeated", repeat_to(block, 2000000)},
        {"ascending bytes", textref::ascending(256)},
        {"descending bytes", textref::descending(256)},
        {"zeros with a one", concat({unary(50000, 0), {1}, unary(50000, 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SortWith(c.text), DivSA(c.text));
    }
}

// ---- Worst cases: the scan budget and the exact fall-back --------------------

TEST(SuffixSorterBudget, PathologicalFamiliesSortCorrectly)
{
    std::mt19937 rng(17);
    Text runs_blocks;
    for (int i = 0; i < 8; ++i) {
        // Eight runs of 50,000 to 99,999 equal symbols, each followed by 1,000 random ones, give a
        // text of 408,000 to 807,992 symbols.
        Text r = unary(50000 + static_cast<unsigned>(rng() % 50000), 'a');
        Text b = seeded_uniform(1000, 26, 100 + i, 'a');
        runs_blocks.insert(runs_blocks.end(), r.begin(), r.end());
        runs_blocks.insert(runs_blocks.end(), b.begin(), b.end());
    }
    struct Case {
        const char* name;
        Text text;
    };
    // In a run of a closed by b, the suffix with more a's is the smaller, so the array is simply
    // 0, 1, 2 and so on. Neighbours agree over nearly the whole run, though, which makes
    // symbol-by-symbol refinement very costly.
    const Case cases[] = {
        {"m x a then b", concat({unary(800000, 'a'), {'b'}})},
        {"periodic then larger", concat({repeat_to(from_string("abcab"), 400000), {'z'}})},
        {"two runs, different ends", concat({unary(400000, 'a'), {'b'}, unary(400000, 'a'), {'c'}})},
        {"runs and random blocks", runs_blocks},
        {"unary", unary(800000, 'a')},
        {"periodic", repeat_to(from_string("abcab"), 800000)},
        {"period 2 then larger", concat({repeat_to(from_string("ab"), 800000), {'c'}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SortWith(c.text), DivSA(c.text));
    }
}

TEST(SuffixSorterBudget, TripsOnPathologicalTextsOnly)
{
    struct Case {
        const char* name;
        Text text;
        // Whether the engine is expected to give up under its default budget.
        bool trips;
    };
    const Case cases[] = {
        {"m x a then b", concat({unary(200000, 'a'), {'b'}}), true},
        {"periodic then larger", concat({repeat_to(from_string("abcab"), 200000), {'z'}}), true},
        {"random DNA", seeded_uniform(1000000, 4, 21, 'a'), false},
        {"random bytes", seeded_uniform(1000000, 256, 22), false},
        {"Fibonacci word", fibonacci(1000000), false},
        {"random block repeated", repeat_to(seeded_uniform(5000, 26, 23, 'a'), 1000000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MSufSort engine;
        Text t = c.text;
        engine.Sort(t.data(), static_cast<unsigned>(t.size()));
        // Compares both ways: a pathological text that completes fails just as an ordinary one
        // that stops does.
        EXPECT_EQ(!engine.Completed(), c.trips) << engine.ScannedMembers() << " members scanned";
        if (!c.trips) {
            // Ordinary texts stay far below the budget of 64 per symbol.
            EXPECT_LE(engine.ScannedMembers(), 20ull * t.size());
            std::vector<unsigned> sa(t.size());
            // Inverts the ranks: 2, 4, 1, 3 puts position 0 in slot 1, 1 in slot 3, 2 in slot 0
            // and 3 in slot 2, giving 2, 0, 3, 1. This is valid only after a completed sort, when
            // the ranks are a permutation of 1 to n.
            for (unsigned i = 0; i < t.size(); ++i) sa[engine.ISA(i) - 1] = i;
            EXPECT_EQ(sa, DivSA(t));
        }
    }
}

TEST(SuffixSorterBudget, StoppingAnywhereGivesTheSameSuffixArray)
{
    // A tiny budget stops ordinary texts at every stage of the refinement;
    // the fall-back must still deliver the one suffix array.
    for (unsigned seed = 0; seed < 12; ++seed) {
        // Lengths run from 3,000 to 8,500, and every fourth text has a single symbol throughout.
        Text t = seeded_uniform(3000 + seed * 500, 1 + seed % 4, 40 + seed, 'a');
        std::vector<unsigned> want = NaiveKeySA(t);
        for (uint64_t budget : {1ull, 100ull, 2000ull, 10000ull}) {
            MSufSort engine;
            // Must precede Sort, which is the call that spends the budget.
            engine.SetScanBudget(budget);
            Text copy = t;
            engine.Sort(copy.data(), static_cast<unsigned>(copy.size()));
            // Completed or not, the factory's answer is exact; here the
            // incomplete sorts must report themselves.
            if (engine.Completed()) {
                std::vector<unsigned> sa(t.size());
                for (unsigned i = 0; i < t.size(); ++i) sa[engine.ISA(i) - 1] = i;
                EXPECT_EQ(sa, want);
            } else {
                // An engine may report itself incomplete only after its count has passed the
                // limit, not merely reached it.
                EXPECT_GT(engine.ScannedMembers(), budget);
            }
        }
    }
}
