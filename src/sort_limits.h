// The limits of the suffix sorters (MSufSort and SA-IS), in a header of
// their own so that the sorters need not include the factory that calls
// them.
#ifndef TOLMARIC_SORT_LIMITS_H
#define TOLMARIC_SORT_LIMITS_H

// The longest text the sorter accepts: positions and ranks live in 30 bits
// and two values are reserved as markers.
const unsigned kMaxSortLength = 1073741822u;
// The sorter compares symbols on their low 16 bits: keys 0 .. kKeySpace - 1.
// Symbols at or above kKeySpace sort like their low 16 bits.
const unsigned kKeySpace = 65536u;

#endif
