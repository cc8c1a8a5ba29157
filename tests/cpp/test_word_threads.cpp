// Many sequences against one index on several threads: the values are bit
// for bit those of Compute_K on one thread (the LCP table read through its
// cursor), for every weighting, on a text whose LCP table has escaped
// entries (shared reads search them instead); a poll that stops the job at
// its first or a later report unwinds it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "progress.h"
#include "stop_poll.h"
#include "stringkernel.h"
#include "text_reference.h"

namespace {

using textref::Text;

// Symbols 1..sigma (no sentinel), n of them.
Text symbols(std::mt19937& rng, std::size_t n, unsigned sigma) { return textref::uniform(rng, n, sigma, 1); }

struct Workload {
    Text text;  // ends with the sentinel
    std::vector<Text> seqs;
    std::vector<unsigned*> ptrs;
    std::vector<unsigned> lens;
};

// A text with a block repeated far apart (LCP values of 255 and more, so
// the compact table escapes them), and sequences made of its slices and of
// random symbols, a few empty.
Workload make_workload(unsigned nseq, std::size_t seqlen, unsigned seed)
{
    std::mt19937 rng(seed);
    Workload w;
    const Text block = symbols(rng, 400, 4);
    w.text = textref::concat({symbols(rng, 500, 4), block, symbols(rng, 300, 4), block,
                              symbols(rng, 200, 4), Text(1, SENTINEL)});
    std::uniform_int_distribution<std::size_t> start(0, w.text.size() - 2);
    for (unsigned k = 0; k < nseq; ++k) {
        Text s;
        if (k % 7 == 3) {
            // empty
        } else if (k % 2 == 0) {
            const std::size_t a = start(rng);
            const std::size_t b = std::min(a + seqlen, w.text.size() - 1);
            s.assign(w.text.begin() + a, w.text.begin() + b);
            s.push_back(1 + rng() % 4);
            Text more = symbols(rng, seqlen / 3, 4);
            s.insert(s.end(), more.begin(), more.end());
        } else {
            s = symbols(rng, seqlen, 4);
        }
        w.seqs.push_back(s);
    }
    for (auto& s : w.seqs) {
        w.ptrs.push_back(s.data());
        w.lens.push_back(static_cast<unsigned>(s.size()));
    }
    return w;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(WordKernelThreads, SameValuesAsOneThreadForEveryWeighting)
{
    Workload w = make_workload(60, 600, 31);
    const unsigned n = static_cast<unsigned>(w.seqs.size());
    const struct { int type; double param; } weightings[] = {{0, 0}, {1, 0.9}, {2, 5}, {3, 40}};
    for (const auto& wt : weightings) {
        StringKernel one(static_cast<unsigned>(w.text.size()), w.text.data(), wt.type, wt.param, 0);
        one.Set_Lvs();
        one.PrecomputeVal();
        ASSERT_GT(one.esa->lcptab.escaped(), 0u) << "the text must reach the escaped LCP entries";
        std::vector<double> want(n);
        for (unsigned k = 0; k < n; ++k) one.Compute_K(w.ptrs[k], w.lens[k], want[k]);
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << "weighting " << wt.type << ", " << threads << " threads");
            StringKernel sk(static_cast<unsigned>(w.text.size()), w.text.data(), wt.type, wt.param, 0);
            sk.Set_Lvs();
            sk.PrecomputeVal();
            std::vector<double> got(n, -1.0);
            ComputeKOnThreads(sk, w.ptrs.data(), w.lens.data(), n, got.data(), threads);
            EXPECT_TRUE(sk.esa->lcptab.shared_reads());
            int bad = 0;
            for (unsigned k = 0; k < n; ++k) bad += !same_bits(got[k], want[k]);
            EXPECT_EQ(bad, 0);
        }
    }
}

// Every escaped LCP entry reads the same through the cursor and shared.
TEST(WordKernelThreads, SharedLcpReadsEqualCursorReads)
{
    Workload w = make_workload(0, 0, 5);
    ESA a(static_cast<unsigned>(w.text.size()), w.text.data(), 0);
    ESA b(static_cast<unsigned>(w.text.size()), w.text.data(), 0);
    b.lcptab.ShareReads();
    ASSERT_GT(a.lcptab.escaped(), 0u);
    // Ascending, descending and repeated lookups.
    int bad = 0;
    for (unsigned r = 0; r < a.size; ++r) bad += a.lcptab[r] != b.lcptab[r];
    for (unsigned r = a.size; r-- > 0;) bad += a.lcptab[r] != b.lcptab[r];
    for (unsigned r = 0; r < a.size; r += 97) bad += a.lcptab[r] != b.lcptab[r] || b.lcptab[r] != b.lcptab[r];
    EXPECT_EQ(bad, 0);
}

using testpoll::StopAt;

TEST(WordKernelThreads, StopsAtFirstAndLaterReports)
{
    Workload w = make_workload(200, 3000, 9);
    StringKernel sk(static_cast<unsigned>(w.text.size()), w.text.data(), 0, 0, 0);
    sk.Set_Lvs();
    sk.PrecomputeVal();
    // On several threads the calling thread reports by the clock, so a
    // slow or unfairly scheduled run (valgrind) may finish before the
    // report that stops it: the job is then repeated over a list of the
    // sequences twice as long, until the stop comes.
    for (unsigned threads : {1u, 3u}) {
        for (long stop_at : {1L, 3L}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, stop at report " << stop_at);
            std::vector<unsigned*> ptrs = w.ptrs;
            std::vector<unsigned> lens = w.lens;
            bool stopped = false;
            long reports = 0;
            for (int round = 0; round < 8 && !stopped; ++round) {
                std::vector<double> out(ptrs.size());
                StopAt poll(stop_at);
                try {
                    ComputeKOnThreads(sk, ptrs.data(), lens.data(), static_cast<unsigned>(ptrs.size()),
                                      out.data(), threads, &poll);
                } catch (const tolmaric::interrupted&) {
                    stopped = true;
                }
                reports = poll.reports;
                ptrs.insert(ptrs.end(), ptrs.begin(), ptrs.end());
                lens.insert(lens.end(), lens.begin(), lens.end());
            }
            EXPECT_TRUE(stopped);
            EXPECT_EQ(reports, stop_at);
        }
    }
}

}  // namespace
