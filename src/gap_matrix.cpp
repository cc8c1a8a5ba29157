#include "gap_matrix.h"

#include <cstddef>
#include <vector>

#include "GapWeighted.h"
#include "errors.h"
#include "thread_pool.h"

namespace {

// A pair (row, column) of the walk.
struct PairAt {
    int i;
    int j;
};

// The walk over the pairs of one matrix in row order.
struct PairWalk {
    GapPairs pairs;
    int nx;
    int ny;  // columns of a cross matrix

    PairAt First() const { return Begin(0); }
    // The first pair of row i (for i == nx: the end).
    PairAt Begin(int i) const { return {i, pairs == GapPairs::cross ? 0 : i}; }
    int End(int i) const { return pairs == GapPairs::cross ? ny : pairs == GapPairs::square ? nx : i + 1; }
    PairAt Next(PairAt p) const
    {
        if (++p.j < End(p.i)) return p;
        return Begin(p.i + 1);
    }
    bool Same(PairAt a, PairAt b) const { return a.i == b.i && a.j == b.j; }
    // Skips rows without pairs (a cross matrix of no columns).
    PairAt Valid(PairAt p) const
    {
        while (p.i < nx && p.j >= End(p.i)) p = Begin(p.i + 1);
        return p;
    }
};

// Fixed cost of one pair in the units of the work (products of lengths):
// the program's set-up.
const double kPairOverhead = 50;
// Runs per thread: enough for the last ones to be short.
const double kRunsPerThread = 48;

}  // namespace

void GapMatrix(const unsigned* const* rows, const int* row_lens, int nx,
               const unsigned* const* cols, const int* col_lens, int ny, GapPairs pairs,
               int seqlen, int alphabetsize, double lambda, int minseqlen, double* const* out,
               unsigned threads, tolmaric::Poll* poll)
{
    TOLMARIC_CHECK(nx >= 0 && ny >= 0);
    if (pairs != GapPairs::cross) {
        cols = rows;
        col_lens = row_lens;
        ny = nx;
    }
    const int kmin = minseqlen == -1 ? seqlen : minseqlen;
    TOLMARIC_CHECK(kmin >= 1 && kmin <= seqlen);
    const std::size_t nlen = static_cast<std::size_t>(seqlen - kmin) + 1;
    const PairWalk walk{pairs, nx, ny};
    const PairAt end = walk.Begin(nx);

    // 1. The work of every pair, and the run bounds by work.
    double total_work = 0, npairs = 0;
    for (PairAt p = walk.Valid(walk.First()); !walk.Same(p, end); p = walk.Valid(walk.Next(p))) {
        total_work += static_cast<double>(row_lens[p.i]) * col_lens[p.j] + kPairOverhead;
        npairs += 1;
    }
    if (npairs == 0) return;
    const unsigned workers = tolmaric::PoolThreads(threads, static_cast<std::size_t>(npairs));
    const double target = total_work / (workers * kRunsPerThread);
    std::vector<PairAt> starts;
    double acc = 0;
    for (PairAt p = walk.Valid(walk.First()); !walk.Same(p, end); p = walk.Valid(walk.Next(p))) {
        if (starts.empty() || acc >= target) {
            starts.push_back(p);
            acc = 0;
        }
        acc += static_cast<double>(row_lens[p.i]) * col_lens[p.j] + kPairOverhead;
    }
    starts.push_back(end);

    // 2. The runs over the threads; per worker one value buffer and the
    //    pair program's storage, reused from pair to pair.
    std::vector<std::vector<double> > values(workers, std::vector<double>(nlen));
    std::vector<tolmaric::GapScratch> scratch(workers);
    const std::size_t ld = static_cast<std::size_t>(nx);
    tolmaric::ParallelFor(threads, starts.size() - 1, poll, npairs,
                          [&](std::size_t run, tolmaric::Worker& w) {
        double* v = values[w.index()].data();
        const PairAt stop = starts[run + 1];
        std::uint64_t done = 0;
        for (PairAt p = starts[run]; !walk.Same(p, stop); p = walk.Valid(walk.Next(p))) {
            tolmaric::GapKernel(scratch[w.index()], v, rows[p.i], cols[p.j], row_lens[p.i],
                                col_lens[p.j], seqlen, alphabetsize, lambda, minseqlen,
                                GapRoute::automatic, w.poll());
            const std::size_t i = static_cast<std::size_t>(p.i), j = static_cast<std::size_t>(p.j);
            for (std::size_t e = 0; e < nlen; ++e) {
                if (pairs == GapPairs::self) {
                    out[e][i] = v[e];
                    continue;
                }
                out[e][i + j * ld] = v[e];
                if (pairs == GapPairs::square) out[e][j + i * ld] = v[e];
            }
            ++done;
        }
        w.Done(done);
    });
}
