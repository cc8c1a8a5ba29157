// The two chain layouts of the suffix sorter against each other: gathered
// chains (slices of a work array) must give the linked chains' ranks, in the
// same order of ranking, with the same scan count and budget decision, on
// generated families and on every input of the sorter's fuzz corpus.  Also
// the work array of the caller and the interruption of a sort through its
// poll.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/fuzz_support.h"
#include "msufsort.h"
#include "progress.h"
#include "sais.h"
#include "text_reference.h"
#include "wmsufsort.h"

namespace {

typedef textref::Text Text;

using textref::ascending;
using textref::concat;
using textref::descending;
using textref::fibonacci;
using textref::repeat_to;
using textref::seeded_uniform;
using textref::unary;

// What one sort shows from outside: the ranks, the order in which they were
// stored, the members scanned and whether the budget held.
struct Outcome {
    std::vector<unsigned> isa;
    std::vector<unsigned> order;
    uint64_t scanned = 0;
    bool completed = false;
};

class Recorder : public MSufSort {
public:
    void OnSortedSuffix(unsigned position) override { order.push_back(position); }
    std::vector<unsigned> order;
};

// One engine per layout for the whole test run: building one (tables of
// 65,536 entries) costs more than sorting a small text.
Recorder& EngineFor(ChainLayout layout)
{
    static Recorder linked, gathered;
    Recorder& e = layout == ChainLayout::Linked ? linked : gathered;
    e.SetChainLayout(layout);
    return e;
}

Outcome SortWithLayout(Text t, ChainLayout layout, uint64_t budget = 0, bool ownWork = false)
{
    Recorder& engine = EngineFor(layout);
    engine.order.clear();
    engine.SetScanBudget(budget);
    const unsigned n = static_cast<unsigned>(t.size());
    std::vector<unsigned> work(n);
    engine.Sort(t.data(), n, ownWork ? nullptr : work.data());
    Outcome o;
    o.completed = engine.Completed();
    o.scanned = engine.ScannedMembers();
    o.order = engine.order;
    if (o.completed) {
        // The full check compares neighbours symbol by symbol (quadratic on
        // repeats); the linked reference is checked by the sorter's own
        // tests, and equal ranks carry its check over.
        if (layout == ChainLayout::Gathered && n <= 2000) EXPECT_TRUE(engine.VerifySort());
        for (unsigned i = 0; i < n; ++i) o.isa.push_back(engine.ISA(i));
    }
    engine.SetScanBudget(0);
    return o;
}

void ExpectSameOutcome(const Text& t, uint64_t budget = 0)
{
    const Outcome linked = SortWithLayout(t, ChainLayout::Linked, budget);
    const Outcome gathered = SortWithLayout(t, ChainLayout::Gathered, budget);
    EXPECT_EQ(gathered.completed, linked.completed);
    EXPECT_EQ(gathered.scanned, linked.scanned);
    EXPECT_EQ(gathered.isa, linked.isa);
    if (linked.completed) EXPECT_EQ(gathered.order, linked.order);
}

// Where the corpus of the sorter's fuzz target lies, from this file's path.
std::string CorpusDir()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/') + 1) + "../fuzz/corpus/fuzz_sa";
}

// A poll that counts its reports and throws `interrupted` at report `limit`.
class StopAfter : public tolmaric::Poll {
public:
    explicit StopAfter(unsigned limit) : limit(limit) {}
    void Report(double, double) override
    {
        if (++reports >= limit) throw tolmaric::interrupted();
    }
    unsigned limit;
    unsigned reports = 0;
};

}  // namespace

