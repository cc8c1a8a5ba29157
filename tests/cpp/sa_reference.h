// Reference suffix sorters for the tests and fuzz targets: a naive sort by
// direct comparison (O(n^2 log n) in the worst case, obviously correct),
// prefix doubling (O(n log^2 n), for long texts whose keys are not bytes)
// and libdivsufsort on byte keys; and a linear-time checker of a suffix
// array that needs no reference.  Each orders suffixes by the symbols
// masked with `mask`: whole symbols by default, kSortKey for the 16-bit
// keys by which the sorters of the index order them.  A proper prefix
// sorts first.
#ifndef TOLMARIC_TESTS_SA_REFERENCE_H
#define TOLMARIC_TESTS_SA_REFERENCE_H

#include <divsufsort.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace saref {

typedef std::vector<unsigned> Text;

// The index's sorters compare the low 16 bits of each symbol.
const unsigned kSortKey = 0xFFFFu;
const unsigned kWholeSymbol = 0xFFFFFFFFu;

inline bool suffix_less(const Text& t, unsigned a, unsigned b, unsigned mask = kWholeSymbol)
{
    const unsigned n = static_cast<unsigned>(t.size());
    while (a < n && b < n) {
        const unsigned ka = t[a] & mask, kb = t[b] & mask;
        if (ka != kb) return ka < kb;
        ++a;
        ++b;
    }
    return a == n && b != n;
}

inline std::vector<unsigned> naive_sa(const Text& t, unsigned mask = kWholeSymbol)
{
    std::vector<unsigned> sa(t.size());
    std::iota(sa.begin(), sa.end(), 0u);
    std::sort(sa.begin(), sa.end(), [&](unsigned a, unsigned b) { return suffix_less(t, a, b, mask); });
    return sa;
}

// Prefix doubling: ranks of the first 2^h keys of every suffix.
inline std::vector<unsigned> doubling_sa(const Text& t, unsigned mask = kWholeSymbol)
{
    const unsigned n = static_cast<unsigned>(t.size());
    std::vector<unsigned> sa(n), rank(n), next(n);
    if (n == 0) return sa;
    std::iota(sa.begin(), sa.end(), 0u);
    for (unsigned i = 0; i < n; ++i) rank[i] = t[i] & mask;
    for (unsigned h = 1;; h *= 2) {
        // Rank 0 stands for the empty rest; ranks of real ones are shifted
        // by one (masked whole symbols may be 2^32 - 1, hence 64 bits).
        auto second = [&](unsigned i) { return i + h < n ? static_cast<unsigned long long>(rank[i + h]) + 1 : 0ull; };
        auto less = [&](unsigned a, unsigned b) {
            return rank[a] != rank[b] ? rank[a] < rank[b] : second(a) < second(b);
        };
        std::sort(sa.begin(), sa.end(), less);
        next[sa[0]] = 0;
        for (unsigned r = 1; r < n; ++r) next[sa[r]] = next[sa[r - 1]] + (less(sa[r - 1], sa[r]) ? 1 : 0);
        rank.swap(next);
        if (rank[sa[n - 1]] == n - 1 || h >= n) break;
    }
    return sa;
}

// A linear-time checker of a claimed suffix array: "" when sa is the suffix
// array of t under `mask`, else a description of the first fault found.  A
// permutation of 0..n-1 is the suffix array exactly when each suffix is
// below the next one: a smaller first key, or the same first key and a
// smaller rest.  The rests are suffixes too, so their order is read from
// the ranks (the empty rest ranks lowest).
inline std::string sa_fault(const Text& t, const std::vector<unsigned>& sa, unsigned mask = kWholeSymbol)
{
    const unsigned n = static_cast<unsigned>(t.size());
    if (sa.size() != n) return "length " + std::to_string(sa.size()) + " for a text of " + std::to_string(n);
    std::vector<long long> rank(n + 1, -2);
    rank[n] = -1;
    for (unsigned r = 0; r < n; ++r) {
        if (sa[r] >= n || rank[sa[r]] != -2)
            return "not a permutation at rank " + std::to_string(r) + " (" + std::to_string(sa[r]) + ")";
        rank[sa[r]] = r;
    }
    for (unsigned r = 1; r < n; ++r) {
        const unsigned a = sa[r - 1], b = sa[r];
        const unsigned ka = t[a] & mask, kb = t[b] & mask;
        if (ka < kb || (ka == kb && rank[a + 1] < rank[b + 1])) continue;
        return "suffixes " + std::to_string(a) + " and " + std::to_string(b) + " out of order at rank " +
               std::to_string(r);
    }
    return "";
}

// Whether every key of t (t[i] & mask) fits in a byte, as divsufsort_sa needs.
inline bool byte_keys(const Text& t, unsigned mask = kWholeSymbol)
{
    return std::all_of(t.begin(), t.end(), [mask](unsigned c) { return (c & mask) < 256; });
}

// libdivsufsort on the low byte of each symbol: the suffix array of t when
// byte_keys(t, mask) holds.  Throws std::runtime_error if the library fails.
inline std::vector<unsigned> divsufsort_sa(const Text& t)
{
    std::vector<sauchar_t> bytes(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) bytes[i] = static_cast<sauchar_t>(t[i] & 0xFFu);
    std::vector<saidx_t> sa(t.size());
    if (divsufsort(bytes.data(), sa.data(), static_cast<saidx_t>(t.size())) != 0)
        throw std::runtime_error("divsufsort failed");
    return std::vector<unsigned>(sa.begin(), sa.end());
}

}  // namespace saref

#endif
