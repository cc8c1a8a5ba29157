// Kernel matrices from one index of the collection against the pairwise
// brute-force kernel of kernel_reference.h, on small random and repeat-rich
// collections, square and rectangular, with both ways of accumulating
// (direct products and the dense block).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collection_kernel.h"
#include "errors.h"
#include "esa.h"
#include "kernel_reference.h"
#include "make_weight.h"
#include "progress.h"

namespace {

typedef std::vector<unsigned> Seq;

struct Weighting {
    int type;
    double param;
    bool whole;  // whole-number weights: results must be exact
};

const Weighting kWeightings[] = {
    {0, 0.0, true},   {1, 0.5, false}, {1, 1.0, true},  {1, 2.0, false}, {1, 1e-10, false},
    {1, 1.001, false}, {1, 50.0, false}, {1, 0.9, false},
    {2, 1.0, true},   {2, 3.0, true},  {2, 2.5, true},  {3, 1.0, true},  {3, 4.0, true},
    {3, 2.5, false},
};

// Symbols 1..sigma coded away from the separator as R codes them.
Seq random_seq(std::mt19937& rng, unsigned len, unsigned sigma)
{
    std::uniform_int_distribution<unsigned> sym(1, sigma);
    Seq s(len);
    for (auto& c : s) {
        c = sym(rng);
        if (c >= SENTINEL) ++c;
    }
    return s;
}

std::vector<Seq> random_collection(std::mt19937& rng, unsigned n, unsigned sigma, unsigned maxlen)
{
    std::uniform_int_distribution<unsigned> len(0, maxlen);
    std::vector<Seq> c;
    for (unsigned i = 0; i < n; ++i) c.push_back(random_seq(rng, len(rng), sigma));
    return c;
}

// Repeat-rich collections: unary, periodic, duplicated, slices of one text.
std::vector<Seq> repeat_collection(std::mt19937& rng, int kind)
{
    std::vector<Seq> c;
    switch (kind) {
    case 0:
        for (unsigned l : {0u, 1u, 5u, 12u, 12u, 30u}) c.push_back(Seq(l, 1u));
        break;
    case 1:
        for (unsigned l : {7u, 20u, 33u, 2u, 40u}) {
            Seq s;
            for (unsigned i = 0; i < l; ++i) s.push_back(i % 3 == 2 ? 11u : 1u + i % 3);
            c.push_back(s);
        }
        break;
    case 2: {
        Seq a = random_seq(rng, 25, 4), b = random_seq(rng, 10, 4);
        c = {a, b, a, Seq(), a, b};
        break;
    }
    case 3: {
        // Many long overlapping slices: long chains of intervals that differ
        // by a sequence or two.
        Seq text = random_seq(rng, 70, 4);
        std::uniform_int_distribution<unsigned> start(0, 30);
        for (int i = 0; i < 30; ++i) {
            unsigned s = start(rng);
            c.push_back(Seq(text.begin() + s, text.begin() + s + 40));
        }
        break;
    }
    default: {
        Seq text = random_seq(rng, 80, 3);
        std::uniform_int_distribution<unsigned> start(0, 60);
        for (int i = 0; i < 12; ++i) {
            unsigned s = start(rng);
            c.push_back(Seq(text.begin() + s, text.begin() + s + 20));
        }
        break;
    }
    }
    return c;
}

struct View {
    std::vector<const unsigned*> ptr;
    std::vector<unsigned> len;
    tolmaric::Collection c;
    explicit View(const std::vector<Seq>& seqs)
    {
        for (const Seq& s : seqs) {
            ptr.push_back(s.data());
            len.push_back(static_cast<unsigned>(s.size()));
        }
        c.n = seqs.size();
        c.seqs = ptr.data();
        c.lens = len.data();
    }
};

void expect_close(double got, double want, bool whole, const std::string& where)
{
    if (std::isinf(want) || whole) {
        EXPECT_EQ(got, want) << where;
    } else {
        EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << where;
    }
}

// The accumulation paths: the default choice; every interval through the
// dense block (block of 3 columns, so that it is flushed often) by each of
// its products; and a dense_min no interval reaches; the walk by heavy
// chains (constant and exponential weightings) forced on or off; the walk
// by subtrees cut into tasks of 3 suffixes (nearly every interval a top
// interval or a subtree of its own, many rounds of tasks).
using tolmaric::ChainChoice;
using tolmaric::DenseProduct;
using tolmaric::MakeWeight;
struct Path {
    const char* name;
    std::size_t dense_min;
    DenseProduct product;
    ChainChoice chains;
    std::size_t task_ranks;
};
const Path kPaths[] = {
    {"default", 0, DenseProduct::Automatic, ChainChoice::Automatic, 0},
    {"dense panels, chains", 1, DenseProduct::Panels, ChainChoice::Always, 0},
    {"dense portable panels, no chains", 1, DenseProduct::PortablePanels, ChainChoice::Never, 0},
    {"dense blas", 1, DenseProduct::Blas, ChainChoice::Automatic, 0},
    {"sparse, chains", 1000000, DenseProduct::Automatic, ChainChoice::Always, 0},
    {"sparse, no chains", 1000000, DenseProduct::Automatic, ChainChoice::Never, 0},
    {"tasks of 3 suffixes, no chains", 0, DenseProduct::Automatic, ChainChoice::Never, 3},
    {"tasks of 3 suffixes, dense panels", 1, DenseProduct::Panels, ChainChoice::Never, 3},
};

tolmaric::CollectionTuning tuning(const Path& path)
{
    tolmaric::CollectionTuning t;
    t.dense_min = path.dense_min;
    if (path.dense_min == 1) t.block = 3;
    t.product = path.product;
    t.chains = path.chains;
    t.task_ranks = path.task_ranks;
    return t;
}

void check_square(const std::vector<Seq>& seqs, const Weighting& wt, const std::string& what)
{
    View v(seqs);
    const std::size_t n = seqs.size();
    auto w = MakeWeight(wt.type, wt.param);
    std::vector<std::vector<double>> ref(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) ref[i][j] = kref::kernel_by_pairs(seqs[i], seqs[j], wt.type, wt.param);
    }
    for (const Path& path : kPaths) {
        std::vector<double> out(n * n, -1.0);
        tolmaric::CollectionKernelSquare(v.c, *w, out.data(), nullptr, tuning(path));
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                expect_close(out[i + j * n], ref[i][j], wt.whole,
                             what + " type " + std::to_string(wt.type) + " param " +
                                 std::to_string(wt.param) + " " + path.name +
                                 " at " + std::to_string(i) + "," + std::to_string(j));
            }
        }
    }
}

