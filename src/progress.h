// Progress and cancellation of long work.
//
// Long computations (an index build, an evaluation over many sequences, a
// kernel matrix, a dynamic program) report the work they have done through
// one small interface, every few milliseconds of work.  The core never calls
// the host itself: a .Call entry passes a Poll that checks R's interrupt flag
// and may advance a progress display.  When the user has pressed Ctrl-C the
// poll throws `interrupted`; the exception unwinds the core, releasing every
// C++ object on the way, and only then does the entry hand the interrupt to R
// (see run_core in r_entry.h).  Code without a host (the C++ tests, the
// benchmarks) passes no poll, a null pointer.
#ifndef TOLMARIC_PROGRESS_H
#define TOLMARIC_PROGRESS_H

#include <cstdint>
#include <exception>

namespace tolmaric {

// Thrown by a Poll to stop the work in progress.
struct interrupted : std::exception {
    const char* what() const noexcept override { return "interrupted by the user"; }
};

// The host's side.  Report() receives the work done so far and the job's
// total, both in the job's own units (symbols, pairs, matrix entries); it
// may throw `interrupted` and nothing else.
class Poll {
public:
    virtual ~Poll() {}
    virtual void Report(double done, double total) = 0;
};

// The core's side: counts units of work and calls the poll once every
// `stride` units.  Choose the stride so that it passes every few
// milliseconds (about 1e5 to 1e6 cheap steps).  Without a poll Add() is an
// addition and a comparison that never fires.
class Ticker {
public:
    explicit Ticker(Poll* poll, double total = 0, std::uint64_t stride = 1u << 18)
        : poll_(poll), total_(total), stride_(stride ? stride : 1),
          next_(poll ? stride_ : UINT64_MAX) {}

    void Add(std::uint64_t units = 1)
    {
        done_ += units;
        if (done_ >= next_) Fire();
    }
    // Reports the work done so far now, whatever the stride.
    void Fire()
    {
        if (!poll_) return;
        next_ = done_ + stride_;
        poll_->Report(static_cast<double>(done_), total_);
    }
    void SetTotal(double total) { total_ = total; }
    double total() const { return total_; }
    std::uint64_t done() const { return done_; }
    Poll* poll() const { return poll_; }

private:
    Poll* poll_;
    double total_;
    std::uint64_t stride_;
    std::uint64_t next_;
    std::uint64_t done_ = 0;
};

}  // namespace tolmaric

#endif
