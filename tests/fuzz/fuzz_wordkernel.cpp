// libFuzzer target: bytes -> a text and sequences -> substring-weighted
// kernel values of the StringKernel engine (index, leaf values,
// precomputation, matching statistics), checked against the position-pair
// reference of tests/cpp/kernel_reference.h.
//
// A text of two or more symbols that are all the sentinel must be refused
// with tolmaric::input_error (StringKernel.TextOfSentinelsOnlyIsRefused in
// tests/cpp).
//
// Input:
//   byte 0  bits 0-1 weight type (0 constant, 1 exponential, 2 spectrum,
//           3 bounded range); bits 2-4 the parameter from a table per type;
//           bit 5 leaf weights (the text as several strings with a weight
//           each); bits 6-7 == 3: break the text contract (then the index
//           must refuse the text with tolmaric::input_error)
//   byte 1  bits 0-2 alphabet size - 1, bits 3-4 alphabet family,
//           bit 5 sentinel 10 also inside the text,
//           bits 6-7 number of sequences (1..4)
//   byte 2  text operations to read (x 8)
//   text symbols and copy operations (fuzz::build_text), then per sequence
//   one length byte and its symbols (alphabet symbols and symbols the text
//   never holds: 0, aliases above 65535, 2^32 - 1; 10 when the text has no
//   inner 10).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "errors.h"
#include "fuzz_support.h"
#include "stringkernel.h"

namespace {

const std::size_t kMaxText = 2048;
const std::size_t kMaxSeq = 400;

const double kParams[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0.5, 0.9, 1.0, 1.1, 2.0, 0.75, 1.5, 3.0},   // decay lambda
    {1, 2, 3, 4, 5, 2.5, 1.5, 12},               // spectrum k
    {1, 2, 3, 4, 1.5, 2.5, 8, 1e6},              // bounded range n
};

