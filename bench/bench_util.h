// Measurement helpers of the benchmark programs: wall-clock timing, the
// median of repeated runs, the process's resident memory and its peak
// (Linux /proc), and a runner that does one piece of work in a child
// process, so that the child's peak resident memory belongs to that work
// alone and a run that takes too long can be stopped.
//
// The heap high-water mark of operator new lives in counted_heap.h (it
// replaces the global operator new, so only programs that want it include
// it).
#ifndef TOLMARIC_BENCH_UTIL_H
#define TOLMARIC_BENCH_UTIL_H

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

namespace bench {

// ---- Time ------------------------------------------------------------------

typedef std::chrono::steady_clock Clock;

// Seconds on the steady clock (for differences).
inline double now_s() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Seconds since t0.
inline double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The median; the mean of the two middle values for an even count.
inline double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// ---- Resident memory (Linux) ------------------------------------------------

// A "Key:   N kB" field of /proc/self/status in bytes, -1 if absent.
inline double status_bytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t kl = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, kl, key) == 0 && line.size() > kl && line[kl] == ':')
            return std::atof(line.c_str() + kl + 1) * 1024.0;
    return -1.0;
}

inline double rss_bytes() { return status_bytes("VmRSS"); }
inline double peak_rss_bytes() { return status_bytes("VmHWM"); }

// Restarts the peak (VmHWM) at the present resident size.
inline void reset_peak_rss()
{
    std::ofstream f("/proc/self/clear_refs");
    if (f) f << "5";
}

// ---- Work in a child process ------------------------------------------------

enum class ChildStatus { kDone, kTimeout, kFailed };

template <class T>
struct ChildResult {
    ChildStatus status = ChildStatus::kFailed;
    T value{};
};

// Runs work() (returning a T that can be copied byte by byte) in a forked
// child and hands its value back through a pipe.  With max_seconds > 0 the
// child is ended by SIGALRM after that much wall-clock time (kTimeout).  A
// child that dies, exits otherwise or returns no value gives kFailed.  The
// child gets a copy of the parent's memory: whatever work() changes stays
// in the child.
template <class T, class Work>
ChildResult<T> run_in_child(Work work, double max_seconds = 0)
{
    static_assert(std::is_trivially_copyable<T>::value, "the child's value goes through a pipe as bytes");
    ChildResult<T> r;
    int fd[2];
    if (pipe(fd) != 0) {
        std::perror("pipe");
        return r;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        close(fd[0]);
        close(fd[1]);
        return r;
    }
    if (pid == 0) {
        close(fd[0]);
        if (max_seconds > 0) {
            itimerval limit;
            std::memset(&limit, 0, sizeof limit);
            limit.it_value.tv_sec = static_cast<time_t>(max_seconds);
            limit.it_value.tv_usec =
                static_cast<suseconds_t>((max_seconds - static_cast<double>(limit.it_value.tv_sec)) * 1e6);
            if (limit.it_value.tv_sec == 0 && limit.it_value.tv_usec == 0) limit.it_value.tv_usec = 1;
            signal(SIGALRM, SIG_DFL);
            setitimer(ITIMER_REAL, &limit, nullptr);
        }
        const T value = work();
        if (max_seconds > 0) {
            itimerval off;
            std::memset(&off, 0, sizeof off);
            setitimer(ITIMER_REAL, &off, nullptr);
        }
        const bool ok = write(fd[1], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(ok ? 0 : 1);
    }
    close(fd[1]);
    T value{};
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t k = read(fd[0], reinterpret_cast<char*>(&value) + got, sizeof value - got);
        if (k <= 0) break;
        got += static_cast<std::size_t>(k);
    }
    close(fd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM && max_seconds > 0) {
        r.status = ChildStatus::kTimeout;
        return r;
    }
    if (got != sizeof value || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFSIGNALED(status)) std::fprintf(stderr, "child killed by signal %d\n", WTERMSIG(status));
        return r;
    }
    r.status = ChildStatus::kDone;
    r.value = value;
    return r;
}

}  // namespace bench

#endif
