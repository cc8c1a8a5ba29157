// Suffix-array factory: the interface the index uses to obtain a suffix
// array, and its implementation over SA-IS or the MSufSort engine.
#ifndef TOLMARIC_WMSUFSORT_H
#define TOLMARIC_WMSUFSORT_H

#include "sort_limits.h"  // kMaxSortLength, kKeySpace

class MSufSort;

namespace tolmaric {
class Poll;
}

namespace tolmaric {

// The two ways W_msufsort can sort a text.
//  - InducedSorting (the default): SA-IS, linear whatever the text.
//    Measured through the factory against libdivsufsort, in one run with
//    both alternating: prose and program source 1.0-1.4, DNA 0.8-1.2,
//    random bytes 1.7-2.1, runs and periods 1.1-2.5 (bench/suffix_sort).
//  - Refinement: the chain refinement of MSufSort, with SA-IS as its exact
//    fall-back once its scan budget is spent.  It was measured slower than
//    SA-IS on every family of that benchmark, most on real text, whose long
//    repeats (copied lines, boilerplate, versions of one file) cost it many
//    scans per symbol: prose 1.7-2.0, source 2.6-3.2, random bytes 1.7-2.0
//    (also 16-bit random and Zipf symbols), and it holds 8-9 bytes per
//    symbol where SA-IS holds 1-2.  Kept as the reference the tests compare
//    the default road with.
enum class SortRoad { InducedSorting, Refinement };

}  // namespace tolmaric

class I_SAFactory {
public:
    virtual ~I_SAFactory() {}
    // Fills sa[0..n-1] with the suffix start positions in ascending order of
    // the suffixes (symbols compared on their low 16 bits, a proper prefix
    // first).  text[0..n-1] is only read; 1 <= n <= kMaxSortLength.
    // Returns 0.
    virtual int ConstructSA(unsigned* text, const unsigned& n, unsigned*& sa) = 0;
};

class W_msufsort : public I_SAFactory {
public:
    W_msufsort();
    ~W_msufsort() override;
    int ConstructSA(unsigned* text, const unsigned& n, unsigned*& sa) override;
    // Long sorts report their progress to `poll` (may be null, the default)
    // and stop by its tolmaric::interrupted.
    void SetPoll(tolmaric::Poll* p) { poll = p; }
    // The road of the following sorts (default InducedSorting).
    void SetRoad(tolmaric::SortRoad r) { road = r; }

private:
    W_msufsort(const W_msufsort&) = delete;
    W_msufsort& operator=(const W_msufsort&) = delete;
    MSufSort* engine;  // created by the first sort that takes the refinement
    tolmaric::Poll* poll = nullptr;
    tolmaric::SortRoad road = tolmaric::SortRoad::InducedSorting;
};

#endif
