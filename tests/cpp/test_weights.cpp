// The four substring weightings: closed forms of W(floor_len, x_len), the
// summed weight of the lengths floor_len + 1 .. x_len, and the factory that
// picks them by engine weight code.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>

#include "brweight.h"
#include "cweight.h"
#include "errors.h"
#include "expdecayweight.h"
#include "make_weight.h"
#include "kspectrumweight.h"
#include "weight_reference.h"

using tolmaric::MakeWeight;
using tolmaric::WeightParamRequirement;

namespace {

// Engine weight codes.
enum Kind { kConstant = 0, kExp = 1, kSpectrum = 2, kRange = 3 };
const Kind kKinds[] = {kConstant, kExp, kSpectrum, kRange};

const char* name(int kind)
{
    static const char* const names[] = {"constant", "exponential", "spectrum", "boundrange"};
    return kind >= 0 && kind < 4 ? names[kind] : "?";
}

double weight_of(int kind, double param, unsigned floor_len, unsigned x_len)
{
    std::unique_ptr<I_WeightFactory> w = MakeWeight(kind, param);
    double weight = -12345.0;
    EXPECT_EQ(w->ComputeWeight(floor_len, x_len, weight), 0);
    return weight;
}

std::string run_label(int kind, double param, unsigned floor_len, unsigned x_len)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s param %.17g run %u..%u", name(kind), param, floor_len, x_len);
    return buf;
}

}  // namespace

TEST(Weights, FactoryPicksTheClassOfEachCode)
{
    EXPECT_EQ(typeid(*MakeWeight(0, 2.0)), typeid(ConstantWeight));
    EXPECT_EQ(typeid(*MakeWeight(1, 2.0)), typeid(ExpDecayWeight));
    EXPECT_EQ(typeid(*MakeWeight(2, 2.0)), typeid(KSpectrumWeight));
    EXPECT_EQ(typeid(*MakeWeight(3, 2.0)), typeid(BoundedRangeWeight));
    EXPECT_EQ(static_cast<ExpDecayWeight&>(*MakeWeight(1, 0.25)).lambda, 0.25);
    EXPECT_EQ(static_cast<KSpectrumWeight&>(*MakeWeight(2, 4.0)).k, 4.0);
    EXPECT_EQ(static_cast<BoundedRangeWeight&>(*MakeWeight(3, 7.5)).n, 7.5);
    for (int bad : {-1, 4, 5, 1000}) EXPECT_EQ(MakeWeight(bad, 1.0), nullptr) << bad;
}

// A weighting that says it weighs every length must (the collection
// kernel's walk by heavy chains relies on it); the others leave a length of
// weight 0 among the first ones.
TEST(Weights, WeighsEveryLengthAnswersTruly)
{
    for (int kind = 0; kind < 4; ++kind) {
        for (double param : {1.0, 2.0, 0.5}) {
            if (kind >= 2 && param < 1) continue;
            std::unique_ptr<I_WeightFactory> w = MakeWeight(kind, param);
            bool every = true;
            for (unsigned l = 1; l <= 40; ++l) every = every && weight_of(kind, param, l - 1, l) != 0.0;
            EXPECT_EQ(w->WeighsEveryLength(), every) << name(kind) << " param " << param;
        }
    }
}

TEST(Weights, ParameterRequirementOfEachCode)
{
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        int type;
        double param;
        bool ok;
    };
    const Case cases[] = {
        {0, nan, true}, {0, -inf, true}, {0, -3.0, true},  // ignored
        {1, 2.0, true}, {1, 0.5, true}, {1, 1.0, true}, {1, 5e-324, true}, {1, DBL_MAX, true},
        {1, 0.0, false}, {1, -0.5, false}, {1, nan, false}, {1, inf, false}, {1, -inf, false},
        {2, 1.0, true}, {2, 2.5, true}, {2, 1e9, true},
        {2, 0.999, false}, {2, 0.0, false}, {2, -1.0, false}, {2, nan, false}, {2, inf, false},
        {3, 1.0, true}, {3, 1.5, true},
        {3, 0.5, false}, {3, -2.0, false}, {3, nan, false}, {3, inf, false},
    };
    for (const Case& c : cases) {
        const char* req = WeightParamRequirement(c.type, c.param);
        EXPECT_EQ(req == nullptr, c.ok) << name(c.type) << " " << c.param;
    }
    EXPECT_STREQ(WeightParamRequirement(1, 0.0), "a finite number > 0");
    EXPECT_STREQ(WeightParamRequirement(2, 0.0), "a finite number >= 1");
    EXPECT_STREQ(WeightParamRequirement(3, 0.0), "a finite number >= 1");
}

