// Kernel matrices of a collection from one generalized suffix array; see
// collection_kernel.h for the method.  The accumulation of the intervals'
// products lives in collection_accumulator.h, the walk by heavy chains in
// chain_walk.h, the tuning in collection_tuning.h.
#include "collection_kernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chain_walk.h"
#include "collection_accumulator.h"
#include "errors.h"
#include "esa.h"
#include "progress.h"
#include "subtree_walk.h"
#include "thread_pool.h"
#include "wkasailcp.h"
#include "wmsufsort.h"

namespace tolmaric {

using namespace collection;

namespace {

// Maps the progress of the phases (sort, LCP, walk), each reported in its
// own units, onto one scale for the host: done/total of the whole job,
// never going back (the walk re-estimates its total as it goes).
class PhasePoll : public Poll {
public:
    explicit PhasePoll(Poll* host) : host_(host) {}
    void Phase(double base, double share)
    {
        base_ = base;
        share_ = share;
    }
    void Report(double done, double total) override
    {
        const double f = total > 0 ? std::min(1.0, done / total) : 0.0;
        shown_ = std::max(shown_, std::min(1.0, base_ + share_ * f));
        host_->Report(kScale * shown_, kScale);
    }

private:
    static constexpr double kScale = 1e6;
    Poll* host_;
    double base_ = 0.0;
    double share_ = 0.0;
    double shown_ = 0.0;
};

// The index phases' share of the job (see kEntryCost).
double IndexShare(double symbols, double entries)
{
    return symbols > 0 ? symbols / (symbols + kEntryCost * entries) : 0.0;
}

RankTables BuildTables(const Collection& c, PhasePoll* pp, double entries, unsigned threads,
                       CollectionTimes* times)
{
    auto t0 = std::chrono::steady_clock::now();
    const std::size_t n = c.n;
    std::size_t total = n;
    for (std::size_t i = 0; i < n; ++i) total += c.lens[i];
    if (total > kMaxSortLength) {
        throw input_error("the collection holds " + std::to_string(total) +
                          " symbols with one separator per sequence; at most " +
                          std::to_string(kMaxSortLength) + " are supported");
    }
    const unsigned N = static_cast<unsigned>(total);

    // s_0 10 s_1 10 ... s_{n-1} 10; end[i] is the position of s_i's separator.
    std::vector<unsigned> text(N);
    std::vector<unsigned> end(n);
    {
        unsigned pos = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::copy(c.seqs[i], c.seqs[i] + c.lens[i], text.begin() + pos);
            pos += c.lens[i];
            end[i] = pos;
            text[pos++] = SENTINEL;
        }
    }

    RankTables t;
    t.N = N;
    t.left.reset(new unsigned[N]);  // holds the suffix array until the walk tables are made
    unsigned* sa = t.left.get();
    const double index = IndexShare(static_cast<double>(N), entries);
    if (pp) pp->Phase(0.0, kSortShare * index);
    {
        W_msufsort sorter;
        sorter.SetPoll(pp);
        sorter.ConstructSA(text.data(), N, sa);
    }
    AddSeconds(times ? &times->sort : nullptr, t0);

