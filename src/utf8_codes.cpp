/*
 * Turns UTF-8 strings into integer codes, with the caller's output buffers as working storage.
 * CountUtf8Strings gives the lengths that CodeUtf8Strings takes back as lens. CodeUtf8Strings
 * first decodes every string through DecodeUtf8 and marks its code points in one shared table;
 * only then does it assign ranks and overwrite the code points with codes, since a rank depends on
 * all the strings.
 */
#include "utf8_codes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolmaric {

bool DecodeUtf8(const unsigned char* s, std::size_t n, int* out, std::size_t* count)
{
    std::size_t i = 0, k = 0;
    while (i < n) {
        const unsigned c = s[i];
        // lo and hi bound the first continuation byte alone, which is enough to refuse overlong
        // forms, surrogates and values above U+10FFFF: E0 9F BF would give U+07FF, which fits in
        // two bytes, so E0 needs at least A0.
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
        // The character needs more + 1 bytes; as i < n, the subtraction cannot wrap.
        if (n - i <= more) return false;
        for (unsigned b = 1; b <= more; ++b) {
            const unsigned d = s[i + b];
            if (d < (b == 1 ? lo : 0x80) || d > (b == 1 ? hi : 0xBF)) return false;
            // E2 82 AC: 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (d & 0x3F);
        }
        out[k++] = static_cast<int>(cp);
        i += more + 1;
    }
    *count = k;
    return true;
}

std::size_t CountUtf8Chars(const unsigned char* s, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += (s[i] & 0xC0) != 0x80;
    return count;
}

double CountUtf8Strings(const char* const* ptr, const std::size_t* bytes, std::size_t m, int* lens,
                        Poll* poll)
{
    Ticker tick(poll, 0, 1u << 18);
    double total = 0;
    for (std::size_t k = 0; k < m; ++k) {
        lens[k] = static_cast<int>(CountUtf8Chars(reinterpret_cast<const unsigned char*>(ptr[k]), bytes[k]));
        total += lens[k];
        tick.Add(static_cast<std::uint64_t>(bytes[k]) + 1);
    }
    return total;
}

long CodeUtf8Strings(const char* const* ptr, const std::size_t* bytes, const int* lens,
                     std::size_t m, int* const* dest, CodeForm form, int* alphabet, Poll* poll)
{
    Ticker tick(poll, 0, 1u << 16);
    // The tables span the code points up to the largest one seen, so that
    // ASCII text needs 128 entries, not 0x110000.
    std::vector<unsigned char> seen(128, 0);
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t count = 0;
        int* out = dest[k];
        if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(ptr[k]), bytes[k], out, &count) ||
            count != static_cast<std::size_t>(lens[k]))
            return -1;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned c = static_cast<unsigned>(out[i]);
            // At least doubles, so that rising code points do not resize each time; U+20AC on 128
            // entries gives 8365.
            if (c >= seen.size()) seen.resize(std::max<std::size_t>(2 * seen.size(), c + 1), 0);
            seen[c] = 1;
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
        // The word form skips 10: rank 8 becomes 9, rank 9 becomes 11.
        rank[c] = static_cast<int>(form == CodeForm::kWord ? r + 1 + (r >= 9 ? 1 : 0) : r);
        ++r;
    }
    // The last rank allowed, 65533, becomes 65535. By now alphabet is already filled, also when
    // this returns -1.
    if (form == CodeForm::kWord && r > kMaxWordSymbols) return -1;
    for (std::size_t k = 0; k < m; ++k) {
        int* out = dest[k];
        for (int i = 0; i < lens[k]; ++i) out[i] = rank[static_cast<unsigned>(out[i])];
        tick.Add(static_cast<std::uint64_t>(lens[k]) + 1);
    }
    return static_cast<long>(r);
}

}  // namespace tolmaric
