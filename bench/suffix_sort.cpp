// Suffix sorting: the sorter behind W_msufsort against libdivsufsort on the
// bytes of each input file (one symbol per byte, symbol = byte value, byte 0
// included).  Both suffix arrays must be equal.
//
// Usage: suffix_sort [--runs=N] [--max-seconds=S] FILE...
//   --runs=N         runs per tool and file, median reported (default 3, or
//                    the environment variable SUFFIX_SORT_RUNS)
//   --max-seconds=S  every W_msufsort run goes to a child process of its own
//                    that is killed after S wall-clock seconds; the first run
//                    that does not finish ends the runs of that file and the
//                    line reports tolmaric_s=timeout
// Prints one line per file:
//   file=NAME n=SYMBOLS tolmaric_s=SECONDS divsufsort_s=SECONDS
//   ratio=TOLMARIC/DIVSUFSORT equal=yes|no|na peak_bytes_per_symbol=B
// peak_bytes_per_symbol is the high-water mark of the bytes the sorter holds
// through operator new/new[] while it runs (factory construction, the sort,
// destruction), above what was held before, divided by n; the caller's text
// and output array are not part of it.  Memory the sorter takes with
// malloc() directly is not seen.
// Exit status: 0 if every finished run agreed with libdivsufsort, 1 if any
// differed or failed, 2 on a usage or input error.
#include <divsufsort.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "counted_heap.h"
#include "wmsufsort.h"

namespace {

using bench::median;
using bench::since;
typedef bench::Clock Clock;

// The outcome of one W_msufsort run.
struct Run {
    enum Status { kDone, kTimeout, kFailed } status = kFailed;
    double seconds = 0;
    double peak_bytes = 0;  // high-water mark above the baseline
    bool equal = false;     // the result matched the reference
};

// One W_msufsort run in this process: the output array is touched before
// the clock starts, so that its page faults count for neither tool.
Run sort_here(std::vector<unsigned>& text, std::vector<unsigned>& sa, const std::vector<saidx_t>& ref)
{
    Run r;
    std::fill(sa.begin(), sa.end(), 0u);
    const unsigned n = static_cast<unsigned>(text.size());
    unsigned* out = sa.data();
    try {
        const std::size_t base = bench::heap_reset_peak();
        const Clock::time_point t0 = Clock::now();
        {
            std::unique_ptr<I_SAFactory> f(new W_msufsort());
            f->ConstructSA(text.data(), n, out);
        }
        r.seconds = since(t0);
        r.peak_bytes = static_cast<double>(bench::heap_peak() - base);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "W_msufsort failed: %s\n", e.what());
        return r;
    }
    r.status = Run::kDone;
    r.equal = out == sa.data();
    if (!r.equal) std::fprintf(stderr, "W_msufsort replaced the output array\n");
    for (std::size_t i = 0; r.equal && i < sa.size(); ++i) r.equal = sa[i] == static_cast<unsigned>(ref[i]);
    return r;
}

// One W_msufsort run in a child process that SIGALRM ends after
// max_seconds.
Run sort_in_child(std::vector<unsigned>& text, std::vector<unsigned>& sa, const std::vector<saidx_t>& ref,
                  double max_seconds)
{
    const bench::ChildResult<Run> c = bench::run_in_child<Run>([&] { return sort_here(text, sa, ref); }, max_seconds);
    Run r;
    if (c.status == bench::ChildStatus::kTimeout) r.status = Run::kTimeout;
    if (c.status == bench::ChildStatus::kDone) r = c.value;
    return r;
}

bool read_file(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string base_name(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

int usage()
{
    std::fprintf(stderr, "usage: suffix_sort [--runs=N] [--max-seconds=S] FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    long runs = 3;
    if (const char* env = std::getenv("SUFFIX_SORT_RUNS")) runs = std::strtol(env, nullptr, 10);
    double max_seconds = 0;  // 0: no limit, runs in this process
    std::vector<std::string> files;
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        char* end = nullptr;
        if (starts_with(arg, "--runs=")) {
            runs = std::strtol(arg + 7, &end, 10);
            if (*end) return usage();
        } else if (starts_with(arg, "--max-seconds=")) {
            max_seconds = std::strtod(arg + 14, &end);
            if (*end || !(max_seconds > 0)) return usage();
        } else if (arg[0] == '-' && arg[1] == '-') {
            return usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty() || runs < 1) return usage();

    int exit_status = 0;
    for (const std::string& path : files) {
        std::vector<unsigned char> bytes;
        if (!read_file(path, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            exit_status = 2;
            continue;
        }
        if (bytes.empty() || bytes.size() > kMaxSortLength) {
            std::fprintf(stderr, "%s: %zu bytes, outside 1..%u\n", path.c_str(), bytes.size(), kMaxSortLength);
            exit_status = 2;
            continue;
        }
        const std::size_t n = bytes.size();
        std::vector<unsigned> text(bytes.begin(), bytes.end());
        std::vector<unsigned> sa(n);
        std::vector<saidx_t> ref(n);

        // The tools alternate within each repetition; the first libdivsufsort
        // result is the reference every W_msufsort run is checked against.
        std::vector<double> t_tol, t_ds;
        double peak = 0;
        bool timeout = false, failed = false, equal = true;
        for (long r = 0; r < runs; ++r) {
            const Clock::time_point t0 = Clock::now();
            const saint_t rc = divsufsort(bytes.data(), ref.data(), static_cast<saidx_t>(n));
            t_ds.push_back(since(t0));
            if (rc != 0) {
                std::fprintf(stderr, "%s: divsufsort returned %d\n", path.c_str(), static_cast<int>(rc));
                return 2;
            }
            if (timeout || failed) continue;
            const Run run = max_seconds > 0 ? sort_in_child(text, sa, ref, max_seconds) : sort_here(text, sa, ref);
            if (run.status == Run::kTimeout) {
                timeout = true;
            } else if (run.status == Run::kFailed) {
                failed = true;
            } else {
                t_tol.push_back(run.seconds);
                peak = std::max(peak, run.peak_bytes);
                equal = equal && run.equal;
            }
        }

        const double ds = median(t_ds);
        std::printf("file=%s n=%zu ", base_name(path).c_str(), n);
        if (timeout || failed) {
            std::printf("tolmaric_s=%s divsufsort_s=%.3f ratio=na equal=%s peak_bytes_per_symbol=na\n",
                        timeout ? "timeout" : "error", ds, failed ? "no" : "na");
        } else {
            const double tol = median(t_tol);
            char ratio[32] = "na";
            if (ds > 0) std::snprintf(ratio, sizeof ratio, "%.2f", tol / ds);
            std::printf("tolmaric_s=%.3f divsufsort_s=%.3f ratio=%s equal=%s peak_bytes_per_symbol=%.2f\n", tol, ds,
                        ratio, equal ? "yes" : "no", peak / static_cast<double>(n));
        }
        std::fflush(stdout);
        if ((failed || !equal) && exit_status == 0) exit_status = 1;
    }
    return exit_status;
}
