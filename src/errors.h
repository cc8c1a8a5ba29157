// Failure types of the C++ core.
//
// The core never aborts and never prints on failure: it throws.  Two kinds:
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
// reads differently from a user error.
[[noreturn]] inline void internal_error(const char* test, const char* where)
{
    throw invariant_error(std::string("failed internal check \"") + test + "\" in " + where);
}

}  // namespace tolmaric

// Checks an internal invariant; `text` is the quoted test, kept verbatim.
#define TOLMARIC_CHECK(cond, text)                                   \
    do {                                                             \
        if (!(cond)) ::tolmaric::internal_error((text), __func__);   \
    } while (0)

#endif
