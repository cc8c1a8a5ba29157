// Building the enhanced suffix array: the whole index (sorter, LCP table,
// child table, suffix-link table) against the sorter alone and against
// libdivsufsort plus a plain Kasai LCP, on real text (prose, program
// source and the natural text of make_inputs.py) and DNA-like texts of 1, 10
// and 50 million symbols, with the share of each phase of the index build:
// sorter, LCP table (Kasai and compaction), child table, suffix links and
// child lookup.
//
// Every measurement runs in a child process of its own
// (bench::run_in_child), so that its peak resident memory is its own: the
// child loads the text, resets the high-water mark, notes its resident size
// as the baseline and reports the time and the peak above the baseline.
// Medians over the repetitions; the tools alternate within each repetition.
//
// Usage: esa_build DIR [SIZES] [REPS] [KINDS]
//   DIR    directory of the texts: KIND_N as make_inputs.sh writes it
//          (`bash make_inputs.sh --kinds=prose,source,natural DIR N`, done by
//          `make -C bench run-esa`); the DNA-like texts (kind dna) are
//          generated and cached there as dnalike_N
//   SIZES  comma-separated sizes in symbols, default 1000000,10000000,50000000
//   REPS   repetitions per size (default: 5 up to 1 M, 3 up to 10 M, else 1)
//   KINDS  comma-separated kinds, default prose,source,natural,dna
// Prints one key=value line per workload (text kind and size).  The phase
// shares: sorter and LCP are timed on their own (the same calls the index
// makes), the child table is the index without links less both, the links
// (suffix-link table and child lookup) the whole index less the index
// without them; each as a share of the whole index.
#include <divsufsort.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "esa.h"
#include "wkasailcp.h"
#include "wmsufsort.h"

