// Per-length reference weights of the four substring weightings, for tests
// and benchmarks.
//
// length_weight(type, param, l) is the weight of the single length l under
// engine weight code `type` (0 constant, 1 exponential decay, 2 k-spectrum,
// 3 bounded range): its sum over the lengths p + 1 .. l is the summed weight
// W(p, l) that each weighting class computes in closed form.  For whole
// parameters it is the textbook weight (1; lambda^-l; 1 at l = k; 1 for
// l <= n).  For fractional ones it is W(l - 1, l) of the closed forms, which
// stay additive over runs: k = 2.5 weighs l = 3, n = 2.5 weighs l = 3 by 0.5.
#ifndef TOLMARIC_TESTS_WEIGHT_REFERENCE_H
#define TOLMARIC_TESTS_WEIGHT_REFERENCE_H

#include <algorithm>
#include <cmath>

namespace wref {

inline double length_weight(int type, double param, unsigned l)
{
    const double dl = static_cast<double>(l);
    switch (type) {
    case 0: return 1.0;
    case 1: return param == 1.0 ? 1.0 : std::pow(param, -dl);
    case 2: return (param > dl - 1.0 && param <= dl) ? 1.0 : 0.0;
    case 3: return std::max(0.0, std::min(1.0, param - (dl - 1.0)));
    }
    return 0.0;
}

// W(p, l) as the sum of the per-length weights p + 1 .. l, in long double
// (64-bit mantissa on x86-64), exponential weights as powl: a reference for
// the closed forms with about 11 bits to spare.  Slow: one term per length.
inline long double summed_weight(int type, double param, unsigned p, unsigned l)
{
    long double sum = 0.0L;
    for (unsigned m = p + 1; m <= l && m > p; ++m) {
        sum += type == 1 ? std::pow(static_cast<long double>(param), -static_cast<long double>(m))
                         : static_cast<long double>(length_weight(type, param, m));
    }
    return sum;
}

}  // namespace wref

#endif
