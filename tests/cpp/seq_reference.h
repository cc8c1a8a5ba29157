// The sequence kernels from their definitions, by brute force on small
// inputs: weighted degree with shifts, (k, m)-mismatch (by enumerating
// every k-mer of the alphabet, and pairwise by the number of k-mers within
// m of both members of a pair), gappy pairs and reverse-complement k-mers
// by maps of features.  Sequences are vectors of codes 0 .. alphabet - 1.
#ifndef TOLMARIC_SEQ_REFERENCE_H
#define TOLMARIC_SEQ_REFERENCE_H

#include <cstddef>
#include <map>
#include <vector>

namespace seqref {

typedef std::vector<int> Seq;

inline bool same(const Seq& x, std::size_t i, const Seq& y, std::size_t j, std::size_t d)
{
    for (std::size_t t = 0; t < d; ++t)
        if (x[i + t] != y[j + t]) return false;
    return true;
}

// The weighted degree kernel term by term (x and y of one length).
inline double weighted_degree(const Seq& x, const Seq& y, int D, int S)
{
    const std::size_t L = x.size();
    double v = 0;
    for (int d = 1; d <= D; ++d) {
        const double beta = 2.0 * (D - d + 1) / (static_cast<double>(D) * (D + 1));
        const std::size_t dd = static_cast<std::size_t>(d);
        if (dd > L) continue;
        for (std::size_t i = 0; i + dd <= L; ++i) {
            double t = same(x, i, y, i, dd) ? 1 : 0;
            for (int s = 1; s <= S; ++s) {
                const std::size_t ss = static_cast<std::size_t>(s);
                if (i + ss + dd > L) continue;
                t += 1.0 / (2.0 * (s + 1)) * ((same(x, i + ss, y, i, dd) ? 1 : 0) + (same(x, i, y, i + ss, dd) ? 1 : 0));
            }
            v += beta * t;
        }
    }
    return v;
}

inline Seq revcomp(const Seq& u)
{
    Seq r(u.rbegin(), u.rend());
    for (int& c : r) c = 3 - c;
    return r;
}

inline Seq kmer(const Seq& x, std::size_t i, std::size_t k) { return Seq(x.begin() + i, x.begin() + i + k); }

// Phi of the k-spectrum, with reverse complements over canonical k-mers:
// Phi'(c) = Phi(c) + Phi(rc(c)).
inline std::map<Seq, double> spectrum(const Seq& x, int k, bool rc)
{
    std::map<Seq, double> phi;
    const std::size_t K = static_cast<std::size_t>(k);
    for (std::size_t i = 0; i + K <= x.size(); ++i) phi[kmer(x, i, K)] += 1;
    if (!rc) return phi;
    std::map<Seq, double> out;
    for (const auto& e : phi) {
        const Seq r = revcomp(e.first);
        const Seq& c = r < e.first ? r : e.first;
        if (out.count(c)) continue;
        const double a = phi.count(c) ? phi.at(c) : 0;
        const Seq rcc = revcomp(c);
        const double b = phi.count(rcc) ? phi.at(rcc) : 0;
        out[c] = a + b;
    }
    return out;
}

// Phi of the gappy pairs (u, g, v) as one key u g v, g in the middle.
inline std::map<Seq, double> gappy(const Seq& x, int k, int m, bool rc)
{
    std::map<Seq, double> phi;
    const std::size_t K = static_cast<std::size_t>(k);
    for (std::size_t i = 0; i + 2 * K <= x.size(); ++i) {
        for (int g = 0; g <= m; ++g) {
            const std::size_t j = i + K + static_cast<std::size_t>(g);
            if (j + K > x.size()) break;
            Seq key = kmer(x, i, K);
            key.push_back(1000 + g);
            const Seq v = kmer(x, j, K);
            key.insert(key.end(), v.begin(), v.end());
            phi[key] += 1;
        }
    }
    if (!rc) return phi;
    auto flip = [&](const Seq& key) {
        Seq u(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(K));
        Seq v(key.begin() + static_cast<std::ptrdiff_t>(K) + 1, key.end());
        Seq out = revcomp(v);
        out.push_back(key[K]);
        const Seq ru = revcomp(u);
        out.insert(out.end(), ru.begin(), ru.end());
        return out;
    };
    std::map<Seq, double> out;
    for (const auto& e : phi) {
        const Seq r = flip(e.first);
        const Seq& c = r < e.first ? r : e.first;
        if (out.count(c)) continue;
        const Seq rcc = flip(c);
        out[c] = (phi.count(c) ? phi.at(c) : 0) + (phi.count(rcc) ? phi.at(rcc) : 0);
    }
    return out;
}

inline double dot(const std::map<Seq, double>& a, const std::map<Seq, double>& b)
{
    double v = 0;
    for (const auto& e : a) {
        auto it = b.find(e.first);
        if (it != b.end()) v += e.second * it->second;
    }
    return v;
}

// The mismatch features by enumerating all alphabet^k k-mers a.
inline std::vector<double> mismatch_phi(const Seq& x, int k, int m, int alphabet, bool rc)
{
    const std::size_t K = static_cast<std::size_t>(k);
    std::size_t total = 1;
    for (int j = 0; j < k; ++j) total *= static_cast<std::size_t>(alphabet);
    std::vector<double> phi(total, 0);
    Seq a(K);
    for (std::size_t code = 0; code < total; ++code) {
        std::size_t c = code;
        for (std::size_t j = K; j-- > 0;) {
            a[j] = static_cast<int>(c % static_cast<std::size_t>(alphabet));
            c /= static_cast<std::size_t>(alphabet);
        }
        const Seq ra = rc ? revcomp(a) : a;
        if (rc && ra < a) continue;  // canonical k-mers only
        for (std::size_t i = 0; i + K <= x.size(); ++i) {
            int d = 0, e = 0;
            for (std::size_t j = 0; j < K; ++j) {
                d += x[i + j] != a[j];
                e += x[i + j] != ra[j];
            }
            phi[code] += (d <= m) + (rc ? (e <= m) : 0);
        }
    }
    return phi;
}

// The number of k-mers a within m of both b and c, for b and c at Hamming
// distance h: at the k - h agreeing positions a agrees or not (alphabet - 1
// ways, one mismatch to both), at the h others a equals b, equals c or
// neither (alphabet - 2 ways).
inline double both_within(int k, int m, int alphabet, int h)
{
    auto choose = [](int n, int r) {
        double v = 1;
        for (int t = 1; t <= r; ++t) v = v * (n - r + t) / t;
        return v;
    };
    double total = 0;
    for (int i = 0; i <= k - h; ++i) {
        for (int j1 = 0; j1 <= h; ++j1) {
            for (int j2 = 0; j1 + j2 <= h; ++j2) {
                const int j3 = h - j1 - j2;
                if (i + j2 + j3 > m || i + j1 + j3 > m) continue;
                double ways = choose(k - h, i) * std::pow(alphabet - 1.0, i) * choose(h, j1) *
                              choose(h - j1, j2) * std::pow(alphabet - 2.0, j3);
                total += ways;
            }
        }
    }
    return total;
}

// The mismatch kernel pairwise: sum over k-mer pairs of both_within().
inline double mismatch_pairwise(const Seq& x, const Seq& y, int k, int m, int alphabet)
{
    const std::size_t K = static_cast<std::size_t>(k);
    double v = 0;
    for (std::size_t i = 0; i + K <= x.size(); ++i)
        for (std::size_t j = 0; j + K <= y.size(); ++j) {
            int h = 0;
            for (std::size_t t = 0; t < K; ++t) h += x[i + t] != y[j + t];
            v += both_within(k, m, alphabet, h);
        }
    return v;
}

}  // namespace seqref

#endif
