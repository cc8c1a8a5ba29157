// The walk of a square collection kernel's lcp-intervals by heavy chains,
// and the estimate of whether it pays (collection_kernel.h).
//
// With S(l) = W(0, l) the summed weight of lengths 1..l, c_v the count
// vector of interval v (lcp l_v, parent lcp p_v) and h its child of most
// suffixes, c_v c_v^T = c_h c_h^T + Y_v with Y_v = c_h r^T + r c_h^T + r r^T,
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
// the signed sums are exact (below 2^53) and equal the plain walk's.  Under
// the exponential weighting the terms of an entry are at most a small
// multiple of the entry itself (a pair counted in c_i c_i^T shares at least
// one symbol), so the sums stay within a few roundings of it; the caller
// takes the walk only where no term can overflow.
//
// Memory: three count vectors of n and the children of the open intervals.
#ifndef TOLMARIC_CHAIN_WALK_H
#define TOLMARIC_CHAIN_WALK_H

#include <cstddef>
#include <memory>
#include <vector>

class I_WeightFactory;

namespace tolmaric {

class Accumulator;
class Ticker;

// Everything the walks of the collection kernel need, by suffix-array rank
// r (0..N-1) of s_0 10 s_1 10 ... s_{n-1} 10:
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

// Adds every interval's W(p, l) c c^T of a square matrix (the upper
// triangle) to `acc` by heavy chains; S[l] = W(0, l) for l up to the largest
// LCP.  The ticker receives about 8 units per rank.
void ChainWalk(const RankTables& t, std::size_t n, I_WeightFactory& w, const std::vector<double>& S,
               Accumulator& acc, Ticker& tick);

// Whether the walk by heavy chains pays on a collection of n sequences.
// Both walks' products are estimated from the interval sizes alone
// (suffixes standing for sequences, at most n), in one pass of the LCP
// stack: the plain walk pays s^2 / 2 for an interval of s suffixes, the
// chain walk the cheaper of that and r (2 h + r) for its heavy child of h
// suffixes, r = s - h.  The chain walk does more per interval (measured:
// 13 % slower on random DNA, 10 % on English, where it saves nothing; 4
// times quicker on slices of one text), so it is taken when its estimate
// is below half the other's.  `maxlcp` receives the largest LCP value.
bool ChainsPay(const RankTables& t, double n, unsigned& maxlcp);

}  // namespace tolmaric

#endif
