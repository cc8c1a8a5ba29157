// Thread scaling of the core, the C++ half of bench/threads.R:
//
//   threads_bench loop T...       a plain CPU loop (no memory traffic) cut
//                                 into tasks on the thread pool: the
//                                 machine's own scaling at this moment;
//                                 two loops, one line each per count:
//                                 `loop`, one chain of dependent steps
//                                 (the core mostly waits on its own
//                                 result), and `busy`, sixteen independent
//                                 chains that keep the core's arithmetic
//                                 units full every cycle.  A machine whose
//                                 cores share their execution units with
//                                 other work (a virtual machine on
//                                 hyper-threads) scales the first and not
//                                 the second; real work lies between them
//                                 (index and gappair print both loops
//                                 just before each of their counts, so
//                                 that each time has the machine's
//                                 state of its own moment beside it)
//   threads_bench index FILE T... the one-index constant matrix of the
//                                 sequences in FILE (int32: n, the n
//                                 lengths, then the symbols), on T threads
//                                 each; first the sort and the LCP pass
//                                 alone on one thread, then per count the
//                                 seconds of every phase inside the call
//                                 (CollectionTimes), every matrix compared
//                                 with the first one
//   threads_bench gappair FILE A T...
//                                 the gap-weighted pair program (k = 1..5,
//                                 lambda = 0.5, alphabet size A) on one
//                                 pair of FILE's sequences of about the
//                                 median length, repeated as tasks on the
//                                 thread pool: what the machine delivers
//                                 to that program on T threads, without a
//                                 matrix's scheduling or tail
//   threads_bench cross FILE NX K T...
//                                 the one-index k-spectrum matrix (k = K)
//                                 of FILE's first NX sequences against the
//                                 others, normalised, on T threads each:
//                                 the seconds of every phase and of the
//                                 normalisation, every matrix compared
//                                 with the first one
//
// One line per case: key=value.  Exit status 1 when a matrix differs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "GapWeighted.h"
#include "collection_kernel.h"
#include "esa.h"
#include "make_weight.h"
#include "thread_pool.h"
#include "wkasailcp.h"
#include "wmsufsort.h"

