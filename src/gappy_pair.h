// The gappy pair features: (u, g, v) with |u| = |v| = k and 0 <= g <= m,
// Phi_(u,g,v)(x) = the number of positions i with x[i .. i+k-1] = u and
// x[i+k+g .. i+2k+g-1] = v.
//
// Every occurrence (code of u, g, code of v, sequence) is listed once and
// the list sorted, so equal features lie side by side with their sequences
// in order; each run is one column.  Time O(N log N) and 24 bytes for each
// of the N = sum_x (m + 1) |x| occurrences at most.
//
// With `revcomp` the reverse complement of (u, g, v) is (rc(v), g, rc(u));
// features are taken canonical (the smaller of the two by (u, g, v)) and an
// occurrence of a palindromic feature counts twice, so that
// Phi'(f) = Phi(f) + Phi(rc(f)).
#ifndef TOLMARIC_GAPPY_PAIR_H
#define TOLMARIC_GAPPY_PAIR_H

#include "seq_features.h"

namespace tolmaric {

// Columns in ascending (u, g, v) order; label width 2k (u then v), gap g.
void GappyPairFeatures(const SeqSet& s, int k, int m, bool revcomp, FeatureSink& sink,
                       Ticker& tick);

}  // namespace tolmaric

#endif
