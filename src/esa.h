// Enhanced suffix array over one text (Abouelhoda, Kurtz, Ohlebusch): the
// suffix table, the LCP table and the child table, plus a table of suffix
// links.  Together they let a caller visit the lcp-intervals of the text
// (the inner nodes of its suffix tree) and step to children and suffix links
// without building a tree.
//
// Storage per text symbol: suftab 4 bytes, lcptab about 1 (compacted; 4 if
// more than 30 % of the values reach 255), childtab 4, suflink 8, next_symbol
// 2; plus the child lookup tables, 8 bytes per alphabet symbol and, for
// alphabets up to 361 symbols, 8 per pair of symbols (at most 1 MiB); the text
// itself is borrowed.  Construction: the suffix sorter, then linear time.
//
// Text contract, tested by CheckTextContract (the constructor throws
// tolmaric::input_error before any table is built when it fails):
//  1. 1 <= size <= kMaxSortLength;
//  2. text[size-1] == SENTINEL (10);
//  3. no symbol is 0, and every symbol lies in 1..kMaxTextSymbol = 65535
//     (the sorter orders symbols by their low 16 bits, the queries by their
//     whole value; the two orders agree only below 65536);
//  4. a text of two or more symbols holds a symbol other than 10 (else it
//     has no 0-interval, no root to start a match from).
// 10 may also occur before the end; then the queries that read the symbol
// after an interval's string (GetIntervalByChar, Compare, ExactSuffixMatch,
// the search in GetSuflinkBySearch) are defined only on intervals and
// patterns whose strings contain no 10.
//
// The text stays owned by the caller and must outlive the index unchanged.
// Every query returns 0 and only moves the LCP table's cursor, so one index
// must not be queried from two threads at once.
//
// Terms: an lcp-interval [i..j] (i < j, inclusive ranks) with lcp value l has
// lcp[k] >= l for i < k <= j with equality somewhere, lcp[i] < l (or i = 0)
// and lcp[j+1] < l (or j = size-1).  Its l-indices are the k in (i..j] with
// lcp[k] == l; the first of them identifies the interval.  The root is
// [0..size-1].  A child lookup that finds nothing gives the empty result
// (1, 0).
#ifndef TOLMARIC_ESA_H
#define TOLMARIC_ESA_H

#include <memory>
#include <utility>
#include <vector>

#include "ctable.h"
#include "lcp.h"

namespace tolmaric {
class Poll;
}

const unsigned SENTINEL = 10;

// The largest symbol of the text contract: the sorter's 16-bit key range
// minus one.
extern const unsigned kMaxTextSymbol;

// The first fault of a text against the contract, in the order tested:
// size (kEmpty, kTooLong), final sentinel, symbols, the sentinel repeated.
struct TextFault {
    enum Kind { kNone, kEmpty, kTooLong, kNoSentinel, kBadSymbol, kSentinelsOnly };
    Kind kind = kNone;
    unsigned pos = 0;             // kNoSentinel, kBadSymbol: 0-based position
    unsigned symbol = 0;          // the symbol at pos
    bool inner_sentinel = false;  // kNone: SENTINEL also occurs before the end
};

// Tests text[0..size-1] against the contract.  The size is tested before
// any symbol is read, so a caller may pass a null text with a size it wants
// tested first.
TextFault CheckTextContract(const unsigned* text, unsigned size);

// Working record of the child-table construction: an lcp-interval with the
// children that are lcp-intervals themselves (singletons are not recorded),
// in ascending rank order.  Destroying a record destroys the children it
// still holds; released slots are null.
struct lcp_interval {
    lcp_interval(unsigned lcp, unsigned lb, unsigned rb) : lcp(lcp), lb(lb), rb(rb) {}
    unsigned lcp;
    unsigned lb;
    unsigned rb;  // 0 while the interval is open
    std::vector<std::unique_ptr<lcp_interval> > children;
};

class ESA {
public:
    // Builds the whole index, suffix-link table and child lookup tables
    // included.  Throws tolmaric::input_error when the text breaks the
    // contract.  verbosity 2 prints the suffix, LCP and child tables to
    // tolmaric::console().  Every construction step reports its progress
    // to `poll` (may be null) and stops by its tolmaric::interrupted,
    // leaving nothing behind.
    ESA(const unsigned& size, unsigned* text, int verbosity, tolmaric::Poll* poll = nullptr);
    // The same, building the suffix-link table and the child lookup tables
    // only when `suflinks` is set; without them GetSuflink searches the
    // suffix table and GetIntervalByChar walks every level.
    ESA(const unsigned& size, unsigned* text, int verbosity, bool suflinks,
        tolmaric::Poll* poll = nullptr);
    virtual ~ESA();

    int verbosity;
    unsigned size;    // symbols of the text, sentinel included
    unsigned* text;   // [0..size-1], borrowed
    unsigned* suftab; // [0..size-1], SA[r], owned
    LCP lcptab;       // [0..size-1], lcp[r]
    ChildTable childtab;  // [0..size-1], up/down/next l-index

    // Suffix links: for the lcp-interval whose first l-index is k,
    // suflink[2k] and suflink[2k+1] are the bounds of its suffix link
    // (2*size entries, owned; null when not built or size < 2).
    unsigned* suflink;

