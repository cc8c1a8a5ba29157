// LCP table of a suffix array: lcp[r] is the length of the longest common
// prefix of the suffixes of ranks r-1 and r, lcp[0] = 0.
//
// Two states:
//  - full: `array[0..size-1]`, 4 bytes per entry.  This is the state after
//    construction; a filler (W_kasai_lcp) writes `array` directly.
//  - compacted (after compact()): `byte_array[0..size-1]` holds every value
//    0..254 as itself and 255 as an escape mark; the escaped values (255 and
//    more) sit in `val_array[0..k-1]`, their positions in ascending order in
//    `idx_array[0..k-1]`.  About 1 byte per entry plus 8 per escaped entry.
//    compact() converts only when 10*k <= 3*size (at most 30 % escaped);
//    otherwise the table stays full for good.
//
// Invariant of the compact form: byte_array[i] == min(value(i), 255); the
// escaped positions appear exactly once, ascending, and val_array[c] is the
// value at idx_array[c].  Exactly one representation is live: `array` is
// null iff `compacted`.
//
// Lookup of an escaped entry first tries the overflow element after the
// cursor (wrapping from the last to the first), so ascending scans cost O(1)
// per escaped entry; any other order falls back to a lower-bound search,
// O(log k).  Because reads move the cursor, operator[] is not const and one
// table must not be read from two threads at once -- unless ShareReads()
// was called: from then on an escaped lookup is a lower-bound search that
// leaves the cursor alone (O(log k) always, never a write), so any number
// of threads may read the table.  The cursor path stays the default and
// the reference the shared reads are tested against.
#ifndef TOLMARIC_LCP_H
#define TOLMARIC_LCP_H

#include <ostream>

class LCP {
public:
    // Allocates the full table of `size` entries, not initialised.
    explicit LCP(const unsigned& size);
    virtual ~LCP();

    // Converts a filled full table to the compact form when at most 30 % of
    // its values are 255 or more; otherwise leaves it full.  A table that is
    // already compacted is left untouched.  Returns 0.
    int compact();

    // The entry at position idx, 0 <= idx < size (not range-checked).
    unsigned operator[](const unsigned& idx)
    {
        if (!compacted) return array[idx];
        const unsigned char b = byte_array[idx];
        if (b != 255) return b;
        return Escaped(idx);
    }

    // Switches escaped lookups to the cursor-free search (see above).  Call
    // it before the table is shared; the values read are the same.
    void ShareReads() { shared = true; }
    bool shared_reads() const { return shared; }

    // Number of escaped entries of the compact form (0 while full).
    unsigned escaped() const { return compacted ? static_cast<unsigned>(idx_end - idx_begin) : 0; }

    unsigned char* byte_array;  // [0..size-1] after compaction, else null
    unsigned* idx_array;        // [0..k-1] escaped positions, ascending, else null
    unsigned* val_array;        // [0..k-1] their values, else null
    unsigned size;
    bool compacted;
    unsigned* idx_begin;  // == idx_array
    unsigned* idx_end;    // == idx_array + k
    unsigned* cursor;     // element of the latest escaped lookup
    unsigned cursor_pos;  // cursor - idx_begin
    unsigned* array;      // [0..size-1] while full, else null

private:
    bool shared = false;  // escaped lookups by search, cursor untouched
    LCP(const LCP&) = delete;
    LCP& operator=(const LCP&) = delete;
    // The value of an escaped position idx (byte_array[idx] == 255).
    unsigned Escaped(const unsigned& idx);
};

// Prints "lcp[ i]: v" for every entry, one line each (flushed).
std::ostream& operator<<(std::ostream& os, LCP& lcp);

#endif
