#include "kernel_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "errors.h"
#include "esa.h"
#include "lcp.h"
#include "sais.h"
#include "thread_pool.h"
#include "wkasailcp.h"
#include "sort_limits.h"
#include "wmsufsort.h"

namespace tolmaric {

namespace {

// Positions scored between two progress reports.
const unsigned kScoreStride = 1u << 14;

// The largest window table of a scorer (see ScoreAll for the workers').
const std::size_t kMemoBytes = std::size_t(1) << 25;

bool IsTrainingSymbol(unsigned s) { return s >= 1 && s <= kMaxTextSymbol && s != SENTINEL; }

// The window x[0 .. n-1] (n <= kMaxWindow, symbols 1..65535) packed 16 bits
// a symbol, the first in the low bits of k0; a shorter window ends in zero
// fields, so windows of different lengths differ.
inline void PackWindow(const unsigned* x, unsigned n, std::uint64_t& k0, std::uint64_t& k1)
{
    k0 = 0;
    k1 = 0;
    const unsigned a = std::min(n, 4u);
    for (unsigned q = 0; q < a; ++q) k0 |= static_cast<std::uint64_t>(x[q]) << (16 * q);
    for (unsigned q = 4; q < n; ++q) k1 |= static_cast<std::uint64_t>(x[q]) << (16 * (q - 4));
}

}  // namespace

// Score's results per window: an open-addressing hash table (linear
// probing) of slots of 4 + C words: the packed window (k0, k1; k0 == 0
// marks a free slot, a window's first symbol is never 0), the floor
// interval (floor_i in the low half, floor_j in the high half), the matched
// length, and the C terms (doubles, copied bitwise).  It doubles while less
// than half full, up to kMaxBytes; then it keeps what it holds and takes
// nothing more.
class WindowMemo {
public:
    WindowMemo(std::size_t C, std::size_t max_bytes) : stride_(4 + C)
    {
        std::size_t most = 1u << 10;
        while (most * 2 * stride_ * sizeof(std::uint64_t) <= max_bytes) most *= 2;
        max_slots_ = most;
    }

    // The slot of window (k0, k1), null when absent.
    const std::uint64_t* Find(std::uint64_t k0, std::uint64_t k1) const
    {
        if (slots_.empty()) return nullptr;
        for (std::size_t h = Hash(k0, k1) & mask_;; h = (h + 1) & mask_) {
            const std::uint64_t* s = &slots_[h * stride_];
            if (s[0] == k0 && s[1] == k1) return s;
            if (s[0] == 0) return nullptr;
        }
    }

    // A new slot for window (k0, k1), absent so far; null when full.
    std::uint64_t* Insert(std::uint64_t k0, std::uint64_t k1)
    {
        if ((count_ + 1) * 2 > slots_.size() / stride_) {
            if (!Grow()) return nullptr;
        }
        std::size_t h = Hash(k0, k1) & mask_;
        while (slots_[h * stride_] != 0) h = (h + 1) & mask_;
        std::uint64_t* s = &slots_[h * stride_];
        s[0] = k0;
        s[1] = k1;
        ++count_;
        return s;
    }

    std::size_t size() const { return count_; }

private:
    static std::size_t Hash(std::uint64_t k0, std::uint64_t k1)
    {
        std::uint64_t h = k0 * 0x9E3779B97F4A7C15ull ^ k1 * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        return static_cast<std::size_t>(h);
    }

    bool Grow()
    {
        const std::size_t old_n = slots_.size() / stride_;
        const std::size_t n = old_n == 0 ? 1u << 10 : old_n * 2;
        if (n > max_slots_) return false;
        std::vector<std::uint64_t> old(n * stride_, 0);
        old.swap(slots_);
        mask_ = n - 1;
        for (std::size_t k = 0; k < old_n; ++k) {
            const std::uint64_t* s = &old[k * stride_];
            if (s[0] == 0) continue;
            std::size_t h = Hash(s[0], s[1]) & mask_;
            while (slots_[h * stride_] != 0) h = (h + 1) & mask_;
            std::copy(s, s + stride_, &slots_[h * stride_]);
        }
        return true;
    }

