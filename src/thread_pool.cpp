#include "thread_pool.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tolmaric {

namespace {

// The serial path's poll for the routines a task calls: it hands the pool's
// progress (not the routine's own units) to the caller's poll.
class ForwardPoll : public Poll {
public:
    ForwardPoll(Poll* host, const std::atomic<std::uint64_t>& done, double total)
        : host_(host), done_(done), total_(total) {}
    void Report(double, double) override
    {
        if (host_) host_->Report(static_cast<double>(done_.load(std::memory_order_relaxed)), total_);
    }

private:
    Poll* host_;
    const std::atomic<std::uint64_t>& done_;
    double total_;
};

// The workers' poll: throws once the stop flag is set.
class StopPoll : public Poll {
public:
    explicit StopPoll(const std::atomic<bool>& stop) : stop_(stop) {}
    void Report(double, double) override
    {
        if (stop_.load(std::memory_order_relaxed)) throw interrupted();
    }

private:
    const std::atomic<bool>& stop_;
};

}  // namespace

void Worker::Done(std::uint64_t units)
{
    done_->fetch_add(units, std::memory_order_relaxed);
    if (serial_) serial_->Report(0, 0);
}

unsigned PoolThreads(unsigned threads, std::size_t ntasks)
{
    if (threads < 1) threads = 1;
    if (ntasks < threads) threads = ntasks < 1 ? 1u : static_cast<unsigned>(ntasks);
    return threads;
}

// One call of ParallelFor with more than one worker.
class PoolRun {
public:
    PoolRun(std::size_t ntasks, const TaskBody& body) : ntasks_(ntasks), body_(body), stop_poll_(stop_) {}

    void Serial(Poll* poll, double total)
    {
        ForwardPoll forward(poll, done_, total);
        Worker w(0, &forward, &done_, &forward);
        for (std::size_t t = 0; t < ntasks_; ++t) body_(t, w);
    }

    void Threaded(unsigned threads, Poll* poll, double total)
    {
        std::vector<std::thread> pool;
        pool.reserve(threads);
        try {
            for (unsigned k = 0; k < threads; ++k) pool.emplace_back(&PoolRun::Work, this, k);
        } catch (const std::system_error&) {
            // The system gave fewer threads: those started take every task.
        }
        if (pool.empty()) {
            Serial(poll, total);
            return;
        }
        try {
            std::unique_lock<std::mutex> lock(mutex_);
            while (running_ > 0 || started_ < pool.size()) {
                finished_.wait_for(lock, std::chrono::microseconds(kPollIntervalMicros));
                if (running_ == 0 && started_ == pool.size()) break;
                lock.unlock();
                if (poll) poll->Report(static_cast<double>(done_.load(std::memory_order_relaxed)), total);
                lock.lock();
            }
        } catch (...) {
            // The poll stopped the job: let the workers see it, then wait
            // for them before the exception leaves.
            stop_.store(true, std::memory_order_relaxed);
            for (std::thread& t : pool) t.join();
            throw;
        }
        for (std::thread& t : pool) t.join();
        if (error_) std::rethrow_exception(error_);
        if (poll) poll->Report(static_cast<double>(done_.load(std::memory_order_relaxed)), total);
    }

private:
    void Work(unsigned index)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++started_;
            ++running_;
        }
        Worker w(index, &stop_poll_, &done_, nullptr);
        try {
            for (;;) {
                if (stop_.load(std::memory_order_relaxed)) break;
                const std::size_t t = next_.fetch_add(1, std::memory_order_relaxed);
                if (t >= ntasks_) break;
                body_(t, w);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            // The first failure is the cause; a worker that throws
            // `interrupted` after it only saw the stop flag.
            if (!error_) error_ = std::current_exception();
            stop_.store(true, std::memory_order_relaxed);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        finished_.notify_one();
    }

    const std::size_t ntasks_;
    const TaskBody& body_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> stop_{false};
    StopPoll stop_poll_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t started_ = 0;  // under mutex_
    std::size_t running_ = 0;  // under mutex_
    std::exception_ptr error_;  // under mutex_
};

void ParallelFor(unsigned threads, std::size_t ntasks, Poll* poll, double total,
                 const TaskBody& body)
{
    if (ntasks == 0) return;
    threads = PoolThreads(threads, ntasks);
    PoolRun run(ntasks, body);
    if (threads == 1) {
        run.Serial(poll, total);
    } else {
        run.Threaded(threads, poll, total);
    }
}

}  // namespace tolmaric
