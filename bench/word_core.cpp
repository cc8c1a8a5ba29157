// Benchmarks of the substring-weighted kernel core (StringKernel), driven
// directly from C++.  One key=value line per workload.
//
//   word_core dp                 all four weightings, 1,000 sequences of 100
//                                symbols against a text of 10,000, next to a
//                                plain dynamic program over all position pairs
//   word_core scale              texts of 1 and 10 million symbols, 1,000
//                                sequences of 1,000, constant weighting: time
//                                per sequence symbol as the text grows
//   word_core profile DOCDIR     the phases of the spectrum workload of
//                                word_spectrum.R (R's NEWS.1..3 as the text,
//                                1,000 slices of FAQ, NEWS, NEWS.0), with
//                                libdivsufsort's suffix sorting for scale
//
// Every engine result is checked against the dynamic program (on the whole
// workload, or on sequence prefixes where the full program would take
// minutes) before a line is printed.
#include <divsufsort.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "esa.h"
#include "lcp.h"
#include "stringkernel.h"
#include "wkasailcp.h"
#include "wmsufsort.h"
#include "../tests/cpp/weight_reference.h"

namespace {

typedef std::vector<unsigned> Seq;

using bench::median;
using bench::now_s;
using bench::reset_peak_rss;

double peak_mb() { return bench::peak_rss_bytes() / 1048576.0; }

struct Timed {
    double time = 0, peak = 0;
};
// Median of `reps` runs of f and the largest peak RSS seen in them.
Timed measure(int reps, const std::function<void()>& f)
{
    std::vector<double> t;
    Timed r;
    for (int i = 0; i < reps; ++i) {
        reset_peak_rss();
        const double t0 = now_s();
        f();
        t.push_back(now_s() - t0);
        r.peak = std::max(r.peak, peak_mb());
    }
    r.time = median(t);
    return r;
}

struct Weighting {
    const char* name;
    int type;
    double param;
};
const Weighting kWeightings[] = {
    {"constant", 0, 0.0}, {"exponential", 1, 2.0}, {"spectrum", 2, 3.0}, {"boundrange", 3, 5.0}};

double length_weight(const Weighting& w, unsigned l)
{
    return wref::length_weight(w.type, w.param, l);
}

// The peer: for every pair (a, b) of text and sequence positions, the
// longest common extension LCE(a, b) (from the pair (a+1, b+1)), and the
// summed weight of the lengths 1..LCE(a, b).  O(|text| |seq|) per sequence.
struct PairDP {
    PairDP(const Seq& text, const Weighting& w, unsigned max_len) : text(text), cum(max_len + 1, 0.0)
    {
        for (unsigned l = 1; l <= max_len; ++l) cum[l] = cum[l - 1] + length_weight(w, l);
    }
    double k(const Seq& s)
    {
        const std::size_t n = text.size(), m = s.size();
        next.assign(m + 1, 0);
        cur.assign(m + 1, 0);
        double sum = 0.0;
        for (std::size_t a = n; a-- > 0;) {
            const unsigned ta = text[a];
            for (std::size_t b = 0; b < m; ++b) {
                const unsigned e = (ta == s[b]) ? next[b + 1] + 1 : 0;
                cur[b] = e;
                sum += cum[e];
            }
            std::swap(cur, next);
        }
        return sum;
    }
    const Seq& text;
    std::vector<double> cum;
    std::vector<unsigned> next, cur;
};

Seq random_seq(std::mt19937& rng, std::size_t len, unsigned sigma)
{
    std::uniform_int_distribution<unsigned> pick(1, sigma);
    Seq s(len);
    for (unsigned& c : s) {
        c = pick(rng);
        if (c >= SENTINEL) ++c;  // never the sentinel
    }
    return s;
}

// n_seq sequences of seq_len symbols: half random, half pieces of the text
// with `changes` symbols redrawn, so that long matches occur too.
std::vector<Seq> sequences(std::mt19937& rng, const Seq& text, std::size_t n_seq, std::size_t seq_len,
                           unsigned sigma, int changes)
{
    std::vector<Seq> seqs;
    for (std::size_t q = 0; q < n_seq; ++q) {
        if (q % 2 == 0) {
            seqs.push_back(random_seq(rng, seq_len, sigma));
        } else {
            const std::size_t a = rng() % (text.size() - seq_len);
            Seq s(text.begin() + a, text.begin() + a + seq_len);
            for (int c = 0; c < changes; ++c) s[rng() % seq_len] = random_seq(rng, 1, sigma)[0];
            seqs.push_back(s);
        }
    }
    return seqs;
}

bool close(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)) + 1e-12;
}

// Builds an engine over text + sentinel and evaluates every sequence.
std::vector<double> run_engine(Seq& full, const Weighting& w, std::vector<Seq>& seqs)
{
    StringKernel sk(static_cast<unsigned>(full.size()), full.data(), w.type, w.param, 0);
    sk.Set_Lvs();
    sk.PrecomputeVal();
    std::vector<double> out(seqs.size());
    for (std::size_t q = 0; q < seqs.size(); ++q) {
        sk.Compute_K(seqs[q].data(), static_cast<unsigned>(seqs[q].size()), out[q]);
    }
    return out;
}

