// Suffix-array factory: the interface the index uses to obtain a suffix
// array, and its implementation over the MSufSort engine.
#ifndef TOLMARIC_WMSUFSORT_H
#define TOLMARIC_WMSUFSORT_H

#include "sort_limits.h"  // kMaxSortLength, kKeySpace

class MSufSort;

namespace tolmaric {
class Poll;
}

namespace tolmaric {

// A cheap test for texts that the chain refinement sorts slowly and SA-IS
// fast: true when the text has at least 2^16 symbols and the windows of 32
// keys that start at every 8th position take on average 16 or more of these
// positions each (a period, a unary run, a Fibonacci word, one block
// repeated many times).  Reads the text once at most; stops as soon as it
// has seen too many distinct windows, which ordinary texts (DNA, natural
// text, random bytes) reach within a small fraction of their length.
// `poll` (may be null) is reported to while it reads.
bool LooksRepetitive(const unsigned* text, unsigned n, Poll* poll = nullptr);

// The entropy in bits per symbol of the keys of up to 65,536 evenly spaced
// positions of text[0..n-1] (n >= 1): an estimate of the text's order-0
// entropy, 8 for random bytes, 2 for random DNA, 4 to 5 for prose and
// program source.
double SampledKeyEntropy(const unsigned* text, unsigned n);

// The two ways W_msufsort sorts a text: the chain refinement of MSufSort,
// or SA-IS straight away.
enum class SortRoad { Refinement, InducedSorting };

// The road W_msufsort takes for text[0..n-1], chosen by what each costs on
// such a text (measured against libdivsufsort on this project's benchmark
// families): the refinement only for long texts of near-random keys
// (SampledKeyEntropy at least 7.5 bits, LooksRepetitive false), where it
// takes about one member scan per symbol and beats SA-IS; SA-IS for all
// others, whose repeats (prose, source, DNA, runs, periods) cost the
// refinement many scans per symbol while SA-IS stays linear.
SortRoad ChooseSortRoad(const unsigned* text, unsigned n, Poll* poll = nullptr);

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

private:
    W_msufsort(const W_msufsort&) = delete;
    W_msufsort& operator=(const W_msufsort&) = delete;
    MSufSort* engine;  // created by the first sort that takes the refinement
    tolmaric::Poll* poll = nullptr;
};

#endif
