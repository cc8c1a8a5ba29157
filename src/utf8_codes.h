// Character strings into symbol codes: UTF-8 decoded into code points, the
// distinct code points of all strings ranked, each character replaced by
// the code of its rank.  The codes are those R's coding of the same strings
// gives (its dense symbol map over the code points), computed in one pass
// over the bytes instead of string by string.
#ifndef TOLMARIC_UTF8_CODES_H
#define TOLMARIC_UTF8_CODES_H

#include <cstddef>

#include "progress.h"

namespace tolmaric {

// Decodes s[0..n-1], well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), into out (room for n values); false
// at the first fault.  *count receives the number of characters.
bool DecodeUtf8(const unsigned char* s, std::size_t n, int* out, std::size_t* count);

// The codes a rank r becomes: itself (0 .. size - 1), or the substring
// kernel's symbols 1 .. 65535 without the separator 10 (r + 1 + (r >= 9)).
enum class CodeForm { kDense, kWord };

const unsigned kMaxWordSymbols = 65534;  // distinct symbols of the word form
const unsigned kCodePoints = 0x110000;   // code points U+0000 .. U+10FFFF

// Codes the m strings ptr[k] (bytes[k] bytes each).  String k's characters
// go to codes[at_k ..], at_0 = 0, at_{k+1} = at_k + lens[k] + (k == 0 ?
// first_gap : 0): `first_gap` slots are left free after the first string
// (the sentinel of a text).  codes needs room for the bytes of all strings
// plus first_gap.  The sorted distinct code points go to alphabet[0 ..]
// (room for min(total bytes, 0x110000)).  Returns the number of distinct
// code points, or -1 when the strings are not coded: a string that is not
// well-formed UTF-8, more distinct code points than the form takes, a string
// beyond int characters.
long CodeUtf8Strings(const char* const* ptr, const std::size_t* bytes, std::size_t m,
                     std::size_t first_gap, CodeForm form, int* codes, int* lens, int* alphabet,
                     Poll* poll);

}  // namespace tolmaric

#endif