    // Child lookup tables of the two top levels, where the walk over the
    // children is longest (up to one step per symbol of the alphabet).
    // lookup_width = 1 + the largest symbol of the text (0 when not built).
    //   root_child[2c], root_child[2c+1] (c < lookup_width): the ranks of
    //     the suffixes that begin with c, (1, 0) when none; built whenever
    //     the lookup tables are (lookup_width <= 65536).
    //   pair_child[2(a*lookup_width+b)], [.. + 1]: the ranks of the suffixes
    //     that begin with a b (a != SENTINEL), (1, 0) when none; built only
    //     when lookup_width^2 <= kMaxPairEntries, else empty.
    // GetIntervalByChar answers depth 0 (the root) and depth 1 from them.
    // next_symbol[r] = text[suftab[r] + lcp[r]] (r < size), the symbol after
    // the prefix that the suffix of rank r shares with its predecessor: at an
    // l-index of an interval it is the symbol of the child that starts
    // there, so the walk reads it without going through suftab and text.
    // Built with the two tables (2 bytes per text symbol).
    static const unsigned kMaxPairEntries = 1u << 17;
    unsigned lookup_width;
    std::vector<unsigned> root_child;
    std::vector<unsigned> pair_child;
    std::vector<unsigned short> next_symbol;

    // Fills childtab from lcptab in one stack-based scan.  Called once by
    // the constructor.
    int ConstructChildTable(tolmaric::Poll* poll = nullptr);
    // Fills suflink from the tables (after the child table).  Called once by
    // the constructor.
    int ConstructSuflinkTable(tolmaric::Poll* poll = nullptr);
    // Fills next_symbol in one pass over the ranks, and root_child and
    // pair_child by walking the children of the root and of its children
    // (after the child table).  Called once by the constructor.
    int ConstructChildLookup(tolmaric::Poll* poll = nullptr);

    // The lcp value of the lcp-interval [i..j].
    int GetLcp(const unsigned& i, const unsigned& j, unsigned& value);
    // The child of the lcp-interval [parent_i..parent_j] that starts at
    // start_idx (parent_i or one of its l-indices).
    int GetIntervalByIndex(const unsigned& parent_i, const unsigned& parent_j, const unsigned& start_idx,
                           unsigned& child_i, unsigned& child_j);
    // The child of [parent_i..parent_j] (lcp value `depth`) whose suffixes
    // have `symbol` at position depth, or (1, 0).  From the lookup tables at
    // depth 0 and 1 and by a walk over next_symbol below when they are
    // built, else by GetIntervalByCharWalk.
    int GetIntervalByChar(const unsigned& parent_i, const unsigned& parent_j, const unsigned& symbol,
                          const unsigned& depth, unsigned& child_i, unsigned& child_j);
    // The same by a walk over the children through the next l-index chain,
    // on every level.
    int GetIntervalByCharWalk(const unsigned& parent_i, const unsigned& parent_j, const unsigned& symbol,
                              const unsigned& depth, unsigned& child_i, unsigned& child_j);
    // Appends every child of the lcp-interval [lb..rb] that is not a
    // singleton, in ascending order; the vector is not cleared.
    int GetChildIntervals(const unsigned& lb, const unsigned& rb,
                          std::vector<std::pair<unsigned, unsigned> >& child_intervals);
    // The number of leading symbols of pattern[0..len-1] equal to the suffix
    // of rank idx from position offset on (SA[idx] + offset <= size).
    int Compare(const unsigned& idx, const unsigned& offset, unsigned* pattern, const unsigned& len,
                unsigned& matched_len);
    // Matches pattern[0..len-1] downwards from the lcp-interval [i..j],
    // trusting its first `offset` symbols (lcp(i,j) <= offset <= len, and
    // pattern[0..offset-1] begins some suffix in [i..j]).  Delivers the
    // longest matched prefix length, the interval [lb..rb] of the ranks in
    // [i..j] whose suffixes begin with it, and the floor interval (the
    // parent of [lb..rb] when it was reached by a child step, else [lb..rb])
    // with its lcp value.
    int ExactSuffixMatch(const unsigned& i, const unsigned& j, const unsigned& offset, unsigned* pattern,
                         const unsigned len, unsigned& lb, unsigned& rb, unsigned& matched_len,
                         unsigned& floor_i, unsigned& floor_j, unsigned& floor_len);
    // The suffix link [sl_i..sl_j] of the lcp-interval [i..j]: the root for
    // lcp values 0 and 1, else the interval of its string minus the first
    // symbol.  From the table when it is built, else by GetSuflinkBySearch.
    int GetSuflink(const unsigned& i, const unsigned& j, unsigned& sl_i, unsigned& sl_j);
    // The same by two binary searches over the suffix table (Manber and
    // Myers), without the table.  The interval's string must contain no 10.
    int GetSuflinkBySearch(const unsigned& i, const unsigned& j, unsigned& sl_i, unsigned& sl_j);

private:
    ESA(const ESA&) = delete;
    ESA& operator=(const ESA&) = delete;
    void Build(bool suflinks, tolmaric::Poll* poll);
    // GetIntervalByChar below depth 1 by the walk over next_symbol (built).
    // `present`: the caller knows that some child has `symbol`, so the
    // first child is taken without reading the text.
    template <bool present>
    void ChildBelowTop(const unsigned& parent_i, const unsigned& parent_j, const unsigned& symbol,
                       const unsigned& depth, unsigned& child_i, unsigned& child_j);
    void PrintSuffixTable();

    // Owners behind the raw table pointers above, so that nothing leaks when
    // a later construction step throws.
    std::unique_ptr<unsigned[]> suftab_store;
    std::unique_ptr<unsigned[]> suflink_store;
};

#endif