namespace {

// ---- Texts -------------------------------------------------------------------

// DNA-like: A, C, G, T with a local composition bias, plus repeats: copies
// of earlier segments (100 to 5000 bases, 1 % point mutations) make up about
// a third of the text, and short tandem repeats are sprinkled in.
std::string dna_text(std::size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    const char* bases = "ACGT";
    std::string t;
    t.reserve(n + 6000);
    std::uniform_int_distribution<int> what(0, 99);
    std::uniform_int_distribution<int> base(0, 3);
    std::uniform_real_distribution<double> u(0, 1);
    double gc = 0.4;
    while (t.size() < n) {
        const int w = what(rng);
        if (w < 2 && t.size() > 10000) {
            // Copy of an earlier segment with point mutations.
            const std::size_t len = std::uniform_int_distribution<std::size_t>(100, 5000)(rng);
            const std::size_t from = std::uniform_int_distribution<std::size_t>(0, t.size() - len - 1)(rng);
            for (std::size_t k = 0; k < len; ++k) t.push_back(u(rng) < 0.01 ? bases[base(rng)] : t[from + k]);
        } else if (w < 3) {
            // Tandem repeat of a short unit.
            std::string unit;
            const int ulen = std::uniform_int_distribution<int>(1, 6)(rng);
            for (int k = 0; k < ulen; ++k) unit.push_back(bases[base(rng)]);
            const int times = std::uniform_int_distribution<int>(3, 40)(rng);
            for (int k = 0; k < times; ++k) t += unit;
        } else {
            // A stretch of background sequence with a drifting GC content.
            gc = std::min(0.65, std::max(0.3, gc + (u(rng) - 0.5) * 0.02));
            for (int k = 0; k < 200; ++k) {
                const bool strong = u(rng) < gc;
                t.push_back(strong ? (u(rng) < 0.5 ? 'C' : 'G') : (u(rng) < 0.5 ? 'A' : 'T'));
            }
        }
    }
    t.resize(n);
    return t;
}

bool read_bytes(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The text of `kind` with n symbols: n-1 bytes and the sentinel 10.  A text
// of make_inputs.py is the first n-1 bytes of DIR/KIND_N with every newline
// (10, the sentinel) made a space, so that the sentinel stands only at the
// end, as in the texts of the R entries.  The DNA-like text is cached in dir.
std::string load_text(const std::string& dir, const std::string& kind, std::size_t n)
{
    std::string t;
    if (kind != "dna") {
        const std::string path = dir + "/" + kind + "_" + std::to_string(n);
        if (!read_bytes(path, t) || t.size() < n - 1) {
            std::fprintf(stderr, "esa_build: %s missing or short; make it with: bash bench/make_inputs.sh "
                         "--kinds=%s %s %zu\n", path.c_str(), kind.c_str(), dir.c_str(), n);
            std::exit(2);
        }
        t.resize(n - 1);
        std::replace(t.begin(), t.end(), '\n', ' ');
        t.push_back('\n');
        return t;
    }
    const std::string path = dir + "/dnalike_" + std::to_string(n);
    if (read_bytes(path, t) && t.size() == n) return t;
    t = dna_text(n - 1, 42);
    t.push_back('\n');  // the sentinel, symbol 10
    std::ofstream out(path, std::ios::binary);
    out.write(t.data(), static_cast<std::streamsize>(t.size()));
    return t;
}

// ---- Measurement ---------------------------------------------------------------

struct Sample {
    double seconds = 0;
    double peak_bytes = 0;   // high-water mark above the baseline
    double extra = 0;        // tool-specific: retained bytes, second phase time
    double extra2 = 0;
};

// The plain Kasai LCP over bytes, full 32-bit table.
void plain_kasai(const unsigned char* t, int n, const int* sa, std::vector<int>& lcp)
{
    std::vector<int> rank(n);
    for (int r = 0; r < n; ++r) rank[sa[r]] = r;
    lcp.assign(n, 0);
    int h = 0;
    for (int i = 0; i < n; ++i) {
        const int r = rank[i];
        if (r > 0) {
            const int j = sa[r - 1];
            while (i + h < n && j + h < n && t[i + h] == t[j + h]) ++h;
            lcp[r] = h;
        }
        if (h > 0) --h;
    }
}

// Bytes held by a finished index (its tables, not the borrowed text).
double index_bytes(const ESA& e)
{
    const double n = e.size;
    double b = 4 * n + 4.0 * e.childtab.capacity();
    b += e.lcptab.compacted ? n + 8.0 * e.lcptab.escaped() : 4 * n;
    if (e.suflink) b += 8 * n;
    return b;
}

typedef bench::Clock Clock;
using bench::median;
using bench::since;

enum Tool { kIndex, kIndexSplit, kSorter, kPhases, kPeer, kCheck };

// Runs one measurement of `tool` in the calling (child) process.
Sample measure(Tool tool, const std::string& bytes)
{
    const unsigned n = static_cast<unsigned>(bytes.size());
    std::vector<unsigned> text(bytes.begin(), bytes.end());
    for (auto& s : text) s &= 0xffu;
    bench::reset_peak_rss();
    const double base = bench::rss_bytes();
    Sample s;
    const Clock::time_point t0 = Clock::now();
    switch (tool) {
    case kIndex: {
        ESA e(n, text.data(), 0);
        s.seconds = since(t0);
        s.extra = index_bytes(e);
        s.extra2 = e.lcptab.compacted ? 1 : 0;
        break;
    }
    case kIndexSplit: {
        ESA e(n, text.data(), 0, false);
        s.seconds = since(t0);
        s.extra2 = bench::peak_rss_bytes() - base;  // peak before the links
        const Clock::time_point t1 = Clock::now();
        e.ConstructSuflinkTable();
        s.extra = since(t1);
        break;
    }
    case kSorter: {
        std::unique_ptr<unsigned[]> sa(new unsigned[n]);
        unsigned* p = sa.get();
        std::unique_ptr<I_SAFactory> sorter(new W_msufsort());
        sorter->ConstructSA(text.data(), n, p);
        s.seconds = since(t0);
        break;
    }
    case kPhases: {
        // The sorter and the LCP table as the index builds them.
        std::unique_ptr<unsigned[]> sa(new unsigned[n]);
        unsigned* p = sa.get();
        {
            std::unique_ptr<I_SAFactory> sorter(new W_msufsort());
            sorter->ConstructSA(text.data(), n, p);
        }
        s.seconds = since(t0);
        const Clock::time_point t1 = Clock::now();
        {
            LCP lcp(n);
            std::unique_ptr<I_LCPFactory> filler(new W_kasai_lcp());
            filler->ComputeLCP(text.data(), n, p, lcp);
            lcp.compact();
        }
        s.extra = since(t1);
        break;
    }
    case kPeer: {
        std::vector<int> sa(n);
        divsufsort(reinterpret_cast<const unsigned char*>(bytes.data()), sa.data(), static_cast<int>(n));
        s.extra = since(t0);  // the sort alone
        std::vector<int> lcp;
        plain_kasai(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(n), sa.data(), lcp);
        s.seconds = since(t0);
        break;
    }
    case kCheck: {
        // The index's tables against libdivsufsort and the plain Kasai.
        ESA e(n, text.data(), 0);
        std::vector<int> sa(n), lcp;
        divsufsort(reinterpret_cast<const unsigned char*>(bytes.data()), sa.data(), static_cast<int>(n));
        plain_kasai(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(n), sa.data(), lcp);
        bool ok = true;
        for (unsigned r = 0; r < n && ok; ++r)
            ok = e.suftab[r] == static_cast<unsigned>(sa[r]) && e.lcptab[r] == static_cast<unsigned>(lcp[r]);
        // Spot checks of suffix links: table against search.
        std::mt19937 rng(1);
        for (int c = 0; c < 2000 && ok; ++c) {
            const unsigned k = std::uniform_int_distribution<unsigned>(1, n - 1)(rng);
            // The interval whose first l-index is k, if any: follow it from
            // the root by the text of the suffix at rank k.
            unsigned lb, rb, ml, fi, fj, fl;
            const unsigned pos = e.suftab[k];
            const unsigned len = std::min<unsigned>(n - 1 - pos, 64);
            e.ExactSuffixMatch(0, n - 1, 0, e.text + pos, len, lb, rb, ml, fi, fj, fl);
            unsigned a, b, x, y;
            e.GetSuflink(fi, fj, a, b);
            e.GetSuflinkBySearch(fi, fj, x, y);
            ok = a == x && b == y;
        }
        s.extra = ok ? 1 : 0;
        break;
    }
    }
    s.peak_bytes = bench::peak_rss_bytes() - base;
    return s;
}

// The median of one field over the samples of a tool.
double median_of(const std::vector<Sample>& samples, double Sample::*field)
{
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(s.*field);
    return median(v);
}

// Runs measure() in a child process and reads its sample back.
Sample in_child(Tool tool, const std::string& dir, const std::string& kind, std::size_t n)
{
    const bench::ChildResult<Sample> c =
        bench::run_in_child<Sample>([&] { return measure(tool, load_text(dir, kind, n)); });
    if (c.status != bench::ChildStatus::kDone) {
        std::fprintf(stderr, "measurement %d of %s/%zu failed\n", static_cast<int>(tool), kind.c_str(), n);
        std::exit(1);
    }
    return c.value;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: esa_build DIR [SIZES] [REPS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    std::vector<std::size_t> sizes = {1000000, 10000000, 50000000};
    if (argc > 2) {
        sizes.clear();
        std::string list = argv[2];
        for (std::size_t p = 0; p < list.size();) {
            const std::size_t q = std::min(list.find(',', p), list.size());
            sizes.push_back(std::strtoull(list.substr(p, q - p).c_str(), nullptr, 10));
            p = q + 1;
        }
    }
    const int reps_arg = argc > 3 ? std::atoi(argv[3]) : 0;

    std::vector<std::string> kinds = {"prose", "source", "natural", "dna"};
    if (argc > 4) {
        kinds.clear();
        const std::string list = argv[4];
        for (std::size_t p = 0; p < list.size();) {
            const std::size_t q = std::min(list.find(',', p), list.size());
            kinds.push_back(list.substr(p, q - p));
            p = q + 1;
        }
    }

    for (std::size_t n : sizes) {
        for (const std::string& kind : kinds) {
            const int reps = reps_arg > 0 ? reps_arg : n <= 1000000 ? 5 : n <= 10000000 ? 3 : 1;
            load_text(dir, kind, n);  // generate once, outside the measurements
            const Sample check = in_child(kCheck, dir, kind, n);
            // The tools alternate within each repetition.
            std::vector<Sample> index, split, sorter, phases, peer;
            for (int r = 0; r < reps; ++r) {
                index.push_back(in_child(kIndex, dir, kind, n));
                split.push_back(in_child(kIndexSplit, dir, kind, n));
                sorter.push_back(in_child(kSorter, dir, kind, n));
                phases.push_back(in_child(kPhases, dir, kind, n));
                peer.push_back(in_child(kPeer, dir, kind, n));
            }
            const double dn = static_cast<double>(n);
            const double t_index = median_of(index, &Sample::seconds), t_sort = median_of(sorter, &Sample::seconds);
            const double t_peer = median_of(peer, &Sample::seconds), t_dss = median_of(peer, &Sample::extra);
            std::printf(
                "workload=esa_build text=%s n=%zu reps=%d check=%s index_s=%.3f index_nolinks_s=%.3f "
                "suflinks_s=%.3f sorter_s=%.3f divsufsort_kasai_s=%.3f divsufsort_s=%.3f "
                "index_vs_divsufsort_kasai=%.2f sorter_vs_divsufsort=%.2f index_vs_sorter=%.2f "
                "index_peak_bps=%.2f index_nolinks_peak_bps=%.2f sorter_peak_bps=%.2f divsufsort_kasai_peak_bps=%.2f index_bps=%.2f "
                "lcp_compacted=%d\n",
                kind.c_str(), n, reps, check.extra > 0 ? "ok" : "FAILED", t_index, median_of(split, &Sample::seconds),
                median_of(split, &Sample::extra), t_sort, t_peer, t_dss, t_index / t_peer, t_sort / t_dss,
                t_index / t_sort, median_of(index, &Sample::peak_bytes) / dn, median_of(split, &Sample::extra2) / dn,
                median_of(sorter, &Sample::peak_bytes) / dn, median_of(peer, &Sample::peak_bytes) / dn,
                index.back().extra / dn, static_cast<int>(index.back().extra2));
            const double t_nolinks = median_of(split, &Sample::seconds);
            const double p_sort = median_of(phases, &Sample::seconds), p_lcp = median_of(phases, &Sample::extra);
            const double p_child = std::max(0.0, t_nolinks - p_sort - p_lcp), p_links = std::max(0.0, t_index - t_nolinks);
            std::printf("workload=esa_phases text=%s n=%zu sorter_s=%.3f lcp_s=%.3f childtab_s=%.3f links_s=%.3f "
                        "share_sorter=%.2f share_lcp=%.2f share_childtab=%.2f share_links=%.2f\n",
                        kind.c_str(), n, p_sort, p_lcp, p_child, p_links, p_sort / t_index, p_lcp / t_index,
                        p_child / t_index, p_links / t_index);
            std::fflush(stdout);
        }
    }
    return 0;
}