    std::size_t stride_;
    std::size_t mask_ = 0, count_ = 0, max_slots_ = 0;
    std::vector<std::uint64_t> slots_;
};

// A scorer's working memory: the column sums of a piece, the terms of one
// position, and the window table.
struct ScoreScratch {
    ScoreScratch(std::size_t C, std::size_t memo_bytes) : acc(C), terms(C), memo(C, memo_bytes) {}
    std::vector<double> acc, terms;
    WindowMemo memo;
};

unsigned WeightDepthCap(int type, double param)
{
    if ((type == 2 || type == 3) && param >= 1 && param < 4294967295.0) {
        return static_cast<unsigned>(std::ceil(param));
    }
    return 0xffffffffu;
}

ModelIndex::~ModelIndex() = default;

std::unique_ptr<ScoreScratch> ModelIndex::NewScratch(std::size_t memo_bytes) const
{
    return std::unique_ptr<ScoreScratch>(new ScoreScratch(ncol_, memo_bytes));
}

ModelIndex::ModelIndex(const unsigned* const* seqs, const unsigned* lens, std::size_t m,
                       const double* leaves, std::size_t ncol, int type, double param, Poll* poll)
    : ncol_(ncol), type_(type), param_(param), tick_(poll, 0, kScoreStride)
{
    TOLMARIC_CHECK(ncol >= 1);
    // The spectrum and bounded-range weightings weigh no length beyond
    // ceil(param).
    depth_cap_ = WeightDepthCap(type, param);
    scratch_ = NewScratch(kMemoBytes);
    // The strings that count: not empty, some coefficient not 0.
    unsigned long long total = 0;
    for (std::size_t s = 0; s < m; ++s) {
        if (lens[s] == 0) continue;
        bool zero = true;
        for (std::size_t c = 0; c < ncol && zero; ++c) zero = leaves[s + c * m] == 0.0;
        if (zero) continue;
        kept_.push_back(s);
        total += static_cast<unsigned long long>(lens[s]) + 1;
    }
    if (kept_.empty()) return;
    if (total > kMaxSortLength) {
        throw input_error("the training strings hold " + std::to_string(total) +
                          " symbols with one separator each; at most " +
                          std::to_string(kMaxSortLength) + " are supported");
    }
    text_.reserve(static_cast<std::size_t>(total));
    std::vector<unsigned> len(kept_.size());
    for (std::size_t k = 0; k < kept_.size(); ++k) {
        const std::size_t s = kept_[k];
        starts_.push_back(static_cast<unsigned>(text_.size()));
        for (unsigned q = 0; q < lens[s]; ++q) {
            const unsigned sym = seqs[s][q];
            if (!IsTrainingSymbol(sym)) {
                throw input_error("training string " + std::to_string(s + 1) + " holds the symbol " +
                                  std::to_string(sym) + " at position " + std::to_string(q + 1) +
                                  "; symbols must lie in 1..65535 and differ from 10");
            }
            text_.push_back(sym);
        }
        text_.push_back(SENTINEL);
        len[k] = lens[s] + 1;
    }

    const unsigned size = static_cast<unsigned>(text_.size());
    // The engine polls nobody: it outlives this call, the poll does not.
    // The index build, the long step, reports to `poll`.
    engine_.reset(new StringKernel());
    engine_->esa.reset(new ESA(size, text_.data(), 0, poll));
    engine_->val.reset(new double[size + 1]);
    engine_->weigher = MakeWeight(type, param);
    TOLMARIC_CHECK(engine_->weigher != nullptr);
    const unsigned nk = static_cast<unsigned>(kept_.size());
    std::vector<double> leaf(nk);
    for (std::size_t c = 0; c < ncol; ++c) {
        for (unsigned k = 0; k < nk; ++k) leaf[k] = leaves[kept_[k] + c * m];
        engine_->Set_Lvs(leaf.data(), len.data(), nk);
        engine_->PrecomputeVal();
        if (ncol == 1) break;
        if (c == 0) {
            lvs_.reset(new double[(static_cast<std::size_t>(size) + 1) * ncol]);
            val_.reset(new double[(static_cast<std::size_t>(size) + 1) * ncol]);
        }
        const double* l = engine_->lvs.get();
        const double* v = engine_->val.get();
        for (std::size_t r = 0; r <= size; ++r) {
            lvs_[r * ncol + c] = l[r];
            val_[r * ncol + c] = v[r];
        }
        tick_.Add(size);
    }
    if (ncol > 1) {
        // The interleaved copies replace the engine's arrays; ScoreByColumn
        // makes per-column ones when asked.
        engine_->lvs.reset();
        engine_->val.reset();
    }
    // `poll` lives no longer than this call.
    tick_ = Ticker(nullptr);
}

void ModelIndex::Locate(unsigned p, std::size_t& string, unsigned& offset) const
{
    TOLMARIC_CHECK(!starts_.empty() && p < text_.size());
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), p) - starts_.begin()) - 1;
    string = kept_[k];
    offset = p - starts_[k];
}

