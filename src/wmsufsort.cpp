// Suffix-array factory over the MSufSort engine, with an exact linear-time
// fall-back (SA-IS) for the texts whose chain refinement exceeds its budget.
#include "wmsufsort.h"

#include <string>
#include <vector>

#include "errors.h"
#include "msufsort.h"
#include "sais.h"

W_msufsort::W_msufsort() : engine(new MSufSort()) {}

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
        for (unsigned i = 0; i < n; ++i) sa[engine->ISA(i) - 1] = i;
        engine->ReleaseRanks();
    } else {
        // The refinement gave up on a pathological text: the rank array is
        // incomplete.  Sort again from scratch; the suffix array is unique.
        engine->ReleaseRanks();
        tolmaric::SuffixSortSAIS(copy.data(), n, sa, poll);
    }
    return 0;
}
