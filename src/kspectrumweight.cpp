/*
 * Tests k against the half-open run (floor_len, x_len], once the two lengths are in order.
 */
#include "kspectrumweight.h"

#include "errors.h"

int KSpectrumWeight::ComputeWeight(const unsigned& floor_len, const unsigned& x_len, double& weight)
{
    TOLMARIC_CHECK(x_len >= floor_len);
    weight = (k > static_cast<double>(floor_len) && k <= static_cast<double>(x_len)) ? 1.0 : 0.0;
    return 0;
}
