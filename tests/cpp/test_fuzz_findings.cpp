// Defects of the core found by fuzzing (tests/fuzz), each as the smallest
// input that shows it: kernel values that come out NaN or lose their
// largest terms at the ends of the double range, and an internal check
// that failed on a text made of the sentinel alone.  Expected values are
// exact (closed forms, rounded to double).  The numerical range of the
// gap-weighted kernel is stated once, in src/GapWeighted.h.
// Once a defect is fixed, enable its test and drop its entry from
// known_issues in tests/fuzz/fuzz_entries.R (and the matching exclusion in
// the libFuzzer target named beside the test).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "GapWeighted.h"
#include "errors.h"
#include "expdecayweight.h"
#include "stringkernel.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Sum over the k-subsets of n equal positions of lambda^(span - k): a span
// of w positions starts at n - w + 1 places and holds C(w - 2, k - 2)
// choices of its inner members.  K_k of two runs of one symbol is the
// product of the two sums.
double run_sum(int n, int k, double lambda)
{
    if (k > n) return 0.0;
    if (k == 1) return n;
    double total = 0.0;
    for (int w = k; w <= n; ++w) {
        double c = 1.0;  // C(w - 2, k - 2)
        for (int i = 1; i <= k - 2; ++i) c = c * (w - 2 - (k - 2) + i) / i;
        total += (n - w + 1) * c * std::pow(lambda, w - k);
    }
    return total;
}

std::vector<double> sparse(int n1, int n2, int kmin, int kmax, double lambda)
{
    std::vector<unsigned> s(n1, 0), t(n2, 0);
    std::vector<double> out(kmax - kmin + 1, -1.0);
    GapWeightedSubsequences_Sparse(out.data(), s.data(), t.data(), n1, n2, kmax, 1, lambda, kmin);
    return out;
}

// Small lambda: U_k(a, b) of a contiguous chain is lambda^(2(k-1)); with
// the block factor (down to 1e-300) it left the double range and the chain
// was lost (the old values in the comments), although every such chain adds
// 1 to K_k.  The per-level binary scale keeps it.
TEST(GapWeightedNumericalRange, SmallLambdaKeepsLongChains)
{
    struct Case {
        int n1, n2, k;
        double lambda;
    };
    const Case cases[] = {
        {5, 4, 2, 1e-160},   // gave 0, exact 12
        {12, 12, 10, 1e-14}, // gave 0, exact 9
        {12, 12, 10, 1e-10}, // gave 8.99998888, exact 9.0000000108
        {300, 300, 40, 0.1}, // gave 2.43757e8, exact 2.44244e8
        {20, 20, 3, 1e-80},
    };
    for (const Case& c : cases) {
        const double want = run_sum(c.n1, c.k, c.lambda) * run_sum(c.n2, c.k, c.lambda);
        const double got = sparse(c.n1, c.n2, c.k, c.k, c.lambda)[0];
        EXPECT_NEAR(got, want, 1e-9 * want)
            << c.n1 << " x " << c.n2 << ", k " << c.k << ", lambda " << c.lambda;
    }
}

// Large lambda: where the exact value exceeds the double range the result
// must be +Inf; the division of an infinite sum by an infinite lambda^(2k)
// gave NaN.
TEST(GapWeightedNumericalRange, OverflowGivesInfNotNaN)
{
    const double lambdas[] = {1e80, 1e200};
    for (double lambda : lambdas) {
        const std::vector<double> got = sparse(8, 9, 1, 5, lambda);
        EXPECT_EQ(got[0], 72.0) << lambda;
        for (int k = 2; k <= 5; ++k) {
            const double want = run_sum(8, k, lambda) * run_sum(9, k, lambda);
            ASSERT_EQ(want, kInf);
            EXPECT_EQ(got[k - 1], kInf) << "k " << k << ", lambda " << lambda;
        }
    }
}

// lambda^-l overflows for lambda < 1: the run weight
// (lambda^-floor - lambda^-x) / (lambda - 1) is Inf - Inf = NaN once both
// powers overflow; the sum it stands for is +Inf.
TEST(ExpDecayWeightRange, OverflowGivesInfNotNaN)
{
    struct Case {
        double lambda;
        unsigned floor_len, x_len;
    };
    const Case cases[] = {{1e-200, 2, 3}, {1e-200, 1, 3}, {5e-324, 1, 2}, {0.5, 1100, 1200}};
    for (const Case& c : cases) {
        ExpDecayWeight w(c.lambda);
        double weight = 0.0;
        w.ComputeWeight(c.floor_len, c.x_len, weight);
        EXPECT_EQ(weight, kInf) << c.lambda << " " << c.floor_len << ".." << c.x_len;
    }
    // Through the engine: the text and the sequence share "1 1 2"; with the
    // smallest lambda every weight beyond length 0 overflows (gave NaN).
    std::vector<unsigned> text = {1, 1, 2, 10};
    std::vector<unsigned> x = {1, 1, 2};
    StringKernel sk(static_cast<unsigned>(text.size()), text.data(), 1, 5e-324, 0);
    sk.Set_Lvs();
    sk.PrecomputeVal();
    double v = 0.0;
    sk.Compute_K(x.data(), static_cast<unsigned>(x.size()), v);
    EXPECT_EQ(v, kInf);
}

// A text of two or more symbols, all of them the sentinel 10, used to pass
// the index's contract, and Compute_K then failed the internal check
// "floor_len <= matched_len" for every non-empty sequence.  The engine now
// refuses such a text at construction, as the wordkernel entry does.
// (tests/fuzz/fuzz_wordkernel.cpp checks the refusal too.)
TEST(StringKernel, TextOfSentinelsOnlyIsRefused)
{
    for (unsigned n = 2; n <= 4; ++n) {
        std::vector<unsigned> text(n, 10);
        EXPECT_THROW(StringKernel(n, text.data(), 0, 0.0, 0), tolmaric::input_error) << n << " sentinels";
    }
}

}  // namespace
