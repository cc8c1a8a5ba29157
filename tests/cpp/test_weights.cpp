// The four substring weightings: closed forms of W(floor_len, x_len), the
// summed weight of the lengths floor_len + 1 .. x_len.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "brweight.h"
#include "cweight.h"
#include "errors.h"
#include "expdecayweight.h"
#include "kspectrumweight.h"

namespace {

enum Kind { kConstant, kExp, kSpectrum, kRange };

std::unique_ptr<I_WeightFactory> make(Kind kind, double param)
{
    switch (kind) {
    case kConstant: return std::unique_ptr<I_WeightFactory>(new ConstantWeight());
    case kExp: return std::unique_ptr<I_WeightFactory>(new ExpDecayWeight(param));
    case kSpectrum: return std::unique_ptr<I_WeightFactory>(new KSpectrumWeight(param));
    case kRange: return std::unique_ptr<I_WeightFactory>(new BoundedRangeWeight(param));
    }
    return nullptr;
}

const char* name(Kind kind)
{
    switch (kind) {
    case kConstant: return "constant";
    case kExp: return "exponential";
    case kSpectrum: return "spectrum";
    case kRange: return "boundrange";
    }
    return "?";
}

double weight_of(Kind kind, double param, unsigned floor_len, unsigned x_len)
{
    std::unique_ptr<I_WeightFactory> w = make(kind, param);
    double weight = -12345.0;
    EXPECT_EQ(w->ComputeWeight(floor_len, x_len, weight), 0);
    return weight;
}

struct Case {
    Kind kind;
    double param;
    unsigned floor_len, x_len;
    double expected;
};

}  // namespace

TEST(Weights, ClosedFormsOnWorkedRuns)
{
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.kind)) + " param " + std::to_string(c.param) + " run " +
                     std::to_string(c.floor_len) + ".." + std::to_string(c.x_len));
        EXPECT_DOUBLE_EQ(weight_of(c.kind, c.param, c.floor_len, c.x_len), c.expected);
    }
}

TEST(Weights, EmptyRunWeighsZeroForEveryKindAndParameter)
{
    const Kind kinds[] = {kConstant, kExp, kSpectrum, kRange};
    const double params[] = {0.5, 1.0, 2.0, 3.0, 2.5};
    const unsigned lens[] = {0, 1, 3, 300, 4000000000u};
    for (Kind kind : kinds) {
        for (double param : params) {
            for (unsigned len : lens) {
                SCOPED_TRACE(std::string(name(kind)) + " " + std::to_string(param) + " " +
                             std::to_string(len));
                EXPECT_EQ(weight_of(kind, param, len, len), 0.0);
            }
        }
    }
}

// W is additive over adjacent runs, so the kernel does not depend on how
// the engine cuts the lengths into runs; and it agrees with the per-length
// sum where the per-length weight is defined (whole parameters).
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
                for (unsigned c = b; c <= 8; ++c) {
                    const double ab = weight_of(p.kind, p.param, a, b);
                    const double bc = weight_of(p.kind, p.param, b, c);
                    const double ac = weight_of(p.kind, p.param, a, c);
                    EXPECT_NEAR(ab + bc, ac, 1e-12 * std::fabs(ac) + 1e-15)
                        << name(p.kind) << " " << p.param << " " << a << " " << b << " " << c;
                }
            }
        }
        if (p.param != std::floor(p.param)) continue;
        for (unsigned a = 0; a <= 8; ++a) {
            for (unsigned b = a; b <= 8; ++b) {
                double sum = 0.0;
                for (unsigned l = a + 1; l <= b; ++l) {
                    switch (p.kind) {
                    case kConstant: sum += 1.0; break;
                    case kExp: sum += std::pow(p.param, -static_cast<double>(l)); break;
                    case kSpectrum: sum += (l == p.param) ? 1.0 : 0.0; break;
                    case kRange: sum += (l <= p.param) ? 1.0 : 0.0; break;
                    }
                }
                EXPECT_NEAR(weight_of(p.kind, p.param, a, b), sum, 1e-12 * sum + 1e-15)
                    << name(p.kind) << " " << p.param << " " << a << ".." << b;
            }
        }
    }
}

// Lengths near the top of the unsigned range: differences must be taken on
// the unsigned values and exponents negated only after conversion.
TEST(Weights, LargeLengthsDoNotWrap)
{
    EXPECT_DOUBLE_EQ(weight_of(kConstant, 0, 4000000000u, 4000000005u), 5.0);
    EXPECT_DOUBLE_EQ(weight_of(kRange, 5e9, 4000000000u, 4000000005u), 5.0);
    EXPECT_DOUBLE_EQ(weight_of(kSpectrum, 4000000003.0, 4000000000u, 4000000005u), 1.0);
    // lambda^-l underflows to 0 for large l; the run starting at 0 keeps 1/(lambda-1).
    EXPECT_DOUBLE_EQ(weight_of(kExp, 2.0, 0, 4000000000u), 1.0);
    EXPECT_DOUBLE_EQ(weight_of(kExp, 2.0, 4000000000u, 4000000001u), 0.0);
}

TEST(Weights, ReversedRunIsAnInvariantFailure)
{
    const Kind kinds[] = {kConstant, kExp, kSpectrum, kRange};
    for (Kind kind : kinds) {
        std::unique_ptr<I_WeightFactory> w = make(kind, 2.0);
        double weight = 0.0;
        EXPECT_THROW(w->ComputeWeight(3, 2, weight), tolmaric::invariant_error) << name(kind);
    }
}
