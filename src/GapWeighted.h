// Gap-weighted subsequence kernel of two symbol sequences, for every
// subsequence length of a range, by a sparse dynamic program over the
// matching position pairs.
//
// For sequences s (seq1, |s| = len1) and t (seq2, |t| = len2), a decay
// factor lambda > 0 and a length k,
//     K_k(s, t) = sum of lambda^(g(i) + g(j))
// over all pairs of increasing index tuples i into s, j into t of length k
// with s[i_m] = t[j_m], where g(i) = i_k - i_1 + 1 - k counts the positions
// an occurrence skips inside its span.  A contiguous common substring counts
// 1 per pair of occurrences; K_1 is the number of equal position pairs.
//
// Level k of the program holds, for every matching pair (a, b) that ends a
// chain of k matching pairs, U_k(a, b) = sum over those chains of
// lambda^((a - a_1) + (b - b_1)).  Values are stored relative to the ends of
// fixed-size position blocks (row blocks of B1 positions of s, column blocks
// of B2 positions of t):
//     weight = U_k(a, b) * lambda^((E1(a) - a) + (E2(b) - b)),
// E1(a), E2(b) the exclusive ends of the blocks of a and b.  With lambda < 1
// the block sizes are powers of two with lambda^B >= 1e-150; with lambda > 1
// a sequence is one block while lambda^len <= 2^498, else powers of two with
// lambda^B <= 2^498.  On top of that every level carries one binary scale
// (stored = weight * 2^scale): lambda < 1 re-chooses it after each level so
// that the level's total sits just below 2^(1020 - log2 G), G =
// min(|s| + 1, 1/(1 - lambda)) * min(|t| + 1, 1/(1 - lambda)) bounding the
// growth to the next level; lambda >= 1 fixes it so that the largest block
// factor is 1.  Powers of two are exact, so wherever the unscaled weights
// stay normal doubles the scaled program gives the same bits.
//
// Numerical range (the one statement of it; ?gap_kernel and the README
// point here).
//  - lambda < 1, sparse route: a contribution to K_k is kept to rounding if
//    it is at least about 5e-315 times K_(k-1) (the window of 2^2042 of a
//    double, less the block factors' 2^996 and G); smaller ones may be
//    lost.  With at most 1e9 entries per level, K_k can be off by more than
//    1e-9 only where it is below about 5e-297 times K_(k-1) (a drop of
//    nearly 300 orders from one length to the next).  Below lambda = 2^-1000
//    (9.3e-302) two factors lambda leave the window and contiguous chains
//    would be lost, so such a lambda takes the dense route wherever its
//    rows fit (|t| + 1) * kmax <= 4e6 doubles; beyond that it stays
//    sparse and K_k (k >= 2) can come out 0.
//  - The dense route (chosen where the matching pairs are dense) keeps each
//    value to rounding wherever it is a normal double (>= 2.2e-308).
//  - lambda >= 1: exact wherever the value is a double; +Inf where it
//    exceeds the range, never NaN.  lambda = 1 counts are exact integers up
//    to 2^53.
//  - The results agree with a plain dense program to about 1e-13 relative
//    (rounding of long sums), and K(s, t) with K(t, s) to 1e-12.
// Lengths above the shorter sequence are 0.

// Only the .Call entry (GapWeighted_entry.cpp) sees R; this unit runs
// without it.  Caller errors throw tolmaric::input_error.
#ifndef TOLMARIC_GAPWEIGHTED_H
#define TOLMARIC_GAPWEIGHTED_H

#include <cstddef>
#include <memory>
#include <vector>

#include "progress.h"

// The row form of a level (PosWeight, MatchList, createMatchListFrom) is
// the classic interface of the first level.  The program itself runs on the
// flat form (GapLevel, gw_first_level below: one allocation per level
// instead of one per row, 12 bytes per entry instead of 16, an occurrence
// index that does not grow with the alphabet), which gives the same entries
// bit for bit.  The row form stays as the interface's reference: the tests
// hold the flat first level and the whole program to a plain row-list
// program built on it.