void ModelIndex::Score(const unsigned* x, unsigned len, double* out)
{
    ScoreWith(x, len, out, *scratch_, tick_);
}

void ModelIndex::ScoreWith(const unsigned* x, unsigned len, double* out, ScoreScratch& scratch, Ticker& tick)
{
    std::fill(out, out + ncol_, 0.0);
    if (!engine_) return;
    unsigned a = 0;
    while (a < len) {
        while (a < len && !IsTrainingSymbol(x[a])) ++a;
        unsigned b = a;
        while (b < len && IsTrainingSymbol(x[b])) ++b;
        if (b > a) {
            if (depth_cap_ <= kMaxWindow)
                ScorePieceByWindows(x + a, b - a, out, scratch, tick);
            else
                ScorePiece(x + a, b - a, out, scratch, tick);
        }
        a = b;
    }
}

void ModelIndex::ScoreAll(const unsigned* const* seqs, const unsigned* lens, std::size_t n,
                          bool normalize, bool by_column, unsigned threads, Poll* poll, double* out)
{
    const std::size_t C = ncol_;
    if (by_column || n < 2) threads = 1;
    if (threads > 1 && engine_) engine_->esa->lcptab.ShareReads();
    // Tasks of a few sequences each: a thread start costs tens of
    // microseconds, a sequence of a few hundred symbols about as much.
    const std::size_t per_task = 8;
    const std::size_t ntasks = (n + per_task - 1) / per_task;
    const unsigned workers = PoolThreads(threads, ntasks);
    std::vector<std::vector<double> > rows(workers, std::vector<double>(C));
    std::vector<std::unique_ptr<ScoreScratch> > scratch(workers);
    // Window tables of kMemoBytes / 4 .. kMemoBytes each, 4 * kMemoBytes
    // in all when there are many workers.
    const std::size_t memo_bytes = std::max(kMemoBytes / 4, std::min(kMemoBytes, 4 * kMemoBytes / workers));
    for (auto& p : scratch) p = NewScratch(memo_bytes);
    std::vector<std::unique_ptr<I_WeightFactory> > weights(workers);
    for (auto& w : weights) w = MakeWeight(type_, param_);
    double total = 0;
    for (std::size_t k = 0; k < n; ++k) total += lens[k] + 1.0;
    ParallelFor(threads, ntasks, poll, total, [&](std::size_t task, Worker& worker) {
        double* row = rows[worker.index()].data();
        ScoreScratch& sc = *scratch[worker.index()];
        Ticker tick(worker.poll(), 0, kScoreStride);
        const std::size_t k1 = std::min(n, (task + 1) * per_task);
        for (std::size_t k = task * per_task; k < k1; ++k) {
            if (by_column) {
                ScoreByColumn(seqs[k], lens[k], row);
            } else {
                ScoreWith(seqs[k], lens[k], row, sc, tick);
            }
            if (normalize) {
                const double r =
                    std::sqrt(SelfKernel(seqs[k], lens[k], *weights[worker.index()], depth_cap_));
                for (std::size_t c = 0; c < C; ++c) row[c] = r == 0.0 ? 0.0 : row[c] / r;
            }
            for (std::size_t c = 0; c < C; ++c) out[k + c * n] = row[c];
            worker.Done(lens[k] + 1ull);
        }
    });
}

