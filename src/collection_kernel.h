// Kernel matrices of a whole collection from one index.
//
// The substring-weighted kernel
//     k(s, t) = sum over non-empty strings u of occ_s(u) * occ_t(u) * w(|u|)
// of every pair of a collection s_0 .. s_{n-1} is computed from one
// generalized suffix array of the concatenation s_0 10 s_1 10 ... s_{n-1} 10
// (10 = SENTINEL, a separator no sequence holds).  Its LCP array stops at a
// separator, so the lcp-intervals are the substrings of the sequences that
// occur at least twice in the collection.  For an interval v with lcp l_v,
// parent lcp p_v and c_v[i] = number of its suffixes in s_i, the lengths
// p_v+1 .. l_v share the occurrence vector c_v, so
//
//   K = sum_v W(p_v, l_v) c_v c_v^T
//     + diag_i( sum over suffixes q of s_i of W(p_q, m_q) ),
//
// with W the weighting's summed weight of lengths p+1 .. l, m_q the number
// of symbols from q to the next separator and p_q the larger LCP value
// around q's rank: a substring that occurs once in the whole collection is
// a prefix of one suffix q longer than p_q and counts only on the diagonal.
//
// The plain walk is cut into subtrees walked on threads (subtree_walk.h):
// each task records its intervals, and the records are added one
// cache-sized block of result columns at a time, in the order of the tasks,
// whatever the thread count; an interval touching many sequences becomes a
// column of a dense block added as a matrix product (by the panel product
// of dense_product.h where the processor has AVX2 and FMA, from a third of
// the sequences up; by the BLAS elsewhere, for intervals touching nearly
// all).  The walk by heavy chains (below) runs on the calling thread and
// adds small intervals straight into the result, middling ones in batches.
// Intervals of weight 0 are skipped; an infinite weight is never multiplied
// by a zero count (it never enters the dense block).  Square matrices of
// the constant and exponential weightings walk the intervals by heavy
// chains instead where the interval sizes say that it pays (the same values
// for the constant weighting, within a few roundings for the exponential
// one; far fewer products on repeat-rich collections).
//
// Memory: about 16 bytes per collection symbol during the sort and the LCP
// pass (text, suffix array, LCP, ranks; the sorter adds its own), 12 bytes
// per symbol during the walk (the walk by heavy chains adds 8 bytes per
// value up to the largest LCP), plus up to 2 * 8 * n * 256 bytes for the
// dense block, the records of two rounds of the walk by subtrees (at most
// 58 MB on 8,000 English strings, 8 bytes per symbol) or 3 MB for the batch
// of the walk by heavy chains.  The result is written in place; no second n x n buffer is made.
#ifndef TOLMARIC_COLLECTION_KERNEL_H
#define TOLMARIC_COLLECTION_KERNEL_H

#include <cstddef>
#include "collection_tuning.h"
#include "iweightfactory.h"

namespace tolmaric {

class Poll;

// The sequences: seqs[i][0..lens[i]-1], symbols in 1..65535 other than
// SENTINEL.  Borrowed; read only.
struct Collection {
    std::size_t n = 0;
    const unsigned* const* seqs = nullptr;
    const unsigned* lens = nullptr;
};

// The tuning (DenseProduct, ChainChoice, CollectionTuning) is in
// collection_tuning.h.

// Square matrix: out[i + j * n] = k(s_i, s_j) for all i, j < n (column-major,
// both triangles).  out must hold n * n doubles; it is overwritten.
void CollectionKernelSquare(const Collection& c, I_WeightFactory& w, double* out,
                            Poll* poll = nullptr, const CollectionTuning& tune = CollectionTuning());

// Rectangular matrix of the first nx sequences (rows) against the others
// (columns, ny = n - nx): out[i + j * nx] = k(s_i, s_{nx + j}).  out must
// hold nx * ny doubles; it is overwritten.  When self is not null it
// receives the n self-kernels k(s_i, s_i) of all sequences from the same
// pass.
void CollectionKernelCross(const Collection& c, std::size_t nx, I_WeightFactory& w, double* out,
                           double* self = nullptr, Poll* poll = nullptr,
                           const CollectionTuning& tune = CollectionTuning());

// Normalises a kernel matrix in place: out[i + j * nr] becomes
// out / sqrt(dr[i] * dc[j]), and 0 where that root is 0 (a sequence without
// features).  dr[0..nr-1], dc[0..nc-1] must not alias out.
void NormalizeKernel(double* out, std::size_t nr, std::size_t nc, const double* dr, const double* dc,
                     Poll* poll = nullptr);

}  // namespace tolmaric

#endif
