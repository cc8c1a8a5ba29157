// libFuzzer target: bytes -> two sequences, lambda and a length range ->
// both routes of the gap-weighted core (gw_kernel_route), each checked
// against the dense reference (tests/cpp/gap_reference.h, through
// fuzz_support.h) on every length of the range.
//
// Input:
//   byte 0  lambda from a table (small values give several position blocks
//           per sequence, lambda >= 1 one block)
//   byte 1  bits 0-3: kmax - 1 (1..16); bits 4-5: kmin (0: -1, that is kmax
//           alone; 1: 1; 2, 3: a byte of its own, 1..kmax); bit 6: break an
//           argument (a symbol outside the alphabet, a range outside 1..kmax)
//           and expect tolmaric::input_error; bit 7: sparse codes
//   byte 2  bits 0-2 alphabet size - 1 (1..8)
//   byte 3  share of the first sequence among the symbols (x / 256)
//   symbols and copy operations (fuzz::build_text), cut into seq1 and seq2.
// Sparse codes spread the symbols over 0..2^31-2 with alphabetsize INT_MAX,
// so that the occurrence index sorts instead of counting.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "GapWeighted.h"
#include "errors.h"
#include "fuzz_support.h"

namespace {

const std::size_t kMaxTotal = 600;

// Decay factors: below 0.6 a sequence of 600 positions spans several row
// and column blocks; below 1e-150 every block is one position.
const double kLambda[16] = {0.5, 0.1, 0.9, 1.0, 1.5, 2.0, 0.02, 0.05,
                            0.3, 0.99, 0.25, 0.75, 1.25, 0.6, 1e-3, 1e-160};

// Values below this are 0 or correct (src/GapWeighted.h, numerical range);
// the reference itself loses values below the normal range.
const double kFloor = 1e-290;

const unsigned kSparse[8] = {0, 2147483646u, 1000, 65536, 7, 123456789, 2000000000u, 42};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    const uint8_t b0 = in.byte(), b1 = in.byte(), b2 = in.byte(), b3 = in.byte();
    const double lambda = kLambda[b0 & 15];
    const int kmax = 1 + (b1 & 15);
    int kmin;
    switch ((b1 >> 4) & 3) {
    case 0: kmin = -1; break;
    case 1: kmin = 1; break;
    default: kmin = 1 + in.pick(kmax); break;
    }
    const bool broken = (b1 & 0x40) != 0;
    const bool sparse = (b1 & 0x80) != 0;
    const unsigned sigma = 1 + (b2 & 7);
    const int asize = sparse ? INT_MAX : static_cast<int>(sigma);

    std::vector<unsigned> all;
    fuzz::build_text(in, all, kMaxTotal, [&](uint8_t op, fuzz::Reader&) -> unsigned {
        const unsigned c = op % sigma;
        return sparse ? kSparse[c] : c;
    });
    const std::size_t n1 = all.size() * b3 / 256;
    std::vector<unsigned> s(all.begin(), all.begin() + n1), t(all.begin() + n1, all.end());
    const int len1 = static_cast<int>(s.size()), len2 = static_cast<int>(t.size());
    const int lo = kmin == -1 ? kmax : kmin;
    std::vector<double> out(kmax - lo + 1, -1.0);

    if (broken) {
        // Exactly one argument outside its contract.
        int ks = kmax, km = kmin;
        const unsigned what = in.pick(3);
        if (what == 0 && !all.empty()) {
            std::vector<unsigned>& v = (len1 > 0 && (len2 == 0 || in.byte() & 1)) ? s : t;
            v[in.byte() * v.size() / 256] = static_cast<unsigned>(asize) + in.pick(3);
        } else if (what == 1) {
            km = kmax + 1 + in.pick(4);  // minseqlen above seqlen
        } else {
            ks = -static_cast<int>(in.pick(3));  // seqlen 0 or negative, kmin -1
            km = -1;
        }
        bool refused = false;
        std::vector<double> room(static_cast<std::size_t>(kmax) + 8, 0.0);
        try {
            GapWeightedSubsequences_Sparse(room.data(), s.data(), t.data(), len1, len2, ks, asize,
                                           lambda, km);
        } catch (const tolmaric::input_error&) {
            refused = true;
        }
        // The bad symbol always lands in a non-empty sequence, so every case
        // must be refused.
        if (!refused)
            fuzz::mismatch("accepted a broken call: seqlen " + std::to_string(ks) +
                           ", minseqlen " + std::to_string(km) + ", seq1 " + fuzz::show(s) +
                           ", seq2 " + fuzz::show(t) + ", alphabetsize " + std::to_string(asize));
        return 0;
    }

    const std::vector<double> want = fuzz::dense_gap(s, t, kmax, lambda);
    for (GapRoute route : {GapRoute::sparse, GapRoute::dense}) {
        const char* name = route == GapRoute::sparse ? "sparse" : "dense";
        try {
            gw_kernel_route(out.data(), s.data(), t.data(), len1, len2, kmax, asize, lambda, kmin,
                            route);
        } catch (const std::exception& e) {
            fuzz::mismatch(std::string(name) + " route threw on a valid call: " + e.what());
        }
        for (int k = lo; k <= kmax; ++k) {
            const double got = out[k - lo];
            if (!fuzz::close_enough(got, want[k - 1], kFloor))
                fuzz::mismatch(std::string(name) + " route: K_" + std::to_string(k) + " = " +
                               fuzz::num(got) + ", expected " + fuzz::num(want[k - 1]) +
                               "; lambda " + fuzz::num(lambda) + ", kmin " +
                               std::to_string(kmin) + ", kmax " + std::to_string(kmax) +
                               ", alphabetsize " + std::to_string(asize) + ", seq1 " +
                               fuzz::show(s) + ", seq2 " + fuzz::show(t));
        }
    }
    // The sparse program's two orders: the same bits, whether the fused
    // sweep is taken or declines.
    std::vector<double> levels(out.size()), fused(out.size());
    gw_kernel_route(levels.data(), s.data(), t.data(), len1, len2, kmax, asize, lambda, kmin,
                    GapRoute::sparse_levels);
    gw_kernel_route(fused.data(), s.data(), t.data(), len1, len2, kmax, asize, lambda, kmin,
                    GapRoute::sparse_fused);
    for (int k = lo; k <= kmax; ++k) {
        if (std::memcmp(&levels[k - lo], &fused[k - lo], sizeof(double)) != 0)
            fuzz::mismatch("fused sweep: K_" + std::to_string(k) + " = " + fuzz::num(fused[k - lo]) +
                           ", level by level " + fuzz::num(levels[k - lo]) + "; lambda " +
                           fuzz::num(lambda) + ", seq1 " + fuzz::show(s) + ", seq2 " +
                           fuzz::show(t));
    }
    return 0;
}