// One entry of a level: a position of the second sequence and the entry's
// block-relative value.  A plain value, copied by value; default (0, 0.0).
struct PosWeight {
    int pos;        // 0-based position b in the second sequence
    double weight;  // U_k(a, b) * lambda^((E1(a) - a) + (E2(b) - b))
    PosWeight() : pos(0), weight(0.0) {}
    PosWeight(int p, double w) : pos(p), weight(w) {}
};

// A level in row form: row a (0 <= a < len1, empty rows included) lists the
// entries of position a of the first sequence in strictly ascending pos.
// Costs one vector per position of s plus 16 bytes per entry.
typedef std::vector<std::vector<PosWeight>> MatchList;

// Builds level 1: row a holds every b with seq2[b] == seq1[a], ascending,
// with weight lambda^((E1(a) - a) + (E2(b) - b)) by square-and-multiply.
//   seq1[0..len1-1], seq2[0..len2-1]: symbols, read as signed 32-bit values,
//     each in 0..alphabetsize-1 (a pointer may be null when its length is 0);
//     the symbols of seq2 are checked first, then those of seq1, in order.
//   blocksize1, blocksize2: B1, B2 >= 1 whenever that sequence is non-empty.
// Throws tolmaric::input_error for a symbol outside the alphabet (message
// "symbol 7 at position 3 of seq1 is outside 0..4 (alphabetsize 5)",
// positions 1-based) or a negative length or alphabet size.  The caller owns
// the result.
std::unique_ptr<MatchList> createMatchListFrom(const unsigned* seq1, const unsigned* seq2,
                                               int len1, int len2, int alphabetsize,
                                               double lambda, int blocksize1, int blocksize2);

// Range paths of a Fenwick-numbered range-sum tree over offsets 0..n-1
// (node v, with p its largest power-of-two divisor, covers offsets
// v - p .. v - 1; L = ceil(log2(n + 1)) levels, nodes 1 .. 2^L - 1).
//   querypaths[i], 1 <= i <= n-1: the nodes covering exactly offsets
//     0..i-1, each once, ascending (root side first); querypaths[0] empty.
//   updatepaths[i-1], 1 <= i <= n-1: every node whose range contains offset
//     i-1, descending (root side first, node i last); updatepaths[n-1] empty.
// An update path may name nodes above n (up to 2^L - 1); a caller whose
// tree has fewer cells must leave those out.  Both outputs are resized to n
// lists and appended to, so pass them empty.
void precompute_rangepaths_opt(int n, std::vector<std::vector<int>>& querypaths,
                               std::vector<std::vector<int>>& updatepaths);

// Computes out[e] = K_(kmin+e)(seq1, seq2) for kmin .. seqlen, where kmin is
// minseqlen, or seqlen when minseqlen is -1.  Despite its name it chooses
// the route: the sparse program, or the dense program over the whole grid
// where the matching pairs are dense or lambda is tiny (gw_kernel_route
// with GapRoute::automatic; the same values either way).  out has room for
// seqlen - kmin + 1 doubles.  Requires 1 <= kmin <= seqlen, every symbol in
// 0..alphabetsize-1 and lambda > 0 (a lambda below 1e-150 is computed with
// blocks of one position).  Argument order as the classic interface:
// seqlen before alphabetsize, lambda before minseqlen.  Throws
// tolmaric::input_error for a length range outside those bounds or a symbol
// outside the alphabet; std::bad_alloc when memory runs out; whatever the
// poll throws (tolmaric::interrupted).  All working storage is owned and
// released on every path.  Lengths above the shorter sequence are 0 without
// a pass.
// Cost of the sparse route: per length, one query and one update (at most
// ceil(log2(B2 + 2)) nodes each) per entry of the previous level, one clear
// of the table and one scaling of it per row block passed.  The program
// runs in one of two orders with the same operations on every value:
// level by level, with one level of 12 bytes per matching pair rewritten in
// place (levels only shrink), or, where its tables take at most 256 KiB or
// less than that level and its range check shows the same bits, in one
// sweep over the rows through every length, with one table per length and
// no level (the order of GapRoute::sparse; the other is the fallback).
// Besides: two scratch rows, fewer than |t| + B2 cells per table and the
// paths of at most B2 + 1 offsets.  The dense route: kmax * |s| * |t|
// steps, two rows of kmax * (|t| + 1) doubles.
// The poll, if any, is called every few milliseconds of work.
void GapWeightedSubsequences_Sparse(double* out, const unsigned* seq1, const unsigned* seq2,
                                    int len1, int len2, int seqlen, int alphabetsize,
                                    double lambda, int minseqlen,
                                    tolmaric::Poll* poll = nullptr);

