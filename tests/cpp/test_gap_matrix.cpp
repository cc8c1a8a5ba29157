// Gap-weighted matrices over threads: every entry bit for bit the pair
// program's value of its pair, for 1, 2, 3 and 8 threads, in the three pair
// layouts; a poll that stops the job at its first or a later report
// unwinds it on any thread count.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "GapWeighted.h"
#include "gap_matrix.h"
#include "progress.h"
#include "stop_poll.h"
#include "text_reference.h"

namespace {

struct Collection {
    std::vector<textref::Text> seqs;
    std::vector<const unsigned*> ptrs;
    std::vector<int> lens;
};

// n sequences of lengths 0..maxlen over `sigma` symbols (some empty).
Collection make_collection(std::mt19937& rng, int n, int maxlen, unsigned sigma)
{
    Collection c;
    std::uniform_int_distribution<int> len(0, maxlen);
    for (int k = 0; k < n; ++k) c.seqs.push_back(textref::uniform(rng, len(rng), sigma));
    for (auto& s : c.seqs) {
        c.ptrs.push_back(s.data());
        c.lens.push_back(static_cast<int>(s.size()));
    }
    return c;
}

std::vector<double> pair_values(const Collection& a, int i, const Collection& b, int j, int kmax,
                                int sigma, double lambda, int kmin)
{
    std::vector<double> v(kmax - kmin + 1);
    GapWeightedSubsequences_Sparse(v.data(), a.ptrs[i], b.ptrs[j], a.lens[i], b.lens[j], kmax,
                                   sigma, lambda, kmin);
    return v;
}

// Bitwise equality (so that NaN or -0 would not hide a difference).
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each worker runs its pairs in one reused scratch: the cases mix lengths,
// both routes (4 symbols: mostly dense; 8: either; 20: sparse) and lambda
// above 1 (one block per sequence), so that a pair follows pairs of other
// sizes, routes and block sizes.
struct MatrixCase {
    unsigned sigma;
    int maxlen;
    double lambda;
};

TEST(GapMatrixThreads, EveryEntryIsItsPairsValueOnAnyThreadCount)
{
    const MatrixCase cases[] = {{4, 30, 0.6}, {8, 50, 0.6}, {20, 40, 1.3}};
    for (const MatrixCase& mc : cases) {
        std::mt19937 rng(20261225);
        const int kmax = 4, kmin = 2, sigma = static_cast<int>(mc.sigma);
        const double lambda = mc.lambda;
        const Collection x = make_collection(rng, 23, mc.maxlen, mc.sigma);
        const Collection y = make_collection(rng, 9, mc.maxlen, mc.sigma);
        const int nx = 23, ny = 9, nlen = kmax - kmin + 1;
        for (GapPairs pairs : {GapPairs::cross, GapPairs::square, GapPairs::self}) {
            const int cols = pairs == GapPairs::cross ? ny : nx;
            const std::size_t size = pairs == GapPairs::self ? nx : static_cast<std::size_t>(nx) * cols;
            // want[at] holds the pair values of entry `at`, computed once.
            const Collection& c = pairs == GapPairs::cross ? y : x;
            std::vector<std::vector<double> > want(size);
            for (int i = 0; i < nx; ++i) {
                for (int j = 0; j < cols; ++j) {
                    if (pairs == GapPairs::self && j != i) continue;
                    // The square matrix takes the pair with the row first
                    // above the diagonal and mirrors it.
                    const bool upper = pairs != GapPairs::square || i <= j;
                    const std::size_t at = pairs == GapPairs::self ? i : i + static_cast<std::size_t>(j) * nx;
                    want[at] = upper ? pair_values(x, i, c, j, kmax, sigma, lambda, kmin)
                                     : pair_values(x, j, c, i, kmax, sigma, lambda, kmin);
                }
            }
            for (unsigned threads : {1u, 2u, 3u, 8u}) {
                SCOPED_TRACE(testing::Message() << "sigma " << sigma << ", lambda " << lambda
                                                << ", layout " << static_cast<int>(pairs) << ", "
                                                << threads << " threads");
                std::vector<std::vector<double> > store(nlen, std::vector<double>(size, -1.0));
                std::vector<double*> out;
                for (auto& m : store) out.push_back(m.data());
                GapMatrix(x.ptrs.data(), x.lens.data(), nx, y.ptrs.data(), y.lens.data(), ny, pairs,
                          kmax, sigma, lambda, kmin, out.data(), threads);
                int bad = 0;
                for (std::size_t at = 0; at < size; ++at) {
                    for (int e = 0; e < nlen; ++e) bad += !same_bits(store[e][at], want[at][e]);
                }
                EXPECT_EQ(bad, 0);
            }
        }
    }
}

using testpoll::StopAt;

TEST(GapMatrixThreads, StopsAtFirstAndLaterReports)
{
    std::mt19937 rng(7);
    // Long enough pairs that the program reports inside a pair, and enough
    // of them that the calling thread reports between them.
    const Collection x = make_collection(rng, 12, 1500, 3);
    std::vector<double> m(12 * 12);
    double* out[] = {m.data()};
    for (unsigned threads : {1u, 3u}) {
        for (long stop_at : {1L, 4L}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, stop at report " << stop_at);
            StopAt poll(stop_at);
            EXPECT_THROW(GapMatrix(x.ptrs.data(), x.lens.data(), 12, nullptr, nullptr, 0,
                                   GapPairs::square, 3, 3, 0.5, -1, out, threads, &poll),
                         tolmaric::interrupted);
            EXPECT_EQ(poll.reports, stop_at);
        }
    }
}

}  // namespace
