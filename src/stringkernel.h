// Engine of the substring-weighted string kernel
//     k(text, x) = sum over all non-empty strings u of
//                  occ_text(u) * occ_x(u) * w(|u|)
// between one text and any number of sequences x.
//
// Stores: the enhanced suffix array of the text (esa), one weighting object
// (weigher) and two arrays indexed by suffix-array rank, each of size + 1
// doubles (size = text length, sentinel included):
//   lvs[0..size]  cumulative leaf values, lvs[r] = sum of the leaf values of
//                 the suffixes of ranks 0..r-1 (with unit leaves lvs[r] == r),
//                 so lvs[j+1] - lvs[i] counts the occurrences in the text of
//                 the common prefix of the ranks i..j;
//   val[0..size]  for each lcp-interval I below the root, at I's first
//                 l-index: sum over l = 1..lcp(I) of
//                 (occurrences of the length-l prefix of I's string) * w(l);
//                 every other entry is 0.
// Cost: the index plus 16 * (size + 1) bytes.  Set-up visits every
// lcp-interval once; Compute_K is linear in the sequence length (matching
// statistics with suffix links) and allocates nothing.
//
// Correctness rests on: each position p of x contributes the weighted count
// of all prefixes of x[p..] that occur in the text; the prefixes up to the
// floor interval's depth are summed in val, the longer ones all share the
// occurrence count of the matched interval.
//
// Life cycle: construct -> Set_Lvs() -> PrecomputeVal() -> Compute_K() any
// number of times.  Not thread-safe as such: LCP lookups move a cursor and
// Compute_K counts on the engine's ticker; after ShareIndex(), Compute_K
// with a caller's ticker may run on several threads at once.
#ifndef TOLMARIC_STRINGKERNEL_H
#define TOLMARIC_STRINGKERNEL_H

#include <memory>

#include "esa.h"
#include "iweightfactory.h"
#include "progress.h"

class StringKernel {
public:
    // Default engine: every pointer null.  Nothing can be computed with it;
    // kept because the engine's documented interface offers an empty engine.
    StringKernel();
    // Builds the index over text[0..size-1] (borrowed, must outlive the
    // engine; last symbol SENTINEL, see ESA) and the weighting object for
    // `type`: 0 constant, 1 exponential decay, 2 k-spectrum, 3 bounded
    // range, the last three holding `param`.  Any other type throws
    // tolmaric::input_error "Invalid substring weighting function!" before
    // the index is built.
    // The index build, PrecomputeVal() and Compute_K() report their
    // progress to `poll` (may be null) and stop by its
    // tolmaric::interrupted; the engine stays destructible then.
    StringKernel(const unsigned& size, unsigned* text, int type, double param, int verb,
                 tolmaric::Poll* poll = nullptr);
    // As above over an index built by the caller; takes ownership of esa
    // (released on a throw too).
    StringKernel(ESA* esa, int type, double param, int verb);
    virtual ~StringKernel();

    // Unit leaf values: lvs[r] = r for r = 0..size.  Returns 0.
    int Set_Lvs();
    // Leaf values for a text made of m strings laid end to end: string s has
    // len[s] symbols (the lengths add up to the text length) and each of its
    // suffixes counts leafWeight[s].  leafWeight[0..m-1], len[0..m-1],
    // m >= 1.  Returns 0.
    int Set_Lvs(const double* leafWeight, const unsigned* len, const unsigned& m);
    // Clears val and fills it over all lcp-intervals below the root.
    // Requires a weighting object and a prior Set_Lvs().  Returns 0.
    int PrecomputeVal();
    // Kernel value between the text and x[0..x_len-1] (no sentinel needed).
    // Requires PrecomputeVal(); when the text holds SENTINEL before its end,
    // x must not contain it.  Returns 0.
    int Compute_K(unsigned* x, const unsigned& x_len, double& value);
    // The same value, counting the positions on `tick` instead of the
    // engine's own ticker.  After ShareIndex() this reads the engine and
    // its index without writing anything, so threads may call it at once,
    // each with a ticker of its own.
    int Compute_K(unsigned* x, const unsigned& x_len, double& value, tolmaric::Ticker& tick) const;
    // Makes the index readable from several threads (LCP::ShareReads):
    // the values stay the same.  Call it after PrecomputeVal(), before the
    // threads start.
    void ShareIndex() { esa->lcptab.ShareReads(); }

    std::unique_ptr<ESA> esa;                  // owned index of the text
    std::unique_ptr<I_WeightFactory> weigher;  // null only in the default engine
    std::unique_ptr<double[]> val;             // [0..size], see above
    std::unique_ptr<double[]> lvs;             // [0..size]; null until Set_Lvs()
    int verb;                                  // verbosity handed to the index

private:
    // True after the unit Set_Lvs(): then lvs[j + 1] - lvs[i] == j + 1 - i
    // exactly (whole numbers below 2^53), and Compute_K takes the count from
    // the bounds instead of two reads at random ranks.
    bool unit_leaves = false;
    // Counts the intervals of PrecomputeVal and the positions of every
    // Compute_K for the poll.
    tolmaric::Ticker tick;

private:
    StringKernel(const StringKernel&) = delete;
    StringKernel& operator=(const StringKernel&) = delete;

    // Creates the weighting object for `type`; throws on an invalid type.
    void Weigh(int type, double param);
    // Breadth-first pass over the lcp-intervals strictly below [left..right]
    // (left < right), accumulating val along every root path.  Returns 0.
    int IterativeCompute(const unsigned& left, const unsigned& right);
};

// out[k] = the kernel value of seqs[k][0..lens[k]-1] for k < n, on
// `threads` threads (after PrecomputeVal; calls ShareIndex): runs of
// consecutive sequences of about equal length handed out in order, each
// value computed by one thread exactly as Compute_K computes it on one.
// The poll (may be null) gets the symbols done from the calling thread.
void ComputeKOnThreads(StringKernel& sk, unsigned* const* seqs, const unsigned* lens, unsigned n,
                       double* out, unsigned threads, tolmaric::Poll* poll = nullptr);

#endif