void check_cross(const std::vector<Seq>& seqs, std::size_t nx, const Weighting& wt,
                 const std::string& what)
{
    View v(seqs);
    const std::size_t n = seqs.size(), ny = n - nx;
    auto w = MakeWeight(wt.type, wt.param);
    for (const Path& path : kPaths) {
        std::vector<double> out(nx * ny, -1.0), self(n, -1.0);
        tolmaric::CollectionKernelCross(v.c, nx, *w, out.data(), self.data(), nullptr, tuning(path));
        const std::string at = what + " type " + std::to_string(wt.type) + " param " +
                               std::to_string(wt.param) + " " + path.name;
        for (std::size_t i = 0; i < nx; ++i) {
            for (std::size_t j = 0; j < ny; ++j) {
                expect_close(out[i + j * nx], kref::kernel_by_pairs(seqs[i], seqs[nx + j], wt.type, wt.param),
                             wt.whole, at + " at " + std::to_string(i) + "," + std::to_string(j));
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            expect_close(self[i], kref::kernel_by_pairs(seqs[i], seqs[i], wt.type, wt.param), wt.whole,
                         at + " self " + std::to_string(i));
        }
    }
}

TEST(CollectionKernel, SquareRandomCollectionsEqualBruteForce)
{
    std::mt19937 rng(20261223);
    struct Case {
        unsigned n, sigma, maxlen;
    };
    const Case cases[] = {{1, 2, 10}, {2, 4, 0}, {7, 2, 30}, {12, 4, 50}, {20, 26, 40}, {30, 300, 20},
                          {30, 2, 12}};
    for (const Case& cs : cases) {
        const std::vector<Seq> seqs = random_collection(rng, cs.n, cs.sigma, cs.maxlen);
        for (const Weighting& wt : kWeightings) {
            check_square(seqs, wt, "n " + std::to_string(cs.n) + " sigma " + std::to_string(cs.sigma));
        }
    }
}

TEST(CollectionKernel, SquareRepeatRichCollectionsEqualBruteForce)
{
    std::mt19937 rng(7);
    for (int kind = 0; kind < 5; ++kind) {
        const std::vector<Seq> seqs = repeat_collection(rng, kind);
        for (const Weighting& wt : kWeightings) check_square(seqs, wt, "repeat kind " + std::to_string(kind));
    }
}

TEST(CollectionKernel, CrossEqualsBruteForceWithSelfKernels)
{
    std::mt19937 rng(11);
    // The third is large enough for intervals of 8 x 8 and more pairs (the batch).
    std::vector<std::vector<Seq>> colls = {random_collection(rng, 9, 4, 30), random_collection(rng, 14, 2, 20),
                                           random_collection(rng, 40, 2, 16), repeat_collection(rng, 3)};
    for (const auto& seqs : colls) {
        for (std::size_t nx : {std::size_t(0), std::size_t(1), seqs.size() / 2, seqs.size()}) {
            for (const Weighting& wt : kWeightings) {
                check_cross(seqs, nx, wt, "nx " + std::to_string(nx) + " of " + std::to_string(seqs.size()));
            }
        }
    }
}

TEST(CollectionKernel, EmptyCollectionAndTooLargeNx)
{
    tolmaric::Collection c;
    auto w = MakeWeight(0, 0.0);
    double out = -1.0;
    tolmaric::CollectionKernelSquare(c, *w, &out);
    EXPECT_EQ(out, -1.0);  // nothing to write
    EXPECT_THROW(tolmaric::CollectionKernelCross(c, 1, *w, &out), tolmaric::input_error);
}

// Counts the reports and stops the work at the third.
class StopPoll : public tolmaric::Poll {
public:
    void Report(double done, double total) override
    {
        EXPECT_LE(done, total * (1 + 1e-9));
        if (++calls == stop_at) throw tolmaric::interrupted();
    }
    int calls = 0;
    int stop_at = 0;
};

TEST(CollectionKernel, ReportsProgressAndStopsOnInterrupt)
{
    std::mt19937 rng(3);
    const std::vector<Seq> seqs = random_collection(rng, 200, 4, 2000);
    View v(seqs);
    auto w = MakeWeight(0, 0.0);
    std::vector<double> out(seqs.size() * seqs.size());
    StopPoll all;
    tolmaric::CollectionKernelSquare(v.c, *w, out.data(), &all);
    EXPECT_GE(all.calls, 3);
    StopPoll stop;
    stop.stop_at = 3;
    EXPECT_THROW(tolmaric::CollectionKernelSquare(v.c, *w, out.data(), &stop), tolmaric::interrupted);
    EXPECT_EQ(stop.calls, 3);
}

// Records the share of the job that each report states.
class SharePoll : public tolmaric::Poll {
public:
    void Report(double done, double total) override { shares.push_back(total > 0 ? done / total : 0); }
    std::vector<double> shares;
};

TEST(CollectionKernel, ProgressNeverGoesBackAndWeighsTheIndexByItsCost)
{
    // The walk re-estimates its total as it goes; the share it states must
    // still never move back, and end at the whole job.
    std::mt19937 rng(11);
    struct Case {
        std::size_t n, maxlen;
        int weight;
    };
    for (const Case& k : {Case{200, 2000, 0}, Case{200, 2000, 2}, Case{400, 600, 3}, Case{100, 3000, 1}}) {
        SCOPED_TRACE("n " + std::to_string(k.n) + " maxlen " + std::to_string(k.maxlen));
        const std::vector<Seq> seqs = random_collection(rng, k.n, 4, k.maxlen);
        View v(seqs);
        auto w = MakeWeight(k.weight, k.weight == 2 ? 1.0 : 2.0);
        std::vector<double> out(seqs.size() * seqs.size());
        SharePoll poll;
        tolmaric::CollectionKernelSquare(v.c, *w, out.data(), &poll);
        ASSERT_FALSE(poll.shares.empty());
        for (std::size_t i = 1; i < poll.shares.size(); ++i) EXPECT_GE(poll.shares[i], poll.shares[i - 1]);
        EXPECT_DOUBLE_EQ(poll.shares.back(), 1.0);
    }
}

}  // namespace
