// libFuzzer target: bytes -> text -> suffix array through W_msufsort (the
// sorter the index uses, whatever engine is behind it), checked against a
// naive order; the MSufSort engine's ranks on the same text against it (the
// factory sends short texts to SA-IS, so the engine is checked on its own).
//
// Input: byte 0 selects how the rest becomes symbols
//   bits 0-1  0: each byte is a symbol 0..255
//             1: a small alphabet 1..k, k = 2 + bits 3-5 (long repeats)
//             2: 16-bit symbols from byte pairs
//             3: 32-bit symbols from 4 bytes (the sorter orders by the low
//                16 bits, so values that differ above them tie there)
//   bit 2     append the sentinel 10
// then symbols and copy operations (see fuzz::sa_text, fuzz::build_text).
//
// Check: the result is a permutation of 0..n-1 in which every suffix is
// below the next one (low 16 bits per symbol, a proper prefix first), which
// holds for the suffix array alone (saref::sa_fault).  For n <= 256 the
// naive sort is also compared position by position.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "msufsort.h"
#include "sa_reference.h"
#include "wmsufsort.h"

namespace {

const std::size_t kMaxLen = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    const std::vector<unsigned> text = fuzz::sa_text(in, kMaxLen - 1);
    if (text.empty()) return 0;

    const unsigned n = static_cast<unsigned>(text.size());
    std::vector<unsigned> input = text;  // the sorter must leave the text unchanged
    std::vector<unsigned> sa(n, 0xFFFFFFFFu);
    unsigned* out = sa.data();
    W_msufsort sorter;
    try {
        sorter.ConstructSA(input.data(), n, out);
    } catch (const std::exception& e) {
        fuzz::mismatch(std::string("sorter threw on a valid text: ") + e.what() +
                       "; text " + fuzz::show(text));
    }
    if (out != sa.data()) fuzz::mismatch("sorter replaced the output array");
    if (input != text) fuzz::mismatch("sorter changed the text " + fuzz::show(text));

    const std::string fault = saref::sa_fault(text, sa, saref::kSortKey);
    if (!fault.empty()) fuzz::mismatch(fault + "; text " + fuzz::show(text) + "; sa " + fuzz::show(sa));
    {
        std::vector<unsigned> copy = text;
        std::unique_ptr<MSufSort> engine(new MSufSort());  // large: never on the stack
        engine->Sort(copy.data(), n);
        for (unsigned r = 0; r < n && engine->Completed(); ++r)
            if (engine->ISA(sa[r]) != r + 1)
                fuzz::mismatch("the engine's ranks differ from the suffix array; text " + fuzz::show(text));
    }
    if (n <= 256) {
        const std::vector<unsigned> want = fuzz::naive_sa(text, saref::kSortKey);
        if (want != sa)
            fuzz::mismatch("differs from the naive sort; text " + fuzz::show(text) + "; sa " +
                           fuzz::show(sa) + "; naive " + fuzz::show(want));
    }
    return 0;
}
