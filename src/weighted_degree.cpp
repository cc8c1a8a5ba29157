/*
 * Computes a string kernel on bit-planes. The constructor packs the sequences into bits_ and
 * tabulates the weights; Diagonal counts the common substrings of two sequences at one shift, and
 * Pair weights and sums those counts over the shifts. Square and Cross spread the Pair calls over
 * ParallelFor tasks. After construction the members are only read and the scratch of a Pair is
 * local to the call, so the workers share one object without locks.
 */
#include "weighted_degree.h"

#include <algorithm>
#include <string>

#include "errors.h"
#include "progress.h"
#include "thread_pool.h"

namespace tolmaric {

namespace {

inline int Popcount(std::uint64_t w)
{
#if defined(__GNUC__)
    return __builtin_popcountll(w);
#else
    int c = 0;
    for (; w; w &= w - 1) ++c;
    return c;
#endif
}

// Word w of the bit string x (words long) shifted towards bit 0 by s.
inline std::uint64_t ShiftedWord(const std::uint64_t* x, std::size_t words, std::size_t w,
                                 std::size_t s)
{
    const std::size_t q = w + s / 64, r = s % 64;
    if (q >= words) return 0;
    std::uint64_t v = x[q] >> r;
    // With r = 0 the second shift would be by 64, which is undefined. For s = 70 and w = 0, the
    // low 58 bits come from word 1 and the top 6 from word 2.
    if (r && q + 1 < words) v |= x[q + 1] << (64 - r);
    return v;
}

}  // namespace

WeightedDegree::WeightedDegree(const SeqSet& s, int degree, int shifts)
    : n_(s.n), degree_(degree), shifts_(shifts)
{
    TOLMARIC_CHECK(degree >= 1 && shifts >= 0);
    CheckSeqSet(s, false);
    len_ = n_ ? s.lens[0] : 0;
    for (std::size_t i = 1; i < n_; ++i) {
        if (s.lens[i] != len_) {
            throw input_error("the weighted degree kernel needs sequences of one length: sequence " +
                              std::to_string(i + 1) + " has " + std::to_string(s.lens[i]) +
                              " symbols, sequence 1 has " + std::to_string(len_));
        }
    }
    words_ = (len_ + 63) / 64;
    // Enough planes to tell all codes below the alphabet size apart: 4 symbols take 2 planes, 5
    // take 3, and a single symbol still takes 1.
    planes_ = 1;
    while (planes_ < 32 && (std::uint64_t(1) << planes_) < s.alphabet) ++planes_;
    bits_.assign(n_ * planes_ * words_, 0);
    for (std::size_t i = 0; i < n_; ++i) {
        std::uint64_t* b = bits_.data() + i * planes_ * words_;
        for (std::size_t p = 0; p < len_; ++p) {
            const std::uint32_t c = static_cast<std::uint32_t>(s.seqs[i][p]);
            for (std::size_t pl = 0; pl < planes_; ++pl)
                if ((c >> pl) & 1u) b[pl * words_ + p / 64] |= std::uint64_t(1) << (p % 64);
        }
    }
    // Substrings longer than the sequences never agree.
    dmax_ = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(degree), len_));
    // The weights use the requested degree, not dmax_, so short sequences do not change them.
    // Degree 3 gives 1/2, 1/3, 1/6.
    const double D = degree;
    for (int d = 1; d <= degree; ++d) beta_.push_back(2.0 * (D - d + 1) / (D * (D + 1)));
    for (int sh = 0; sh <= shifts; ++sh) delta_.push_back(1.0 / (2.0 * (sh + 1)));
}

void WeightedDegree::Diagonal(std::size_t x, std::size_t y, std::size_t s, std::uint64_t* counts) const
{
    // The counting loop may stop early; the lengths it does not reach must read 0.
    std::fill(counts, counts + dmax_, 0);
    if (s >= len_) return;
    // Agreement of x[i + s] and y[i] for i < len - s, one word at a time.
    const std::uint64_t* bx = bits_.data() + x * planes_ * words_;
    const std::uint64_t* by = bits_.data() + y * planes_ * words_;
    const std::size_t valid = len_ - s;
    // On the stack up to 4,096 symbols, on the heap beyond.
    std::uint64_t eq[64];
    std::vector<std::uint64_t> heap;
    std::uint64_t* e = eq;
    if (words_ > 64) {
        heap.resize(words_);
        e = heap.data();
    }
    for (std::size_t w = 0; w < words_; ++w) {
        std::uint64_t neq = 0;
        for (std::size_t pl = 0; pl < planes_; ++pl)
            neq |= ShiftedWord(bx + pl * words_, words_, w, s) ^ by[pl * words_ + w];
        // The complement also sets bits past the end of the overlap, and these must be cleared or
        // they would count as agreement. Length 70 and shift 3 leave 67 valid positions: word 0
        // stays whole, word 1 keeps bits 0 to 2.
        std::uint64_t v = ~neq;
        const std::size_t lo = w * 64;
        if (lo >= valid) {
            v = 0;
        } else if (valid - lo < 64) {
            v &= (std::uint64_t(1) << (valid - lo)) - 1;
        }
        e[w] = v;
    }
    // E_d: bit i set when the substrings of length d at i agree.
    for (int d = 0; d < dmax_; ++d) {
        std::uint64_t c = 0;
        for (std::size_t w = 0; w < words_; ++w) c += static_cast<std::uint64_t>(Popcount(e[w]));
        counts[d] = c;
        // Each E_d is a subset of the one before, so every longer length counts 0 too.
        if (c == 0) break;
        for (std::size_t w = 0; w < words_; ++w) {
            // Bit 0 of the next word moves into bit 63, so substrings may cross words. Going
            // upwards, e[w + 1] still holds the old E_d when it is read. A run of three
            // agreements, 111, becomes 011, then 001: counts 3, 2, 1.
            const std::uint64_t next = w + 1 < words_ ? e[w + 1] << 63 : 0;
            e[w] &= (e[w] >> 1) | next;
        }
    }
}