void ModelIndex::ScorePiece(const unsigned* x, unsigned x_len, double* out, ScoreScratch& scratch,
                            Ticker& tick)
{
    double* acc = scratch.acc.data();
    StringKernel& k = *engine_;
    ESA& esa = *k.esa;
    if (esa.size < 2) return;
    const std::size_t C = ncol_;
    const double* L = C == 1 ? k.lvs.get() : lvs_.get();
    const double* V = C == 1 ? k.val.get() : val_.get();
    std::fill(acc, acc + C, 0.0);
    unsigned lb = 0, rb = esa.size - 1;
    unsigned offset = 0;
    unsigned i = 0, j = 0, matched_len = 0;
    unsigned floor_i = 0, floor_j = 0, floor_len = 0;
    unsigned firstlIndex = 0;
    double weight = 0.0;
    unsigned* xs = const_cast<unsigned*>(x);
    // The engine's Compute_K with C leaf and interval values per rank, and
    // each match stopped at depth_cap_: beyond the longest length of weight
    // other than 0 a longer match adds nothing.  Stopping keeps every step
    // valid: the next match still starts from the floor's suffix link with
    // matched_len - 1 symbols known, and those lie within its own cap.
    for (unsigned p = 0; p < x_len; ++p) {
        tick.Add();
        const unsigned rest = std::min(x_len - p, depth_cap_);
        esa.ExactSuffixMatch(lb, rb, offset, &xs[p], rest, i, j, matched_len, floor_i, floor_j,
                             floor_len);
        esa.GetSuflink(floor_i, floor_j, lb, rb);
        TOLMARIC_CHECK((floor_j - floor_i) <= (rb - lb));
        esa.childtab.l_idx(floor_i, floor_j, firstlIndex);
        TOLMARIC_CHECK(firstlIndex > floor_i && firstlIndex <= floor_j);
        TOLMARIC_CHECK(floor_len <= matched_len);
        k.weigher->ComputeWeight(floor_len, matched_len, weight);
        const double* hi = &L[(static_cast<std::size_t>(j) + 1) * C];
        const double* lo = &L[static_cast<std::size_t>(i) * C];
        const double* v = &V[static_cast<std::size_t>(firstlIndex) * C];
        for (std::size_t c = 0; c < C; ++c) {
            const double term = (hi[c] - lo[c]) * weight + v[c];
            acc[c] = term + acc[c];
        }
        offset = matched_len > 0 ? matched_len - 1 : 0;
    }
    for (std::size_t c = 0; c < C; ++c) out[c] += acc[c];
}

