// Records of chain members that are ranked by induction, and the in-place
// sort that orders them (and the keys of new chains).
#ifndef TOLMARIC_INDUCTION_SORT_H
#define TOLMARIC_INDUCTION_SORT_H

#include <cstdint>

namespace tolmaric {
class Ticker;
}

// A 64-bit ordering key t * 2^60 + r * 2^30 + c held as two 32-bit words:
// t is 0 when the member c is ordered by the suffix one position before its
// next key, 1 when by the suffix at its next key; r is the rank of that
// inducing suffix (v is its rank-array entry, flag included).
struct InductionSortObject {
    InductionSortObject(unsigned t = 0, unsigned v = 0, unsigned c = 0)
        : keyHigh((t << 28) | ((v & 0x3fffffffu) >> 2)), keyLow((v << 30) | c)
    {
    }

    unsigned Position() const { return keyLow & 0x3fffffffu; }

    // The key as one 64-bit number; comparing it is comparing keyHigh, then
    // keyLow, as unsigned words.
    uint64_t Value() const { return (static_cast<uint64_t>(keyHigh) << 32) | keyLow; }

    bool operator<(const InductionSortObject& o) const { return Value() < o.Value(); }
    bool operator<=(const InductionSortObject& o) const { return Value() <= o.Value(); }
    bool operator==(const InductionSortObject& o) const { return Value() == o.Value(); }

    unsigned keyHigh;
    unsigned keyLow;
};

// Sorts array[0..count-1] into ascending order in place: nothing for 0 or 1
// elements, one exchange for 2, insertion sort below 32, otherwise an
// introsort pass (Partition) finished by one insertion sort.
void SortAscending(unsigned short* array, unsigned count);
// A long sort reports its steps to `ticker` (may be null).
void SortAscending(InductionSortObject* array, unsigned count, tolmaric::Ticker* ticker = nullptr);

// Introsort step over at least 32 elements: median-of-three pivot, three-way
// partition, recursion into parts of 32 or more, heap sort past depth 128.
// Leaves parts of fewer than 32 elements unsorted.  Each step over a part
// is reported to `ticker` (may be null).
template <typename T>
void Partition(T* array, unsigned count, unsigned depth, tolmaric::Ticker* ticker = nullptr);

#endif