double WeightedDegree::Pair(std::size_t i, std::size_t j) const
{
    // Counts on the stack up to 64 lengths, on the heap beyond.
    std::uint64_t c0[64], a[64], b[64];
    double in[64];
    std::vector<std::uint64_t> heap;
    std::vector<double> heap_in;
    std::uint64_t *p0 = c0, *pa = a, *pb = b;
    double* inner = in;
    if (dmax_ > 64) {
        heap.resize(3 * static_cast<std::size_t>(dmax_));
        heap_in.resize(static_cast<std::size_t>(dmax_));
        p0 = heap.data();
        pa = p0 + dmax_;
        pb = pa + dmax_;
        inner = heap_in.data();
    }
    Diagonal(i, j, 0, p0);
    for (int d = 0; d < dmax_; ++d) inner[d] = static_cast<double>(p0[d]);
    // A shift of len_ or more leaves no overlap and would add nothing.
    for (int s = 1; s <= shifts_ && static_cast<std::size_t>(s) < len_; ++s) {
        Diagonal(i, j, static_cast<std::size_t>(s), pa);
        Diagonal(j, i, static_cast<std::size_t>(s), pb);
        // Both directions are added as integers before scaling, so swapping i and j gives exactly
        // the same value, which Square relies on when it mirrors entries.
        for (int d = 0; d < dmax_; ++d)
            inner[d] += delta_[static_cast<std::size_t>(s)] * static_cast<double>(pa[d] + pb[d]);
    }
    double v = 0;
    for (int d = 0; d < dmax_; ++d) v += beta_[static_cast<std::size_t>(d)] * inner[d];
    return v;
}

void WeightedDegree::Square(double* out, unsigned threads, Poll* poll) const
{
    // Progress units per pair: diagonals times words, plus one per diagonal so that empty
    // sequences still count. Two shifts and 3 words give 5 * 4 = 20.
    const std::uint64_t unit = static_cast<std::uint64_t>((2 * shifts_ + 1) * (words_ + 1));
    const double total = static_cast<double>(n_) * static_cast<double>(n_ + 1) / 2 * static_cast<double>(unit);
    ParallelFor(threads, n_, poll, total, [&](std::size_t j, Worker& w) {
        // Each unordered pair belongs to the task of its larger index, so no two tasks write the
        // same entry. Column j costs j + 1 pairs, which add up to the n (n + 1) / 2 of total.
        for (std::size_t i = 0; i <= j; ++i) {
            const double v = Pair(i, j);
            out[i + j * n_] = v;
            out[j + i * n_] = v;
        }
        w.Done((j + 1) * unit);
    });
}

void WeightedDegree::Cross(std::size_t nx, double* out, double* self, unsigned threads, Poll* poll) const
{
    TOLMARIC_CHECK(nx <= n_);
    const std::uint64_t unit = static_cast<std::uint64_t>((2 * shifts_ + 1) * (words_ + 1));
    const std::size_t ny = n_ - nx;
    const double total = (static_cast<double>(nx) * static_cast<double>(ny) + static_cast<double>(n_)) * static_cast<double>(unit);
    // Tasks 0 .. ny - 1 are the columns; task ny the self-kernels.
    ParallelFor(threads, ny + 1, poll, total, [&](std::size_t t, Worker& w) {
        if (t == ny) {
            if (self) {
                for (std::size_t i = 0; i < n_; ++i) self[i] = Pair(i, i);
            }
            // Reported also when self is null, so that the units still add up to total.
            w.Done(n_ * unit);
            return;
        }
        for (std::size_t i = 0; i < nx; ++i) out[i + t * nx] = Pair(i, nx + t);
        w.Done(nx * unit);
    });
}

}  // namespace tolmaric
