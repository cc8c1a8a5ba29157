#include "kernel_model.h"

#include <algorithm>
#include <cmath>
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

bool IsTrainingSymbol(unsigned s) { return s >= 1 && s <= kMaxTextSymbol && s != SENTINEL; }

}  // namespace

ModelIndex::ModelIndex(const unsigned* const* seqs, const unsigned* lens, std::size_t m,
                       const double* leaves, std::size_t ncol, int type, double param, Poll* poll)
    : ncol_(ncol), type_(type), param_(param), scratch_(ncol), tick_(poll, 0, kScoreStride)
{
    TOLMARIC_CHECK(ncol >= 1);
    // The spectrum and bounded-range weightings weigh no length beyond
    // ceil(param).
    if ((type == 2 || type == 3) && param >= 1 && param < 4294967295.0) {
        depth_cap_ = static_cast<unsigned>(std::ceil(param));
    }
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
    ScoreWith(x, len, out, scratch_.data(), tick_);
}

void ModelIndex::ScoreWith(const unsigned* x, unsigned len, double* out, double* acc, Ticker& tick)
{
    std::fill(out, out + ncol_, 0.0);
    if (!engine_) return;
    unsigned a = 0;
    while (a < len) {
        while (a < len && !IsTrainingSymbol(x[a])) ++a;
        unsigned b = a;
        while (b < len && IsTrainingSymbol(x[b])) ++b;
        if (b > a) ScorePiece(x + a, b - a, out, acc, tick);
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
    std::vector<std::vector<double> > scratch(workers, std::vector<double>(2 * C));
    std::vector<std::unique_ptr<I_WeightFactory> > weights(workers);
    for (auto& w : weights) w = MakeWeight(type_, param_);
    double total = 0;
    for (std::size_t k = 0; k < n; ++k) total += lens[k] + 1.0;
    ParallelFor(threads, ntasks, poll, total, [&](std::size_t task, Worker& worker) {
        double* row = scratch[worker.index()].data();
        double* acc = row + C;
        Ticker tick(worker.poll(), 0, kScoreStride);
        const std::size_t k1 = std::min(n, (task + 1) * per_task);
        for (std::size_t k = task * per_task; k < k1; ++k) {
            if (by_column) {
                ScoreByColumn(seqs[k], lens[k], row);
            } else {
                ScoreWith(seqs[k], lens[k], row, acc, tick);
            }
            if (normalize) {
                const double r = std::sqrt(SelfKernel(seqs[k], lens[k], *weights[worker.index()]));
                for (std::size_t c = 0; c < C; ++c) row[c] = r == 0.0 ? 0.0 : row[c] / r;
            }
            for (std::size_t c = 0; c < C; ++c) out[k + c * n] = row[c];
            worker.Done(lens[k] + 1ull);
        }
    });
}

void ModelIndex::ScorePiece(const unsigned* x, unsigned x_len, double* out, double* acc, Ticker& tick)
{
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

double SelfKernel(const unsigned* x, unsigned len, I_WeightFactory& weight)
{
    if (len == 0) return 0.0;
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
    // Full table: lcp.array[r], r < n; lcp(n) taken as 0.
    const unsigned* h = lcp.array;
    auto at = [&](unsigned r) -> unsigned { return r < n ? h[r] : 0u; };

    double sum = 0.0;
    double w = 0.0;
    // Leaves: the suffix of rank r alone owns the lengths beyond both of
    // its neighbours' common prefixes, up to its own length (sentinel not
    // counted).
    for (unsigned r = 0; r < n; ++r) {
        const unsigned own = n - 1 - sa[r];
        const unsigned floor = std::max(at(r), at(r + 1));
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
        const unsigned cur = at(r);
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

}  // namespace tolmaric
