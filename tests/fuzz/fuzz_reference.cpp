// The references of the libFuzzer targets (declared in fuzz_support.h).
// Built without sanitizers and coverage instrumentation.
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "kernel_reference.h"
#include "sa_reference.h"

namespace fuzz {

std::vector<double> dense_gap(const std::vector<unsigned>& s, const std::vector<unsigned>& t,
                              int kmax, double lambda)
{
    const std::size_t m = t.size();
    std::vector<double> K(kmax, 0.0);
    if (s.empty() || m == 0) return K;
    // prev[k][b] = S_(k+1)(a - 1, b); cur likewise for row a.
    std::vector<std::vector<double>> prev(kmax, std::vector<double>(m, 0.0)), cur = prev;
    for (std::size_t a = 0; a < s.size(); ++a) {
        for (int k = 0; k < kmax; ++k) {
            double row = 0.0;
            for (std::size_t b = 0; b < m; ++b) {
                double d = 0.0;
                if (s[a] == t[b]) {
                    if (k == 0)
                        d = 1.0;
                    else if (a > 0 && b > 0)
                        d = prev[k - 1][b - 1];
                }
                K[k] += d;
                row = d + lambda * row;
                cur[k][b] = row + lambda * prev[k][b];
            }
        }
        std::swap(prev, cur);
    }
    return K;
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
