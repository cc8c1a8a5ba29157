// A poll for interrupt tests: counts the reports it receives and throws
// tolmaric::interrupted at the `stop_at`-th one (never when stop_at is 0).
#ifndef TOLMARIC_TEST_STOP_POLL_H
#define TOLMARIC_TEST_STOP_POLL_H

#include "progress.h"

namespace testpoll {

class StopAt : public tolmaric::Poll {
public:
    explicit StopAt(long stop_at) : stop_at(stop_at) {}
    void Report(double, double) override
    {
        if (++reports == stop_at) throw tolmaric::interrupted();
    }
    long reports = 0;
    long stop_at;
};

}  // namespace testpoll

#endif
