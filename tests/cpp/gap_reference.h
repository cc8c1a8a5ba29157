// Reference values of the gap-weighted subsequence kernel for the tests,
// the fuzz targets and the benchmarks: one dense program and the definition
// itself.  Neither shares anything with the core: no blocks, no scale, no
// range-sum trees.
#ifndef TOLMARIC_GAP_REFERENCE_H
#define TOLMARIC_GAP_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace gapref {

// K_1 .. K_kmax by a dense program over all position pairs, in plain double,
// on the gap weights themselves (no power of lambda is divided out, so a
// value is kept wherever it is a double):
//   D_1(a, b) = [s_a = t_b],
//   D_k(a, b) = [s_a = t_b] * S_(k-1)(a - 1, b - 1),
//   S_k(a, b) = sum over a' <= a, b' <= b of D_k(a', b') lambda^((a-a')+(b-b')),
//   K_k = sum over (a, b) of D_k(a, b).
// S is built from row sums (R_k(a, b) = D_k(a, b) + lambda R_k(a, b-1),
// S_k(a, b) = R_k(a, b) + lambda S_k(a-1, b)), so every step adds
// non-negative terms.  O(kmax |s| |t|) time, O(kmax |t|) memory.
inline std::vector<double> dense_gap(const std::vector<unsigned>& s,
                                     const std::vector<unsigned>& t, int kmax, double lambda)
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

// K_k from the definition: every pair of increasing index tuples spelling
// the same subsequence adds lambda^(g(i) + g(j)), g = span - k, each power
// the standard pow.  Exponential: tiny inputs only.
inline double brute_gap(const std::vector<unsigned>& s, const std::vector<unsigned>& t, int k,
                        double lambda)
{
    struct Occ {
        std::vector<unsigned> word;
        int gaps;
    };
    auto all = [k](const std::vector<unsigned>& x) {
        std::vector<Occ> res;
        std::vector<int> idx;
        std::function<void(int)> rec = [&](int from) {
            if (static_cast<int>(idx.size()) == k) {
                Occ o;
                for (int i : idx) o.word.push_back(x[i]);
                o.gaps = idx.back() - idx.front() + 1 - k;
                res.push_back(o);
                return;
            }
            for (int i = from; i < static_cast<int>(x.size()); ++i) {
                idx.push_back(i);
                rec(i + 1);
                idx.pop_back();
            }
        };
        rec(0);
        return res;
    };
    double sum = 0.0;
    for (const Occ& p : all(s))
        for (const Occ& q : all(t))
            if (p.word == q.word) sum += std::pow(lambda, p.gaps + q.gaps);
    return sum;
}

// Number of pairs of equal contiguous windows of length k: K_k in the limit
// of a tiny lambda, where every skipped position costs a factor below any
// double that matters.
inline double equal_windows(const std::vector<unsigned>& s, const std::vector<unsigned>& t,
                            int k)
{
    double n = 0;
    if (k < 1) return 0;
    for (std::size_t a = 0; a + k <= s.size(); ++a)
        for (std::size_t b = 0; b + k <= t.size(); ++b) {
            bool eq = true;
            for (int i = 0; i < k && eq; ++i) eq = s[a + i] == t[b + i];
            n += eq;
        }
    return n;
}

}  // namespace gapref

#endif
