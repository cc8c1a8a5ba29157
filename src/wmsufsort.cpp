// TEMPORARY placeholder sorter (comparison sort) so that the index can be
// developed; replaced by the MSufSort engine.
#include "wmsufsort.h"

#include <algorithm>
#include <vector>

#include "errors.h"

W_msufsort::W_msufsort() : engine(nullptr) {}
W_msufsort::~W_msufsort() {}

int W_msufsort::ConstructSA(unsigned* text, const unsigned& n, unsigned*& sa)
{
    if (n == 0 || n > kMaxSortLength) throw tolmaric::input_error("text length out of range");
    for (unsigned i = 0; i < n; ++i) sa[i] = i;
    std::sort(sa, sa + n, [&](unsigned a, unsigned b) {
        while (a < n && b < n) {
            unsigned ka = text[a] & 0xffffu, kb = text[b] & 0xffffu;
            if (ka != kb) return ka < kb;
            ++a;
            ++b;
        }
        return a == n;  // the one that ran out first is smaller
    });
    return 0;
}
