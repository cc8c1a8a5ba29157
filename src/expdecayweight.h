// Exponential decay weighting: w(l) = lambda^(-l).  W is the geometric sum
//     W(floor_len, x_len) = (lambda^-floor_len - lambda^-x_len) / (lambda - 1).
// lambda > 1 favours short substrings, 0 < lambda < 1 long ones.  At
// lambda == 1 the closed form is 0/0; its limit x_len - floor_len (every
// length weighs 1) is returned instead, so no NaN reaches a kernel value.
// Where lambda^-floor_len and lambda^-x_len lie within a factor 2 of each
// other (lambda near 1) the difference is taken through expm1 and log1p, so
// W keeps full precision (a few units in the last place) for every lambda.
#ifndef TOLMARIC_EXPDECAYWEIGHT_H
#define TOLMARIC_EXPDECAYWEIGHT_H

#include "iweightfactory.h"

class ExpDecayWeight : public I_WeightFactory {
public:
    explicit ExpDecayWeight(const double& lambda) : lambda(lambda) {}
    ~ExpDecayWeight() override {}
    int ComputeWeight(const unsigned& floor_len, const unsigned& x_len, double& weight) override;
    bool WeighsEveryLength() const override { return true; }

    double lambda;  // the decay factor; set once, never changed
};

#endif