// The two routes of GapWeightedSubsequences_Sparse.  automatic takes the
// dense program where its rows fit 4e6 doubles and either the matching
// pairs are at least 12 % of the grid (lambda >= 1e-12) or lambda is below
// 2^-1000, else the sparse one;
// the tests and the benchmark ask for one route to compare them.
//   sparse_levels: the sparse program level by level (the reference of
//     its fused order); sparse_fused: the fused order wherever it can show
//     the same values, whatever its memory; sparse: the order that fits.
enum class GapRoute { automatic, sparse, dense, sparse_levels, sparse_fused };

void gw_kernel_route(double* out, const unsigned* seq1, const unsigned* seq2, int len1, int len2,
                     int seqlen, int alphabetsize, double lambda, int minseqlen, GapRoute route,
                     tolmaric::Poll* poll = nullptr);

namespace tolmaric {

struct GapStore;

// The working storage of the pair program (levels, tables, occurrence
// index, range paths, powers of lambda), kept from one pair to the next so
// that a run of pairs allocates only when a pair needs more than the ones
// before.  One scratch serves one thread at a time.  Memory: that of the
// largest pair run through it, plus the range paths of up to four block
// sizes and the powers of lambda up to B1 + B2.
class GapScratch {
public:
    GapScratch();
    ~GapScratch();
    GapScratch(GapScratch&&) noexcept;
    GapScratch& operator=(GapScratch&&) noexcept;
    GapStore& store() { return *store_; }
    // Whether the last pair on the sparse route ran as one fused sweep.
    bool last_fused() const;

private:
    std::unique_ptr<GapStore> store_;
};

// gw_kernel_route in the storage of `scratch`: the same route and the same
// values, bit for bit, whatever pairs the scratch served before.
void GapKernel(GapScratch& scratch, double* out, const unsigned* seq1, const unsigned* seq2,
               int len1, int len2, int seqlen, int alphabetsize, double lambda, int minseqlen,
               GapRoute route, Poll* poll = nullptr);

}  // namespace tolmaric

// ---- Building blocks shared with the tests --------------------------------

// lambda^n by square-and-multiply from the lowest bit (n >= 0): the only
// integer power of this unit; every stored factor is computed by it.
double gw_pow(double lambda, long long n);

// Row and column block sizes B1, B2 for the given lambda and lengths.
// lambda < 1: the largest power of two not above min(len, -150 / log10
// lambda) (at least 1 for a non-empty sequence); otherwise (lambda >= 1 or
// not a number) the length itself.  An empty sequence gets 0.
void gw_blocksizes(double lambda, int len1, int len2, int& blocksize1, int& blocksize2);

// Exclusive end of the block of pos: ceil((pos + 1) / blocksize) *
// blocksize, evaluated in double.  blocksize >= 1.
long long gw_blockend(int pos, int blocksize);

// A level in flat form: the entries of row a are pos[start[a] .. start[a+1]-1]
// with weight[...] alongside, pos ascending within a row.  start has
// len1 + 1 elements.  Same meaning as MatchList; 12 bytes per entry.
struct GapLevel {
    std::vector<std::size_t> start;
    std::vector<int> pos;
    std::vector<double> weight;
};

// Level 1 in flat form, entry for entry and bit for bit the MatchList of
// createMatchListFrom with the same arguments (same checks, same errors);
// its occurrence index does not grow with alphabetsize.
void gw_first_level(GapLevel& level, const unsigned* seq1, const unsigned* seq2, int len1,
                    int len2, int alphabetsize, double lambda, int blocksize1, int blocksize2);

#endif
