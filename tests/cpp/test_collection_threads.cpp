// The one-index matrix on threads (the walk by subtrees, the products by
// column blocks): identical to one thread, entry for entry and bit for bit,
// for 2, 3 and 8 threads, square (walk by subtrees and heavy chains) and
// rectangular (with the self-kernels), on a collection large enough to give
// the products many column blocks, with the automatic cut of the walk and
// with tasks of 40 suffixes (hundreds of tasks in several rounds); a poll
// that stops the job at a report during the walk or the products unwinds it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "collection_kernel.h"
#include "esa.h"
#include "make_weight.h"
#include "progress.h"
#include "stop_poll.h"

namespace {

typedef std::vector<unsigned> Seq;

// n slices of one random text (so that many intervals touch tens of
// sequences and go to the batch), some empty.
std::vector<Seq> slices(unsigned n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<unsigned> sym(1, 4);
    Seq text(3000);
    for (auto& c : text) c = sym(rng);
    std::uniform_int_distribution<unsigned> start(0, 2900), len(0, 30);
    std::vector<Seq> c;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned s = start(rng), l = i % 17 == 5 ? 0 : len(rng);
        c.push_back(Seq(text.begin() + s, text.begin() + std::min<unsigned>(s + l, 3000)));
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

bool same(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(CollectionKernelThreads, IdenticalToOneThread)
{
    // The batch is added in column blocks of about 2 MB of the result: more
    // than one of them needs rows x columns above 2^18.
    const std::vector<Seq> seqs = slices(1100, 3);
    const View v(seqs);
    const std::size_t n = seqs.size(), nx = 500;
    // Weightings (constant, exponential) by the walk's cut (automatic, tasks
    // of 40 suffixes).
    const struct {
        int type;
        double param;
        std::size_t task_ranks;
    } cases[] = {{0, 0, 0}, {1, 0.7, 0}, {0, 0, 40}, {1, 0.7, 40}};
    for (const auto& wt : cases) {
        const std::size_t task_ranks = wt.task_ranks;
        auto w = tolmaric::MakeWeight(wt.type, wt.param);
        tolmaric::CollectionTuning one;
        one.task_ranks = task_ranks;
        std::vector<double> cr1(nx * (n - nx)), self1(n);
        tolmaric::CollectionKernelCross(v.c, nx, *w, cr1.data(), self1.data(), nullptr, one);
        // (the walk by heavy chains does not cut its walk: once is enough)
        std::vector<tolmaric::ChainChoice> walks = {tolmaric::ChainChoice::Never};
        if (task_ranks == 0) walks.push_back(tolmaric::ChainChoice::Always);
        std::vector<std::vector<double> > sq1;
        for (tolmaric::ChainChoice chains : walks) {
            one.chains = chains;
            sq1.emplace_back(n * n);
            tolmaric::CollectionKernelSquare(v.c, *w, sq1.back().data(), nullptr, one);
        }
        for (unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << "weighting " << wt.type << " " << wt.param << ", "
                                            << threads << " threads, tasks of " << task_ranks);
            tolmaric::CollectionTuning tune;
            tune.threads = threads;
            tune.task_ranks = task_ranks;
            std::vector<double> cr(nx * (n - nx)), self(n), sq(n * n);
            tolmaric::CollectionKernelCross(v.c, nx, *w, cr.data(), self.data(), nullptr, tune);
            EXPECT_TRUE(same(cr, cr1));
            EXPECT_TRUE(same(self, self1));
            int k = 0;
            for (tolmaric::ChainChoice chains : walks) {
                tune.chains = chains;
                tolmaric::CollectionKernelSquare(v.c, *w, sq.data(), nullptr, tune);
                EXPECT_TRUE(same(sq, sq1[k++])) << "chains " << static_cast<int>(chains);
            }
        }
    }
}

using testpoll::StopAt;

TEST(CollectionKernelThreads, StopsAtAnyReport)
{
    const std::vector<Seq> seqs = slices(1100, 4);
    const View v(seqs);
    const std::size_t n = seqs.size();
    auto w = tolmaric::MakeWeight(0, 0);
    std::vector<double> out(n * n);
    for (std::size_t task_ranks : {0u, 40u}) {
        tolmaric::CollectionTuning tune;
        tune.threads = 3;
        tune.task_ranks = task_ranks;
        // The reports of a whole run (their number varies with the timing of
        // the calling thread's polls), then a stop at the first, the second
        // and a middle one.
        StopAt count(0);
        tolmaric::CollectionKernelSquare(v.c, *w, out.data(), &count, tune);
        ASSERT_GT(count.reports, 2);
        for (long stop_at : {1L, 2L, count.reports / 2}) {
            SCOPED_TRACE(testing::Message() << "tasks of " << task_ranks << ", stop at report " << stop_at
                                            << " of " << count.reports);
            StopAt poll(stop_at);
            EXPECT_THROW(tolmaric::CollectionKernelSquare(v.c, *w, out.data(), &poll, tune),
                         tolmaric::interrupted);
        }
    }
}

}  // namespace
