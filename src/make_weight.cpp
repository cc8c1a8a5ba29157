// Making a weighting from its engine code; see make_weight.h.
#include "make_weight.h"

#include <cmath>

#include "brweight.h"
#include "cweight.h"
#include "expdecayweight.h"
#include "kspectrumweight.h"

namespace tolmaric {

// The caller owns the object, and must test for null before use because an unlisted code yields no
// weighting.
std::unique_ptr<I_WeightFactory> MakeWeight(int type, double param)
{
    switch (type) {
    case 0: return std::unique_ptr<I_WeightFactory>(new ConstantWeight());
    case 1: return std::unique_ptr<I_WeightFactory>(new ExpDecayWeight(param));
    case 2: return std::unique_ptr<I_WeightFactory>(new KSpectrumWeight(param));
    case 3: return std::unique_ptr<I_WeightFactory>(new BoundedRangeWeight(param));
    default: return nullptr;
    }
}

const char* WeightParamRequirement(int type, double param)
{
    switch (type) {
    // NaN would already fail the comparison; isfinite is there to turn away infinity.
    case 1: return std::isfinite(param) && param > 0.0 ? nullptr : "a finite number > 0";
    case 2:
    case 3: return std::isfinite(param) && param >= 1.0 ? nullptr : "a finite number >= 1";
    // Code 0 and unlisted codes both end here, so null does not show that MakeWeight knows the
    // code.
    default: return nullptr;
    }
}

}  // namespace tolmaric
