#include "lcp.h"

#include <algorithm>
#include <memory>

#include "errors.h"

LCP::LCP(const unsigned& size)
    : byte_array(nullptr),
      idx_array(nullptr),
      val_array(nullptr),
      size(size),
      compacted(false),
      idx_begin(nullptr),
      idx_end(nullptr),
      cursor(nullptr),
      cursor_pos(0),
      array(new unsigned[size])
{
}

LCP::~LCP()
{
    delete[] array;
    delete[] byte_array;
    delete[] idx_array;
    delete[] val_array;
}

int LCP::compact()
{
    // A second call finds the compact form already in place: nothing to do.
    if (compacted) return 0;
    TOLMARIC_CHECK(array);

    // 1. Count the values that do not fit in a byte (255 is the escape mark).
    unsigned k = 0;
    for (unsigned i = 0; i < size; ++i)
        if (array[i] >= 255) ++k;

    // 2. Compact only when at most 30 % escape; in exact integers (64 bits,
    // since 10*k overflows 32 bits for large tables).
    if (10ull * k > 3ull * size) return 0;

    // 3.-4. Build the compact form; owners keep it exception-safe until it
    // replaces the full array.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    std::unique_ptr<unsigned[]> idx(new unsigned[k]);
    std::unique_ptr<unsigned[]> val(new unsigned[k]);
    unsigned c = 0;
    for (unsigned i = 0; i < size; ++i) {
        const unsigned v = array[i];
        if (v < 255) {
            bytes[i] = static_cast<unsigned char>(v);
        } else {
            bytes[i] = 255;
            idx[c] = i;
            val[c] = v;
            ++c;
        }
    }

    // 5. Switch representations.
    byte_array = bytes.release();
    idx_array = idx.release();
    val_array = val.release();
    idx_begin = idx_array;
    idx_end = idx_array + k;
    cursor = idx_begin;
    cursor_pos = 0;
    delete[] array;
    array = nullptr;
    compacted = true;
    return 0;
}

unsigned LCP::Escaped(const unsigned& idx)
{
    if (shared) {
        const unsigned* found = std::lower_bound(idx_begin, idx_end, idx);
        TOLMARIC_CHECK(found != idx_end && *found == idx);
        return val_array[found - idx_begin];
    }
    // Try the element after the cursor first: ascending scans hit it, and
    // the wrap makes the first escaped entry of a new pass a hit as well.
    ++cursor;
    if (cursor == idx_end) {
        cursor = idx_begin;
        cursor_pos = 0;
    } else {
        ++cursor_pos;
    }
    if (*cursor == idx) return val_array[cursor_pos];

    // Any other order: the first overflow position not below idx is idx.
    unsigned* found = std::lower_bound(idx_begin, idx_end, idx);
    TOLMARIC_CHECK(found != idx_end && *found == idx);
    cursor = found;
    cursor_pos = static_cast<unsigned>(cursor - idx_begin);
    return val_array[cursor_pos];
}

std::ostream& operator<<(std::ostream& os, LCP& lcp)
{
    for (unsigned i = 0; i < lcp.size; ++i) os << "lcp[ " << i << "]: " << lcp[i] << std::endl;
    return os;
}
