#include "cweight.h"

#include "errors.h"

int ConstantWeight::ComputeWeight(const unsigned& floor_len, const unsigned& x_len, double& weight)
{
    TOLMARIC_CHECK(x_len >= floor_len);
    // The difference is taken on the unsigned lengths; it is exact in double.
    weight = static_cast<double>(x_len - floor_len);
    return 0;
}
