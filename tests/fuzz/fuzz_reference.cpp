// The references of the libFuzzer targets (declared in fuzz_support.h).
// Built without sanitizers and coverage instrumentation.
#include <vector>

#include "esa_reference.h"
#include "fuzz_support.h"
#include "gap_reference.h"
#include "kernel_reference.h"

namespace fuzz {

std::vector<double> dense_gap(const std::vector<unsigned>& s, const std::vector<unsigned>& t,
                              int kmax, double lambda)
{
    return gapref::dense_gap(s, t, kmax, lambda);
}

double substring_kernel(const std::vector<unsigned>& text, const std::vector<unsigned>& seq,
                        int type, double param, const std::vector<double>& leaf)
{
    return kref::kernel_by_pairs(text, seq, type, param, leaf);
}

std::vector<unsigned> naive_sa(const std::vector<unsigned>& text)
{
    return esaref::naive_sa(text);
}

}  // namespace fuzz
