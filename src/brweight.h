// Bounded-range weighting: w(l) = 1 when l <= n, else 0, so
//     W(floor_len, x_len) = max(0, min(n, x_len) - floor_len).
// For a whole n this counts the lengths of the run that do not exceed n; a
// fractional n is used as it is (n = 2.5 gives 1.5 for the run 2..3), which
// amounts to the last length below n weighing its fractional part.
#ifndef TOLMARIC_BRWEIGHT_H
#define TOLMARIC_BRWEIGHT_H

#include "iweightfactory.h"

class BoundedRangeWeight : public I_WeightFactory {
public:
    explicit BoundedRangeWeight(const double& n) : n(n) {}
    ~BoundedRangeWeight() override {}
    int ComputeWeight(const unsigned& floor_len, const unsigned& x_len, double& weight) override;

    double n;  // the largest substring length that counts; set once, never changed
};

#endif
