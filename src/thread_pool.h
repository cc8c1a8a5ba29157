// Threads of the core: one loop over tasks, run by a few std::threads.
//
// ParallelFor(threads, ntasks, poll, total, body) calls body(task, worker)
// once for every task 0..ntasks-1.  With one thread (or one task) it runs on
// the calling thread, in task order, with the caller's poll: the serial
// path, the reference every threaded result is compared with.  With more,
// `threads` workers take the tasks in ascending order from a shared counter
// while the calling thread does no task work: it waits, and every
// kPollInterval it hands the progress so far to the caller's poll.  Only
// the calling thread ever calls the caller's poll, so a host whose poll
// touches its interpreter (R's interrupt flag, a progress line) is touched
// from its own thread only.
//
// Stopping: when the caller's poll throws (Ctrl-C), or a task throws, a
// shared stop flag is set; every worker sees it before its next task and at
// each report of worker.poll(), which throws `interrupted` then.  The
// calling thread joins every worker before it rethrows the first exception
// (the poll's, or the task's that came first), so no thread of the core
// outlives the call and every object a task owned is destroyed by then.
//
// Results do not depend on the number of threads as long as every task
// writes its own outputs and computes them in a fixed order: the pool never
// splits a task and never combines the outputs of two tasks.
//
// Cost: one thread start per worker per call (tens of microseconds), one
// atomic increment per task; tasks should be microseconds of work or more.
// Memory: nothing per task; scratch per worker is the caller's (index it by
// worker.index(), allocate PoolThreads(threads, ntasks) of it).
#ifndef TOLMARIC_THREAD_POOL_H
#define TOLMARIC_THREAD_POOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "progress.h"

namespace tolmaric {

// What a task sees of the worker that runs it.
class Worker {
public:
    // 0 .. PoolThreads(threads, ntasks) - 1.
    unsigned index() const { return index_; }
    // The poll to hand to core routines that the task calls (their Tickers
    // report to it every few ms).  On the serial path it forwards to the
    // caller's poll (with the pool's progress, not the routine's); on
    // workers it throws `interrupted` once the stop flag is set.  Never
    // null, so routines tick also where the caller passed no poll.
    Poll* poll() { return poll_; }
    // Adds units of the caller's total to the progress that is reported.
    void Done(std::uint64_t units);

private:
    friend class PoolRun;
    Worker(unsigned index, Poll* poll, std::atomic<std::uint64_t>* done, Poll* serial)
        : index_(index), poll_(poll), done_(done), serial_(serial) {}
    unsigned index_;
    Poll* poll_;
    std::atomic<std::uint64_t>* done_;
    Poll* serial_;  // the forwarding poll of the serial path, else null
};

using TaskBody = std::function<void(std::size_t task, Worker& worker)>;

// The number of workers ParallelFor runs for these arguments: threads
// (at least 1), but no more than there are tasks.
unsigned PoolThreads(unsigned threads, std::size_t ntasks);

// Runs body(t, worker) for t = 0 .. ntasks-1 as described above.  `total`
// is the progress total reported to `poll` (may be null) alongside the sum
// of the workers' Done() units.
void ParallelFor(unsigned threads, std::size_t ntasks, Poll* poll, double total,
                 const TaskBody& body);

// A poll for ParallelFor inside work that counts on a Ticker: it reports
// the ticker's units so far plus the pool's to the ticker's poll, on the
// ticker's total, so that the host's progress goes on across the threaded
// step.  Add the step's units to the ticker when it is done.
class TickerPoll : public Poll {
public:
    explicit TickerPoll(const Ticker& tick) : tick_(tick) {}
    void Report(double done, double) override
    {
        if (tick_.poll()) tick_.poll()->Report(static_cast<double>(tick_.done()) + done, tick_.total());
    }

private:
    const Ticker& tick_;
};

// How often the calling thread polls while workers run.
const unsigned kPollIntervalMicros = 2000;

}  // namespace tolmaric

#endif
