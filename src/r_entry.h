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

#include <cstdio>
#include <exception>
#include <new>

#include "errors.h"

namespace tolmaric {

template <class Body>
void run_core(const char* entry, Body&& body)
{
    char msg[1024];
    msg[0] = '\0';
    try {
        body();
        return;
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
    Rf_error("%s", msg);
}

}  // namespace tolmaric

#endif
