/*
 * Gives the core a standard ostream whose bytes pass straight to the host's C write function, with
 * nothing held back here.
 */
#include "console.h"

#include <streambuf>

namespace tolmaric {
namespace {

// Unbuffered stream buffer forwarding every byte run to the host's writer.
class ConsoleBuf : public std::streambuf {
protected:
    int_type overflow(int_type ch) override
    {
        // An eof argument carries no byte; not_eof returns another value because eof would signal
        // failure.
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        char c = traits_type::to_char_type(ch);
        tolmaric_console_write(&c, 1);
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (n > 0) tolmaric_console_write(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override
    {
        tolmaric_console_flush();
        return 0;
    }
};

}  // namespace

std::ostream& console()
{
    // Built before out, which points to it, and so destroyed after it.
    static ConsoleBuf buf;
    static std::ostream out(&buf);
    return out;
}

}  // namespace tolmaric
