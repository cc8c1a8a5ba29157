// The accumulator of the collection kernel; see collection_accumulator.h.
#include "collection_accumulator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "dense_product.h"
#include "progress.h"
#include "thread_pool.h"

namespace tolmaric {

using namespace collection;

namespace {

void Prefetch(const double* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p, 1);
#else
    (void)p;
#endif
}

}  // namespace

Accumulator::Accumulator(std::size_t n, std::size_t nx, bool square, double* out, double* self,
                         const CollectionTuning& tune, Ticker& tick)
    : n_(n), nx_(square ? n : nx), ny_(square ? n : n - nx), square_(square), out_(out),
      self_(self), block_(std::max<std::size_t>(1, tune.block)), threads_(std::max(1u, tune.threads)),
      times_(tune.times),
      tick_(tick), cnt_(n, 0)
{
    panels_ = tune.product == DenseProduct::Panels || tune.product == DenseProduct::PortablePanels ||
              (tune.product == DenseProduct::Automatic && FastProductAvailable());
    portable_ = tune.product == DenseProduct::PortablePanels;
    dense_min_ = tune.dense_min;
    if (dense_min_ == 0) {
        // A rectangular interval compares the product of its two sides with
        // that of the matrix, so that a short side of the matrix does not
        // send small intervals to the dense block.
        const bool fast = panels_ && !portable_ && FastProductAvailable();
        const double share = fast ? kDenseShareFast : kDenseShareBlas;
        dense_min_ = std::max<std::size_t>(kDenseFloor, static_cast<std::size_t>(share * n));
        dense_area_ = share * share * static_cast<double>(nx_) * static_cast<double>(ny_);
    }
}

void Accumulator::Product(double W, const std::vector<unsigned>& list, const unsigned* cnt)
{
    for (unsigned d : list) {
        cnt_[d] = cnt[d];
        touched_.push_back(d);
    }
    tick_.Add(list.size());
    Square(W);
    for (unsigned d : touched_) cnt_[d] = 0;
    touched_.clear();
}

void Accumulator::CrossProduct(double W, const std::vector<unsigned>& ha, const unsigned* ca,
                               const std::vector<unsigned>& rb, const unsigned* cb)
{
    for (unsigned x : ha) {
        const double wx = W * ca[x];
        for (unsigned y : rb) {
            const double v = wx * cb[y];
            if (x < y) {
                out_[x + static_cast<std::size_t>(y) * n_] += v;
            } else if (y < x) {
                out_[y + static_cast<std::size_t>(x) * n_] += v;
            } else {
                out_[x + static_cast<std::size_t>(x) * n_] += 2 * v;
            }
        }
        tick_.Add(rb.size());
    }
}

void Accumulator::Flush()
{
    DrainQueue();
    ApplyBatch();
    if (cols_ == 0) return;
    if (panels_) {
        AddPanelProduct(nx_, ny_, cols_, block_, scaled_.data(), counts_.data(), out_, nx_, square_, tick_,
                        portable_, threads_);
    } else {
        AddBlasProduct(nx_, ny_, cols_, scaled_.data(), counts_.data(), out_, square_, tick_);
    }
    std::fill(scaled_.begin(), scaled_.end(), 0.0);
    std::fill(counts_.begin(), counts_.end(), 0.0);
    cols_ = 0;
}

void Accumulator::Square(double W)
{
    const std::size_t t = touched_.size();
    if (t >= dense_min_ && std::isfinite(W)) {
        Column(W, touched_, touched_);
        return;
    }
    SortTouched();
    if (t >= kBatchMin) {
        Batch(W);
        return;
    }
    Queue(W);
}

