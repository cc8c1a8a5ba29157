// Constant weighting: w(l) = 1, so W(floor_len, x_len) = x_len - floor_len
// and the kernel counts every common substring (with multiplicities).
#ifndef TOLMARIC_CWEIGHT_H
#define TOLMARIC_CWEIGHT_H

#include "iweightfactory.h"

class ConstantWeight : public I_WeightFactory {
public:
    ConstantWeight() {}
    ~ConstantWeight() override {}
    int ComputeWeight(const unsigned& floor_len, const unsigned& x_len, double& weight) override;
    bool WeighsEveryLength() const override { return true; }
};

#endif
