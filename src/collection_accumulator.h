// The accumulator of the collection kernel: adds W c c^T of the
// lcp-intervals (c the interval's count per sequence, W its summed weight)
// into the result matrix, by one of three strategies chosen per interval:
//
//  - small (fewer than kBatchMin sequences): the products straight into
//    the result, through a short queue that prefetches their addresses so
//    that the cache misses of several intervals overlap;
//  - middling: a batch of intervals added one cache-sized block of result
//    columns at a time;
//  - large (a share of all sequences, kDenseShare*): a column of a dense
//    block of `block` columns, added as a matrix product (the panel product
//    of dense_product.h, or the BLAS).
//
// Square matrices receive the upper triangle only (the caller mirrors
// it); rectangular ones the cross pairs, rows the first nx sequences, and
// the self-kernels of all sequences when asked.  An infinite weight never
// enters the dense block, so it is never multiplied by a zero count.
//
// The batch is added on tune.threads threads, by groups of column blocks:
// every entry of the result is written by one thread, its additions in the
// order of one thread, so the result does not depend on the thread count.
//
// Memory: the counts (4 bytes per sequence), the batch (up to about 3 MB)
// and the dense block (2 * 8 * n * block bytes, allocated on first use).
#ifndef TOLMARIC_COLLECTION_ACCUMULATOR_H
#define TOLMARIC_COLLECTION_ACCUMULATOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "collection_tuning.h"

namespace tolmaric {

class Ticker;

// The products of a run of lcp-intervals, recorded by one task of the
// threaded walk (subtree_walk.h) in the order of its walk, for
// Accumulator::ApplyTask and ApplyDense.  Each interval keeps its sorted sequences and
// their counts; the sparse ones are also listed by block of result columns
// (pieces: the interval's entries whose column lies in the block), so that
// adding a block reads only the intervals that reach it.
struct IntervalRecords {
    struct Rec {
        double W;
        std::size_t offset;    // first entry in idx / cnt
        std::uint32_t size;    // entries
        std::uint32_t split;   // rectangular: the first `split` entries are rows
        bool dense;            // a column of the dense block
        bool product;          // adds to the matrix (rectangular: rows and columns touched)
    };
    struct Piece {
        std::uint32_t rec;
        std::uint32_t begin, end;  // the rec's entries offset + begin .. offset + end - 1, in one block
    };
    std::vector<Rec> recs;
    std::vector<unsigned> idx;
    std::vector<double> cnt;
    std::vector<std::size_t> start;  // pieces of block b: start[b] .. start[b + 1] - 1
    std::vector<Piece> pieces;
    char pad[64];  // two tasks' records, filled on two threads, never share a cache line

    // Empties the records; storage beyond about twice what they held is
    // released, so that a task of large intervals does not leave its
    // storage to every later round.
    void Clear()
    {
        Reset(recs);
        Reset(idx);
        Reset(cnt);
        Reset(start);
        Reset(pieces);
    }

    template <class T>
    static void Reset(std::vector<T>& v)
    {
        if (v.capacity() > 2 * v.size() + 1024) {
            std::vector<T>().swap(v);
        } else {
            v.clear();
        }
    }
};

class Accumulator {
public:
    // out: n x n (square) or nx x (n - nx), zeroed by the caller; self: n
    // values or null (rectangular only).  Borrowed.
    Accumulator(std::size_t n, std::size_t nx, bool square, double* out, double* self,
                const CollectionTuning& tune, Ticker& tick);

    // Square only: adds W * c c^T for the sequences `list` (distinct) with
    // counts cnt[d]; W may be negative.
    void Product(double W, const std::vector<unsigned>& list, const unsigned* cnt);

    // Square only: adds W * (a b^T + b a^T) for the sequences ha with
    // counts ca and rb with counts cb, into the upper triangle.
    void CrossProduct(double W, const std::vector<unsigned>& ha, const unsigned* ca,
                      const std::vector<unsigned>& rb, const unsigned* cb);

