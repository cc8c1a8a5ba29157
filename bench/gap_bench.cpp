// Benchmark of the gap-weighted subsequence kernel: the core behind
// gap_kernel() (its sparse route, its dense route and the route it chooses)
// against a plain dense dynamic program, side by side, lengths k = 1..5,
// lambda = 0.5.  One key=value line per workload: matching pairs and their
// share of the grid, median times, the ratio peer/chosen (and peer/sparse),
// the peak heap memory and whether all agree with the dense reference of
// tests/cpp/gap_reference.h (relative 1e-9).  Then the crossover sweep over
// uniform alphabets: sparse/dense route time against the share of matching
// pairs, from which the core's threshold is chosen.  Exit status 1 if any
// disagree.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "GapWeighted.h"
#include "bench_util.h"
#include "counted_heap.h"
#include "gap_reference.h"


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

double median_ms(const std::vector<double>& v)
{
    return bench::median(v);
}

struct Workload {
    std::string name;
    int alphabet, len;
    std::vector<double> weights;
    double target;
};

// Times the functions in turn, f0 f1 ... f0 f1 ..., runs times, so that a
// drift of the shared machine's speed hits all alike.  ms[i][r] is the time
// of fns[i] in round r; peak[i] its largest heap above the start.
void interleaved(int runs, const std::vector<std::function<void()>>& fns,
                 std::vector<std::vector<double>>& ms, std::vector<std::size_t>& peak)
{
    ms.assign(fns.size(), std::vector<double>());
    peak.assign(fns.size(), 0);
    for (int r = 0; r < runs; ++r) {
        for (std::size_t i = 0; i < fns.size(); ++i) {
            const std::size_t base = bench::heap_reset_peak();
            auto t0 = std::chrono::steady_clock::now();
            fns[i]();
            auto t1 = std::chrono::steady_clock::now();
            peak[i] = std::max(peak[i], bench::heap_peak() - base);
            ms[i].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
}

// Median over the rounds of num[r] / den[r].
double median_ratio(const std::vector<double>& num, const std::vector<double>& den)
{
    std::vector<double> q;
    for (std::size_t r = 0; r < num.size(); ++r) q.push_back(num[r] / den[r]);
    return median_ms(q);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const double lambda = 0.5;
    const int K = 5;
    const std::vector<Workload> workloads = {
        {"words_uniform", 5000, 4000, uniform(5000), 70},
        {"words_zipf1", 5000, 4000, zipf(5000, 1.0), 5},
        {"english_chars", 30, 2000, english(), 2.0},
        {"dna_1000", 4, 1000, uniform(4), 1.0},
        {"dna_4000", 4, 4000, uniform(4), 1.0},
    };
    std::mt19937_64 rng(20240601);
    bool all_agree = true;
    auto route_of = [&](GapRoute route, const std::vector<unsigned>& s,
                        const std::vector<unsigned>& t, int alphabet, double* out) {
        gw_kernel_route(out, s.data(), t.data(), static_cast<int>(s.size()),
                        static_cast<int>(t.size()), K, alphabet, lambda, 1, route);
    };
    for (const Workload& w : workloads) {
        const std::vector<unsigned> s = draw(rng, w.len, w.weights);
        const std::vector<unsigned> t = draw(rng, w.len, w.weights);
        double sp[K], dr[K], ch[K], de[K];
        std::vector<std::vector<double>> ms;
        std::vector<std::size_t> pk;
        interleaved(runs,
                    {[&] { route_of(GapRoute::sparse, s, t, w.alphabet, sp); },
                     [&] { route_of(GapRoute::dense, s, t, w.alphabet, dr); },
                     [&] { route_of(GapRoute::automatic, s, t, w.alphabet, ch); },
                     [&] { dense_gap<K>(de, s.data(), t.data(), w.len, w.len, lambda); }},
                    ms, pk);
        const double ms_sparse = median_ms(ms[0]), ms_droute = median_ms(ms[1]),
                     ms_chosen = median_ms(ms[2]), ms_peer = median_ms(ms[3]);
        const std::vector<double> ref = gapref::dense_gap(s, t, K, lambda);
        bool agree = true;
        for (int k = 0; k < K; ++k)
            for (double v : {sp[k], dr[k], ch[k], de[k]})
                agree = agree && std::fabs(v - ref[k]) <= 1e-9 * std::fabs(ref[k]);
        all_agree = all_agree && agree;
        const double share = sp[0] / (static_cast<double>(w.len) * w.len);
        const double ratio = median_ratio(ms[3], ms[2]);
        std::printf("workload=%s alphabet=%d len1=%d len2=%d k=1..%d lambda=%g pairs=%.0f "
                    "share=%.4f sparse_ms=%.3f dense_route_ms=%.3f chosen_ms=%.3f "
                    "peer_dense_ms=%.3f ratio=%.2f ratio_sparse=%.2f target=%g met=%s "
                    "peak_chosen_kb=%.0f peak_peer_kb=%.0f K5=%.6g agree=%s runs=%d\n",
                    w.name.c_str(), w.alphabet, w.len, w.len, K, lambda, sp[0], share, ms_sparse,
                    ms_droute, ms_chosen, ms_peer, ratio, median_ratio(ms[3], ms[0]), w.target,
                    ratio >= w.target ? "yes" : "no", pk[2] / 1024.0, pk[3] / 1024.0,
                    sp[K - 1], agree ? "yes" : "no", runs);
        std::fflush(stdout);
    }
    // The sparse route's two orders, level by level and one fused sweep,
    // on one pair each: times, peak heap, whether the sweep was taken and
    // whether the bits are the same.
    struct OrderCase {
        const char* name;
        int alphabet, len;
        std::vector<double> weights;
        double lambda;
    };
    const std::vector<OrderCase> orders = {
        {"english_300", 30, 300, english(), 0.5},  {"english_500", 30, 500, english(), 0.5},
        {"english_2000", 30, 2000, english(), 0.9}, {"english_2000", 30, 2000, english(), 0.5},
        {"words_4000", 5000, 4000, zipf(5000, 1.0), 0.9},
    };
    for (const OrderCase& c : orders) {
        const std::vector<unsigned> s = draw(rng, c.len, c.weights);
        const std::vector<unsigned> t = draw(rng, c.len, c.weights);
        double lv[K], fu[K];
        tolmaric::GapScratch scratch[2];
        auto order_of = [&](GapRoute route, tolmaric::GapScratch& sc, double* out) {
            tolmaric::GapKernel(sc, out, s.data(), t.data(), c.len, c.len, K, c.alphabet, c.lambda, 1, route);
        };
        std::vector<std::vector<double>> ms;
        std::vector<std::size_t> pk;
        interleaved(runs,
                    {[&] { scratch[0] = tolmaric::GapScratch(); order_of(GapRoute::sparse_levels, scratch[0], lv); },
                     [&] { scratch[1] = tolmaric::GapScratch(); order_of(GapRoute::sparse_fused, scratch[1], fu); }},
                    ms, pk);
        const bool same = std::memcmp(lv, fu, sizeof lv) == 0;
        all_agree = all_agree && same;
        std::printf("order workload=%s len=%d lambda=%g levels_ms=%.3f fused_ms=%.3f "
                    "levels_over_fused=%.2f peak_levels_kb=%.0f peak_fused_kb=%.0f fused=%s "
                    "identical=%s\n",
                    c.name, c.len, c.lambda, median_ms(ms[0]), median_ms(ms[1]),
                    median_ratio(ms[0], ms[1]), pk[0] / 1024.0, pk[1] / 1024.0,
                    scratch[1].last_fused() ? "yes" : "no", same ? "yes" : "no");
        std::fflush(stdout);
    }
    // Crossover: uniform alphabets, 2000 x 2000.
    for (int alphabet : {2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 24}) {
        const std::vector<unsigned> s = draw(rng, 2000, uniform(alphabet));
        const std::vector<unsigned> t = draw(rng, 2000, uniform(alphabet));
        double sp[K], dr[K];
        std::vector<std::vector<double>> ms;
        std::vector<std::size_t> pk;
        interleaved(runs,
                    {[&] { route_of(GapRoute::sparse, s, t, alphabet, sp); },
                     [&] { route_of(GapRoute::dense, s, t, alphabet, dr); }},
                    ms, pk);
        const double ms_sparse = median_ms(ms[0]), ms_droute = median_ms(ms[1]);
        std::printf("crossover alphabet=%d len=2000 share=%.4f sparse_ms=%.3f "
                    "dense_route_ms=%.3f sparse_over_dense=%.2f\n",
                    alphabet, sp[0] / 4e6, ms_sparse, ms_droute, median_ratio(ms[0], ms[1]));
        std::fflush(stdout);
    }
    return all_agree ? 0 : 1;
}
