// The references of the libFuzzer targets (declared in fuzz_support.h).
// Built without sanitizers and coverage instrumentation.
#include <vector>

#include "fuzz_support.h"
#include "gap_reference.h"
#include "kernel_reference.h"
#include "sa_reference.h"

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

std::vector<unsigned> naive_sa(const std::vector<unsigned>& text, unsigned mask)
{
    return saref::naive_sa(text, mask);
}

}  // namespace fuzz
