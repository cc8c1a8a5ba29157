// Kernel matrices of a collection from one generalized suffix array; see
// collection_kernel.h for the method.
#include "collection_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cweight.h"
#include "expdecayweight.h"
#include "dense_product.h"
#include "errors.h"
#include "esa.h"
#include "progress.h"
#include "wmsufsort.h"

// The BLAS general product C = alpha op(A) op(B) + beta C (Fortran calling
// convention; the trailing lengths are those of the two option strings).
extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n,
                       const int* k, const double* alpha, const double* a, const int* lda,
                       const double* b, const int* ldb, const double* beta, double* c,
                       const int* ldc, std::size_t transa_len, std::size_t transb_len);

namespace tolmaric {

namespace {

// Maps the progress of the phases (sort, LCP, walk), each reported in its
// own units, onto one scale for the host: done/total of the whole job.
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
        host_->Report(kScale * (base_ + share_ * f), kScale);
    }

private:
    static constexpr double kScale = 1e6;
    Poll* host_;
    double base_ = 0.0;
    double share_ = 0.0;
};

// Shares of the whole job, measured on English and DNA collections.
const double kSortShare = 0.30;
const double kLcpShare = 0.10;

const std::uint64_t kStride = 1u << 18;

// Everything the walk needs, by suffix-array rank r (0..N-1):
//   doc[r]  the sequence the suffix starts in;
//   left[r] its number of symbols before the next separator (0 for a
//           separator suffix);
//   lcp[r]  the LCP with rank r-1, stopped at a separator; lcp[0] = lcp[N] = 0.
struct RankTables {
    std::size_t N = 0;
    std::unique_ptr<unsigned[]> doc;
    std::unique_ptr<unsigned[]> left;
    std::unique_ptr<unsigned[]> lcp;
};

RankTables BuildTables(const Collection& c, PhasePoll* pp)
{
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
    if (pp) pp->Phase(0.0, kSortShare);
    {
        W_msufsort sorter;
        sorter.SetPoll(pp);
        sorter.ConstructSA(text.data(), N, sa);
    }

    // Kasai et al. with one more stop: a common prefix never extends over a
    // separator.  The LCP of rank r+1's suffix is at least that of rank r's
    // minus one also under this rule (the shortened prefix holds no
    // separator either), so the linear bound stands.
    if (pp) pp->Phase(kSortShare, kLcpShare);
    Ticker tick(pp, N, kStride);
    t.lcp.reset(new unsigned[static_cast<std::size_t>(N) + 1]);
    t.doc.reset(new unsigned[N]);
    unsigned* lcp = t.lcp.get();
    unsigned* rank = t.doc.get();
    for (unsigned r = 0; r < N; ++r) rank[sa[r]] = r;
    lcp[0] = 0;
    lcp[N] = 0;
    unsigned h = 0;
    const unsigned* T = text.data();
    for (unsigned i = 0; i < N; ++i) {
        const unsigned r = rank[i];
        if (r == 0) {
            h = 0;
            continue;
        }
        const unsigned j = sa[r - 1];
        while (i + h < N && j + h < N && T[i + h] == T[j + h] && T[i + h] != SENTINEL) ++h;
        lcp[r] = h;
        if (h > 0) --h;
        tick.Add(1);
    }
    // Ranks to sequences and symbols left before the separator: the text is
    // no longer needed, so it holds each position's sequence for the pass.
    {
        unsigned pos = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned stop = end[i] + 1;
            std::fill(text.begin() + pos, text.begin() + stop, static_cast<unsigned>(i));
            pos = stop;
        }
    }
    for (unsigned r = 0; r < N; ++r) {
        const unsigned q = sa[r];
        const unsigned d = text[q];
        rank[r] = d;
        sa[r] = end[d] - q;
    }
    return t;
}

