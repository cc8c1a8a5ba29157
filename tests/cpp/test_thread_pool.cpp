// The core's thread pool: every task runs once on a valid worker, only the
// calling thread reports to the host's poll, and a stop (the host's poll
// throwing at its first or a later report, or a task failing) returns after
// every worker has left, with the first cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "errors.h"
#include "progress.h"
#include "thread_pool.h"

namespace {

using tolmaric::ParallelFor;
using tolmaric::PoolThreads;
using tolmaric::Worker;

// Counts its reports, remembers which threads made them and throws
// tolmaric::interrupted at report `stop_at` (never when 0).
class HostPoll : public tolmaric::Poll {
public:
    explicit HostPoll(long stop_at = 0) : stop_at(stop_at) {}
    void Report(double done, double) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::this_thread::get_id() != caller) foreign = true;
        last_done = done;
        if (++reports == stop_at) throw tolmaric::interrupted();
    }
    std::mutex mutex;
    std::thread::id caller = std::this_thread::get_id();
    bool foreign = false;
    long reports = 0;
    long stop_at;
    double last_done = 0;
};

// A task of a few ms that reports to its worker's poll as a core routine
// would, through a Ticker.
void busy_task(Worker& w, unsigned steps)
{
    tolmaric::Ticker tick(w.poll(), 0, 1000);
    volatile double x = 0;
    for (unsigned i = 0; i < steps; ++i) {
        x = x + 1.0 / (i + 1);
        tick.Add();
    }
}

// Counts the tasks inside their body; leaves on return or unwinding.
struct Running {
    explicit Running(std::atomic<int>& n) : n(n) { ++n; }
    ~Running() { --n; }
    std::atomic<int>& n;
};

const unsigned kThreadCounts[] = {1, 2, 3, 8};

TEST(ThreadPool, EveryTaskOnceOnAValidWorker)
{
    for (unsigned threads : kThreadCounts) {
        for (std::size_t ntasks : {std::size_t(0), std::size_t(1), std::size_t(5), std::size_t(1000)}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << ntasks << " tasks");
            const unsigned workers = PoolThreads(threads, ntasks);
            EXPECT_GE(workers, 1u);
            EXPECT_LE(workers, std::max<std::size_t>(ntasks, 1));
            std::vector<std::atomic<int> > runs(ntasks);
            for (auto& r : runs) r = 0;
            std::atomic<bool> bad_worker{false};
            HostPoll host;
            ParallelFor(threads, ntasks, &host, static_cast<double>(ntasks),
                        [&](std::size_t t, Worker& w) {
                            if (w.index() >= workers) bad_worker = true;
                            ++runs[t];
                            w.Done(1);
                        });
            for (std::size_t t = 0; t < ntasks; ++t) EXPECT_EQ(runs[t].load(), 1) << "task " << t;
            EXPECT_FALSE(bad_worker);
            EXPECT_FALSE(host.foreign) << "a worker called the host's poll";
            if (ntasks > 0) EXPECT_EQ(host.last_done, static_cast<double>(ntasks));
        }
    }
    // Without a host poll the workers' polls still exist and never throw.
    ParallelFor(3, 10, nullptr, 0, [](std::size_t, Worker& w) { busy_task(w, 5000); });
}

// The host stops the job at its first and at a later report: ParallelFor
// throws `interrupted`, and no task runs after it returned.
TEST(ThreadPool, HostInterruptAtFirstAndLaterReports)
{
    for (unsigned threads : kThreadCounts) {
        for (long stop_at : {1L, 3L}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, stop at report " << stop_at);
            HostPoll host(stop_at);
            std::atomic<int> started{0}, running{0};
            EXPECT_THROW(ParallelFor(threads, 2000, &host, 2000,
                                     [&](std::size_t, Worker& w) {
                                         ++started;
                                         Running here(running);
                                         busy_task(w, 200000);
                                     }),
                         tolmaric::interrupted);
            const int after = started.load();
            EXPECT_LT(after, 2000);
            EXPECT_EQ(running.load(), 0) << "a task was still running";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(started.load(), after) << "a task started after the return";
            EXPECT_FALSE(host.foreign);
        }
    }
}

// A failing task stops the others; its exception is the one that comes out.
TEST(ThreadPool, FirstTaskFailureIsRethrown)
{
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::atomic<int> started{0};
        EXPECT_THROW(ParallelFor(threads, 5000, nullptr, 0,
                                 [&](std::size_t t, Worker& w) {
                                     ++started;
                                     if (t == 7) throw tolmaric::input_error("task 7 fails");
                                     busy_task(w, 20000);
                                 }),
                     tolmaric::input_error);
        EXPECT_LT(started.load(), 5000);
    }
}

}  // namespace