// Puts touched_ in ascending order: an interval touching a good share of
// the sequences by a scan of the counts (n steps, few of them
// mispredicted), a smaller one by sorting.
void Accumulator::SortTouched()
{
    const std::size_t t = touched_.size();
    if (t * kScanShare < n_) {
        std::sort(touched_.begin(), touched_.end());
        return;
    }
    std::size_t k = 0;
    for (std::size_t d = 0; d < n_; ++d) {
        if (cnt_[d] != 0) touched_[k++] = static_cast<unsigned>(d);
    }
}

// A small interval waits in a short queue: its additions are prefetched
// now and made when kQueue more have arrived, so that the cache misses
// of several intervals overlap.  touched_ is sorted: for the larger
// index b, the smaller ones a ascend within column b (near addresses).
void Accumulator::Queue(double W)
{
    if (queued_ == kQueue) {
        AddSmall(queue_[qhead_]);
        qhead_ = (qhead_ + 1) % kQueue;
        --queued_;
    }
    Small& s = queue_[(qhead_ + queued_) % kQueue];
    ++queued_;
    const std::size_t t = touched_.size();
    s.W = W;
    s.t = static_cast<unsigned>(t);
    for (std::size_t a = 0; a < t; ++a) {
        s.idx[a] = touched_[a];
        s.cv[a] = cnt_[touched_[a]];
    }
    for (std::size_t b = 0; b < t; ++b) {
        const double* col = out_ + static_cast<std::size_t>(s.idx[b]) * n_;
        for (std::size_t a = 0; a <= b; ++a) Prefetch(col + s.idx[a]);
    }
    tick_.Add(t * (t + 1) / 2);
}

void Accumulator::AddSmall(const Small& s)
{
    for (std::size_t b = 0; b < s.t; ++b) {
        double* col = out_ + static_cast<std::size_t>(s.idx[b]) * n_;
        const double wb = s.W * s.cv[b];
        for (std::size_t a = 0; a <= b; ++a) col[s.idx[a]] += wb * s.cv[a];
    }
}

void Accumulator::DrainQueue()
{
    for (; queued_ > 0; --queued_, qhead_ = (qhead_ + 1) % kQueue) AddSmall(queue_[qhead_]);
}

// Intervals of middling size wait in a batch, which is then added one
// block of result columns at a time, so that the additions of all of
// them stay within a part of the result that fits the cache.
// touched_ sorted; for a rectangular matrix its first `split` entries
// are the rows (they are below nx), the others the columns.
void Accumulator::Batch(double W, std::size_t split)
{
    if (bidx_.capacity() == 0) {
        bidx_.reserve(kBatchCap + n_);
        bval_.reserve(kBatchCap + n_);
    }
    batch_.push_back(Pending{bidx_.size(), touched_.size(), split, W});
    for (unsigned d : touched_) {
        bidx_.push_back(d);
        bval_.push_back(cnt_[d]);
    }
    if (bidx_.size() >= kBatchCap) ApplyBatch();
}

// Square: every pair a <= e of an interval's sorted entries adds to
// column idx[e], row idx[a].  Rectangular: every row entry a with every
// column entry e adds to column idx[e] - nx, row idx[a].
void Accumulator::ApplyBatch()
{
    if (batch_.empty()) return;
    const std::size_t cols = std::max<std::size_t>(16, kBlockBytes / (8 * nx_));
    const std::size_t nblocks = (ny_ + cols - 1) / cols;
    if (threads_ > 1 && nblocks > 1) {
        ApplyBatchOnThreads(nblocks, cols);
    } else {
        std::vector<std::size_t> next(batch_.size());
        for (std::size_t v = 0; v < batch_.size(); ++v) next[v] = batch_[v].offset + batch_[v].split;
        ApplyBlocks(0, nblocks, cols, next.data(), tick_);
    }
    batch_.clear();
    bidx_.clear();
    bval_.clear();
}

