// Child table of an enhanced suffix array (Abouelhoda, Kurtz, Ohlebusch):
// one array of `size` 32-bit entries that holds three logical tables,
//   down(p) = entry p,   up(p) = entry p-1 (1 <= p <= size),
//   next l-index of an l-index p = entry p,
// 4 bytes per symbol in all.  Filled by ESA::ConstructChildTable.
//
// Invariants after construction (text of two or more symbols):
//  1. For an lcp-interval [i..j] that is the root or not the last child of
//     its parent, entry j is its first l-index (i < entry j <= j); for a last
//     child, entry j <= i and entry i is its first l-index.  Entry size-1 is
//     the root's first 0-index.
//  2. For an l-index p that is not its interval's last, entry p is the next
//     l-index; so q = entry p is the next l-index of p exactly when p < q and
//     lcp[q] == lcp[p].
//  3. Entry 0 is the root's first l-index.
#ifndef TOLMARIC_CTABLE_H
#define TOLMARIC_CTABLE_H

#include <ostream>
#include <vector>

#include "errors.h"
#include "lcp.h"

class ChildTable : public std::vector<unsigned> {
public:
    // `size` entries, all 0; lcptab is the LCP table of the same index
    // (borrowed, read by up()).
    ChildTable(const unsigned& size, LCP* lcptab);
    virtual ~ChildTable();

    // The up value of rank idx, 1 <= idx <= size.  For idx < size the
    // caller guarantees lcp[idx-1] > lcp[idx] (idx-1 ends an lcp-interval).
    int up(const unsigned& idx, unsigned& value)
    {
        // idx == size reads entry size-1 without the LCP table.
        if (idx < size())
            TOLMARIC_CHECK_MSG((*lcptab)[idx - 1] > (*lcptab)[idx], "lcp_prev_idx > lcp_idx");
        value = (*this)[idx - 1];
        return 0;
    }

    // The down value of rank idx, 0 <= idx < size.
    int down(const unsigned& idx, unsigned& value)
    {
        value = (*this)[idx];
        return 0;
    }

    // The first l-index of the lcp-interval [i..j] (invariant 1); meaningless
    // for a range that is not an lcp-interval.
    int l_idx(const unsigned& i, const unsigned& j, unsigned& value)
    {
        const unsigned e = (*this)[j];
        value = (i < e && e <= j) ? e : (*this)[i];
        return 0;
    }

    LCP* lcptab;
};

// Prints "ct[ e]: value" for every entry, one line each (flushed).
std::ostream& operator<<(std::ostream& os, const ChildTable& ct);

#endif
