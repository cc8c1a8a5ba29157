// Helpers shared by the .Call entry units (the only units that include R).
//
// R raises errors by longjmp, which skips C++ destructors.  So an entry
// first checks its arguments with R errors while no C++ object exists, then
// runs the core inside run_core(): the core's objects live in the lambda and
// are destroyed when it returns or throws; only then is any exception turned
// into an R error.
#ifndef TOLMARIC_R_ENTRY_H
#define TOLMARIC_R_ENTRY_H

#include <R.h>
#include <Rinternals.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <new>

#include "errors.h"
#include "progress.h"

// R's own routine that raises a pending user interrupt as an R condition
// (declared in R's device headers; not part of Rinternals.h).
extern "C" void Rf_onintr(void);

namespace tolmaric {

namespace detail {
inline void check_interrupt_fn(void*) { R_CheckUserInterrupt(); }
}  // namespace detail

// True when the user has pressed Ctrl-C.  R_CheckUserInterrupt() would
// longjmp out of the C++ frames; run inside R_ToplevelExec it returns
// instead, and the interrupt is reported as FALSE.
inline bool user_interrupt_pending()
{
    return R_ToplevelExec(detail::check_interrupt_fn, nullptr) == FALSE;
}

// The entries' poll: looks at R's interrupt flag at most every 5 ms of
// wall-clock time (the core calls it more often than that) and throws
// tolmaric::interrupted when the user asked to stop.
class RPoll : public Poll {
public:
    void Report(double, double) override
    {
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(5)) return;
        last_ = now;
        if (user_interrupt_pending()) throw interrupted();
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

template <class Body>
void run_core(const char* entry, Body&& body)
{
    char msg[1024];
    msg[0] = '\0';
    bool stop = false;
    try {
        body();
        return;
    } catch (const interrupted&) {
        stop = true;
    } catch (const std::bad_alloc&) {
        std::snprintf(msg, sizeof msg, "%s: out of memory while computing the kernel", entry);
    } catch (const invariant_error& e) {
        std::snprintf(msg, sizeof msg, "%s: internal error (%s); please report this", entry,
                      e.what());
    } catch (const std::exception& e) {
        std::snprintf(msg, sizeof msg, "%s: %s", entry, e.what());
    } catch (...) {
        std::snprintf(msg, sizeof msg, "%s: unknown C++ exception", entry);
    }
    // Every C++ object of the body is gone here.
    if (stop) {
        Rf_onintr();  // raises R's interrupt condition; does not return
        Rf_error("%s: interrupted by the user", entry);
    }
    Rf_error("%s", msg);
}

}  // namespace tolmaric

#endif
