// Scoring of new sequences by a kernel model of the substring-weighted
// kernels:
//     score_c(x) = sum over training strings s of a_{s,c} * k(x_s, x)
// for every column c of the coefficients, in one pass over x whatever the
// number of training strings.
//
// ModelIndex lays the training strings end to end, each followed by the
// separator SENTINEL (10), and indexes that text once in one StringKernel.
// The leaf value of a suffix is the coefficient of the string in which it
// starts (StringKernel::Set_Lvs, per-string form), so the occurrence count
// lvs[j+1] - lvs[i] of a range of ranks becomes sum_s a_s occ_{x_s}(u), and
// one matching-statistics pass of x gives sum_s a_s k(x_s, x).  Sequences
// never hold 10, so no match crosses a separator.
//
// Columns.  The engine's Set_Lvs and PrecomputeVal fill lvs and val once
// per column; one column keeps the engine's arrays, C > 1 columns are kept
// interleaved (entry r * C + c), so that Score walks the matching
// statistics once and reads all C columns at each position.  Score is the
// engine's Compute_K with C values per rank, each match stopped at the
// longest length that has a weight (k of the spectrum and bounded-range
// weightings).  ScoreByColumn runs the engine's own Compute_K once per
// column over the same index: the reference, and the other way measured.
//
// Storage: the text (4 bytes per symbol), the index, and 16 * C * (size + 1)
// bytes of leaf and interval values (the engine's own for C = 1); while
// scoring, window tables of 32 MiB at most for Score, 8 to 32 MiB per
// worker of ScoreAll (128 MiB in all, unless more than 16 workers).
// Strings that are empty or whose coefficients are 0 in every column are
// left out of the text.
//
// New symbols.  A sequence symbol outside 1..65535, or 10, cannot occur in
// the training text (the host codes symbols unseen in training that way);
// Score splits the sequence there and sums the scores of the pieces, which
// is the kernel value, since no common substring can hold such a symbol.
//
// Windows.  When matches stop at a length cap of at most kMaxWindow (the
// spectrum and bounded-range weightings of k <= 8), what position p of x
// adds -- the match interval, its floor, the matched length and so the C
// terms -- depends only on the window x[p .. p + cap - 1] (cut at the end
// of the piece).  Score keeps those results per distinct window in a hash
// table of its scratch (WindowMemo, bounded in size, filled on first sight)
// and walks the index only for windows not seen before; that walk resumes
// from the suffix link of the previous position's floor, as without the
// table.  The terms and their order of addition are the same either way,
// so the scores are those of the walk alone.
//
// Threads.  Reads of a compacted LCP table move its lookup cursor; every
// other read of the index is a plain read.  Score and ScoreByColumn use the
// members' scratch and so run on one thread at a time; ScoreAll with
// several threads first switches the LCP table to reads that move nothing
// (LCP::ShareReads; no index per thread) and gives each worker its own
// scratch.
#ifndef TOLMARIC_KERNEL_MODEL_H
#define TOLMARIC_KERNEL_MODEL_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "iweightfactory.h"
#include "make_weight.h"
#include "progress.h"
#include "stringkernel.h"

namespace tolmaric {

// The longest length that the weighting (the engine's code type, param)
// weighs: ceil(param) for the spectrum and bounded-range weightings,
// 0xffffffff (no limit) for the others.
unsigned WeightDepthCap(int type, double param);

// Windows of at most this many symbols are kept by Score's window table.
const unsigned kMaxWindow = 8;

struct ScoreScratch;

class ModelIndex {
public:
    // seqs[s][0..lens[s]-1], s < m: the training strings (symbols 1..65535,
    // none 10); leaves[s + c * m] (column-major, m x ncol): the leaf value
    // of string s in column c.  type, param: the engine's weighting (0
    // constant, 1 exponential, 2 spectrum, 3 bounded range).  Throws
    // input_error on symbols outside that range; reports to `poll`.
    ModelIndex(const unsigned* const* seqs, const unsigned* lens, std::size_t m, const double* leaves,
               std::size_t ncol, int type, double param, Poll* poll = nullptr);
    ~ModelIndex();

    std::size_t columns() const { return ncol_; }
    // The engine's weighting code and parameter.
    void Weighting(int& type, double& param) const
    {
        type = type_;
        param = param_;
    }
    // Score and ScoreByColumn report to `poll` (may be null) from now on.
    void SetPoll(Poll* poll) { tick_ = Ticker(poll, 0, 1u << 14); }
    // Strings kept in the text, and its length (separators included).
    std::size_t strings() const { return kept_.size(); }
    std::size_t text_size() const { return text_.size(); }
    // The training string of text position p (its index among all m), and
    // the offset of p in it.
    void Locate(unsigned p, std::size_t& string, unsigned& offset) const;

    // out[0..C-1] = the scores of x[0..len-1].
    void Score(const unsigned* x, unsigned len, double* out);
    // The scores of seqs[k][0..lens[k]-1], k < n, into out[k + c * n]
    // (column-major n x C), each divided by the root of the sequence's
    // self-kernel when `normalize` is set (0 where that is 0); by Score, or
    // by ScoreByColumn when `by_column` is set (then on one thread).  With
    // threads > 1 the sequences are shared out over the thread pool: the
    // LCP table's escaped lookups are switched to the cursor-free search
    // first (LCP::ShareReads), so that every read of the index is a plain
    // read and all threads share the one index; each worker has its own
    // scratch and weighting object.  The scores do not depend on the
    // thread count.
    void ScoreAll(const unsigned* const* seqs, const unsigned* lens, std::size_t n, bool normalize,
                  bool by_column, unsigned threads, Poll* poll, double* out);
    // The same by one Compute_K of the engine per column.
    void ScoreByColumn(const unsigned* x, unsigned len, double* out);