std::uint64_t Accumulator::ApplyBlocks(std::size_t b0, std::size_t b1, std::size_t cols, std::size_t* next,
                                       Ticker& tick) const
{
    const std::size_t off = square_ ? 0 : nx_;  // first column's sequence
    const unsigned* idx = bidx_.data();
    const double* cv = bval_.data();
    std::uint64_t all = 0;
    for (std::size_t b = b0; b < b1; ++b) {
        const std::size_t j1 = std::min(ny_, (b + 1) * cols);
        std::uint64_t work = 0;
        for (std::size_t vi = 0; vi < batch_.size(); ++vi) {
            const Pending& v = batch_[vi];
            const std::size_t end = v.offset + v.size;
            std::size_t e = next[vi];
            for (; e < end && idx[e] - off < j1; ++e) {
                double* col = out_ + static_cast<std::size_t>(idx[e] - off) * nx_;
                const double wb = v.W * cv[e];
                const std::size_t last = square_ ? e + 1 : v.offset + v.split;
                for (std::size_t a = v.offset; a < last; ++a) col[idx[a]] += wb * cv[a];
                work += last - v.offset;
            }
            next[vi] = e;
        }
        tick.Add(work + batch_.size());
        all += work + batch_.size();
    }
    return all;
}


// Groups of consecutive column blocks, several per thread, the heavy ones
// (a square matrix's last columns, which have the most rows) handed out
// first.  Each group finds where every interval enters its first block by
// a search over the interval's sorted entries, then goes on as one thread.
void Accumulator::ApplyBatchOnThreads(std::size_t nblocks, std::size_t cols)
{
    const std::size_t off = square_ ? 0 : nx_;
    const std::size_t groups = std::min<std::size_t>(nblocks, static_cast<std::size_t>(threads_) * 8);
    TickerPoll poll(tick_);
    std::atomic<std::uint64_t> total{0};
    ParallelFor(threads_, groups, &poll, 0, [&](std::size_t t, Worker& w) {
        const std::size_t g = groups - 1 - t;
        const std::size_t b0 = g * nblocks / groups, b1 = (g + 1) * nblocks / groups;
        const unsigned first = static_cast<unsigned>(b0 * cols + off);
        std::vector<std::size_t> next(batch_.size());
        for (std::size_t vi = 0; vi < batch_.size(); ++vi) {
            const Pending& v = batch_[vi];
            const unsigned* lo = bidx_.data() + v.offset + v.split;
            const unsigned* hi = bidx_.data() + v.offset + v.size;
            next[vi] = static_cast<std::size_t>(std::lower_bound(lo, hi, first) - bidx_.data());
        }
        Ticker tick(w.poll(), 0, kStride);
        const std::uint64_t work = ApplyBlocks(b0, b1, cols, next.data(), tick);
        total.fetch_add(work, std::memory_order_relaxed);
        w.Done(work);
    });
    tick_.Add(total.load());
}

void Accumulator::Cross(double W)
{
    std::size_t tx = 0;
    for (unsigned d : touched_) {
        if (self_) self_[d] += W * cnt_[d] * cnt_[d];
        tx += d < nx_;
    }
    const std::size_t ty = touched_.size() - tx;
    if (tx == 0 || ty == 0) return;
    const bool dense = dense_area_ > 0
                           ? std::min(tx, ty) >= kDenseFloor && static_cast<double>(tx) * ty >= dense_area_
                           : tx >= dense_min_ && ty >= dense_min_;
    if (dense && std::isfinite(W)) {
        xs_.clear();
        ys_.clear();
        for (unsigned d : touched_) (d < nx_ ? xs_ : ys_).push_back(d);
        Column(W, xs_, ys_);
        return;
    }
    // Sorted, the rows come first; column by column, the rows ascend
    // within the column (near addresses).
    SortTouched();
    if (tx * ty >= kBatchMin * kBatchMin) {
        Batch(W, tx);
        return;
    }
    const unsigned* idx = touched_.data();
    for (std::size_t e = tx; e < tx + ty; ++e) {
        double* col = out_ + static_cast<std::size_t>(idx[e] - nx_) * nx_;
        const double wb = W * cnt_[idx[e]];
        for (std::size_t a = 0; a < tx; ++a) col[idx[a]] += wb * cnt_[idx[a]];
    }
    tick_.Add(tx * ty);
}

