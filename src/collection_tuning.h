// Tuning of the collection kernel (collection_kernel.h): the choices the
// tests force and the constants the accumulation and the walks are cut by.
// The figures next to the constants are the measurements they come from.
#ifndef TOLMARIC_COLLECTION_TUNING_H
#define TOLMARIC_COLLECTION_TUNING_H

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tolmaric {

// Tuning of the accumulation (the tests force every way): an interval goes
// to the dense block when it touches at least `dense_min` sequences (square)
// or at least dense_min rows and dense_min columns (rectangular); 0 chooses
// from the matrix (a share of n; rectangular: the product of the interval's
// two sides against that of the matrix).  `block` is the number of columns of the dense block.
// `threads`: see the field.  `product` chooses how the dense block is added: Automatic takes the
// panel product (dense_product.h) where this processor runs its fast
// micro-kernel and the BLAS elsewhere; the others force one way (the
// portable micro-kernel included, for the tests).
enum class DenseProduct { Automatic, Blas, Panels, PortablePanels };

// `chains`: whether square matrices of the constant and exponential
// weightings may take the walk by heavy chains: where it pays (Automatic,
// estimated from the interval sizes), always, or never.
enum class ChainChoice { Automatic, Always, Never };

// Seconds spent in each phase of a call (for the benchmarks, which say how
// much of the time stays on one thread): the suffix sort; the LCP pass and
// the rank tables; `serial`, the other steps on the calling thread alone
// (the substrings that occur once, the choice of the walk, the cut of the
// interval tree); the walk (by subtrees on the threads, or by heavy chains
// with its products, on one); the sparse products by column blocks; the
// dense block (its columns filled on the calling thread, its products on
// the threads); the mirroring of a square matrix.
struct CollectionTimes {
    double sort = 0, lcp = 0, serial = 0, walk = 0, products = 0, dense = 0, mirror = 0;
};

// Adds the seconds since t0 to *slot (when not null) and restarts t0.
inline void AddSeconds(double* slot, std::chrono::steady_clock::time_point& t0)
{
    const auto now = std::chrono::steady_clock::now();
    if (slot) *slot += std::chrono::duration<double>(now - t0).count();
    t0 = now;
}

struct CollectionTuning {
    std::size_t dense_min = 0;
    std::size_t block = 256;
    ChainChoice chains = ChainChoice::Automatic;
    DenseProduct product = DenseProduct::Automatic;
    // Threads of the walk by subtrees and of the products (column blocks
    // spread over them; each entry still summed by one thread in the order
    // of one).  The sort, the LCP pass, the cut of the interval tree and
    // the walk by heavy chains run on the caller's.
    unsigned threads = 1;
    // Suffixes per task of the walk by subtrees (subtree_walk.h); 0 chooses
    // from the collection.  The result depends on it (the order of the
    // additions), never on the thread count.
    std::size_t task_ranks = 0;
    // When set, receives the seconds of each phase (added to).
    CollectionTimes* times = nullptr;
};

namespace collection {

// The progress line weighs the phases by their cost: the index (the sort,
// then the LCP pass, in these shares of it) costs about one unit per
// symbol, the walk with its products about kEntryCost units per matrix
// entry computed (the upper triangle of a square matrix).  Measured on
// English collections of 300 to 1,500 characters: 4,000 strings (3.6 M
// symbols) spend 1.0 s of 5.7 s on the index, 8,000 strings 1.1 s of 25 s;
// fixed shares of 30 % and 10 % had the line at 40 % after the first
// second of a 25 s job.
constexpr double kSortShare = 0.75;
constexpr double kLcpShare = 0.25;
constexpr double kEntryCost = 2.0;

// Work units between two progress reports.
constexpr std::uint64_t kStride = 1u << 18;

// The dense block's share of the sequences with dense_min 0.  A dense column
// costs nx * ny multiply-adds (n^2 / 2 in the upper triangle of a square
// matrix), the direct products t_x * t_y (t^2 / 2) cache-blocked additions.
// With the fast panel product the column pays off from about a third of the
// sequences on each side (DNA n = 1,000: t >= n/3 best, n/6 and n/2
// slower); with R's reference BLAS only for intervals that touch nearly
// every sequence (English n = 2,000: t >= n/2 was 1.2 times slower, t >= n/8
// 3 times).  Never fewer than kDenseFloor sequences (on each side).
constexpr double kDenseShareFast = 1.0 / 3;
constexpr double kDenseShareBlas = 7.0 / 8;
constexpr std::size_t kDenseFloor = 32;

// Intervals of fewer sequences take the queue, the others the batch (a
// rectangular one: fewer than kBatchMin^2 pairs).
constexpr std::size_t kBatchMin = 8;
// Length of the queue of small intervals whose additions are prefetched.
constexpr std::size_t kQueue = 16;
// An interval touching at least 1 / kScanShare of the sequences is put in
// order by a scan of the counts, a smaller one by sorting.
constexpr std::size_t kScanShare = 32;
// The batch is added when it holds kBatchCap entries, one block of result
// columns of about kBlockBytes at a time.
constexpr std::size_t kBatchCap = 1u << 18;
constexpr std::size_t kBlockBytes = 1u << 21;

// The walk by subtrees (subtree_walk.h): about kWalkTasks tasks of at least
// kTaskRanksMin suffixes, walked kRoundTasks at a time before their products
// are added.  Measured on 8,000 English strings (7.2 M suffixes, N / 4096 =
// 1,758 suffixes per task): the records of two rounds of 32 tasks took at
// most 58 MB (113 MB with 64 tasks, in the same time on 15 threads).
constexpr unsigned kWalkTasks = 4096;
constexpr unsigned kTaskRanksMin = 1024;
constexpr std::size_t kRoundTasks = 32;
// Later rounds: as many tasks as the records of the round before (the storage
// they hold) suggest fit in kRoundBytes, at most kRoundTasksMax.  Each round is one run of the pool
// (its threads started, its slowest task waited for); on 1,000 against
// 4,000 English strings of 400 to 1,200 characters (k-spectrum, k = 5; 3,900
// tasks of a few kB of records each) 193 rounds of 32 tasks took 0.29 s of
// walk and products on 15 threads, 13 rounds of 512 tasks 0.07 s.
constexpr std::size_t kRoundBytes = std::size_t(1) << 24;
constexpr std::size_t kRoundTasksMax = 1024;

// Tiles of the square matrix's mirroring (the strided reads stay within the
// cache).
constexpr std::size_t kMirrorTile = 64;

}  // namespace collection

}  // namespace tolmaric

#endif