// Accumulates W c c^T of the intervals into the result.
class Accumulator {
public:
    Accumulator(std::size_t n, std::size_t nx, bool square, double* out, double* self,
                const CollectionTuning& tune, Ticker& tick)
        : n_(n), nx_(square ? n : nx), ny_(square ? n : n - nx), square_(square), out_(out),
          self_(self), block_(std::max<std::size_t>(1, tune.block)), tick_(tick), cnt_(n, 0)
    {
        panels_ = tune.product == DenseProduct::Panels || tune.product == DenseProduct::PortablePanels ||
                  (tune.product == DenseProduct::Automatic && FastProductAvailable());
        portable_ = tune.product == DenseProduct::PortablePanels;
        dense_min_ = tune.dense_min;
        if (dense_min_ == 0) {
            // A dense column costs nx * ny multiply-adds (n^2 / 2 in the
            // upper triangle of a square matrix), the direct products
            // t_x * t_y (t^2 / 2) cache-blocked additions.  With the fast
            // panel product the column pays off from about a third of the
            // sequences on each side (DNA n = 1,000: t >= n/3 best, n/6 and
            // n/2 slower); with R's reference BLAS only for intervals that
            // touch nearly every sequence (English n = 2,000: t >= n/2 was
            // 1.2 times slower, t >= n/8 3 times).  A rectangular interval
            // compares the product of its two sides with that of the
            // matrix, so that a short side of the matrix does not send
            // small intervals to the dense block.
            const bool fast = panels_ && !portable_ && FastProductAvailable();
            const double share = fast ? 1.0 / 3 : 7.0 / 8;
            dense_min_ = std::max<std::size_t>(32, static_cast<std::size_t>(share * n));
            dense_area_ = share * share * static_cast<double>(nx_) * static_cast<double>(ny_);
        }
    }

    // The interval of ranks lb..rb whose lengths p+1..l share one count
    // vector, of summed weight W (> 0).
    void Interval(double W, const unsigned* doc, unsigned lb, unsigned rb)
    {
        for (unsigned r = lb; r <= rb; ++r) {
            const unsigned d = doc[r];
            if (cnt_[d]++ == 0) touched_.push_back(d);
        }
        tick_.Add(rb - lb + 1);
        if (square_) {
            Square(W);
        } else {
            Cross(W);
        }
        for (unsigned d : touched_) cnt_[d] = 0;
        touched_.clear();
    }

    // Square only: adds W * c c^T for the sequences `list` (distinct) with
    // counts cnt[d]; W may be negative.
    void Product(double W, const std::vector<unsigned>& list, const unsigned* cnt)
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