void ModelIndex::ScorePieceByWindows(const unsigned* x, unsigned x_len, double* out,
                                     ScoreScratch& scratch, Ticker& tick)
{
    StringKernel& k = *engine_;
    ESA& esa = *k.esa;
    if (esa.size < 2) return;
    const std::size_t C = ncol_;
    const double* L = C == 1 ? k.lvs.get() : lvs_.get();
    const double* V = C == 1 ? k.val.get() : val_.get();
    double* acc = scratch.acc.data();
    double* terms = scratch.terms.data();
    WindowMemo& memo = scratch.memo;
    std::fill(acc, acc + C, 0.0);
    // The floor and matched length of the previous position: a walk resumes
    // from that floor's suffix link with matched_len - 1 symbols known,
    // whether the previous position was walked or found in the table.
    unsigned prev_i = 0, prev_j = 0, prev_len = 0;
    bool first = true;
    unsigned* xs = const_cast<unsigned*>(x);
    for (unsigned p = 0; p < x_len; ++p) {
        tick.Add();
        const unsigned rest = std::min(x_len - p, depth_cap_);
        std::uint64_t k0, k1;
        PackWindow(x + p, rest, k0, k1);
        if (const std::uint64_t* hit = memo.Find(k0, k1)) {
            prev_i = static_cast<unsigned>(hit[2]);
            prev_j = static_cast<unsigned>(hit[2] >> 32);
            prev_len = static_cast<unsigned>(hit[3]);
            for (std::size_t c = 0; c < C; ++c) {
                double term;
                std::memcpy(&term, &hit[4 + c], sizeof term);
                acc[c] = term + acc[c];
            }
            first = false;
            continue;
        }
        unsigned lb = 0, rb = esa.size - 1, offset = 0;
        if (!first) {
            esa.GetSuflink(prev_i, prev_j, lb, rb);
            TOLMARIC_CHECK((prev_j - prev_i) <= (rb - lb));
            offset = prev_len > 0 ? prev_len - 1 : 0;
        }
        first = false;
        unsigned i = 0, j = 0, matched_len = 0, floor_i = 0, floor_j = 0, floor_len = 0;
        esa.ExactSuffixMatch(lb, rb, offset, &xs[p], rest, i, j, matched_len, floor_i, floor_j,
                             floor_len);
        unsigned firstlIndex = 0;
        esa.childtab.l_idx(floor_i, floor_j, firstlIndex);
        TOLMARIC_CHECK(firstlIndex > floor_i && firstlIndex <= floor_j);
        TOLMARIC_CHECK(floor_len <= matched_len);
        double weight = 0.0;
        k.weigher->ComputeWeight(floor_len, matched_len, weight);
        const double* hi = &L[(static_cast<std::size_t>(j) + 1) * C];
        const double* lo = &L[static_cast<std::size_t>(i) * C];
        const double* v = &V[static_cast<std::size_t>(firstlIndex) * C];
        for (std::size_t c = 0; c < C; ++c) {
            terms[c] = (hi[c] - lo[c]) * weight + v[c];
            acc[c] = terms[c] + acc[c];
        }
        if (std::uint64_t* slot = memo.Insert(k0, k1)) {
            slot[2] = static_cast<std::uint64_t>(floor_i) | (static_cast<std::uint64_t>(floor_j) << 32);
            slot[3] = matched_len;
            std::memcpy(&slot[4], terms, C * sizeof(double));
        }
        prev_i = floor_i;
        prev_j = floor_j;
        prev_len = matched_len;
    }
    for (std::size_t c = 0; c < C; ++c) out[c] += acc[c];
}

void ModelIndex::UseColumn(std::size_t c)
{
    const std::size_t n = text_.size() + 1;
    if (col_lvs_.empty()) {
        col_lvs_.resize(ncol_);
        col_val_.resize(ncol_);
        for (std::size_t d = 0; d < ncol_; ++d) {
            col_lvs_[d].reset(new double[n]);
            col_val_[d].reset(new double[n]);
            for (std::size_t r = 0; r < n; ++r) {
                col_lvs_[d][r] = lvs_[r * ncol_ + d];
                col_val_[d][r] = val_[r * ncol_ + d];
            }
        }
    }
    // The engine borrows column c's arrays for the length of one pass.
    engine_->lvs.swap(col_lvs_[c]);
    engine_->val.swap(col_val_[c]);
}

