// The dense block of the collection kernel: C += A B^T for a few hundred
// columns of counts, with the factors in panel layout (AddPanelProduct) or
// column-major through the BLAS (AddBlasProduct, where the processor lacks
// the fast micro-kernel).
//
// A matrix of `rows` x `depth` in panel layout of height R is stored as
// ceil(rows / R) panels of R rows, one after the other; a panel holds its
// `depth` columns one after the other, each as R consecutive values (rows
// past the end are zeros).  Element (i, p) is at
//     (i / R) * (R * depth) + p * R + i % R.
// The product reads an R-row slice of A and of B for each step p without
// any packing, so a micro-kernel of 8 x 6 accumulators runs at the speed of
// the arithmetic units.
//
// On x86-64 processors with AVX2 and FMA (chosen at run time, so the build
// needs no machine-specific flags; not on Windows) the micro-kernel uses
// 4-wide fused multiply-adds; elsewhere a portable one of the same shape
// runs.  With
// whole numbers below 2^53 both give exact results, in any order.
#ifndef TOLMARIC_DENSE_PRODUCT_H
#define TOLMARIC_DENSE_PRODUCT_H

#include <cstddef>

namespace tolmaric {

class Ticker;

// Panel heights of the two factors.
constexpr std::size_t kPanelRowsA = 8;
constexpr std::size_t kPanelRowsB = 6;

// Number of doubles of a factor of `rows` x `depth` in panel layout of height R.
inline std::size_t PanelSize(std::size_t rows, std::size_t depth, std::size_t R)
{
    return (rows + R - 1) / R * R * depth;
}

inline std::size_t PanelIndex(std::size_t i, std::size_t p, std::size_t depth, std::size_t R)
{
    return (i / R) * (R * depth) + p * R + i % R;
}

// Whether this processor runs the AVX2/FMA micro-kernel.
bool FastProductAvailable();

// C[i + j * ldc] += sum_{p < k} A(i, p) * B(j, p) for i < m, j < nn; A is
// m x depth in panel layout of height kPanelRowsA, B nn x depth of height
// kPanelRowsB, k <= depth.  With `upper` (m == nn), only the 8 x 6 tiles
// holding an entry i <= j are computed: the entries below the diagonal in
// those tiles receive their sums too, the others are left alone.  `portable`
// forces the portable micro-kernel.  The ticker receives m * nn * k / 4
// units in all, a share after each block of rows.
// With `threads` > 1 the blocks of rows are spread over the thread pool
// (each entry summed as on one thread: the same values).
void AddPanelProduct(std::size_t m, std::size_t nn, std::size_t k, std::size_t depth, const double* A,
                     const double* B, double* C, std::size_t ldc, bool upper, Ticker& tick,
                     bool portable = false, unsigned threads = 1);

// The same product by the BLAS dgemm: C (nx x ny, leading dimension nx)
// += A B^T with A nx x k and B ny x k column-major (leading dimensions nx
// and ny), in tiles of 256 columns.  With `upper` (nx == ny) only the
// tiles' rows up to their last column are computed (the rows below are the
// caller's to fill).  The ticker receives about nx * ny * k / 4 units.
void AddBlasProduct(std::size_t nx, std::size_t ny, std::size_t k, const double* A, const double* B,
                    double* C, bool upper, Ticker& tick);

}  // namespace tolmaric

#endif