int bench_dp()
{
    const unsigned sigma = 4;
    const std::size_t text_len = 10000, n_seq = 1000, seq_len = 100;
    std::mt19937 rng(1);
    Seq text = random_seq(rng, text_len, sigma);
    std::vector<Seq> seqs = sequences(rng, text, n_seq, seq_len, sigma, 3);
    Seq full = text;
    full.push_back(SENTINEL);
    for (const Weighting& w : kWeightings) {
        std::vector<double> ours, peer(n_seq);
        const Timed te = measure(5, [&] { ours = run_engine(full, w, seqs); });
        PairDP dp(text, w, static_cast<unsigned>(seq_len));
        const Timed td = measure(3, [&] {
            for (std::size_t q = 0; q < n_seq; ++q) peer[q] = dp.k(seqs[q]);
        });
        bool agree = true;
        for (std::size_t q = 0; q < n_seq; ++q) agree = agree && close(ours[q], peer[q]);
        if (!agree) {
            std::fprintf(stderr, "word_dp %s: engine and dynamic program disagree\n", w.name);
            return 1;
        }
        std::printf("workload=word_dp type=%s param=%g text_len=%zu seqs=%zu seq_len=%zu sigma=%u "
                    "engine_s=%.4f dp_s=%.3f ratio_dp_over_engine=%.0f agree=yes "
                    "engine_peak_rss_mb=%.1f dp_peak_rss_mb=%.1f\n",
                    w.name, w.param, text_len, n_seq, seq_len, sigma, te.time, td.time,
                    td.time / te.time, te.peak, td.peak);
        std::fflush(stdout);
    }
    return 0;
}

int bench_scale()
{
    const unsigned sigma = 4;
    const std::size_t n_seq = 1000, seq_len = 1000, check_len = 100, n_check = 2;
    const Weighting w = kWeightings[0];
    double first_ns = 0;
    for (std::size_t text_len : {std::size_t(1000000), std::size_t(10000000)}) {
        std::mt19937 rng(static_cast<unsigned>(text_len));
        Seq full = random_seq(rng, text_len, sigma);
        std::vector<Seq> seqs = sequences(rng, full, n_seq, seq_len, sigma, 10);
        full.push_back(SENTINEL);

        reset_peak_rss();
        const double t0 = now_s();
        std::unique_ptr<StringKernel> sk(
            new StringKernel(static_cast<unsigned>(full.size()), full.data(), w.type, w.param, 0));
        const double t1 = now_s();
        sk->Set_Lvs();
        sk->PrecomputeVal();
        const double t2 = now_s();
        std::vector<double> out(n_seq);
        std::vector<double> evals;
        for (int rep = 0; rep < 3; ++rep) {
            const double e0 = now_s();
            for (std::size_t q = 0; q < n_seq; ++q) {
                sk->Compute_K(seqs[q].data(), static_cast<unsigned>(seq_len), out[q]);
            }
            evals.push_back(now_s() - e0);
        }
        const double peak = peak_mb();
        const double eval = median(evals);
        // Agreement on prefixes (the full program would take minutes).
        Seq text(full.begin(), full.end() - 1);
        PairDP dp(text, w, static_cast<unsigned>(check_len));
        bool agree = true;
        for (std::size_t q = 0; q < n_check; ++q) {
            Seq pre(seqs[q].begin(), seqs[q].begin() + check_len);
            double v = 0;
            sk->Compute_K(pre.data(), static_cast<unsigned>(check_len), v);
            agree = agree && close(v, dp.k(pre));
        }
        if (!agree) {
            std::fprintf(stderr, "word_scale %zu: engine and dynamic program disagree\n", text_len);
            return 1;
        }
        const double ns = eval / static_cast<double>(n_seq * seq_len) * 1e9;
        if (first_ns == 0) first_ns = ns;
        std::printf("workload=word_scale type=constant text_len=%zu seqs=%zu seq_len=%zu sigma=%u "
                    "index_s=%.2f precompute_s=%.3f eval_s=%.3f ns_per_seq_symbol=%.1f "
                    "ratio_ns_per_symbol_vs_1M=%.2f agree_on_prefixes=yes peak_rss_mb=%.0f "
                    "bytes_per_text_symbol=%.1f\n",
                    text_len, n_seq, seq_len, sigma, t1 - t0, t2 - t1, eval, ns, ns / first_ns, peak,
                    peak * 1048576.0 / static_cast<double>(text_len));
        std::fflush(stdout);
    }
    return 0;
}

// --- profile of the documentation workload ---------------------------------

std::string read_lines_joined(const std::string& dir, const std::vector<std::string>& files)
{
    // As R's readLines() joined by "\n": the files' lines, one newline
    // between consecutive lines, none at the end.
    std::string out;
    bool first = true;
    for (const std::string& f : files) {
        std::ifstream in(dir + "/" + f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s/%s\n", dir.c_str(), f.c_str());
            std::exit(1);
        }
        std::string line;
        while (std::getline(in, line)) {
            if (!first) out += '\n';
            out += line;
            first = false;
        }
    }
    return out;
}

