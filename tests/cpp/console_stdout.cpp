// The host side of tolmaric::console() for the stand-alone C++ tests:
// diagnostics go to standard output.
#include <cstdio>

#include "console.h"

extern "C" void tolmaric_console_write(const char* text, std::size_t n)
{
    std::fwrite(text, 1, n, stdout);
}

extern "C" void tolmaric_console_flush(void)
{
    std::fflush(stdout);
}
