// Diagnostic text output of the core.
//
// The core writes diagnostics (the index dump asked for by a verbosity
// above 0; never a failure, which is thrown) to tolmaric::console(), a
// std::ostream whose bytes go to tolmaric_console_write().  That function is defined once per host: inside
// R by console_r.cpp (R's console, Rprintf), in the stand-alone C++ tests by
// a unit of the test harness (standard output).  The core itself never
// touches a process stream.
#ifndef TOLMARIC_CONSOLE_H
#define TOLMARIC_CONSOLE_H

#include <cstddef>
#include <ostream>

extern "C" {
// Writes n bytes of text; n may be 0.  Provided by the host unit.
void tolmaric_console_write(const char* text, std::size_t n);
// Flushes whatever the host buffers.
void tolmaric_console_flush(void);
}

namespace tolmaric {

// The diagnostic stream.  Each line written to it should end with
// std::endl, which flushes through to the host.
std::ostream& console();

}  // namespace tolmaric

#endif