TEST(Weights, ClosedFormsOnWorkedRuns)
{
    struct Case {
        Kind kind;
        double param;
        unsigned floor_len, x_len;
        double expected;
    };
    const Case cases[] = {
        {kConstant, 0.0, 2, 7, 5.0},
        {kConstant, 99.0, 0, 1, 1.0},          // the parameter is ignored
        {kExp, 2.0, 0, 2, 0.75},                // 1/2 + 1/4
        {kExp, 0.5, 0, 2, 6.0},                 // 2 + 4: increasing weights
        {kExp, 2.0, 1, 3, 0.375},               // 1/4 + 1/8
        {kExp, 1.0, 3, 8, 5.0},                 // limit of 0/0: every length weighs 1
        {kExp, 1.0, 0, 1, 1.0},
        {kSpectrum, 3.0, 2, 3, 1.0},
        {kSpectrum, 3.0, 0, 9, 1.0},
        {kSpectrum, 3.0, 3, 9, 0.0},
        {kSpectrum, 3.0, 0, 2, 0.0},
        {kSpectrum, 2.5, 2, 3, 1.0},            // a fractional k counts the run holding it
        {kSpectrum, 2.5, 0, 2, 0.0},
        {kSpectrum, 2.5, 3, 5, 0.0},
        {kRange, 4.0, 2, 9, 2.0},
        {kRange, 4.0, 5, 9, 0.0},
        {kRange, 4.0, 0, 3, 3.0},
        {kRange, 4.0, 4, 9, 0.0},
        {kRange, 2.5, 1, 3, 1.5},               // fractional n used as it is
        {kRange, 2.5, 2, 3, 0.5},
        {kRange, 2.5, 0, 2, 2.0},
        // Lengths near the top of the unsigned range: differences are taken
        // on the unsigned values, exponents negated only after conversion.
        {kConstant, 0, 4000000000u, 4000000005u, 5.0},
        {kRange, 5e9, 4000000000u, 4000000005u, 5.0},
        {kSpectrum, 4000000003.0, 4000000000u, 4000000005u, 1.0},
        // lambda^-l underflows to 0; the run from 0 keeps 1/(lambda - 1).
        {kExp, 2.0, 0, 4000000000u, 1.0},
        {kExp, 2.0, 4000000000u, 4000000001u, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(run_label(c.kind, c.param, c.floor_len, c.x_len));
        EXPECT_DOUBLE_EQ(weight_of(c.kind, c.param, c.floor_len, c.x_len), c.expected);
    }
}

TEST(Weights, EmptyRunWeighsZeroForEveryKindAndParameter)
{
    const double params[] = {0.5, 1.0, 2.0, 3.0, 2.5};
    const unsigned lens[] = {0, 1, 3, 300, 4000000000u};
    for (Kind kind : kKinds) {
        for (double param : params) {
            for (unsigned len : lens) {
                SCOPED_TRACE(run_label(kind, param, len, len));
                EXPECT_EQ(weight_of(kind, param, len, len), 0.0);
            }
        }
    }
}

// W is additive over adjacent runs, so the kernel does not depend on how
// the engine cuts the lengths into runs; and it is the sum of the
// per-length reference weights.
TEST(Weights, AdditiveAndEqualToPerLengthSums)
{
    struct P {
        Kind kind;
        double param;
    };
    const P ps[] = {{kConstant, 0}, {kExp, 2.0}, {kExp, 0.5}, {kExp, 1.0}, {kExp, 1.1},
                    {kSpectrum, 1}, {kSpectrum, 4}, {kSpectrum, 2.5}, {kRange, 1},
                    {kRange, 5}, {kRange, 2.5}};
    for (const P& p : ps) {
        for (unsigned a = 0; a <= 8; ++a) {
            for (unsigned b = a; b <= 8; ++b) {
                const double ab = weight_of(p.kind, p.param, a, b);
                const double sum = static_cast<double>(wref::summed_weight(p.kind, p.param, a, b));
                EXPECT_NEAR(ab, sum, 1e-12 * sum + 1e-15) << run_label(p.kind, p.param, a, b);
                for (unsigned c = b; c <= 8; ++c) {
                    const double bc = weight_of(p.kind, p.param, b, c);
                    const double ac = weight_of(p.kind, p.param, a, c);
                    EXPECT_NEAR(ab + bc, ac, 1e-12 * std::fabs(ac) + 1e-15)
                        << name(p.kind) << " " << p.param << " " << a << " " << b << " " << c;
                }
            }
        }
    }
}

// Near lambda = 1 the closed form (lambda^-a - lambda^-b) / (lambda - 1)
// cancels (it lost 6e-5 relative at lambda = 1 - 1e-12); the weight must
// stay within 1e-12 of the long-double sum for every lambda and run.
TEST(Weights, ExponentialKeepsFullPrecisionForEveryLambda)
{
    const double lambdas[] = {1 - 1e-12, 1 + 1e-12, 1 - 1e-9,  1 + 1e-9, 1 - 1e-6, 1 + 1e-6,
                              1 - 1e-3,  1 + 1e-3,  0.9,       1.1,      0.6,      1.5,
                              0.5,       2.0,       3.0,       0.2,      1 - 0x1p-53, 1 + 0x1p-52};
    struct Run {
        unsigned a, b;
    };
    const Run runs[] = {{0, 1}, {0, 2}, {3, 4}, {0, 100}, {50, 60}, {1000, 1001}, {0, 3000},
                        {2000, 2500}, {399, 400}};
    int checked = 0;
    for (double lambda : lambdas) {
        for (const Run& r : runs) {
            const long double want = wref::summed_weight(kExp, lambda, r.a, r.b);
            // Only where the sum is a normal double (lambda < 1 grows fast).
            if (!(want < DBL_MAX / 4 && want > DBL_MIN * 4)) continue;
            const double got = weight_of(kExp, lambda, r.a, r.b);
            const double rel = static_cast<double>(std::fabs((got - want) / want));
            EXPECT_LE(rel, 1e-12) << run_label(kExp, lambda, r.a, r.b);
            ++checked;
        }
    }
    EXPECT_GT(checked, 120);
}

TEST(Weights, ReversedRunIsAnInvariantFailure)
{
    for (Kind kind : kKinds) {
        std::unique_ptr<I_WeightFactory> w = MakeWeight(kind, 2.0);
        double weight = 0.0;
        EXPECT_THROW(w->ComputeWeight(3, 2, weight), tolmaric::invariant_error) << name(kind);
    }
}
