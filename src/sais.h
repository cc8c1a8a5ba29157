// Linear-time suffix sorting by induced sorting (SA-IS).
//
// The sorter of W_msufsort's default road and the exact fall-back of the
// chain refinement: same order, same limits, worst-case O(n) time whatever
// the text (long runs, periods, Fibonacci-like repetitions).
#ifndef TOLMARIC_SAIS_H
#define TOLMARIC_SAIS_H

namespace tolmaric {

class Poll;

// Fills sa[0..n-1] with the start positions of the suffixes of text[0..n-1] in ascending order, where
// each symbol is reduced to its key (the low 16 bits, compared as unsigned), suffixes compare key by
// key and a proper prefix sorts first (the end of the text is smaller than every key). 1 <= n <= 1073741822.
// text is only read. Allocation failure throws std::bad_alloc; nothing is leaked (owning containers only).
//
// n == 0 leaves sa untouched; n above 1073741822 throws tolmaric::input_error.
// Work space beyond sa: the keys packed into bytes (when all are below 256)
// or 16-bit words; one count and one pointer table over the key range
// (at most 2 x 65,536 words) at the top level; the reduced problems live in
// sa, and a recursion level whose names are not all distinct holds the two
// tables over its names (at most 4 bytes per symbol of text) while it runs.
//
// `poll` (may be null) receives a report every few milliseconds of work; its
// tolmaric::interrupted stops the sort (sa is then undefined).
void SuffixSortSAIS(const unsigned* text, unsigned n, unsigned* sa, Poll* poll = nullptr);

}  // namespace tolmaric

#endif
