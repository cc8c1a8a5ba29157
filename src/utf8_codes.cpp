#include "utf8_codes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace tolmaric {

bool DecodeUtf8(const unsigned char* s, std::size_t n, int* out, std::size_t* count)
{
    std::size_t i = 0, k = 0;
    while (i < n) {
        const unsigned c = s[i];
        unsigned cp = 0, more = 0, lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            out[k++] = static_cast<int>(c);
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            more = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            more = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (n - i <= more) return false;
        for (unsigned b = 1; b <= more; ++b) {
            const unsigned d = s[i + b];
            if (d < (b == 1 ? lo : 0x80) || d > (b == 1 ? hi : 0xBF)) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        out[k++] = static_cast<int>(cp);
        i += more + 1;
    }
    *count = k;
    return true;
}

long CodeUtf8Strings(const char* const* ptr, const std::size_t* bytes, std::size_t m,
                     std::size_t first_gap, CodeForm form, int* codes, int* lens, int* alphabet,
                     Poll* poll)
{
    Ticker tick(poll, 0, 1u << 16);
    // The tables span the code points up to the largest one seen, so that
    // ASCII text needs 128 entries, not 0x110000.
    std::vector<unsigned char> seen(128, 0);
    std::size_t at = 0, gap_at = 0;
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t count = 0;
        if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(ptr[k]), bytes[k], codes + at, &count))
            return -1;
        if (count > static_cast<std::size_t>(INT_MAX)) return -1;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned c = static_cast<unsigned>(codes[at + i]);
            if (c >= seen.size()) seen.resize(std::max<std::size_t>(2 * seen.size(), c + 1), 0);
            seen[c] = 1;
        }
        lens[k] = static_cast<int>(count);
        at += count;
        if (k == 0) {
            gap_at = at;
            at += first_gap;
        }
        tick.Add(static_cast<std::uint64_t>(bytes[k]) + 1);
    }
    // rank[c]: the code of character c, from its rank r among the distinct
    // ones.
    std::vector<int> rank(seen.size(), 0);
    unsigned r = 0;
    for (unsigned c = 0; c < seen.size(); ++c) {
        if (!seen[c]) continue;
        alphabet[r] = static_cast<int>(c);
        rank[c] = static_cast<int>(form == CodeForm::kWord ? r + 1 + (r >= 9 ? 1 : 0) : r);
        ++r;
    }
    if (form == CodeForm::kWord && r > kMaxWordSymbols) return -1;
    for (std::size_t i = 0; i < at; ++i) {
        if (i >= gap_at && i < gap_at + first_gap) continue;
        codes[i] = rank[static_cast<unsigned>(codes[i])];
        if ((i & 0xFFFF) == 0) tick.Add(0x10000);
    }
    return static_cast<long>(r);
}

}  // namespace tolmaric