void ModelIndex::ScoreByColumn(const unsigned* x, unsigned len, double* out)
{
    std::fill(out, out + ncol_, 0.0);
    if (!engine_) return;
    for (std::size_t c = 0; c < ncol_; ++c) {
        if (ncol_ > 1) UseColumn(c);
        double v = 0.0;
        try {
            unsigned a = 0;
            while (a < len) {
                while (a < len && !IsTrainingSymbol(x[a])) ++a;
                unsigned b = a;
                while (b < len && IsTrainingSymbol(x[b])) ++b;
                if (b > a) {
                    double piece = 0.0;
                    engine_->Compute_K(const_cast<unsigned*>(x + a), b - a, piece);
                    v += piece;
                    tick_.Add(b - a);
                }
                a = b;
            }
        } catch (...) {
            if (ncol_ > 1) UseColumn(c);  // hands the arrays back
            throw;
        }
        if (ncol_ > 1) UseColumn(c);
        out[c] = v;
    }
}

namespace {

// The sum of SelfKernel from the common prefixes h[0..n] of the suffixes
// in sorted order (h[r] between ranks r-1 and r, h[0] = h[n] = 0) and the
// lengths own[r] of the suffixes of rank r; both may be cut at a length
// beyond which nothing weighs.
double SelfKernelPass(const unsigned* h, const unsigned* own_of, unsigned n, I_WeightFactory& weight)
{
    double sum = 0.0;
    double w = 0.0;
    // Leaves: the suffix of rank r alone owns the lengths beyond both of
    // its neighbours' common prefixes, up to its own length.
    for (unsigned r = 0; r < n; ++r) {
        const unsigned own = own_of[r];
        const unsigned floor = std::max(h[r], h[r + 1]);
        if (own > floor) {
            weight.ComputeWeight(floor, own, w);
            sum += w;
        }
    }
    // Inner intervals, bottom up: an interval of c suffixes with lcp value
    // l under a parent of lcp value p owns the lengths p + 1 .. l, each
    // occurring c times.
    struct Open {
        unsigned lcp, lb;
    };
    std::vector<Open> stack;
    stack.push_back({0, 0});
    for (unsigned r = 1; r <= n; ++r) {
        const unsigned cur = h[r];
        unsigned lb = r - 1;
        while (cur < stack.back().lcp) {
            const Open top = stack.back();
            stack.pop_back();
            const unsigned parent = std::max(cur, stack.back().lcp);
            const double c = static_cast<double>(r - top.lb);
            weight.ComputeWeight(parent, top.lcp, w);
            sum += c * c * w;
            lb = top.lb;
        }
        if (cur > stack.back().lcp) stack.push_back({cur, lb});
    }
    return sum;
}

// SelfKernel when nothing beyond `cap` <= kMaxWindow symbols weighs and
// every symbol lies in 1..65535: the suffixes sorted by their packed first
// cap symbols, common prefixes and lengths cut at cap.
double SelfKernelByWindows(const unsigned* x, unsigned len, I_WeightFactory& weight, unsigned cap)
{
    struct Window {
        std::uint64_t k0, k1;
        unsigned pos;
    };
    std::vector<Window> win(len);
    for (unsigned p = 0; p < len; ++p) {
        PackWindow(x + p, std::min(len - p, cap), win[p].k0, win[p].k1);
        win[p].pos = p;
    }
    // The low 16 bits hold the first symbol: ordering by the fields in turn
    // is ordering by the byte-swapped words, done here field by field.
    auto fields = [](std::uint64_t k) {
        return ((k & 0xffffull) << 48) | ((k & 0xffff0000ull) << 16) | ((k >> 16) & 0xffff0000ull) |
               (k >> 48);
    };
    for (auto& w : win) {
        w.k0 = fields(w.k0);
        w.k1 = fields(w.k1);
    }
    std::sort(win.begin(), win.end(), [](const Window& a, const Window& b) {
        return a.k0 != b.k0 ? a.k0 < b.k0 : a.k1 < b.k1;
    });
    // Common prefix of two windows in symbols: the leading equal 16-bit
    // fields (the first symbol now in the high bits).
    auto common = [](std::uint64_t a, std::uint64_t b) -> unsigned {
        const std::uint64_t d = a ^ b;
        if (d == 0) return 4;
        unsigned q = 0;
        while (((d >> (48 - 16 * q)) & 0xffffull) == 0) ++q;
        return q;
    };
    std::vector<unsigned> h(len + 1, 0), own(len);
    for (unsigned r = 0; r < len; ++r) own[r] = std::min(len - win[r].pos, cap);
    for (unsigned r = 1; r < len; ++r) {
        unsigned l = common(win[r - 1].k0, win[r].k0);
        if (l == 4) l += common(win[r - 1].k1, win[r].k1);
        h[r] = std::min(l, std::min(own[r - 1], own[r]));
    }
    return SelfKernelPass(h.data(), own.data(), len, weight);
}

}  // namespace

