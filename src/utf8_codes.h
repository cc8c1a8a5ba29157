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

// The number of characters of s[0..n-1] if it is well-formed UTF-8: its
// bytes that do not continue a character.  For any bytes, DecodeUtf8 writes
// no more values than this.
std::size_t CountUtf8Chars(const unsigned char* s, std::size_t n);

// lens[k] = CountUtf8Chars of string k (R's strings hold fewer than 2^31
// bytes); returns their sum.
double CountUtf8Strings(const char* const* ptr, const std::size_t* bytes, std::size_t m, int* lens,
                        Poll* poll);

// Codes the m strings ptr[k] (bytes[k] bytes each, lens[k] characters as
// CountUtf8Chars counts them): string k's characters go to dest[k][0 ..
// lens[k] - 1].  The sorted distinct code points go to alphabet[0 ..]
// (room for as many as there are characters, at most kCodePoints).
// Returns the number of distinct code points, or -1 when the strings are
// not coded: a string that is not well-formed UTF-8, more distinct code
// points than the form takes.
long CodeUtf8Strings(const char* const* ptr, const std::size_t* bytes, const int* lens,
                     std::size_t m, int* const* dest, CodeForm form, int* alphabet, Poll* poll);

}  // namespace tolmaric

#endif
