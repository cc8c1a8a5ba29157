// The panel product against a plain triple loop: edge tiles (sizes that are
// not multiples of the panel heights), a depth k below the panels' depth,
// row blocks, the upper-triangle mode, both micro-kernels.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dense_product.h"
#include "progress.h"

namespace {

using tolmaric::kPanelRowsA;
using tolmaric::kPanelRowsB;
using tolmaric::PanelIndex;
using tolmaric::PanelSize;

// Each factor is stored twice, in panel layout for AddPanelProduct and as plain rows for the
// reference sum, so a misplaced panel entry shows up as a wrong result.
TEST(DenseProduct, EqualsPlainProduct)
{
    struct Case {
        // depth is the number of terms the panels are laid out for, k how many of them are summed:
        // {13, 11, 7, 9} stores 9 and adds the first 7.
        std::size_t m, nn, k, depth;
        bool upper;
    };
    const Case cases[] = {{1, 1, 1, 1, false},    {8, 6, 5, 5, false},     {13, 11, 7, 9, false},
                          {200, 3, 4, 4, false},  {5, 200, 3, 3, false},   {30, 30, 17, 20, true},
                          {97, 97, 256, 256, true}, {203, 203, 40, 64, true}, {7, 7, 2, 2, true}};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> val(-50, 50);
    for (const Case& cs : cases) {
        // Whole numbers: every order of the sums gives the same doubles.
        std::vector<double> A(PanelSize(cs.m, cs.depth, kPanelRowsA), 0.0);
        std::vector<double> B(PanelSize(cs.nn, cs.depth, kPanelRowsB), 0.0);
        std::vector<std::vector<double>> a(cs.m, std::vector<double>(cs.depth));
        std::vector<std::vector<double>> b(cs.nn, std::vector<double>(cs.depth));
        for (std::size_t p = 0; p < cs.depth; ++p) {
            // One draw goes to both copies. Terms from k up to depth are filled too, so a product
            // that runs past k would pick up stray values.
            for (std::size_t i = 0; i < cs.m; ++i) A[PanelIndex(i, p, cs.depth, kPanelRowsA)] = a[i][p] = val(rng);
            for (std::size_t j = 0; j < cs.nn; ++j) B[PanelIndex(j, p, cs.depth, kPanelRowsB)] = b[j][p] = val(rng);
        }
        // With m = 13, ldc is 16, and rows 13 to 15 of each column must keep their old values.
        const std::size_t ldc = cs.m + 3;  // a leading dimension past the rows
        std::vector<double> C0(ldc * cs.nn);
        for (double& c : C0) c = val(rng);
        // The product adds to C, so each kernel starts from a fresh copy of C0.
        for (bool portable : {true, false}) {
            std::vector<double> C = C0;
            tolmaric::Ticker tick(nullptr);
            tolmaric::AddPanelProduct(cs.m, cs.nn, cs.k, cs.depth, A.data(), B.data(), C.data(), ldc, cs.upper,
                                      tick, portable);
            const std::string where = "m " + std::to_string(cs.m) + " nn " + std::to_string(cs.nn) + " k " +
                                      std::to_string(cs.k) + (portable ? " portable" : " fast");
            for (std::size_t j = 0; j < cs.nn; ++j) {
                for (std::size_t i = 0; i < ldc; ++i) {
                    const double before = C0[i + j * ldc];
                    const double got = C[i + j * ldc];
                    if (i >= cs.m) {
                        ASSERT_EQ(got, before) << where << " wrote past the rows at " << i << "," << j;
                        continue;
                    }
                    // The largest possible magnitude is 50 + 256 * 50 * 50 = 640050, which a
                    // double holds exactly, so the comparison needs no tolerance.
                    double want = before;
                    for (std::size_t p = 0; p < cs.k; ++p) want += a[i][p] * b[j][p];
                    // Either value is accepted here, but a partial sum still fails.
                    if (cs.upper && i > j) {
                        // Below the diagonal: its sum or untouched.
                        ASSERT_TRUE(got == want || got == before) << where << " at " << i << "," << j;
                    } else {
                        ASSERT_EQ(got, want) << where << " at " << i << "," << j;
                    }
                }
            }
        }
    }
}

}  // namespace