    // A substring occurring once in the collection, in sequence d, with
    // summed weight W over its lengths.
    void Leaf(double W, unsigned d)
    {
        if (square_) {
            out_[d + d * n_] += W;
        } else if (self_) {
            self_[d] += W;
        }
    }

    // Adds the pending batch and dense columns.
    void Flush();

    // For the threaded walk: whether an interval of summed weight W touching
    // t sequences, tx of them rows (rectangular), is a column of the dense
    // block; and the layout of the column blocks the records are cut by.
    bool IsDense(double W, std::size_t t, std::size_t tx) const;
    struct Blocks {
        std::size_t cols, count, off;  // columns per block, blocks, first column's sequence
    };
    Blocks ColumnBlocks() const;
    bool square() const { return square_; }
    std::size_t nx() const { return nx_; }
    bool wants_self() const { return self_ != nullptr; }

    // Lists the sparse records of r by column block (fills r.start and r.pieces).
    void CutRecords(IntervalRecords& r) const;

    // The records of tasks[0..ntasks-1] are added in that order by
    // ApplyTasks() tasks, which may run at once on any threads (each writes
    // its own entries): task t < ApplyTasks() adds the sparse records of one
    // group of column blocks (each entry summed in the order of the tasks
    // and of their records, whatever the thread count), or the self-kernels
    // of a rectangular matrix; it returns its work, also given to `tick`.
    // Then ApplyDense, on the calling thread, adds the dense ones into the
    // dense block in the same order.
    std::size_t ApplyTasks() const;
    std::uint64_t ApplyTask(std::size_t t, const IntervalRecords* const* tasks, std::size_t ntasks,
                            Ticker& tick) const;
    void ApplyDense(const IntervalRecords* const* tasks, std::size_t ntasks);

private:
    // One small interval: fewer than kBatchMin sequences, sorted.
    struct Small {
        double W;
        unsigned t;
        unsigned idx[collection::kBatchMin];
        double cv[collection::kBatchMin];
    };

    // The batch: interval v has the sorted sequences bidx_[offset ..
    // offset + size - 1] with their counts in bval_ (rectangular: the first
    // `split` of them are rows).
    struct Pending {
        std::size_t offset, size, split;
        double W;
    };

    void Square(double W);
    void Cross(double W);
    void SortTouched();
    void Queue(double W);
    void AddSmall(const Small& s);
    void DrainQueue();
    void Batch(double W, std::size_t split = 0);
    void ApplyBatch();
    // Adds the batch's additions to the column blocks b0..b1-1 (of `cols`
    // result columns each), starting each interval at next[v] (its first
    // entry not left of block b0), which it advances; returns the work.
    std::uint64_t ApplyBlocks(std::size_t b0, std::size_t b1, std::size_t cols, std::size_t* next,
                              Ticker& tick) const;
    void ApplyBatchOnThreads(std::size_t nblocks, std::size_t cols);
    void Column(double W, const std::vector<unsigned>& rows, const std::vector<unsigned>& cols);
    std::uint64_t ApplyPieces(std::size_t b, const IntervalRecords* const* tasks, std::size_t ntasks,
                              Ticker& tick) const;

    std::size_t n_, nx_, ny_;
    bool square_;
    double* out_;
    double* self_;
    std::size_t block_;
    unsigned threads_;
    CollectionTimes* times_;
    std::size_t dense_min_;  // square: sequences of a dense interval
    double dense_area_ = 0;  // rectangular, chosen here: rows x columns of one (else dense_min_ each)
    bool panels_ = false;    // the dense block by the panel product
    bool portable_ = false;  // ... with its portable micro-kernel
    Ticker& tick_;
    std::vector<unsigned> cnt_;
    std::vector<unsigned> touched_, xs_, ys_;

    std::vector<Pending> batch_;
    std::vector<unsigned> bidx_;
    std::vector<double> bval_;
    std::vector<double> scaled_, counts_;  // nx x block and ny x block
    std::size_t cols_ = 0;

    Small queue_[collection::kQueue];
    std::size_t qhead_ = 0, queued_ = 0;
};

}  // namespace tolmaric

#endif
