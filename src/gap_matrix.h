// Gap-weighted kernel matrices: every pair of a collection by the pair
// program (GapWeightedSubsequences_Sparse, either route as it chooses), the
// pairs spread over the core's threads.
//
// Pairs are visited in row order, (i, j) with the row's sequence first:
//   cross   rows[i] against cols[j], 0 <= i < nx, 0 <= j < ny;
//   square  rows[i] against rows[j] for j >= i, mirrored to (j, i);
//   self    rows[i] against itself.
// They are cut into runs of consecutive pairs of about equal work (the
// product of the two lengths), many more runs than threads, handed out in
// order.  Each entry is written by the thread that computed its pair, by
// one call of the pair program, so every value is bit for bit the one of
// one thread (and of gapkernel_range on the same pair).
//
// out[e] for e = 0 .. seqlen - kmin holds the values of length kmin + e:
// an nx x ny matrix (cross), nx x nx (square), column-major, or nx values
// (self).  Memory besides out: the run bounds (a few per thread) and, per
// thread, one tolmaric::GapScratch, the pair program's storage kept from
// pair to pair (that of the largest pair the thread ran), so that pairs
// allocate only when they outgrow it.
#ifndef TOLMARIC_GAP_MATRIX_H
#define TOLMARIC_GAP_MATRIX_H

#include "progress.h"

enum class GapPairs { cross, square, self };

// Requires for every sequence: symbols in 0..alphabetsize-1; lengths >= 0;
// the pair program's requirements on seqlen, minseqlen and lambda.  Throws
// what the pair program throws; the poll (may be null) receives the pairs
// done and their total, from the calling thread only.
void GapMatrix(const unsigned* const* rows, const int* row_lens, int nx,
               const unsigned* const* cols, const int* col_lens, int ny, GapPairs pairs,
               int seqlen, int alphabetsize, double lambda, int minseqlen, double* const* out,
               unsigned threads, tolmaric::Poll* poll = nullptr);

#endif
