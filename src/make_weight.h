// Making a weighting (iweightfactory.h) from the engine's code and
// parameter, and what the parameter of each code must be.
#ifndef TOLMARIC_MAKE_WEIGHT_H
#define TOLMARIC_MAKE_WEIGHT_H

#include <memory>

#include "iweightfactory.h"

namespace tolmaric {

// The weighting of engine code `type` holding `param`: 0 ConstantWeight
// (param ignored), 1 ExpDecayWeight (lambda), 2 KSpectrumWeight (k),
// 3 BoundedRangeWeight (n).  Null for any other code; the caller decides how
// to report that.
std::unique_ptr<I_WeightFactory> MakeWeight(int type, double param);

// Whether the weighting of a valid code `type` can take `param`: exponential
// decay a finite lambda > 0, k-spectrum and bounded range a finite value
// >= 1, the constant weighting anything (it ignores the parameter).  Null
// when it can, else the requirement in words, e.g. "a finite number > 0".
const char* WeightParamRequirement(int type, double param);

}  // namespace tolmaric

#endif
