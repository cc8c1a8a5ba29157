// Shared pieces of the libFuzzer targets: a reader that turns the fuzzer's
// bytes into decisions, a text builder with copy operations (so that short
// inputs reach long repeats and tandem repeats), the sorter target's texts,
// the failure report and the references.
//
// A target that finds a wrong value prints "MISMATCH" with the input decoded
// and aborts; libFuzzer then stores the input as a crash artifact.
#ifndef TOLMARIC_FUZZ_SUPPORT_H
#define TOLMARIC_FUZZ_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// Reads the input front to back; past its end every read gives 0.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
    unsigned u16()
    {
        unsigned hi = byte();
        return (hi << 8) | byte();
    }
    unsigned u32()
    {
        unsigned hi = u16();
        return (hi << 16) | u16();
    }
    // A value in 0..n-1 (n >= 1) from one byte.
    unsigned pick(unsigned n) { return byte() % n; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Appends symbols to `out` while the reader has bytes and out holds fewer
// than max_len symbols.  An operation byte of 0xF8 or more copies an earlier
// run: length (op - 0xF7) * (next byte + 1), from the position the byte
// after selects; the copy may overlap its source, which makes tandem
// repeats.  Any other operation byte becomes a symbol through `symbol`,
// which may read further bytes.
template <class SymbolFn>
void build_text(Reader& in, std::vector<unsigned>& out, std::size_t max_len, SymbolFn symbol,
                std::size_t stop_after = static_cast<std::size_t>(-1))
{
    std::size_t ops = 0;
    while (!in.empty() && out.size() < max_len && ops++ < stop_after) {
        const uint8_t op = in.byte();
        if (op >= 0xF8 && !out.empty()) {
            std::size_t len = static_cast<std::size_t>(op - 0xF7) * (in.byte() + 1u);
            const std::size_t from = in.byte() * out.size() / 256;
            len = std::min(len, max_len - out.size());
            for (std::size_t k = 0; k < len; ++k) out.push_back(out[from + k]);
        } else {
            out.push_back(symbol(op, in));
        }
    }
}

// The text of the sorter's target (fuzz_sa.cpp) from its input: byte 0
// selects how the rest becomes symbols (bits 0-1: bytes, a small alphabet
// 1..k with k = 2 + bits 3-5, 16-bit or 32-bit symbols; bit 2: append the
// sentinel 10), then build_text reads symbols and copies.
inline std::vector<unsigned> sa_text(Reader& in, std::size_t max_len)
{
    const uint8_t head = in.byte();
    const unsigned mode = head & 3u;
    const bool sentinel = (head & 4u) != 0;
    const unsigned k = 2 + ((head >> 3) & 7u);
    std::vector<unsigned> text;
    build_text(in, text, max_len, [&](uint8_t op, Reader& r) -> unsigned {
        switch (mode) {
        case 0: return op;
        case 1: return 1 + op % k;
        case 2: return (static_cast<unsigned>(op) << 8) | r.byte();
        default: return (static_cast<unsigned>(op) << 24) | (r.byte() << 16) | r.u16();
        }
    });
    if (sentinel) text.push_back(10);
    return text;
}

inline std::string show(const std::vector<unsigned>& v, std::size_t limit = 64)
{
    std::string s = "[" + std::to_string(v.size()) + "]";
    for (std::size_t i = 0; i < v.size() && i < limit; ++i) s += " " + std::to_string(v[i]);
    if (v.size() > limit) s += " ...";
    return s;
}

inline std::string num(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

[[noreturn]] inline void mismatch(const std::string& what)
{
    std::fprintf(stderr, "MISMATCH %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Equal within a relative 1e-9, or both tiny (below `floor`), or the same
// infinity.
inline bool close_enough(double got, double want, double floor = 0.0)
{
    if (std::isnan(got) || std::isnan(want)) return false;
    if (std::isinf(got) || std::isinf(want)) return got == want;
    const double diff = std::fabs(got - want);
    return diff <= 1e-9 * std::max(std::fabs(got), std::fabs(want)) || diff <= floor;
}

// ---- References ------------------------------------------------------------
// Defined in fuzz_reference.cpp, which is compiled without sanitizers and
// coverage instrumentation: the references are the slow part of each input
// and need no checking themselves.

// gapref::dense_gap (tests/cpp/gap_reference.h).
std::vector<double> dense_gap(const std::vector<unsigned>& s, const std::vector<unsigned>& t,
                              int kmax, double lambda);

// kref::kernel_by_pairs (tests/cpp/kernel_reference.h).
double substring_kernel(const std::vector<unsigned>& text, const std::vector<unsigned>& seq,
                        int type, double param, const std::vector<double>& leaf);

// saref::naive_sa (tests/cpp/sa_reference.h).
std::vector<unsigned> naive_sa(const std::vector<unsigned>& text, unsigned mask);

}  // namespace fuzz

#endif
