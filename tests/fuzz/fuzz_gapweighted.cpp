// libFuzzer target: bytes -> two sequences, lambda and a length range ->
// GapWeightedSubsequences_Sparse, checked against the dense program of
// fuzz_support.h on every length of the range.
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

// How far the sparse value of K_k may lie from the exact one.  The program
// stores U_k(a, b) * lambda^((E1(a) - a) + (E2(b) - b)), and U_k of a chain
// is its gap weight times lambda^(2(k-1)); a chain whose stored value falls
// below the smallest normal double (2.2e-308) is lost, wholly or in part.
// So a chain whose gap weight is below
//     tau_k = 2.2e-308 / lambda^(2(k-1) + B1 + B2)
// may be missing from K_k (a prefix lost at a shorter length has a smaller
// bound still), and at most every chain is: the error is bounded by tau_k
// times the number of chain pairs, which is K_k at lambda = 1.  Where that
// bound reaches the value itself the comparison says nothing; the inputs
// still run under the sanitizers.  lambda >= 1 loses nothing this way.
// (The disabled tests GapWeightedNumericalRange.* in tests/cpp show how
// far beyond the range the core documents this reaches.)
double loss_bound(int k, double lambda, int b1, int b2, double chains)
{
    if (lambda >= 1.0 || chains == 0.0) return 0.0;
    const double log_tau = std::log10(2.2e-308) -
                           (2.0 * (k - 1) + b1 + b2) * std::log10(lambda);
    return 4.0 * chains * std::pow(10.0, std::min(log_tau, 308.0));
}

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

    try {
        GapWeightedSubsequences_Sparse(out.data(), s.data(), t.data(), len1, len2, kmax, asize,
                                       lambda, kmin);
    } catch (const std::exception& e) {
        fuzz::mismatch(std::string("threw on a valid call: ") + e.what());
    }

    const std::vector<double> want = fuzz::dense_gap(s, t, kmax, lambda);
    const std::vector<double> chains = fuzz::dense_gap(s, t, kmax, 1.0);
    int blk1 = 0, blk2 = 0;
    gw_blocksizes(lambda, len1, len2, blk1, blk2);
    for (int k = lo; k <= kmax; ++k) {
        const double got = out[k - lo];
        const double bound = loss_bound(k, lambda, blk1, blk2, chains[k - 1]);
        if (!fuzz::close_enough(got, want[k - 1], bound))
            fuzz::mismatch("K_" + std::to_string(k) + " = " + fuzz::num(got) + ", expected " +
                           fuzz::num(want[k - 1]) +
                           "; lambda " + fuzz::num(lambda) + ", kmin " +
                           std::to_string(kmin) + ", kmax " + std::to_string(kmax) +
                           ", alphabetsize " + std::to_string(asize) + ", seq1 " + fuzz::show(s) +
                           ", seq2 " + fuzz::show(t));
    }
    return 0;
}
