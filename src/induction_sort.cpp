// MSufSort: ranking of chain members by induction, and the in-place sort of
// induction records and chain keys.
#include "induction_sort.h"

#include <algorithm>

#include "msufsort.h"
#include "progress.h"

void MSufSort::RankInducedSuffixes()
{
    unsigned m = inducedSuffixes.Count();
    if (m == 0) return;
    InductionSortObject* records = inducedSuffixes.Data();
    SortAscending(records, m, ticker);
    for (unsigned i = 0; i < m; ++i) {
        if ((i & 0xffffu) == 0xffffu) ticker->Add(0x10000u);
#if defined(__GNUC__)
        // The ranks are written at scattered positions; fetch a few ahead.
        if (i + 16 < m) __builtin_prefetch(ranks + records[i + 16].Position(), 1);
#endif
        RankSuffix(records[i].Position());
    }
    inducedSuffixes.Clear();
}

namespace {

template <typename T>
inline void Exchange(T& a, T& b)
{
    T t = a;
    a = b;
    b = t;
}

template <typename T>
void InsertionSort(T* array, unsigned count)
{
    for (unsigned i = 1; i < count; ++i) {
        T v = array[i];
        unsigned j = i;
        while (j > 0 && v < array[j - 1]) {
            array[j] = array[j - 1];
            --j;
        }
        array[j] = v;
    }
}

template <typename T>
void SiftDown(T* array, unsigned root, unsigned count)
{
    for (;;) {
        unsigned child = 2 * root + 1;
        if (child >= count) return;
        if (child + 1 < count && array[child] < array[child + 1]) ++child;
        if (!(array[root] < array[child])) return;
        Exchange(array[root], array[child]);
        root = child;
    }
}

template <typename T>
void HeapSort(T* array, unsigned count)
{
    for (unsigned i = count / 2; i-- > 0;) SiftDown(array, i, count);
    for (unsigned end = count; end-- > 1;) {
        Exchange(array[0], array[end]);
        SiftDown(array, 0, end);
    }
}

template <typename T>
inline const T& MedianOfThree(const T& a, const T& b, const T& c)
{
    if (a < b) {
        if (b < c) return b;
        return a < c ? c : a;
    }
    if (a < c) return a;
    return b < c ? c : b;
}

template <typename T>
void SortAscendingImpl(T* array, unsigned count, tolmaric::Ticker* ticker)
{
    if (count < 2) return;
    if (count == 2) {
        if (array[1] < array[0]) Exchange(array[0], array[1]);
        return;
    }
    if (count < 32) {
        InsertionSort(array, count);
        return;
    }
    Partition(array, count, 0, ticker);
    InsertionSort(array, count);
}

}  // namespace

template <typename T>
void Partition(T* array, unsigned count, unsigned depth, tolmaric::Ticker* ticker)
{
    ++depth;
    for (;;) {
        if (ticker) ticker->Add(count);
        if (depth > 128) {
            HeapSort(array, count);
            return;
        }
        const T pivot = MedianOfThree(array[0], array[(count - 1) / 2], array[count - 1]);

        // Bentley-McIlroy three-way partition: equal elements are parked at
        // both ends while scanning, then swapped into the middle.
        unsigned a = 0, b = 0;           // a: end of left equals, b: left scan
        unsigned c = count, d = count;   // c: right scan (exclusive), d: start of right equals
        for (;;) {
            while (b < c && array[b] <= pivot) {
                if (array[b] == pivot) Exchange(array[a++], array[b]);
                ++b;
            }
            while (b < c && pivot <= array[c - 1]) {
                if (array[c - 1] == pivot) Exchange(array[c - 1], array[--d]);
                --c;
            }
            if (b >= c) break;
            Exchange(array[b++], array[--c]);
        }
        // Now [0,a) equal, [a,b) smaller, [c,d) greater, [d,count) equal; b == c.
        unsigned smaller = b - a, greater = d - c;
        for (unsigned i = 0; i < std::min(a, smaller); ++i) Exchange(array[i], array[b - 1 - i]);
        for (unsigned i = 0; i < std::min(count - d, greater); ++i) Exchange(array[c + i], array[count - 1 - i]);
        // Range: smaller [0, smaller), equal, greater [count - greater, count).
        if (smaller >= 32) Partition(array, smaller, depth, ticker);
        if (greater < 32) return;
        array += count - greater;
        count = greater;
    }
}

template void Partition<unsigned short>(unsigned short*, unsigned, unsigned, tolmaric::Ticker*);
template void Partition<InductionSortObject>(InductionSortObject*, unsigned, unsigned, tolmaric::Ticker*);

void SortAscending(unsigned short* array, unsigned count) { SortAscendingImpl(array, count, nullptr); }
void SortAscending(InductionSortObject* array, unsigned count, tolmaric::Ticker* ticker)
{
    SortAscendingImpl(array, count, ticker);
}