bool Accumulator::IsDense(double W, std::size_t t, std::size_t tx) const
{
    if (!std::isfinite(W)) return false;
    if (square_) return t >= dense_min_;
    const std::size_t ty = t - tx;
    if (tx == 0 || ty == 0) return false;
    return dense_area_ > 0 ? std::min(tx, ty) >= kDenseFloor && static_cast<double>(tx) * ty >= dense_area_
                           : tx >= dense_min_ && ty >= dense_min_;
}

Accumulator::Blocks Accumulator::ColumnBlocks() const
{
    Blocks b;
    b.cols = std::max<std::size_t>(16, kBlockBytes / (8 * std::max<std::size_t>(1, nx_)));
    b.count = (ny_ + b.cols - 1) / b.cols;
    b.off = square_ ? 0 : nx_;
    return b;
}

// Two passes over the sparse records' entries: the pieces per block, then
// the pieces, each block's in the order of the records.
void Accumulator::CutRecords(IntervalRecords& r) const
{
    const Blocks bl = ColumnBlocks();
    r.start.assign(bl.count + 1, 0);
    r.pieces.clear();
    const unsigned* idx = r.idx.data();
    std::vector<std::size_t> pos;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            for (std::size_t b = 0; b < bl.count; ++b) r.start[b + 1] += r.start[b];
            r.pieces.resize(r.start[bl.count]);
            pos.assign(r.start.begin(), r.start.end() - 1);
        }
        for (std::size_t v = 0; v < r.recs.size(); ++v) {
            const IntervalRecords::Rec& rec = r.recs[v];
            if (rec.dense || !rec.product) continue;
            const std::size_t end = rec.offset + rec.size;
            std::size_t e = rec.offset + (square_ ? 0 : rec.split);
            while (e < end) {
                const std::size_t b = (idx[e] - bl.off) / bl.cols;
                const std::size_t stop = (b + 1) * bl.cols + bl.off;
                std::size_t f = e + 1;
                while (f < end && idx[f] < stop) ++f;
                if (pass == 0) {
                    ++r.start[b + 1];
                } else {
                    r.pieces[pos[b]++] = IntervalRecords::Piece{static_cast<std::uint32_t>(v),
                                                                static_cast<std::uint32_t>(e - rec.offset),
                                                                static_cast<std::uint32_t>(f - rec.offset)};
                }
                e = f;
            }
        }
    }
}

std::uint64_t Accumulator::ApplyPieces(std::size_t b, const IntervalRecords* const* tasks, std::size_t ntasks,
                                       Ticker& tick) const
{
    const std::size_t off = square_ ? 0 : nx_;
    std::uint64_t work = 0;
    for (std::size_t k = 0; k < ntasks; ++k) {
        const IntervalRecords& r = *tasks[k];
        const unsigned* idx = r.idx.data();
        const double* cv = r.cnt.data();
        std::uint64_t w = 0;
        for (std::size_t q = r.start[b]; q < r.start[b + 1]; ++q) {
            const IntervalRecords::Piece& pc = r.pieces[q];
            const IntervalRecords::Rec& v = r.recs[pc.rec];
            for (std::size_t e = v.offset + pc.begin; e < v.offset + pc.end; ++e) {
                double* col = out_ + static_cast<std::size_t>(idx[e] - off) * nx_;
                const double wb = v.W * cv[e];
                const std::size_t last = square_ ? e + 1 : v.offset + v.split;
                for (std::size_t a = v.offset; a < last; ++a) col[idx[a]] += wb * cv[a];
                w += last - v.offset;
            }
        }
        w += r.start[b + 1] - r.start[b];
        tick.Add(w);
        work += w;
    }
    return work;
}

