// LCP construction: the interface through which the index fills its LCP
// table, and its implementation by the linear-time algorithm of Kasai et al.
#ifndef TOLMARIC_WKASAILCP_H
#define TOLMARIC_WKASAILCP_H

#include "lcp.h"

namespace tolmaric {
class Poll;
}

class I_LCPFactory {
public:
    virtual ~I_LCPFactory() {}
    // Fills lcp with the LCP values of T[0..n-1] by rank, given its suffix
    // array SA[0..n-1].  lcp must have size n and still be in full form.
    // Returns 0.
    virtual int ComputeLCP(const unsigned* T, const unsigned& n, const unsigned* SA, LCP& lcp) = 0;
};

// Kasai et al.: visits the suffixes in text order, carrying the common prefix
// length h from one position to the next (it falls by at most one per step),
// so at most 2n symbol comparisons in all.  Needs one temporary array of n
// ranks (4 bytes per symbol), released on return.  Symbols compare as whole
// 32-bit values; comparisons stop at the end of the text, so no sentinel is
// needed.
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
