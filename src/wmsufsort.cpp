// Suffix-array factory: SA-IS, or on request the MSufSort engine with SA-IS
// as the exact fall-back when the chain refinement exceeds its budget.
#include "wmsufsort.h"

#include <string>
#include <vector>

#include "errors.h"
#include "msufsort.h"
#include "progress.h"
#include "sais.h"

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
    // SA-IS reads the caller's text directly.  The suffix array is unique,
    // so either road gives the same result.
    if (road == tolmaric::SortRoad::InducedSorting) {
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