TEST(ChainLayout, SameRanksOrderAndScansOnFamilies)
{
    struct Case {
        const char* name;
        Text text;
    };
    const Case cases[] = {
        {"one symbol", {7}},
        {"two equal", {5, 5}},
        {"5 5 5 5", {5, 5, 5, 5}},
        {"9 120 9 10", {9, 120, 9, 10}},
        {"binary", seeded_uniform(3000, 2, 1)},
        {"dna", seeded_uniform(10000, 4, 2, 'A')},
        {"bytes", seeded_uniform(10000, 256, 3)},
        {"keys 0 and 1", seeded_uniform(5000, 2, 4, 0)},
        {"65536 keys", seeded_uniform(15000, 65536, 5)},
        {"above 65535", seeded_uniform(10000, 1u << 20, 6)},
        {"above 65535, 3 keys", seeded_uniform(10000, 3, 7, 65536 * 5)},
        {"unary", unary(3000, 'a')},
        // Chains of more than half the text that end in several keys.
        {"a run, then b", concat({unary(2999, 'a'), {'b'}})},
        {"two runs", concat({unary(1000, 'a'), {'b'}, unary(999, 'a'), {'c'}})},
        {"periodic abcab", repeat_to({'a', 'b', 'c', 'a', 'b'}, 10000)},
        {"repeated random block", repeat_to(seeded_uniform(700, 26, 8, 'a'), 12000)},
        {"fibonacci", fibonacci(10000)},
        // Few copies of a long block, each with a few changed symbols: small
        // chains that go on unchanged for hundreds of keys, then part.
        {"six mutated copies", [] {
             Text t = repeat_to(seeded_uniform(3000, 26, 13, 'a'), 18000);
             std::mt19937 rng(14);
             for (unsigned i = 0; i < 30; ++i) t[rng() % t.size()] = 'a' + rng() % 26;
             return t;
         }()},
        // Long runs next to short ones over 26 symbols: chains whose members
        // go on with one key for long stretches next to chains that split
        // into many keys.
        {"runs, long and short", [] { std::mt19937 rng(9); return textref::runs(rng, 15000, 26, 300); }()},
        {"ascending", ascending(5000)},
        {"descending", descending(5000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameOutcome(c.text);
    }
}

TEST(ChainLayout, SameBudgetDecisionWhereverTheBudgetEnds)
{
    // The scan count is compared chain by chain through the budget: with any
    // budget both layouts stop after the same chain (or both finish).
    const Text texts[] = {seeded_uniform(4000, 4, 11, 'A'), repeat_to(seeded_uniform(50, 3, 12, 'a'), 4000), unary(800, 'a')};
    for (const Text& t : texts) {
        const uint64_t total = SortWithLayout(t, ChainLayout::Linked).scanned;
        for (uint64_t budget : {uint64_t(1), uint64_t(2), total / 3, total / 2, total - 1, total, total + 1}) {
            if (budget == 0) continue;
            SCOPED_TRACE(budget);
            ExpectSameOutcome(t, budget);
        }
    }
}

TEST(ChainLayout, SmallRandomTextsOfEveryShape)
{
    // Many short texts over tiny alphabets: every kind of split (all members
    // recorded, one key, many keys, single members) occurs in them.
    std::mt19937 rng(20261223);
    for (unsigned round = 0; round < 400; ++round) {
        const unsigned n = 1 + rng() % 60, sigma = 1 + rng() % 4;
        const Text t = textref::uniform(rng, n, sigma, 1);
        SCOPED_TRACE(::testing::PrintToString(t));
        ExpectSameOutcome(t);
    }
}

TEST(ChainLayout, EveryInputOfTheFuzzCorpus)
{
    DIR* dir = opendir(CorpusDir().c_str());
    if (!dir) GTEST_SKIP() << "no corpus at " << CorpusDir();
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    unsigned texts = 0;
    for (const std::string& name : names) {
        std::ifstream in(CorpusDir() + "/" + name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fuzz::Reader reader(bytes.data(), bytes.size());
        const Text t = fuzz::sa_text(reader, 4095);
        if (t.empty()) continue;
        SCOPED_TRACE(name);
        ExpectSameOutcome(t);
        ++texts;
    }
    EXPECT_GT(texts, 0u);
}

TEST(ChainLayout, OwnWorkArrayGivesTheSameRanks)
{
    const Text t = seeded_uniform(10000, 5, 21, 'a');
    const Outcome borrowed = SortWithLayout(t, ChainLayout::Gathered);
    const Outcome own = SortWithLayout(t, ChainLayout::Gathered, 0, true);
    EXPECT_EQ(own.isa, borrowed.isa);
    EXPECT_EQ(own.order, borrowed.order);
}

TEST(SortInterruption, StopsAtTheInterruptAndStaysReusable)
{
    // Every phase ticks: the first pass, the refinement and the flushes of
    // an ordinary text, SA-IS for a text that exhausts the budget (the
    // factory on its refinement road), and SA-IS on its own road.  The poll
    // stops each sort at its first and at a later report; the engine (or the
    // factory) then sorts again to the right result, and nothing leaks
    // (checked under the sanitizers and valgrind).
    using tolmaric::SortRoad;
    struct Case {
        const char* name;
        Text text;
        SortRoad road;
    };
    const Case cases[] = {
        {"DNA, refinement", seeded_uniform(500000, 4, 31, 'A'), SortRoad::Refinement},
        {"a run, refinement past its budget", unary(200000, 'a'), SortRoad::Refinement},
        {"a run, SA-IS", unary(200000, 'a'), SortRoad::InducedSorting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Text& t = c.text;
        const SortRoad road = c.road;
        const unsigned n = static_cast<unsigned>(t.size());
        std::vector<unsigned> want(n);
        tolmaric::SuffixSortSAIS(t.data(), n, want.data());

        StopAfter never(~0u);
        {
            std::vector<unsigned> sa(n);
            unsigned* out = sa.data();
            W_msufsort sorter;
            sorter.SetRoad(road);
            sorter.SetPoll(&never);
            Text copy = t;
            sorter.ConstructSA(copy.data(), n, out);
            EXPECT_EQ(sa, want);
        }
        ASSERT_GE(never.reports, 3u);

        for (unsigned limit : {1u, never.reports / 2, never.reports}) {
            SCOPED_TRACE(limit);
            StopAfter stop(limit);
            W_msufsort sorter;
            sorter.SetRoad(road);
            sorter.SetPoll(&stop);
            std::vector<unsigned> sa(n);
            unsigned* out = sa.data();
            Text copy = t;
            EXPECT_THROW(sorter.ConstructSA(copy.data(), n, out), tolmaric::interrupted);
            EXPECT_EQ(stop.reports, limit);
            sorter.SetPoll(nullptr);
            sorter.ConstructSA(copy.data(), n, out);
            EXPECT_EQ(sa, want);
        }
    }
}
