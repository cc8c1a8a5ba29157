// Failure types of the C++ core.
//
// The core never aborts and never prints on failure: it throws (an invalid
// weight code too, before any index is built).  Two kinds:
//  - input_error: the caller handed something outside a documented contract
//    (a text without the sentinel, a symbol outside the alphabet, a text too
//    long for the sorter).  The message says what and where.
//  - invariant_error: a condition that only a defect of this library can
//    break.  It carries the text of the failed test.
// The .Call entries catch both (and std::bad_alloc), release every C++
// object of the call and only then raise the R error.
#ifndef TOLMARIC_ERRORS_H
#define TOLMARIC_ERRORS_H

#include <stdexcept>
#include <string>

namespace tolmaric {

struct input_error : std::invalid_argument {
    explicit input_error(const std::string& what) : std::invalid_argument(what) {}
};

struct invariant_error : std::logic_error {
    explicit invariant_error(const std::string& what) : std::logic_error(what) {}
};

// One place through which every broken internal invariant goes, so that it
// reads differently from a user error.  The message names the condition as
// written in the code (so it cannot drift from what is tested), the source
// file and the line; `text`, where given, is the check's documented name.
[[noreturn]] inline void internal_error(const char* cond, const char* file, int line,
                                        const char* text = nullptr)
{
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    std::string msg("failed internal check \"");
    msg += text ? text : cond;
    msg += '"';
    if (text) {
        msg += " (";
        msg += cond;
        msg += ')';
    }
    msg += " at ";
    msg += base;
    msg += ':';
    msg += std::to_string(line);
    throw invariant_error(msg);
}

}  // namespace tolmaric

// Checks an internal invariant and reports the failed condition itself.
#define TOLMARIC_CHECK(cond)                                                     \
    do {                                                                         \
        if (!(cond)) ::tolmaric::internal_error(#cond, __FILE__, __LINE__);      \
    } while (0)

// The same for the few checks that carry a documented name of their own
// which differs from the condition as written (e.g. "i < j && i >= 0 && j <
// size" over unsigned bounds): that name is kept verbatim, the condition,
// file and line are added.  Where the name is the condition, use
// TOLMARIC_CHECK.
#define TOLMARIC_CHECK_MSG(cond, text)                                           \
    do {                                                                         \
        if (!(cond)) ::tolmaric::internal_error(#cond, __FILE__, __LINE__, (text)); \
    } while (0)

#endif