    // Square only: adds W * (a b^T + b a^T) for the sequences ha with
    // counts ca and rb with counts cb, into the upper triangle.
    void CrossProduct(double W, const std::vector<unsigned>& ha, const unsigned* ca,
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
    void Flush()
    {
        DrainQueue();
        ApplyBatch();
        if (cols_ == 0) return;
        if (panels_) {
            AddPanelProduct(nx_, ny_, cols_, block_, scaled_.data(), counts_.data(), out_, nx_, square_, tick_,
                            portable_);
        } else {
            FlushBlas();
        }
        std::fill(scaled_.begin(), scaled_.end(), 0.0);
        std::fill(counts_.begin(), counts_.end(), 0.0);
        cols_ = 0;
    }

private:
    // Intervals of fewer sequences take the queue, the others the batch.
    static constexpr std::size_t kBatchMin = 8;

    void Square(double W)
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
    void SortTouched()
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
    static constexpr std::size_t kScanShare = 32;

    // A small interval waits in a short queue: its additions are prefetched
    // now and made when kQueue more have arrived, so that the cache misses
    // of several intervals overlap.  touched_ is sorted: for the larger
    // index b, the smaller ones a ascend within column b (near addresses).
    void Queue(double W)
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

    // One small interval: fewer than kBatchMin sequences, sorted.
    struct Small {
        double W;
        unsigned t;
        unsigned idx[kBatchMin];
        double cv[kBatchMin];
    };

    void AddSmall(const Small& s)
    {
        for (std::size_t b = 0; b < s.t; ++b) {
            double* col = out_ + static_cast<std::size_t>(s.idx[b]) * n_;
            const double wb = s.W * s.cv[b];
            for (std::size_t a = 0; a <= b; ++a) col[s.idx[a]] += wb * s.cv[a];
        }
    }

    void DrainQueue()
    {
        for (; queued_ > 0; --queued_, qhead_ = (qhead_ + 1) % kQueue) AddSmall(queue_[qhead_]);
    }

    static void Prefetch(const double* p)
    {
#if defined(__GNUC__)
        __builtin_prefetch(p, 1);
#else
        (void)p;
#endif
    }

    // Intervals of middling size wait in a batch, which is then added one
    // block of result columns at a time, so that the additions of all of
    // them stay within a part of the result that fits the cache.
    // touched_ sorted; for a rectangular matrix its first `split` entries
    // are the rows (they are below nx), the others the columns.
    void Batch(double W, std::size_t split = 0)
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
    void ApplyBatch()
    {
        if (batch_.empty()) return;
        const std::size_t off = square_ ? 0 : nx_;  // first column's sequence
        const std::size_t cols = std::max<std::size_t>(16, kBlockBytes / (8 * nx_));
        for (Pending& v : batch_) v.next = v.offset + v.split;
        const unsigned* idx = bidx_.data();
        const double* cv = bval_.data();
        for (std::size_t j0 = 0; j0 < ny_; j0 += cols) {
            const std::size_t j1 = std::min(ny_, j0 + cols);
            std::uint64_t work = 0;
            for (Pending& v : batch_) {
                const std::size_t end = v.offset + v.size;
                std::size_t e = v.next;
                for (; e < end && idx[e] - off < j1; ++e) {
                    double* col = out_ + static_cast<std::size_t>(idx[e] - off) * nx_;
                    const double wb = v.W * cv[e];
                    const std::size_t last = square_ ? e + 1 : v.offset + v.split;
                    for (std::size_t a = v.offset; a < last; ++a) col[idx[a]] += wb * cv[a];
                    work += last - v.offset;
                }
                v.next = e;
            }
            tick_.Add(work + batch_.size());
        }
        batch_.clear();
        bidx_.clear();
        bval_.clear();
    }

    void Cross(double W)
    {
        std::size_t tx = 0;
        for (unsigned d : touched_) {
            if (self_) self_[d] += W * cnt_[d] * cnt_[d];
            tx += d < nx_;
        }
        const std::size_t ty = touched_.size() - tx;
        if (tx == 0 || ty == 0) return;
        const bool dense = dense_area_ > 0
                               ? std::min(tx, ty) >= 32 && static_cast<double>(tx) * ty >= dense_area_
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

    // The dense block by the BLAS: scaled_ and counts_ column-major.
    void FlushBlas()
    {
        const int k = static_cast<int>(cols_);
        const double one = 1.0;
        const std::size_t tile = 256;
        const int lda = static_cast<int>(nx_);
        const int ldb = static_cast<int>(ny_);
        for (std::size_t j0 = 0; j0 < ny_; j0 += tile) {
            const std::size_t j1 = std::min(ny_, j0 + tile);
            // Square: only the tiles on and above the diagonal (the lower
            // triangle is mirrored at the end).
            const int m = static_cast<int>(square_ ? j1 : nx_);
            const int nn = static_cast<int>(j1 - j0);
            dgemm_("N", "T", &m, &nn, &k, &one, scaled_.data(), &lda, counts_.data() + j0, &ldb,
                   &one, out_ + j0 * nx_, &lda, 1, 1);
            tick_.Add(static_cast<std::uint64_t>(m) * nn * k / 4 + 1);
        }
    }

    // One column of the dense block: W * c over the rows, c over the columns
    // (column-major for the BLAS, else in panel layout).
    void Column(double W, const std::vector<unsigned>& rows, const std::vector<unsigned>& cols)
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

    std::size_t n_, nx_, ny_;
    bool square_;
    double* out_;
    double* self_;
    std::size_t block_;
    std::size_t dense_min_;  // square: sequences of a dense interval
    double dense_area_ = 0;  // rectangular, chosen here: rows x columns of one (else dense_min_ each)
    bool panels_ = false;    // the dense block by the panel product
    bool portable_ = false;  // ... with its portable micro-kernel
    Ticker& tick_;
    std::vector<unsigned> cnt_;
    std::vector<unsigned> touched_, xs_, ys_;

    // The batch: interval v has the sorted sequences bidx_[offset ..
    // offset + size - 1] with their counts in bval_ (rectangular: the first
    // `split` of them are rows).
    struct Pending {
        std::size_t offset, size, split;
        double W;
        std::size_t next = 0;  // first entry whose column is not yet added
    };
    static constexpr std::size_t kBatchCap = 1u << 18;
    static constexpr std::size_t kBlockBytes = 1u << 21;
    std::vector<Pending> batch_;
    std::vector<unsigned> bidx_;
    std::vector<double> bval_;
    std::vector<double> scaled_, counts_;  // nx x block and ny x block
    std::size_t cols_ = 0;

    static constexpr std::size_t kQueue = 16;
    Small queue_[kQueue];
    std::size_t qhead_ = 0, queued_ = 0;
};

// The walk of the lcp-intervals bottom-up: the stack holds (lcp, left
// bound) of the open intervals, lcp strictly increasing; the root (lcp 0)
// stays.  Every interval of nonzero weight adds W(p, l) c c^T.
void Walk(const RankTables& t, I_WeightFactory& w, Accumulator& acc, Ticker& tick, double leaf_units,
          double mirror_units)
{
    const unsigned N = static_cast<unsigned>(t.N);
    const unsigned* doc = t.doc.get();
    const unsigned* lcp = t.lcp.get();
    double W = 0.0;
    std::vector<std::pair<unsigned, unsigned>> stack;
    stack.emplace_back(0u, 0u);
    for (unsigned r = 1; r <= N; ++r) {
        const unsigned cur = lcp[r];
        unsigned lb = r - 1;
        while (cur < stack.back().first) {
            const unsigned l = stack.back().first;
            lb = stack.back().second;
            stack.pop_back();
            const unsigned p = std::max(cur, stack.back().first);
            w.ComputeWeight(p, l, W);
            if (W != 0.0) {
                // The walk's share so far predicts its total.
                tick.SetTotal(leaf_units + mirror_units +
                              (static_cast<double>(tick.done()) - leaf_units) * static_cast<double>(N) / r);
                acc.Interval(W, doc, lb, r - 1);
            }
        }
        if (cur > stack.back().first) stack.emplace_back(cur, lb);
    }
}

// The walk of a square matrix by heavy chains.  With S(l) = W(0, l) the
// summed weight of lengths 1..l, c_v the count vector of interval v (lcp
// l_v, parent lcp p_v) and h its child of most suffixes,
// c_v c_v^T = c_h c_h^T + Y_v with Y_v = c_h r^T + r c_h^T + r r^T,
// r = c_v - c_h.  For a chain v_1 .. v_m of intervals each of which
// continues its heavy child,
//   sum_i (S(l_i) - S(p_i)) c_i c_i^T
//     = S(l_1) c_1 c_1^T + sum_{i >= 2} S(l_i) Y_i - S(p_m) c_m c_m^T
// (p_i = l_{i+1}).  On repeat-rich collections (slices of one text) the
// intervals form long chains whose r holds a sequence or two, and the chain
// costs two full products instead of m.  An interval continues its heavy
// child when Y is cheap against its full product; otherwise it is paid
// alone, W(p, l) c c^T, by its parent.
//
// Under the constant weighting S(l) = l: all terms are whole numbers, so
// the signed sums are exact (below 2^53) and equal the other walk's.  Under
// the exponential weighting the terms of an entry are at most a small
// multiple of the entry itself (a pair counted in c_i c_i^T shares at least
// one symbol), so the sums stay within a few roundings of it; the walk is
// taken only where no term can overflow (see Compute).
//
// States: a pending interval has paid nothing (its parent pays it alone, or
// as the bottom of a chain); an open one ends a chain whose top payment
// -S(p) c c^T its parent makes.
struct ChainChild {
    unsigned lb, rb, l;
    bool open;
};

void ChainWalk(const RankTables& t, std::size_t n, I_WeightFactory& w, const std::vector<double>& S,
               Accumulator& acc, Ticker& tick)
{
    const unsigned N = static_cast<unsigned>(t.N);
    const unsigned* doc = t.doc.get();
    const unsigned* lcp = t.lcp.get();
    std::vector<unsigned> cu(n, 0), ch(n, 0), cr(n, 0);
    std::vector<unsigned> lu, lh, lr;
    auto count = [&](unsigned lb, unsigned rb, std::vector<unsigned>& cnt, std::vector<unsigned>& list) {
        for (unsigned r = lb; r <= rb; ++r) {
            const unsigned d = doc[r];
            if (cnt[d]++ == 0) list.push_back(d);
        }
        tick.Add(rb - lb + 1);
    };
    auto clear = [](std::vector<unsigned>& cnt, std::vector<unsigned>& list) {
        for (unsigned d : list) cnt[d] = 0;
        list.clear();
    };
    // Closes a child of an interval of lcp l that does not continue it.
    auto close = [&](const ChainChild& u, unsigned l, std::vector<unsigned>& cnt, std::vector<unsigned>& list) {
        double W = -S[l];
        if (!u.open) w.ComputeWeight(l, u.l, W);
        acc.Product(W, list, cnt.data());
    };

    struct Open {
        unsigned lcp, lb;
        std::size_t first_child;
    };
    std::vector<Open> stack;
    std::vector<ChainChild> children;
    stack.push_back(Open{0u, 0u, 0});
    auto process = [&](unsigned l, unsigned lb, unsigned rb, std::size_t first) -> bool {
        // The heavy child: the one of most suffixes.
        std::size_t heavy = children.size();
        unsigned best = 0;
        for (std::size_t k = first; k < children.size(); ++k) {
            const unsigned size = children[k].rb - children[k].lb + 1;
            if (size > best) {
                best = size;
                heavy = k;
            }
        }
        // r: the light children, each closed on the way, and the leaves.
        unsigned pos = lb;
        for (std::size_t k = first; k < children.size(); ++k) {
            const ChainChild& u = children[k];
            if (pos < u.lb) count(pos, u.lb - 1, cr, lr);
            pos = u.rb + 1;
            if (k == heavy) continue;
            count(u.lb, u.rb, cu, lu);
            close(u, l, cu, lu);
            for (unsigned d : lu) {
                if (cr[d] == 0) lr.push_back(d);
                cr[d] += cu[d];
            }
            clear(cu, lu);
        }
        if (pos <= rb) count(pos, rb, cr, lr);
        bool open = false;
        if (heavy < children.size()) {
            const ChainChild& h = children[heavy];
            count(h.lb, h.rb, ch, lh);
            const double th = static_cast<double>(lh.size()), tr = static_cast<double>(lr.size());
            std::size_t tv = lh.size();
            for (unsigned d : lr) tv += (ch[d] == 0);
            const double full = static_cast<double>(tv) * tv / 2;
            open = tr * (2 * th + tr) < full / 2;
            if (open) {
                if (!h.open) acc.Product(S[h.l], lh, ch.data());
                acc.CrossProduct(S[l], lh, ch.data(), lr, cr.data());
                acc.Product(S[l], lr, cr.data());
            } else {
                close(h, l, ch, lh);
            }
            clear(ch, lh);
        }
        clear(cr, lr);
        children.resize(first);
        return open;
    };
    for (unsigned r = 1; r <= N; ++r) {
        const unsigned cur = lcp[r];
        unsigned lb = r - 1;
        bool popped = false;
        while (cur < stack.back().lcp) {
            const Open v = stack.back();
            stack.pop_back();
            lb = v.lb;
            const bool open = process(v.lcp, v.lb, r - 1, v.first_child);
            children.push_back(ChainChild{v.lb, r - 1, v.lcp, open});
            popped = true;
        }
        if (cur > stack.back().lcp) {
            // The interval closed last, if any, is the first child of the new one.
            stack.push_back(Open{cur, lb, children.size() - (popped ? 1 : 0)});
        }
    }
    // The root's children: pending ones are paid alone, l c c^T; open
    // ones owe -0 c c^T.
    for (const ChainChild& u : children) {
        if (u.open) continue;
        count(u.lb, u.rb, cu, lu);
        acc.Product(S[u.l], lu, cu.data());
        clear(cu, lu);
    }
}

// Whether the walk by heavy chains pays on a collection of n sequences.
// Both walks' products are estimated from the interval sizes alone
// (suffixes standing for sequences, at most n), in one pass of the LCP
// stack: the plain walk pays s^2 / 2 for an interval of s suffixes, the
// chain walk the cheaper of that and r (2 h + r) for its heavy child of h
// suffixes, r = s - h.  The chain walk does more per interval (measured:
// 13 % slower on random DNA, 10 % on English, where it saves nothing; 4
// times quicker on slices of one text), so it is taken when its estimate
// is below half the other's.  `maxlcp` receives the largest LCP value.
bool ChainsPay(const RankTables& t, double n, unsigned& maxlcp)
{
    struct Open {
        unsigned lcp, lb;
        double heavy;  // suffixes of the largest child so far
    };
    const unsigned N = static_cast<unsigned>(t.N);
    const unsigned* lcp = t.lcp.get();
    std::vector<Open> stack;
    stack.push_back(Open{0u, 0u, 0.0});
    double plain = 0.0, chains = 0.0;
    maxlcp = 0;
    for (unsigned r = 1; r <= N; ++r) {
        const unsigned cur = lcp[r];
        maxlcp = std::max(maxlcp, cur);
        unsigned lb = r - 1;
        double child = 1.0;  // the suffix of rank r - 1, or the interval closed last
        while (cur < stack.back().lcp) {
            const Open v = stack.back();
            stack.pop_back();
            const double size = static_cast<double>(r - v.lb);
            // An interval touches at most n sequences, whatever its size.
            const double s = std::min(size, n);
            const double h = std::min(std::max(v.heavy, child), n);
            const double rest = std::min(size - std::max(v.heavy, child), n);
            const double full = s * s / 2;
            const double open = rest * (2 * h + rest);
            plain += full;
            chains += open < full / 2 ? open : full;
            lb = v.lb;
            child = size;
        }
        if (cur > stack.back().lcp) {
            stack.push_back(Open{cur, lb, child});
        } else {
            stack.back().heavy = std::max(stack.back().heavy, child);
        }
    }
    return chains < plain / 2;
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
    RankTables t = BuildTables(c, pp.get());
    const unsigned N = static_cast<unsigned>(t.N);
    const unsigned* doc = t.doc.get();
    const unsigned* left = t.left.get();
    const unsigned* lcp = t.lcp.get();

    if (pp) pp->Phase(kSortShare + kLcpShare, 1.0 - kSortShare - kLcpShare);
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

    // The walk by heavy chains for square matrices of the constant and the
    // exponential weightings (the others weigh few lengths and skip the
    // intervals of weight 0), where it pays and no sum can overflow: S(l)
    // up to the largest LCP times any count product (at most N^2) stays
    // finite with room for the partial sums of an entry, which may exceed
    // the entry by a factor of about 1 / (1 - lambda) <= max(1, S) (growing
    // weights, lambda < 1) before the chain's negative term arrives.
    unsigned maxlcp = 0;
    std::vector<double> S;
    if (square && tune.chains != ChainChoice::Never &&
        (dynamic_cast<ConstantWeight*>(&w) || dynamic_cast<ExpDecayWeight*>(&w)) &&
        (ChainsPay(t, static_cast<double>(n), maxlcp) || tune.chains == ChainChoice::Always)) {
        w.ComputeWeight(0, maxlcp, W);
        if (std::isfinite(W * std::max(1.0, W) * static_cast<double>(N) * N)) {
            S.resize(static_cast<std::size_t>(maxlcp) + 1);
            for (unsigned l = 0; l <= maxlcp; ++l) w.ComputeWeight(0, l, S[l]);
        }
    }
    if (!S.empty()) {
        tick.SetTotal(leaf_units + mirror_units + static_cast<double>(N) * 8);
        ChainWalk(t, n, w, S, acc, tick);
    } else {
        Walk(t, w, acc, tick, leaf_units, mirror_units);
    }
    acc.Flush();

    if (square) {
        // The lower triangle from the upper one, in tiles so that the
        // strided reads stay within the cache.
        const std::size_t tile = 64;
        for (std::size_t j0 = 0; j0 < n; j0 += tile) {
            const std::size_t j1 = std::min(n, j0 + tile);
            for (std::size_t i0 = j0; i0 < n; i0 += tile) {
                const std::size_t i1 = std::min(n, i0 + tile);
                for (std::size_t j = j0; j < j1; ++j) {
                    for (std::size_t i = std::max(i0, j + 1); i < i1; ++i) out[i + j * n] = out[j + i * n];
                }
            }
            tick.Add((j1 - j0) * (n - j0) / 4 + 1);
        }
    }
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
