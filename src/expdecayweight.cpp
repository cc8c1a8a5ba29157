#include "expdecayweight.h"

#include <cmath>

#include "errors.h"

int ExpDecayWeight::ComputeWeight(const unsigned& floor_len, const unsigned& x_len, double& weight)
{
    TOLMARIC_CHECK(x_len >= floor_len);
    if (floor_len == x_len) {
        weight = 0.0;
        return 0;
    }
    if (lambda == 1.0) {
        // Limit of the geometric sum: every length of the run weighs 1.
        weight = static_cast<double>(x_len - floor_len);
        return 0;
    }
    // Exponents are negated after the conversion: negating an unsigned
    // length would wrap around.
    const double a = std::pow(lambda, -static_cast<double>(floor_len));
    const double b = std::pow(lambda, -static_cast<double>(x_len));
    if (b <= 0.5 * a || b >= 2.0 * a) {
        // a and b at least a factor 2 apart: a - b loses at most one bit.
        weight = (a - b) / (lambda - 1.0);
    } else {
        // a and b close (lambda near 1 or a short run): a - b would cancel,
        // so a - b = a * (1 - lambda^-n) with n = x_len - floor_len is taken
        // as -a * expm1(-n * log(lambda)).  lambda lies in (0.5, 2) here,
        // so lambda - 1 is exact and log1p of it loses nothing.
        const double lm1 = lambda - 1.0;
        const double n = static_cast<double>(x_len - floor_len);
        weight = -a * std::expm1(-n * std::log1p(lm1)) / lm1;
    }
    // For lambda < 1 both powers can overflow (lambda^-l grows with l); the
    // closed form then reads Inf - Inf.  Every term of the sum is positive
    // and the largest alone is beyond the double range, so the sum is +Inf.
    if (std::isnan(weight)) weight = HUGE_VAL;
    return 0;
}
