/*
 * Weighs a run of lengths by capping its end at n.
 */
#include "brweight.h"

#include "errors.h"

int BoundedRangeWeight::ComputeWeight(const unsigned& floor_len, const unsigned& x_len, double& weight)
{
    TOLMARIC_CHECK(x_len >= floor_len);
    const double m = (n > static_cast<double>(x_len)) ? static_cast<double>(x_len) : n;
    // Subtracting as doubles lets n = 2, floor_len = 5 give -3, clamped to 0 below.
    const double v = m - static_cast<double>(floor_len);
    weight = (v < 0.0) ? 0.0 : v;
    return 0;
}