double SelfKernel(const unsigned* x, unsigned len, I_WeightFactory& weight, unsigned cap)
{
    if (len == 0) return 0.0;
    if (cap <= kMaxWindow) {
        bool packable = true;
        for (unsigned q = 0; q < len && packable; ++q) packable = x[q] >= 1 && x[q] <= 0xffffu;
        if (packable) return SelfKernelByWindows(x, len, weight, cap);
    }
    if (len >= kMaxSortLength) {
        throw input_error("a sequence of " + std::to_string(len) + " symbols is longer than the " +
                          std::to_string(kMaxSortLength - 1) + " supported");
    }
    const unsigned n = len + 1;
    std::vector<unsigned> t(x, x + len);
    // Recoded when a symbol is outside the text range, and when the codes
    // reach far beyond the length: the sorter's work tables span the range
    // of the codes, which for a short sequence would cost more than the
    // sort itself.
    bool recode = false;
    unsigned top = 0;
    for (unsigned q = 0; q < len && !recode; ++q) {
        recode = !IsTrainingSymbol(t[q]);
        top = std::max(top, t[q]);
    }
    if (!recode && top > 256 && top / 4 > len) recode = true;
    if (recode) {
        // Dense codes 1, 2, ... by value, 10 skipped.
        std::vector<unsigned> alphabet(t);
        std::sort(alphabet.begin(), alphabet.end());
        alphabet.erase(std::unique(alphabet.begin(), alphabet.end()), alphabet.end());
        if (alphabet.size() > kMaxTextSymbol - 1) {
            throw input_error("a sequence holds " + std::to_string(alphabet.size()) +
                              " distinct symbols; at most 65534 are supported");
        }
        for (unsigned q = 0; q < len; ++q) {
            const unsigned r = static_cast<unsigned>(
                std::lower_bound(alphabet.begin(), alphabet.end(), t[q]) - alphabet.begin());
            t[q] = r + 1 + (r >= SENTINEL - 1 ? 1u : 0u);
        }
    }
    t.push_back(SENTINEL);

    std::unique_ptr<unsigned[]> sa(new unsigned[n]);
    // Induced sorting: linear whatever the sequence, and without the set-up
    // of the main sorter, which for short sequences would dominate.
    SuffixSortSAIS(t.data(), n, sa.get());
    LCP lcp(n);
    {
        W_kasai_lcp filler;
        filler.ComputeLCP(t.data(), n, sa.get(), lcp);
    }
    // Full table: lcp.array[r], r < n; lcp(n) taken as 0.  The rank-0
    // suffix is the sentinel alone (own length 0).
    std::vector<unsigned> h(lcp.array, lcp.array + n);
    h.push_back(0);
    std::vector<unsigned> own(n);
    for (unsigned r = 0; r < n; ++r) own[r] = n - 1 - sa[r];
    return SelfKernelPass(h.data(), own.data(), n, weight);
}

}  // namespace tolmaric
