// k-spectrum weighting: w(l) = 1 when l == k, else 0, so W is 1 exactly when
// the run floor_len + 1 .. x_len contains k.  The test is made in double
// precision, so a fractional k counts the run that contains it (k = 2.5
// behaves as k = 3: runs with floor_len <= 2 and x_len >= 3).
#ifndef TOLMARIC_KSPECTRUMWEIGHT_H
#define TOLMARIC_KSPECTRUMWEIGHT_H

#include "iweightfactory.h"

class KSpectrumWeight : public I_WeightFactory {
public:
    explicit KSpectrumWeight(const double& k) : k(k) {}
    ~KSpectrumWeight() override {}
    int ComputeWeight(const unsigned& floor_len, const unsigned& x_len, double& weight) override;

    double k;  // the substring length that counts; set once, never changed
};

#endif