namespace {

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The two plain loops on t threads, a line each (see `loop` above).
void LoopsAt(unsigned t)
{
    const std::size_t tasks = 600;
    const long steps = 1000000;  // per task: 6e8 in all, about a second on one core
    std::vector<double> sink(tasks);
    auto t0 = std::chrono::steady_clock::now();
    tolmaric::ParallelFor(t, tasks, nullptr, 0, [&](std::size_t k, tolmaric::Worker&) {
        double x = 1.0 + k;
        for (long i = 0; i < steps; ++i) x = x * 0.999999 + 1e-6;
        sink[k] = x;
    });
    std::printf("loop threads=%u time_s=%.3f\n", t, since(t0));
    t0 = std::chrono::steady_clock::now();
    tolmaric::ParallelFor(t, tasks, nullptr, 0, [&](std::size_t k, tolmaric::Worker&) {
        double x[16];
        for (int j = 0; j < 16; ++j) x[j] = 1.0 + k + j;
        for (long i = 0; i < steps / 8; ++i)
            for (int j = 0; j < 16; ++j) x[j] = x[j] * 0.999999 + 1e-6;
        double y = 0;
        for (int j = 0; j < 16; ++j) y += x[j];
        sink[k] = y;
    });
    std::printf("busy threads=%u time_s=%.3f\n", t, since(t0));
    double s = 0;
    for (double v : sink) s += v;
    if (!(s > 0)) std::printf("loop sink=%g\n", s);  // keeps the loops' results alive
    std::fflush(stdout);
}

int Loop(int argc, char** argv)
{
    for (int a = 2; a < argc; ++a) LoopsAt(static_cast<unsigned>(std::atoi(argv[a])));
    return 0;
}

// Whether `out` holds the bits of the first result of a run of counts
// (kept in `first` at the first call, which is the same by definition).
bool SameAsFirst(std::vector<double>& first, const std::vector<double>& out)
{
    if (first.empty()) {
        first = out;
        return true;
    }
    return std::memcmp(first.data(), out.data(), out.size() * sizeof(double)) == 0;
}

// n, the n lengths, then the symbols (int32) of FILE into seqs; false when
// it cannot be read.
bool ReadSequences(const char* file, std::vector<std::vector<unsigned> >& seqs)
{
    std::ifstream in(file, std::ios::binary);
    int n = 0;
    in.read(reinterpret_cast<char*>(&n), sizeof n);
    if (!in || n < 0) return false;
    std::vector<unsigned> lens(static_cast<std::size_t>(n));
    in.read(reinterpret_cast<char*>(lens.data()), static_cast<std::streamsize>(lens.size() * sizeof(unsigned)));
    seqs.assign(lens.size(), std::vector<unsigned>());
    for (std::size_t i = 0; i < lens.size() && in; ++i) {
        seqs[i].resize(lens[i]);
        in.read(reinterpret_cast<char*>(seqs[i].data()), static_cast<std::streamsize>(lens[i] * sizeof(unsigned)));
    }
    return static_cast<bool>(in);
}

int GapPair(int argc, char** argv)
{
    std::vector<std::vector<unsigned> > seqs;
    if (!ReadSequences(argv[2], seqs) || seqs.size() < 2) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    const int alphabet = std::atoi(argv[3]);
    // The two sequences nearest the median length.
    std::vector<std::size_t> order(seqs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return seqs[a].size() < seqs[b].size();
    });
    const std::vector<unsigned>& s = seqs[order[order.size() / 2]];
    const std::vector<unsigned>& t = seqs[order[order.size() / 2 - 1]];
    const std::size_t tasks = 1200;
    const int repeats = 4;  // pairs per task
    std::vector<double> first, got(tasks);
    int status = 0;
    for (int a = 4; a < argc; ++a) {
        const unsigned threads = static_cast<unsigned>(std::atoi(argv[a]));
        std::vector<tolmaric::GapScratch> scratch(tolmaric::PoolThreads(threads, tasks));
        LoopsAt(threads);
        const auto t0 = std::chrono::steady_clock::now();
        tolmaric::ParallelFor(threads, tasks, nullptr, 0, [&](std::size_t k, tolmaric::Worker& w) {
            double v[5];
            for (int r = 0; r < repeats; ++r)
                tolmaric::GapKernel(scratch[w.index()], v, s.data(), t.data(), static_cast<int>(s.size()),
                                    static_cast<int>(t.size()), 5, alphabet, 0.5, 1, GapRoute::automatic);
            got[k] = v[4];
        });
        const double time = since(t0);
        const bool same = SameAsFirst(first, got);
        if (!same) status = 1;
        std::printf("gappair threads=%u time_s=%.3f identical=%s\n", threads, time, same ? "TRUE" : "FALSE");
        std::fflush(stdout);
    }
    return status;
}

