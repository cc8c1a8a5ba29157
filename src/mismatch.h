// The (k, m)-mismatch features (Leslie, Eskin, Cohen, Weston and Noble):
// Phi_a(x) = the number of k-mers b of x with Hamming distance d(a, b) <= m,
// for every k-mer a over the alphabet.
//
// The distinct k-mers of the collection are sorted once, each with the
// sequences holding it and their counts.  A depth-first walk of the tree of
// all k-mers over the alphabet carries, at each node (a prefix a[0..j-1]),
// the distinct k-mers whose first j symbols are within the budget of m
// mismatches of it, with their mismatches so far; a child keeps those whose
// next symbol matches, or differs while budget is left, so subtrees that no
// k-mer can reach are never entered.  A leaf a is one feature column: the
// counts of the surviving k-mers summed per sequence.  The work is the sum
// over visited nodes of their k-mer lists, at most the number of distinct
// k-mers times the size of an m-neighbourhood summed over depths; memory is
// k lists of distinct k-mers and one count per sequence.  No neighbourhood
// is materialised.
//
// With `revcomp` every k-mer b of x also enters as its reverse complement,
// and only canonical leaves (code <= that of the reverse complement) are
// emitted: Phi'_a(x) = Phi_a(x) + Phi_rc(a)(x), since d(rc(a), b) =
// d(a, rc(b)).
#ifndef TOLMARIC_MISMATCH_H
#define TOLMARIC_MISMATCH_H

#include "seq_features.h"

namespace tolmaric {

// Columns in ascending k-mer code order, label width k.  1 <= k, 0 <= m;
// the alphabet's k-mer codes must fit (KmerCodeFits), else input_error.
void MismatchFeatures(const SeqSet& s, int k, int m, bool revcomp, FeatureSink& sink, Ticker& tick);

}  // namespace tolmaric

#endif
