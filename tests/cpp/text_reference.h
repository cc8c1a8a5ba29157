// Generators of test texts, one set for every C++ test: uniform random
// texts over an alphabet, texts with copied runs and tandem repeats (ending
// in the sentinel 10), unary texts and runs, periodic texts, Fibonacci
// words, monotone texts, and concatenation.  Every random generator draws
// from the caller's std::mt19937, so a seed and a sequence of calls give
// the same texts on every run.
#ifndef TOLMARIC_TESTS_TEXT_REFERENCE_H
#define TOLMARIC_TESTS_TEXT_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace textref {

typedef std::vector<unsigned> Text;

// The sentinel symbol that closes every text of the index.
const unsigned kSentinel = 10;

// n symbols drawn uniformly from first, first + 1, ..., first + sigma - 1.
inline Text uniform(std::mt19937& rng, std::size_t n, unsigned sigma, unsigned first = 0)
{
    std::uniform_int_distribution<unsigned> d(0, sigma - 1);
    Text t(n);
    for (unsigned& c : t) c = first + d(rng);
    return t;
}

// uniform() from a generator of its own, seeded with `seed`.
inline Text seeded_uniform(std::size_t n, unsigned sigma, unsigned seed, unsigned first = 0)
{
    std::mt19937 rng(seed);
    return uniform(rng, n, sigma, first);
}

// The symbols of a string, one per char.
inline Text from_string(const std::string& s) { return Text(s.begin(), s.end()); }

inline Text unary(std::size_t n, unsigned symbol) { return Text(n, symbol); }

// The first n symbols of block, block, block, ...
inline Text repeat_to(const Text& block, std::size_t n)
{
    Text t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = block[i % block.size()];
    return t;
}

inline Text concat(std::initializer_list<Text> parts)
{
    Text t;
    for (const Text& p : parts) t.insert(t.end(), p.begin(), p.end());
    return t;
}

// The first n symbols of the Fibonacci word over a < b:
// f(0) = a, f(1) = a b, f(k) = f(k-1) f(k-2), i.e. a b a a b a b a ...
inline Text fibonacci(std::size_t n, unsigned a = 'a', unsigned b = 'b')
{
    Text prev(1, a), cur = {a, b};
    while (cur.size() < n) {
        Text next = cur;
        next.insert(next.end(), prev.begin(), prev.end());
        prev.swap(cur);
        cur.swap(next);
    }
    cur.resize(n);
    return cur;
}

// 0, 1, ..., n - 1 and n - 1, ..., 1, 0.
inline Text ascending(std::size_t n)
{
    Text t(n);
    std::iota(t.begin(), t.end(), 0u);
    return t;
}

inline Text descending(std::size_t n)
{
    Text t = ascending(n);
    std::reverse(t.begin(), t.end());
    return t;
}

// Runs of one of the symbols 0..sigma-1, each run 1..8 or 1..max_run long
// (either with probability 1/2): long runs next to short ones.
inline Text runs(std::mt19937& rng, std::size_t n, unsigned sigma = 4, unsigned max_run = 2000)
{
    Text t;
    t.reserve(n);
    while (t.size() < n) {
        const unsigned c = rng() % sigma, len = 1 + rng() % (rng() % 2 ? 8 : max_run);
        for (unsigned i = 0; i < len && t.size() < n; ++i) t.push_back(c);
    }
    return t;
}

// A text for the index: `n` symbols drawn from an alphabet of `sigma`
// values (never 0 or 10; some below 10 when sigma allows, so the sentinel
// does not always sort first), then, with `repeats`, runs copied from
// earlier in the text and tandem repeats, so that long common prefixes
// occur; the sentinel 10 is appended.
inline unsigned symbol_of(unsigned c)  // c in 0..: 1..9, 11, 12, ...
{
    return c < 9 ? c + 1 : c + 2;
}

inline Text random_text(std::mt19937& rng, unsigned n, unsigned sigma, bool repeats)
{
    std::vector<unsigned> alphabet(sigma);
    // A random window of the symbol codes, so that 10 falls at varying places.
    const unsigned first = std::uniform_int_distribution<unsigned>(0, 12)(rng);
    for (unsigned c = 0; c < sigma; ++c) alphabet[c] = symbol_of(first + c);
    std::uniform_int_distribution<unsigned> pick(0, sigma - 1);
    Text t;
    t.reserve(n + 1);
    while (t.size() < n) {
        const unsigned left = n - static_cast<unsigned>(t.size());
        const unsigned what = std::uniform_int_distribution<unsigned>(0, 9)(rng);
        if (repeats && t.size() >= 4 && what < 3) {
            // Copy of an earlier run, possibly overlapping (a tandem repeat).
            const unsigned from = std::uniform_int_distribution<unsigned>(0, static_cast<unsigned>(t.size()) - 1)(rng);
            const unsigned len = std::min(left, std::uniform_int_distribution<unsigned>(1, 400)(rng));
            for (unsigned k = 0; k < len; ++k) t.push_back(t[from + k]);
        } else {
            const unsigned len = std::min(left, std::uniform_int_distribution<unsigned>(1, 20)(rng));
            for (unsigned k = 0; k < len; ++k) t.push_back(alphabet[pick(rng)]);
        }
    }
    t.push_back(kSentinel);
    return t;
}

// Random strings over a fixed alphabet of `sigma` symbols, never the
// sentinel: 1..sigma for sigma <= 4, otherwise values spread over 1..65535.
// The source keeps a reference to rng.
struct SymbolSource {
    SymbolSource(unsigned sigma, std::mt19937& rng) : rng(rng)
    {
        std::uniform_int_distribution<unsigned> pick(1, 65535);
        while (alphabet.size() < sigma) {
            unsigned c = sigma <= 4 ? static_cast<unsigned>(alphabet.size()) + 1 : pick(rng);
            if (c == kSentinel) continue;
            alphabet.push_back(c);
        }
    }
    Text draw(std::size_t len)
    {
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        Text s(len);
        for (unsigned& c : s) c = alphabet[pick(rng)];
        return s;
    }
    std::mt19937& rng;
    Text alphabet;
};

}  // namespace textref

#endif
