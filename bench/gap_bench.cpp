// Benchmark of the gap-weighted subsequence kernel: the sparse core behind
// gap_kernel() against a plain dense dynamic program, side by side, lengths
// k = 1..5, lambda = 0.5.  One key=value line per workload: matching pairs,
// median times of both, the ratio dense/sparse, the peak heap memory of each
// and whether both agree (relative 1e-9).  Exit status 1 if any disagree.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "GapWeighted.h"
#include "bench_util.h"
#include "counted_heap.h"

namespace {

// ---- The dense peer -------------------------------------------------------
// The classic recursion over the full |s| x |t| grid, keeping one previous
// row per length.  With U_k(a, b) the sum over chains of k matching pairs
// ending at (a, b) of lambda^((a - a_1) + (b - b_1)) and
//   Q_k(a, b) = sum over a' <= a, b' <= b of U_k(a', b') lambda^((a-a')+(b-b')),
//   U_1 = [s_a = t_b],  U_(k+1)(a, b) = [s_a = t_b] lambda^2 Q_k(a-1, b-1),
//   Q_k(a, b) = lambda Q_k(a-1, b) + R_k(a, b),  R_k(a, b) = lambda R_k(a, b-1) + U_k(a, b),
// and K_k = lambda^(2-2k) * sum of U_k.  The K lengths run in the inner loop
// so that their independent recurrences overlap.
template <int K>
void dense_gap(double* out, const unsigned* s, const unsigned* t, int n1, int n2, double lambda)
{
    // qprev[(b + 1) * K + k] = Q_(k+1)(a - 1, b); column 0 is all zero.
    std::vector<double> qprev(static_cast<std::size_t>(n2 + 1) * K, 0.0);
    std::vector<double> qcur(qprev.size(), 0.0);
    double sum[K] = {};
    const double l2 = lambda * lambda;
    for (int a = 0; a < n1; ++a) {
        double r[K] = {};
        const unsigned sa = s[a];
        for (int b = 0; b < n2; ++b) {
            const double m = sa == t[b] ? 1.0 : 0.0;
            const double* diag = &qprev[static_cast<std::size_t>(b) * K];
            const double* up = diag + K;
            double* qc = &qcur[static_cast<std::size_t>(b + 1) * K];
            for (int k = 0; k < K; ++k) {
                const double u = k == 0 ? m : m * l2 * diag[k - 1];
                sum[k] += u;
                r[k] = lambda * r[k] + u;
                qc[k] = lambda * up[k] + r[k];
            }
        }
        std::swap(qprev, qcur);
    }
    for (int k = 1; k <= K; ++k) out[k - 1] = sum[k - 1] * std::pow(lambda, 2.0 - 2.0 * k);
}

// ---- Workloads ------------------------------------------------------------
std::vector<unsigned> draw(std::mt19937_64& rng, int len, const std::vector<double>& weights)
{
    std::discrete_distribution<int> d(weights.begin(), weights.end());
    std::vector<unsigned> v(len);
    for (auto& x : v) x = static_cast<unsigned>(d(rng));
    return v;
}

std::vector<double> uniform(int n) { return std::vector<double>(n, 1.0); }

std::vector<double> zipf(int n, double exponent)
{
    std::vector<double> w(n);
    for (int r = 0; r < n; ++r) w[r] = 1.0 / std::pow(r + 1.0, exponent);
    return w;
}

// English running text: letters a..z in their usual frequencies (percent of
// letters), then space, period, comma and apostrophe (space about one in
// six characters).  30 symbols.
std::vector<double> english()
{
    const double letters[26] = {8.2, 1.5, 2.8, 4.3, 12.7, 2.2, 2.0, 6.1, 7.0, 0.15, 0.77, 4.0, 2.4,
                                6.7, 7.5, 1.9, 0.095, 6.0, 6.3, 9.1, 2.8, 0.98, 2.4, 0.15, 2.0, 0.074};
    std::vector<double> w(letters, letters + 26);
    w.push_back(18.0);  // space
    w.push_back(1.0);   // period
    w.push_back(1.1);   // comma
    w.push_back(0.3);   // apostrophe
    return w;
}

struct Workload {
    std::string name;
    int alphabet, len;
    std::vector<double> weights;
    double target;
};

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const double lambda = 0.5;
    const int K = 5;
    const std::vector<Workload> workloads = {
        {"words_uniform", 5000, 4000, uniform(5000), 50},
        {"words_zipf1", 5000, 4000, zipf(5000, 1.0), 4},
        {"english_chars", 30, 2000, english(), 1.4},
        {"dna_1000", 4, 1000, uniform(4), 0.5},
        {"dna_4000", 4, 4000, uniform(4), 0.5},
    };
    std::mt19937_64 rng(20240601);
    bool all_agree = true;
    for (const Workload& w : workloads) {
        const std::vector<unsigned> s = draw(rng, w.len, w.weights);
        const std::vector<unsigned> t = draw(rng, w.len, w.weights);
        double sp[K], de[K];
        std::vector<double> ts, td;
        std::size_t peak_sparse = 0, peak_dense = 0;
        for (int r = 0; r < runs; ++r) {
            const std::size_t base = bench::heap_reset_peak();
            auto t0 = std::chrono::steady_clock::now();
            GapWeightedSubsequences_Sparse(sp, s.data(), t.data(), w.len, w.len, K, w.alphabet,
                                           lambda, 1);
            auto t1 = std::chrono::steady_clock::now();
            peak_sparse = std::max(peak_sparse, bench::heap_peak() - base);
            bench::heap_reset_peak();
            auto t2 = std::chrono::steady_clock::now();
            dense_gap<K>(de, s.data(), t.data(), w.len, w.len, lambda);
            auto t3 = std::chrono::steady_clock::now();
            peak_dense = std::max(peak_dense, bench::heap_peak() - base);
            ts.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            td.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        }
        bool agree = true;
        for (int k = 0; k < K; ++k) agree = agree && std::fabs(sp[k] - de[k]) <= 1e-9 * std::fabs(de[k]);
        all_agree = all_agree && agree;
        const double ms_sparse = bench::median(ts), ms_dense = bench::median(td);
        const double ratio = ms_dense / ms_sparse;
        std::printf("workload=%s alphabet=%d len1=%d len2=%d k=1..%d lambda=%g pairs=%.0f "
                    "sparse_ms=%.3f dense_ms=%.3f ratio=%.2f target=%g met=%s "
                    "peak_sparse_kb=%.0f peak_dense_kb=%.0f K5=%.6g agree=%s runs=%d\n",
                    w.name.c_str(), w.alphabet, w.len, w.len, K, lambda, sp[0], ms_sparse,
                    ms_dense, ratio, w.target, ratio >= w.target ? "yes" : "no",
                    peak_sparse / 1024.0, peak_dense / 1024.0, sp[K - 1], agree ? "yes" : "no",
                    runs);
        std::fflush(stdout);
    }
    return all_agree ? 0 : 1;
}
