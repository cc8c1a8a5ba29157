// LCP construction: the interface through which the index fills its LCP
// table, and its implementation by the linear-time algorithm of Kasai et al.
#ifndef TOLMARIC_WKASAILCP_H
#define TOLMARIC_WKASAILCP_H

#include "lcp.h"

namespace tolmaric {
class Poll;
class Ticker;

// No stop symbol: comparisons run to the end of the text (no text of the
// index holds this value; its symbols lie in 1..65535).
constexpr unsigned kNoStop = ~0u;

// Kasai et al. over T[0..n-1] with its suffix array SA[0..n-1]: out[r] = the
// length of the common prefix of the suffixes of ranks r-1 and r (out[0] =
// 0), where a common prefix never extends over the symbol `stop`.  The
// linear bound stands with a stop too: the suffix after one that shares h
// symbols with its predecessor shares at least h-1 with its own (the
// shortened prefix holds no stop symbol either).  rank[0..n-1] is scratch
// and receives the inverse suffix array.  Ticks `tick` once per position in
// each of its two passes.
void KasaiLCP(const unsigned* T, unsigned n, const unsigned* SA, unsigned* rank, unsigned* out,
              Ticker& tick, unsigned stop = kNoStop);

// The same on `threads` threads of the pool (thread_pool.h): the inverse
// suffix array by ranges of ranks, then the text cut into ranges of
// positions, each started with h = 0 (h is a lower bound, so starting low
// costs at most one common prefix per range, never a wrong value).  The
// values are those of one thread.
void KasaiLCP(const unsigned* T, unsigned n, const unsigned* SA, unsigned* rank, unsigned* out,
              Ticker& tick, unsigned stop, unsigned threads);
}  // namespace tolmaric

class I_LCPFactory {
public:
    virtual ~I_LCPFactory() {}
    // Fills lcp with the LCP values of T[0..n-1] by rank, given its suffix
    // array SA[0..n-1].  lcp must have size n and still be in full form.
    // Returns 0.
    virtual int ComputeLCP(const unsigned* T, const unsigned& n, const unsigned* SA, LCP& lcp) = 0;
};

// Kasai et al. (tolmaric::KasaiLCP without a stop symbol): visits the
// suffixes in text order, carrying the common prefix length h from one
// position to the next (it falls by at most one per step), so at most 2n
// symbol comparisons in all.  Needs one temporary array of n ranks (4 bytes
// per symbol), released on return.  Symbols compare as whole 32-bit values;
// comparisons stop at the end of the text, so no sentinel is needed.
class W_kasai_lcp : public I_LCPFactory {
public:
    ~W_kasai_lcp() override {}
    int ComputeLCP(const unsigned* T, const unsigned& n, const unsigned* SA, LCP& lcp) override;
    // Reports the progress of ComputeLCP to `p` (may be null, the default)
    // and stops by its tolmaric::interrupted.
    void SetPoll(tolmaric::Poll* p) { poll = p; }

private:
    tolmaric::Poll* poll = nullptr;
};

#endif