    // Every lcp-interval below the root whose string holds no separator:
    // calls f(pos, len, w) with the string's first text position, its
    // length and, for each column c, w[c] = (sum over the strings of
    // leaf * occurrences) * w(len) (the weight of the length itself).
    template <class F>
    void ForEachInterval(F&& f);

private:
    ModelIndex(const ModelIndex&) = delete;
    ModelIndex& operator=(const ModelIndex&) = delete;

    // Score with the scratch `scratch` and the ticker `tick`.
    void ScoreWith(const unsigned* x, unsigned len, double* out, ScoreScratch& scratch, Ticker& tick);
    // Score of one piece without new symbols, all columns added to out.
    void ScorePiece(const unsigned* x, unsigned len, double* out, ScoreScratch& scratch, Ticker& tick);
    // The same through the window table (depth_cap_ <= kMaxWindow).
    void ScorePieceByWindows(const unsigned* x, unsigned len, double* out, ScoreScratch& scratch,
                             Ticker& tick);
    // A scorer's scratch with a window table of at most memo_bytes.
    std::unique_ptr<ScoreScratch> NewScratch(std::size_t memo_bytes) const;
    // Points the engine's arrays at column c (C > 1).
    void UseColumn(std::size_t c);

    std::size_t ncol_;
    std::vector<unsigned> text_;        // kept strings, each + SENTINEL
    std::vector<std::size_t> kept_;     // index among all strings
    std::vector<unsigned> starts_;      // start of each kept string in text_
    std::unique_ptr<StringKernel> engine_;  // null when nothing was kept
    std::unique_ptr<double[]> lvs_;     // C > 1: lvs[r * C + c]
    std::unique_ptr<double[]> val_;     // C > 1: val[x * C + c]
    // C > 1: the engine's arrays of each column for ScoreByColumn, made on
    // first use.
    std::vector<std::unique_ptr<double[]> > col_lvs_, col_val_;
    int type_;
    double param_;
    // Longest match worth following: ceil(k) for the spectrum and
    // bounded-range weightings, else no limit.
    unsigned depth_cap_ = 0xffffffffu;
    std::unique_ptr<ScoreScratch> scratch_;
    Ticker tick_;
};

// k(x, x) = sum over substrings u of x of occ_x(u)^2 * w(|u|), from the
// suffix and LCP tables of x alone (one bottom-up pass, no child table or
// suffix links).  Any symbols (whole 32-bit values) are accepted: x is
// recoded densely first when it holds 0, 10 or values above 65535.
// Throws input_error when x has more than 65534 distinct symbols.
// `cap` (WeightDepthCap of the weighting) bounds the lengths that weigh:
// with cap <= kMaxWindow and symbols in 1..65535 the suffixes are sorted by
// their first cap symbols only (windows packed into two 64-bit words) and
// the same pass runs over the common prefixes cut at cap, which gives the
// same sum without a suffix sort.
double SelfKernel(const unsigned* x, unsigned len, I_WeightFactory& weight,
                  unsigned cap = 0xffffffffu);

template <class F>
void ModelIndex::ForEachInterval(F&& f)
{
    if (!engine_) return;
    ESA& esa = *engine_->esa;
    const unsigned size = esa.size;
    if (size < 2) return;
    const std::size_t C = ncol_;
    const double* lvs = C == 1 ? engine_->lvs.get() : lvs_.get();
    std::vector<double> w(C);
    std::vector<std::pair<unsigned, unsigned> > queue, children;
    esa.GetChildIntervals(0, size - 1, queue);
    std::size_t head = 0;
    while (head < queue.size()) {
        const unsigned i = queue[head].first, j = queue[head].second;
        ++head;
        tick_.Add();
        if (esa.text[esa.suftab[i]] == SENTINEL) continue;
        unsigned l = 0;
        esa.GetLcp(i, j, l);
        // The parent's string holds no separator (else this interval would
        // not be queued): only the symbols beyond its length are checked.
        const unsigned up = std::max(esa.lcptab[i], j + 1 < size ? esa.lcptab[j + 1] : 0u);
        const unsigned p = esa.suftab[i];
        bool clean = true;
        for (unsigned q = up; q < l; ++q) {
            if (esa.text[p + q] == SENTINEL) {
                clean = false;
                break;
            }
        }
        if (!clean) continue;
        double wl = 0.0;
        engine_->weigher->ComputeWeight(l - 1, l, wl);
        for (std::size_t c = 0; c < C; ++c) w[c] = (lvs[(j + 1) * C + c] - lvs[i * C + c]) * wl;
        f(p, l, w.data());
        children.clear();
        esa.GetChildIntervals(i, j, children);
        queue.insert(queue.end(), children.begin(), children.end());
        if (head > (1u << 16) && head * 2 > queue.size()) {
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
    }
}

}  // namespace tolmaric

#endif
