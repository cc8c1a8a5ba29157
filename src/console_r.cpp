// The host side of tolmaric::console() inside R: text goes to R's console.
#include <R.h>
#include <R_ext/Print.h>

#include "console.h"

extern "C" void tolmaric_console_write(const char* text, std::size_t n)
{
    // Rprintf takes a format; write in bounded pieces so the length fits an int.
    while (n > 0) {
        int piece = n > 65536 ? 65536 : static_cast<int>(n);
        Rprintf("%.*s", piece, text);
        text += piece;
        n -= static_cast<std::size_t>(piece);
    }
}

extern "C" void tolmaric_console_flush(void)
{
    R_FlushConsole();
}
