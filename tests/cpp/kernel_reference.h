// Slow, obviously correct references for the substring-weighted kernel
//     k(text, seq) = sum over non-empty strings u of
//                    occ_text(u) * occ_seq(u) * w(|u|).
// Texts here are given without the sentinel.
//
// The per-length weight w(l) is that of weight_reference.h.
#ifndef TOLMARIC_TESTS_KERNEL_REFERENCE_H
#define TOLMARIC_TESTS_KERNEL_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <vector>

#include "weight_reference.h"

namespace kref {

// The per-length weight w(l) of engine weight code `type`.
using wref::length_weight;

// Straight from the definition: every distinct substring u of seq with its
// count, times its occurrences in text found by trying every start.
inline double kernel_by_definition(const std::vector<unsigned>& text, const std::vector<unsigned>& seq,
                                   int type, double param)
{
    std::map<std::vector<unsigned>, double> in_seq;
    for (std::size_t a = 0; a < seq.size(); ++a) {
        for (std::size_t b = a + 1; b <= seq.size(); ++b) {
            in_seq[std::vector<unsigned>(seq.begin() + a, seq.begin() + b)] += 1.0;
        }
    }
    double sum = 0.0;
    for (const auto& e : in_seq) {
        const std::vector<unsigned>& u = e.first;
        double occ = 0.0;
        for (std::size_t s = 0; s + u.size() <= text.size(); ++s) {
            if (std::equal(u.begin(), u.end(), text.begin() + s)) occ += 1.0;
        }
        sum += occ * e.second * length_weight(type, param, static_cast<unsigned>(u.size()));
    }
    return sum;
}

// The same sum regrouped by position pairs: a common substring of length l
// starts at (a, b) exactly when l <= LCE(a, b), the longest common extension
// of text[a..] and seq[b..].  Each text position a counts leaf[a] (1 when
// leaf is empty).  O(|text| * |seq|) time, O(|seq|) memory.
inline double kernel_by_pairs(const std::vector<unsigned>& text, const std::vector<unsigned>& seq,
                              int type, double param, const std::vector<double>& leaf = {})
{
    const std::size_t n = text.size(), m = seq.size();
    std::vector<double> cum(std::min(n, m) + 1, 0.0);  // cum[l] = w(1) + ... + w(l)
    for (std::size_t l = 1; l < cum.size(); ++l) {
        cum[l] = cum[l - 1] + length_weight(type, param, static_cast<unsigned>(l));
    }
    std::vector<unsigned> next(m + 1, 0), cur(m + 1, 0);  // LCE rows for a + 1 and a
    double sum = 0.0;
    for (std::size_t a = n; a-- > 0;) {
        const double la = leaf.empty() ? 1.0 : leaf[a];
        for (std::size_t b = m; b-- > 0;) {
            cur[b] = (text[a] == seq[b]) ? next[b + 1] + 1 : 0;
            sum += la * cum[cur[b]];
        }
        cur[m] = 0;
        std::swap(cur, next);
    }
    return sum;
}

}  // namespace kref

#endif
