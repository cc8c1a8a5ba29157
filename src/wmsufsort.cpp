// Suffix-array factory: the MSufSort engine for long near-random texts, SA-IS
// for every other text (chosen before the sort, by ChooseSortRoad) and as the
// exact fall-back when the chain refinement exceeds its budget.
#include "wmsufsort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "errors.h"
#include "msufsort.h"
#include "progress.h"
#include "sais.h"

namespace tolmaric {

namespace {

const unsigned kMinRepetitiveLength = 1u << 16;
const unsigned kWindow = 32;      // keys per window
const unsigned kStride = 8;       // a window is sampled at every kStride-th position
const unsigned kCopies = 16;      // average samples per distinct window for "repetitive"
const uint64_t kBase = 0x9E3779B97F4A7C15ull;  // odd multiplier of the rolling hash

// Below this length SA-IS is taken whatever the text: the engine's fixed
// work (five tables of 65,536 entries, its stacks) outweighs its gain.
const unsigned kMinRefinementLength = 1u << 17;
// The refinement is taken from this sampled entropy on.  Measured, time
// against libdivsufsort (refinement / SA-IS): random bytes, 8 bits, 1.4-1.6 /
// 1.6-2.1; random DNA, 2 bits, 1.6-1.8 / 0.9; prose and Python source, 4.5-5
// bits, 1.6-3.0 / 1.0-1.3.
const double kMinRefinementEntropy = 7.5;
const unsigned kEntropySamples = 1u << 16;

}  // namespace

double SampledKeyEntropy(const unsigned* text, unsigned n)
{
    const unsigned samples = std::min(n, kEntropySamples);
    std::vector<unsigned> count(kKeySpace, 0u);
    for (unsigned i = 0; i < samples; ++i)
        ++count[text[static_cast<uint64_t>(i) * n / samples] & (kKeySpace - 1)];
    double h = 0;
    for (unsigned c : count) {
        if (c == 0) continue;
        const double p = static_cast<double>(c) / samples;
        h -= p * std::log2(p);
    }
    return h;
}

SortRoad ChooseSortRoad(const unsigned* text, unsigned n, Poll* poll)
{
    if (n < kMinRefinementLength || SampledKeyEntropy(text, n) < kMinRefinementEntropy)
        return SortRoad::InducedSorting;
    return LooksRepetitive(text, n, poll) ? SortRoad::InducedSorting : SortRoad::Refinement;
}

bool LooksRepetitive(const unsigned* text, unsigned n, Poll* poll)
{
    if (n < kMinRepetitiveLength) return false;
    const unsigned samples = (n - kWindow) / kStride + 1;
    const unsigned limit = samples / kCopies;
    // Open addressing over 64-bit window hashes, at most half full; 0 marks
    // an empty slot (a hash of 0 is stored as 1).
    unsigned size = 1;
    while (size < 2 * limit) size <<= 1;
    std::vector<uint64_t> table(size, 0);
    const unsigned mask = size - 1;

    uint64_t top = 1;  // kBase^(kWindow - 1)
    for (unsigned j = 1; j < kWindow; ++j) top *= kBase;
    uint64_t h = 0;
    for (unsigned j = 0; j < kWindow; ++j) h = h * kBase + (text[j] & (kKeySpace - 1));

    Ticker ticker(poll, 0);
    unsigned distinct = 0;
    for (unsigned i = 0;; ++i) {
        // h is the hash of the window text[i .. i + kWindow).
        if (i % kStride == 0) {
            const uint64_t v = h ? h : 1;
            unsigned slot = static_cast<unsigned>((v * kBase) >> 40) & mask;
            while (table[slot] != 0 && table[slot] != v) slot = (slot + 1) & mask;
            if (table[slot] == 0) {
                if (++distinct > limit) return false;
                table[slot] = v;
            }
        }
        if (i + kWindow >= n) break;
        if ((i & 0xffffu) == 0) ticker.Add(0x10000u);
        h = (h - (text[i] & (kKeySpace - 1)) * top) * kBase + (text[i + kWindow] & (kKeySpace - 1));
    }
    return true;
}

}  // namespace tolmaric

namespace {

// Positions whose ranks go into the suffix array between two ticks.
const unsigned kScatterBlock = 1u << 16;

}  // namespace

W_msufsort::W_msufsort() : engine(nullptr) {}

W_msufsort::~W_msufsort()
{
    delete engine;
}

int W_msufsort::ConstructSA(unsigned* text, const unsigned& n, unsigned*& sa)
{
    if (n == 0 || n > kMaxSortLength)
        throw tolmaric::input_error("cannot sort a text of " + std::to_string(n) +
                                    " symbols: lengths 1 to " + std::to_string(kMaxSortLength) +
                                    " are supported");
    // Repeats (prose, source, DNA, periods, runs, copies of a block) cost the
    // refinement many scans per symbol; SA-IS sorts such texts in linear
    // time, straight from the caller's text.  The suffix array is unique, so
    // either road gives the same result.
    if (tolmaric::ChooseSortRoad(text, n, poll) == tolmaric::SortRoad::InducedSorting) {
        tolmaric::SuffixSortSAIS(text, n, sa, poll);
        return 0;
    }
    if (!engine) engine = new MSufSort();
    // The engine sorts a private copy; the caller's text is never written.
    // An owning buffer, so that an allocation failure later in the sort
    // leaves nothing behind.
    std::vector<unsigned> copy;
    copy.reserve(n);
    AdviseHugePages(copy.data(), static_cast<std::size_t>(n) * sizeof(unsigned));
    copy.assign(text, text + n);
    // The caller's output array is the work array of the chains until the
    // ranks are turned into the suffix array.
    engine->SetPoll(poll);
    engine->Sort(copy.data(), n, sa);
    if (engine->Completed()) {
        tolmaric::Ticker ticker(poll, 0);
        for (unsigned begin = 0; begin < n; begin += kScatterBlock) {
            const unsigned end = n - begin > kScatterBlock ? begin + kScatterBlock : n;
            for (unsigned i = begin; i < end; ++i) sa[engine->ISA(i) - 1] = i;
            ticker.Add(end - begin);
        }
        engine->ReleaseRanks();
    } else {
        // The refinement gave up on a pathological text: the rank array is
        // incomplete.  Sort again from scratch; the suffix array is unique.
        engine->ReleaseRanks();
        tolmaric::SuffixSortSAIS(copy.data(), n, sa, poll);
    }
    return 0;
}