std::size_t Accumulator::ApplyTasks() const
{
    const std::size_t groups = std::max<std::size_t>(1, std::min<std::size_t>(ColumnBlocks().count, threads_ * 8));
    return groups + (self_ ? 1 : 0);
}

std::uint64_t Accumulator::ApplyTask(std::size_t t, const IntervalRecords* const* tasks, std::size_t ntasks,
                                     Ticker& tick) const
{
    const Blocks bl = ColumnBlocks();
    const std::size_t groups = ApplyTasks() - (self_ ? 1 : 0);
    std::uint64_t work = 0;
    if (t < groups) {
        // Heavy groups first (a square matrix's last columns have the most rows).
        const std::size_t g = groups - 1 - t;
        const std::size_t b0 = g * bl.count / groups, b1 = (g + 1) * bl.count / groups;
        for (std::size_t b = b0; b < b1; ++b) work += ApplyPieces(b, tasks, ntasks, tick);
        return work;
    }
    // The self-kernels of a rectangular matrix, every interval's.
    for (std::size_t k = 0; k < ntasks; ++k) {
        const IntervalRecords& r = *tasks[k];
        std::uint64_t units = 0;
        for (const IntervalRecords::Rec& v : r.recs) {
            for (std::size_t e = v.offset; e < v.offset + v.size; ++e) self_[r.idx[e]] += v.W * r.cnt[e] * r.cnt[e];
            units += v.size;
        }
        tick.Add(units);
        work += units;
    }
    return work;
}

void Accumulator::ApplyDense(const IntervalRecords* const* tasks, std::size_t ntasks)
{
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < ntasks; ++k) {
        const IntervalRecords& r = *tasks[k];
        for (const IntervalRecords::Rec& v : r.recs) {
            if (!v.dense) continue;
            touched_.clear();
            for (std::size_t e = v.offset; e < v.offset + v.size; ++e) {
                cnt_[r.idx[e]] = static_cast<unsigned>(r.cnt[e]);
                touched_.push_back(r.idx[e]);
            }
            if (square_) {
                Column(v.W, touched_, touched_);
            } else {
                xs_.assign(touched_.begin(), touched_.begin() + v.split);
                ys_.assign(touched_.begin() + v.split, touched_.end());
                Column(v.W, xs_, ys_);
            }
            for (unsigned d : touched_) cnt_[d] = 0;
            touched_.clear();
        }
    }
    AddSeconds(times_ ? &times_->dense : nullptr, t0);
}

// One column of the dense block: W * c over the rows, c over the columns
// (column-major for the BLAS, else in panel layout).
void Accumulator::Column(double W, const std::vector<unsigned>& rows, const std::vector<unsigned>& cols)
{
    if (scaled_.empty()) {
        scaled_.assign(panels_ ? PanelSize(nx_, block_, kPanelRowsA) : nx_ * block_, 0.0);
        counts_.assign(panels_ ? PanelSize(ny_, block_, kPanelRowsB) : ny_ * block_, 0.0);
    }
    const std::size_t off = square_ ? 0 : nx_;
    if (panels_) {
        double* a = scaled_.data();
        double* b = counts_.data();
        for (unsigned d : rows) a[PanelIndex(d, cols_, block_, kPanelRowsA)] = W * cnt_[d];
        for (unsigned d : cols) b[PanelIndex(d - off, cols_, block_, kPanelRowsB)] = cnt_[d];
    } else {
        double* a = scaled_.data() + cols_ * nx_;
        double* b = counts_.data() + cols_ * ny_;
        for (unsigned d : rows) a[d] = W * cnt_[d];
        for (unsigned d : cols) b[d - off] = cnt_[d];
    }
    tick_.Add(rows.size() + cols.size());
    if (++cols_ == block_) Flush();
}

}  // namespace tolmaric