int Index(int argc, char** argv)
{
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<int> head(1);
    in.read(reinterpret_cast<char*>(head.data()), sizeof(int));
    const std::size_t n = static_cast<std::size_t>(head[0]);
    std::vector<unsigned> lens(n);
    in.read(reinterpret_cast<char*>(lens.data()), static_cast<std::streamsize>(n * sizeof(unsigned)));
    std::vector<std::vector<unsigned> > seqs(n);
    std::size_t total = n;
    for (std::size_t i = 0; i < n; ++i) {
        seqs[i].resize(lens[i]);
        in.read(reinterpret_cast<char*>(seqs[i].data()), static_cast<std::streamsize>(lens[i] * sizeof(unsigned)));
        total += lens[i];
    }
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    // The serial steps alone: the sort and the LCP pass of the joined text.
    {
        std::vector<unsigned> text;
        text.reserve(total);
        for (auto& s : seqs) {
            text.insert(text.end(), s.begin(), s.end());
            text.push_back(SENTINEL);
        }
        const unsigned N = static_cast<unsigned>(text.size());
        std::vector<unsigned> sa(N), rank(N), lcp(N + 1);
        auto t0 = std::chrono::steady_clock::now();
        W_msufsort sorter;
        unsigned* sap = sa.data();
        sorter.ConstructSA(text.data(), N, sap);
        const double sort = since(t0);
        t0 = std::chrono::steady_clock::now();
        tolmaric::Ticker tick(nullptr);
        tolmaric::KasaiLCP(text.data(), N, sa.data(), rank.data(), lcp.data(), tick, SENTINEL);
        std::printf("index_serial symbols=%u sort_s=%.3f lcp_s=%.3f\n", N, sort, since(t0));
    }
    std::vector<const unsigned*> ptrs(n);
    for (std::size_t i = 0; i < n; ++i) ptrs[i] = seqs[i].data();
    tolmaric::Collection c;
    c.n = n;
    c.seqs = ptrs.data();
    c.lens = lens.data();
    auto w = tolmaric::MakeWeight(0, 0);
    std::vector<double> first, out(n * n);
    int status = 0;
    for (int a = 3; a < argc; ++a) {
        tolmaric::CollectionTuning tune;
        tolmaric::CollectionTimes phases;
        tune.threads = static_cast<unsigned>(std::atoi(argv[a]));
        tune.times = &phases;
        LoopsAt(tune.threads);
        const auto t0 = std::chrono::steady_clock::now();
        tolmaric::CollectionKernelSquare(c, *w, out.data(), nullptr, tune);
        const double t = since(t0);
        const bool same = SameAsFirst(first, out);
        if (!same) status = 1;
        std::printf("index threads=%u time_s=%.3f identical=%s sort_s=%.3f lcp_s=%.3f serial_s=%.3f walk_s=%.3f "
                    "products_s=%.3f dense_s=%.3f mirror_s=%.3f\n",
                    tune.threads, t, same ? "TRUE" : "FALSE", phases.sort, phases.lcp, phases.serial, phases.walk,
                    phases.products, phases.dense, phases.mirror);
        std::fflush(stdout);
    }
    return status;
}

int Cross(int argc, char** argv)
{
    std::vector<std::vector<unsigned> > seqs;
    if (!ReadSequences(argv[2], seqs)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    const std::size_t n = seqs.size();
    const std::size_t nx = static_cast<std::size_t>(std::atol(argv[3]));
    if (nx > n) return 2;
    const std::size_t ny = n - nx;
    std::vector<const unsigned*> ptrs(n);
    std::vector<unsigned> lens(n);
    for (std::size_t i = 0; i < n; ++i) {
        ptrs[i] = seqs[i].data();
        lens[i] = static_cast<unsigned>(seqs[i].size());
    }
    tolmaric::Collection c;
    c.n = n;
    c.seqs = ptrs.data();
    c.lens = lens.data();
    auto w = tolmaric::MakeWeight(2, std::atof(argv[4]));
    std::vector<double> first, out(nx * ny), self(n);
    int status = 0;
    for (int a = 5; a < argc; ++a) {
        tolmaric::CollectionTuning tune;
        tolmaric::CollectionTimes phases;
        tune.threads = static_cast<unsigned>(std::atoi(argv[a]));
        tune.times = &phases;
        const auto t0 = std::chrono::steady_clock::now();
        tolmaric::CollectionKernelCross(c, nx, *w, out.data(), self.data(), nullptr, tune);
        const double t = since(t0);
        const auto t1 = std::chrono::steady_clock::now();
        tolmaric::NormalizeKernel(out.data(), nx, ny, self.data(), self.data() + nx, nullptr);
        const double norm = since(t1);
        const bool same = SameAsFirst(first, out);
        if (!same) status = 1;
        std::printf("cross threads=%u time_s=%.3f identical=%s sort_s=%.3f lcp_s=%.3f serial_s=%.3f walk_s=%.3f "
                    "products_s=%.3f dense_s=%.3f normalize_s=%.3f\n",
                    tune.threads, t, same ? "TRUE" : "FALSE", phases.sort, phases.lcp, phases.serial, phases.walk,
                    phases.products, phases.dense, norm);
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "loop") == 0) return Loop(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "index") == 0) return Index(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "gappair") == 0) return GapPair(argc, argv);
    if (argc >= 6 && std::strcmp(argv[1], "cross") == 0) return Cross(argc, argv);
    std::fprintf(stderr, "usage: threads_bench loop T... | threads_bench index FILE T... | "
                         "threads_bench gappair FILE A T... | threads_bench cross FILE NX K T...\n");
    return 2;
}