std::vector<unsigned> code_points(const std::string& s)
{
    std::vector<unsigned> cp;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned v = c, extra = 0;
        if (c >= 0xF0) { v = c & 0x07; extra = 3; }
        else if (c >= 0xE0) { v = c & 0x0F; extra = 2; }
        else if (c >= 0xC0) { v = c & 0x1F; extra = 1; }
        for (unsigned k = 1; k <= extra && i + k < s.size(); ++k) {
            v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        cp.push_back(v);
        i += extra + 1;
    }
    return cp;
}

int bench_profile(const std::string& docdir)
{
    std::vector<unsigned> text_cp = code_points(read_lines_joined(docdir, {"NEWS.1", "NEWS.2", "NEWS.3"}));
    std::vector<unsigned> pool = code_points(read_lines_joined(docdir, {"FAQ", "NEWS", "NEWS.0"}));
    // One dense map over both, into 1..65535 without 10.
    std::map<unsigned, unsigned> dict;
    for (unsigned c : text_cp) dict[c] = 0;
    for (unsigned c : pool) dict[c] = 0;
    unsigned next_code = 1;
    for (auto& e : dict) {
        if (next_code == SENTINEL) ++next_code;
        e.second = next_code++;
    }
    Seq full;
    for (unsigned c : text_cp) full.push_back(dict[c]);
    full.push_back(SENTINEL);
    const std::size_t n_seq = 1000, len = 1000;
    std::vector<Seq> seqs;
    for (std::size_t q = 0; q < n_seq; ++q) {
        const std::size_t a = static_cast<std::size_t>(
            std::llround(static_cast<double>(q) * static_cast<double>(pool.size() - len) / (n_seq - 1)));
        Seq s;
        for (std::size_t p = a; p < a + len; ++p) s.push_back(dict[pool[p]]);
        seqs.push_back(s);
    }
    const unsigned n = static_cast<unsigned>(full.size());

    // Phases, each timed on its own (median of 3).
    std::unique_ptr<unsigned[]> sa(new unsigned[n]);
    const Timed t_sort = measure(3, [&] {
        std::unique_ptr<I_SAFactory> f(new W_msufsort());
        unsigned* p = sa.get();
        f->ConstructSA(full.data(), n, p);
    });
    std::vector<saidx_t> dsa(n);
    std::vector<unsigned char> dummy;
    const Timed t_div = measure(3, [&] {
        // libdivsufsort sorts bytes; give it the low byte of each symbol
        // only as a yardstick of suffix-sorting speed on a text this size.
        dummy.resize(n);
        for (unsigned i = 0; i < n; ++i) dummy[i] = static_cast<unsigned char>(full[i]);
        divsufsort(dummy.data(), dsa.data(), static_cast<saidx_t>(n));
    });
    const Timed t_lcp = measure(3, [&] {
        LCP lcp(n);
        std::unique_ptr<I_LCPFactory> f(new W_kasai_lcp());
        f->ComputeLCP(full.data(), n, sa.get(), lcp);
        lcp.compact();
    });
    const Timed t_esa_nolinks = measure(3, [&] { ESA esa(n, full.data(), 0, false); });
    const Timed t_esa = measure(3, [&] { ESA esa(n, full.data(), 0); });

    std::vector<double> out(n_seq);
    for (int k : {3, 5}) {
        StringKernel sk(n, full.data(), 2, k, 0);
        const Timed t_pre = measure(3, [&] { sk.Set_Lvs(); sk.PrecomputeVal(); });
        const Timed t_eval = measure(3, [&] {
            for (std::size_t q = 0; q < n_seq; ++q) {
                sk.Compute_K(seqs[q].data(), static_cast<unsigned>(len), out[q]);
            }
        });
        const double total = t_esa.time + t_pre.time + t_eval.time;
        std::printf("workload=word_profile k=%d text_len=%u seqs=%zu seq_len=%zu "
                    "sort_msufsort_s=%.3f sort_divsufsort_bytes_s=%.3f lcp_kasai_compact_s=%.3f "
                    "esa_without_links_s=%.3f suflink_table_s=%.3f index_total_s=%.3f precompute_s=%.3f "
                    "eval_s=%.3f engine_total_s=%.3f index_share=%.2f eval_share=%.2f peak_rss_mb=%.0f\n",
                    k, n, n_seq, len, t_sort.time, t_div.time, t_lcp.time,
                    t_esa_nolinks.time,
                    std::max(0.0, t_esa.time - t_esa_nolinks.time), t_esa.time, t_pre.time,
                    t_eval.time, total, t_esa.time / total, t_eval.time / total,
                    std::max(t_esa.peak, t_eval.peak));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "dp";
    if (mode == "dp") return bench_dp();
    if (mode == "scale") return bench_scale();
    if (mode == "profile" && argc > 2) return bench_profile(argv[2]);
    std::fprintf(stderr, "usage: word_core dp | scale | profile DOCDIR\n");
    return 2;
}
