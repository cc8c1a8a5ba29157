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
// fast: true when the text is long (at least 2^20 symbols) and the windows
// of 32 keys that start at every 8th position take on average 16 or more of
// these positions each (a period, a unary run, a Fibonacci word, one block
// repeated many times).  Reads the text once at most; stops as soon as it
// has seen too many distinct windows, which ordinary texts (DNA, natural
// text, random bytes) reach within a small fraction of their length.
// `poll` (may be null) is reported to while it reads.
bool LooksRepetitive(const unsigned* text, unsigned n, Poll* poll = nullptr);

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
    MSufSort* engine;
    tolmaric::Poll* poll = nullptr;
};

#endif
