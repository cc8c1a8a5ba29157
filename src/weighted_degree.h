// The weighted degree kernel with shifts (Raetsch and Sonnenburg) of
// sequences of one length L:
//
//   k(x, y) = sum_{d=1..D} beta_d sum_i [ I(x[i,d] = y[i,d])
//             + sum_{s=1..S} delta_s ( I(x[i+s,d] = y[i,d]) + I(x[i,d] = y[i+s,d]) ) ]
//
// (x[i,d] the substring of length d at i, i + s + d - 1 within the
// sequence), beta_d = 2 (D - d + 1) / (D (D + 1)), delta_s = 1 / (2 (s + 1)).
//
// Each sequence is stored as bit-planes: plane b has bit i set when bit b
// of the code at position i is set.  For a pair and a shift, the positions
// where the two sequences agree are one word operation per plane and 64
// positions; the number of common substrings of length d on that diagonal
// is the popcount of E_d, with E_1 the agreement and E_{d+1} = E_d & (E_d
// >> 1).  So a pair costs (2S + 1) (B + D) ceil(L / 64) word operations for
// B = ceil(log2 alphabet) planes, and the value is sum_d beta_d times
// whole-number counts, summed in a fixed order.
#ifndef TOLMARIC_WEIGHTED_DEGREE_H
#define TOLMARIC_WEIGHTED_DEGREE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "seq_features.h"

namespace tolmaric {

class Poll;

class WeightedDegree {
public:
    // Every sequence must have the same length (input_error otherwise);
    // degree >= 1, shifts >= 0.
    WeightedDegree(const SeqSet& s, int degree, int shifts);

    // k(s_i, s_j).
    double Pair(std::size_t i, std::size_t j) const;

    // The square matrix of all sequences (n x n, column-major), or the
    // rows 0 .. nx - 1 against the columns nx .. n - 1 (nx x (n - nx)) with
    // every self-kernel in self[0 .. n - 1] (self may be null).  Columns
    // are tasks of ParallelFor on `threads` threads; every entry is one
    // Pair(), so the result does not depend on the thread count.
    void Square(double* out, unsigned threads, Poll* poll) const;
    void Cross(std::size_t nx, double* out, double* self, unsigned threads, Poll* poll) const;

    std::size_t length() const { return len_; }

private:
    // Counts of agreeing substrings of length 1..D on one diagonal: x
    // shifted left by s against y (s >= 0).
    void Diagonal(std::size_t x, std::size_t y, std::size_t s, std::uint64_t* counts) const;

    std::size_t n_ = 0, len_ = 0, words_ = 0, planes_ = 0;
    int degree_, shifts_;
    int dmax_ = 0;  // min(degree, length): the lengths that can agree
    std::vector<std::uint64_t> bits_;  // n x planes x words
    std::vector<double> beta_, delta_;
};

}  // namespace tolmaric

#endif