// Alphabet families: symbols below and above the sentinel, a dense small
// range, 16-bit extremes, byte-boundary values.
const unsigned kFamilies[4][8] = {
    {1, 2, 3, 4, 5, 6, 7, 8},
    {9, 11, 1, 12, 13, 2, 14, 3},
    {65535, 1, 65534, 11, 32768, 9, 2, 65533},
    {255, 256, 257, 11, 1, 511, 512, 1000},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    const uint8_t b0 = in.byte(), b1 = in.byte(), b2 = in.byte();
    const int type = b0 & 3;
    const double param = kParams[type][(b0 >> 2) & 7];
    const bool leaf_mode = (b0 & 0x20) != 0;
    const bool broken = (b0 >> 6) == 3;
    const unsigned sigma = 1 + (b1 & 7);
    const unsigned* alpha = kFamilies[(b1 >> 3) & 3];
    const bool inner_sentinel = (b1 & 0x20) != 0;
    const unsigned nseq = 1 + (b1 >> 6);
    const std::size_t text_ops = 8u * (b2 + 1u);

    // The text: alphabet symbols, 10 inside when allowed, the sentinel last.
    std::vector<unsigned> text;
    fuzz::build_text(in, text, kMaxText - 1, [&](uint8_t op, fuzz::Reader&) -> unsigned {
        if (inner_sentinel && op >= 0xF0) return 10;
        return alpha[op % sigma];
    }, text_ops);
    // Whether the engine refuses the text as breaking its contract.
    auto refused = [&]() {
        try {
            StringKernel sk(static_cast<unsigned>(text.size()), text.data(), type, param, 0);
        } catch (const tolmaric::input_error&) {
            return true;
        }
        return false;
    };
    text.push_back(10);
    if (text.size() >= 2 &&
        std::all_of(text.begin(), text.end(), [](unsigned c) { return c == 10; })) {
        if (!refused()) fuzz::mismatch("the engine accepted a text of sentinels " + fuzz::show(text));
        return 0;
    }

    if (broken) {
        // A symbol 0 or beyond 65535 somewhere, or no sentinel at the end.
        const unsigned where = in.byte() * static_cast<unsigned>(text.size()) / 256;
        switch (in.pick(3)) {
        case 0: text[where] = 0; break;
        case 1: text[where] = 65536u + in.u16(); break;
        default: text.back() = alpha[in.pick(sigma)]; break;
        }
        // Every case breaks the contract: the alphabets hold no 10, so a
        // last symbol taken from them is no sentinel.
        if (!refused()) fuzz::mismatch("the index accepted a broken text " + fuzz::show(text));
        return 0;
    }

    // Sequences.
    std::vector<std::vector<unsigned>> seqs(nseq);
    bool seq_has_10 = false;
    for (auto& x : seqs) {
        const std::size_t len = std::min<std::size_t>(kMaxSeq, in.byte() * 2u);
        fuzz::build_text(in, x, len, [&](uint8_t op, fuzz::Reader& r) -> unsigned {
            if (op < 0xE0) return alpha[op % sigma];
            switch (op & 3) {
            case 0: return 0;
            case 1: return 65536u + alpha[r.pick(sigma)];  // same low 16 bits
            case 2: return 0xFFFFFFFFu;
            default:
                if (inner_sentinel) return 4242;
                seq_has_10 = true;
                return 10;
            }
        });
    }

    // Leaf weights: the text cut into up to 4 strings.
    std::vector<double> string_weight;
    std::vector<unsigned> string_len;
    if (leaf_mode) {
        const unsigned n = static_cast<unsigned>(text.size());
        const unsigned m = 1 + in.pick(4);
        unsigned used = 0;
        const double weights[8] = {1.0, 0.5, 2.0, 0.0, 3.25, 1e-3, 7.0, 0.125};
        for (unsigned s = 0; s < m; ++s) {
            unsigned len = s + 1 == m ? n - used : std::min(n - used, in.byte() * n / 256);
            string_len.push_back(len);
            string_weight.push_back(weights[in.pick(8)]);
            used += len;
        }
    }

    std::vector<double> got(nseq, -1.0);
    try {
        StringKernel sk(static_cast<unsigned>(text.size()), text.data(), type, param, 0);
        if (!sk.weigher) fuzz::mismatch("no weighting object for type " + std::to_string(type));
        if (leaf_mode)
            sk.Set_Lvs(string_weight.data(), string_len.data(),
                       static_cast<unsigned>(string_len.size()));
        else
            sk.Set_Lvs();
        sk.PrecomputeVal();
        for (unsigned i = 0; i < nseq; ++i)
            sk.Compute_K(seqs[i].data(), static_cast<unsigned>(seqs[i].size()), got[i]);
    } catch (const std::exception& e) {
        fuzz::mismatch(std::string("the engine threw on a valid text: ") + e.what() + "; text " +
                       fuzz::show(text));
    }

    // Without 10 inside the text, a 10 in a sequence matches the final
    // sentinel like any symbol, except in the text of the sentinel alone
    // (no lcp-interval, all values 0): the reference then runs over the
    // whole text, sentinel included.
    std::vector<unsigned> ref_text = text;
    std::vector<double> leaf;
    if (leaf_mode) {
        for (std::size_t s = 0; s < string_len.size(); ++s)
            leaf.insert(leaf.end(), string_len[s], string_weight[s]);
    }
    if (!seq_has_10) {
        ref_text.pop_back();
        if (leaf_mode) leaf.pop_back();
    }
    for (unsigned i = 0; i < nseq; ++i) {
        const double want =
            text.size() < 2 ? 0.0 : fuzz::substring_kernel(ref_text, seqs[i], type, param, leaf);
        if (!fuzz::close_enough(got[i], want))
            fuzz::mismatch("type " + std::to_string(type) + " param " + fuzz::num(param) +
                           (leaf_mode ? " with leaf weights" : "") + ": value " +
                           fuzz::num(got[i]) + ", expected " + fuzz::num(want) +
                           "; text " + fuzz::show(text) + "; seq " + fuzz::show(seqs[i]));
    }
    return 0;
}