    // The LCP stopped at the separators.
    if (pp) pp->Phase(kSortShare * index, kLcpShare * index);
    {
        Ticker tick(pp, 2.0 * N, kStride);
        t.lcp.reset(new unsigned[static_cast<std::size_t>(N) + 1]);
        t.doc.reset(new unsigned[N]);  // the ranks until the walk tables are made
        KasaiLCP(text.data(), N, sa, t.doc.get(), t.lcp.get(), tick, SENTINEL, threads);
        t.lcp[N] = 0;
    }
    unsigned* rank = t.doc.get();
    // Ranks to sequences and symbols left before the separator: the text is
    // no longer needed, so it holds each position's sequence for the pass.
    // Both by ranges over the threads (each value written once).
    const std::size_t parts = static_cast<std::size_t>(std::max(1u, threads)) * 4;
    ParallelFor(threads, parts, nullptr, 0, [&](std::size_t k, Worker&) {
        const std::size_t i0 = k * n / parts, i1 = (k + 1) * n / parts;
        unsigned pos = i0 == 0 ? 0 : end[i0 - 1] + 1;
        for (std::size_t i = i0; i < i1; ++i) {
            const unsigned stop = end[i] + 1;
            std::fill(text.begin() + pos, text.begin() + stop, static_cast<unsigned>(i));
            pos = stop;
        }
    });
    ParallelFor(threads, parts, nullptr, 0, [&](std::size_t k, Worker&) {
        const unsigned r0 = static_cast<unsigned>(k * N / parts), r1 = static_cast<unsigned>((k + 1) * N / parts);
        for (unsigned r = r0; r < r1; ++r) {
            const unsigned q = sa[r];
            const unsigned d = text[q];
            rank[r] = d;
            sa[r] = end[d] - q;
        }
    });
    AddSeconds(times ? &times->lcp : nullptr, t0);
    return t;
}

// The lower triangle of an n x n matrix from the upper one, in tiles so
// that the strided reads stay within the cache; tiles of columns over the
// threads (each writes the lower part of its own columns).
void Mirror(double* out, std::size_t n, Ticker& tick, unsigned threads)
{
    const std::size_t tile = kMirrorTile;
    const std::size_t tiles = (n + tile - 1) / tile;
    TickerPoll poll(tick);
    std::atomic<std::uint64_t> total{0};
    ParallelFor(threads, tiles, &poll, 0, [&](std::size_t k, Worker& w) {
        const std::size_t j0 = k * tile, j1 = std::min(n, j0 + tile);
        for (std::size_t i0 = j0; i0 < n; i0 += tile) {
            const std::size_t i1 = std::min(n, i0 + tile);
            for (std::size_t j = j0; j < j1; ++j) {
                for (std::size_t i = std::max(i0, j + 1); i < i1; ++i) out[i + j * n] = out[j + i * n];
            }
        }
        const std::uint64_t units = (j1 - j0) * (n - j0) / 4 + 1;
        total.fetch_add(units, std::memory_order_relaxed);
        w.Done(units);
    });
    tick.Add(total.load());
}

void Compute(const Collection& c, std::size_t nx, bool square, I_WeightFactory& w, double* out,
             double* self, Poll* poll, const CollectionTuning& tune)
{
    const std::size_t n = c.n;
    TOLMARIC_CHECK(square || nx <= n);
    const std::size_t ny = square ? n : n - nx;
    std::fill(out, out + (square ? n * n : nx * ny), 0.0);
    if (self) std::fill(self, self + n, 0.0);
    if (n == 0) return;

    std::unique_ptr<PhasePoll> pp(poll ? new PhasePoll(poll) : nullptr);
    const double entries = square ? static_cast<double>(n) * (n + 1) / 2
                                  : static_cast<double>(nx) * static_cast<double>(ny);
    CollectionTimes* times = tune.times;
    RankTables t = BuildTables(c, pp.get(), entries, std::max(1u, tune.threads), times);
    auto t0 = std::chrono::steady_clock::now();
    const unsigned N = static_cast<unsigned>(t.N);
    const unsigned* doc = t.doc.get();
    const unsigned* left = t.left.get();
    const unsigned* lcp = t.lcp.get();

    const double index = IndexShare(static_cast<double>(N), entries);
    if (pp) pp->Phase(index, 1.0 - index);
    Ticker tick(pp.get(), 0, kStride);
    Accumulator acc(n, nx, square, out, self, tune, tick);
    double W = 0.0;

    // Substrings that occur once: the prefixes of a suffix longer than both
    // LCP values around it.
    for (unsigned r = 0; r < N; ++r) {
        const unsigned m = left[r];
        const unsigned p = std::max(lcp[r], lcp[r + 1]);
        if (m <= p) continue;
        w.ComputeWeight(p, m, W);
        if (W != 0.0) acc.Leaf(W, doc[r]);
    }
    tick.Add(N);
    const double leaf_units = static_cast<double>(N);
    const double mirror_units = square ? static_cast<double>(n) * n / 8 : 0.0;

    // The walk by heavy chains for square matrices of a weighting that
    // weighs every length (constant, exponential; the plain walk skips the
    // intervals of weight 0 of the others), where it pays and no sum can overflow: S(l)
    // up to the largest LCP times any count product (at most N^2) stays
    // finite with room for the partial sums of an entry, which may exceed
    // the entry by a factor of about 1 / (1 - lambda) <= max(1, S) (growing
    // weights, lambda < 1) before the chain's negative term arrives.
    unsigned maxlcp = 0;
    std::vector<double> S;
    if (square && tune.chains != ChainChoice::Never && w.WeighsEveryLength() &&
        (ChainsPay(t, static_cast<double>(n), maxlcp) || tune.chains == ChainChoice::Always)) {
        w.ComputeWeight(0, maxlcp, W);
        if (std::isfinite(W * std::max(1.0, W) * static_cast<double>(N) * N)) {
            S.resize(static_cast<std::size_t>(maxlcp) + 1);
            for (unsigned l = 0; l <= maxlcp; ++l) w.ComputeWeight(0, l, S[l]);
        }
    }
    AddSeconds(times ? &times->serial : nullptr, t0);
    if (!S.empty()) {
        tick.SetTotal(leaf_units + mirror_units + static_cast<double>(N) * 8);
        ChainWalk(t, n, w, S, acc, tick);
        AddSeconds(times ? &times->walk : nullptr, t0);
    } else {
        SubtreeWalk(t, n, w, acc, tick, tune, leaf_units + mirror_units);
        t0 = std::chrono::steady_clock::now();
    }
    acc.Flush();
    AddSeconds(times ? &times->dense : nullptr, t0);

    if (square) Mirror(out, n, tick, std::max(1u, tune.threads));
    AddSeconds(times ? &times->mirror : nullptr, t0);
    tick.SetTotal(static_cast<double>(tick.done()));
    tick.Fire();
}

}  // namespace

void CollectionKernelSquare(const Collection& c, I_WeightFactory& w, double* out, Poll* poll,
                            const CollectionTuning& tune)
{
    Compute(c, c.n, true, w, out, nullptr, poll, tune);
}

void CollectionKernelCross(const Collection& c, std::size_t nx, I_WeightFactory& w, double* out,
                           double* self, Poll* poll, const CollectionTuning& tune)
{
    if (nx > c.n) throw input_error("nx exceeds the number of sequences");
    Compute(c, nx, false, w, out, self, poll, tune);
}

void NormalizeKernel(double* out, std::size_t nr, std::size_t nc, const double* dr, const double* dc,
                     Poll* poll)
{
    Ticker tick(poll, static_cast<double>(nr) * nc, kStride);
    for (std::size_t j = 0; j < nc; ++j) {
        double* col = out + j * nr;
        for (std::size_t i = 0; i < nr; ++i) {
            const double s = std::sqrt(dr[i] * dc[j]);
            col[i] = (s == 0.0) ? 0.0 : col[i] / s;
        }
        tick.Add(nr);
    }
}

}  // namespace tolmaric
