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
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>

#include "errors.h"
#include "esa.h"
#include "make_weight.h"
#include "progress.h"

// R's own routine that raises a pending user interrupt as an R condition
// (declared in R's device headers; not part of Rinternals.h).
extern "C" void Rf_onintr(void);

namespace tolmaric {

// An R error raised inside the interrupt check: R_CheckUserInterrupt()
// also enforces setTimeLimit(), and raises "reached elapsed time limit"
// (or the CPU one) as an error there.  Thrown out of the core by the poll,
// it becomes the same R error again once the core's objects are gone, so
// that tryCatch(error = ) sees what R's own functions raise.
class host_error : public std::exception {
public:
    explicit host_error(const char* message) { std::snprintf(msg_, sizeof msg_, "%s", message); }
    const char* what() const noexcept override { return msg_; }

private:
    char msg_[512];
};

namespace detail {
struct CheckOutcome {
    bool error = false;
    char message[512] = "";
};

inline SEXP check_interrupt_body(void*)
{
    R_CheckUserInterrupt();
    return R_NilValue;
}

// Keeps the message of an error of the check (not printed: caught as
// tryCatch(error = ) catches it).
inline SEXP keep_check_error(SEXP cond, void* data)
{
    CheckOutcome* out = static_cast<CheckOutcome*>(data);
    out->error = true;
    SEXP msg = TYPEOF(cond) == VECSXP && XLENGTH(cond) > 0 ? VECTOR_ELT(cond, 0) : R_NilValue;
    std::snprintf(out->message, sizeof out->message, "%s",
                  TYPEOF(msg) == STRSXP && XLENGTH(msg) > 0 ? CHAR(STRING_ELT(msg, 0))
                                                            : "an error in R's interrupt check");
    return R_NilValue;
}

inline void check_interrupt_fn(void* data)
{
    R_tryCatchError(check_interrupt_body, nullptr, keep_check_error, data);
}
}  // namespace detail

// True when the user has pressed Ctrl-C.  R_CheckUserInterrupt() would
// longjmp out of the C++ frames; run inside R_ToplevelExec it returns
// instead, and the interrupt is reported as FALSE.  An error of the check
// (a reached time limit) is thrown as host_error.
inline bool user_interrupt_pending()
{
    detail::CheckOutcome outcome;
    const bool stop = R_ToplevelExec(detail::check_interrupt_fn, &outcome) == FALSE;
    if (outcome.error) throw host_error(outcome.message);
    return stop;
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

// A duration for the progress line: "42s", "3m07s", "2h05m".
inline void format_seconds(double s, char* buf, std::size_t n)
{
    if (s < 60) {
        std::snprintf(buf, n, "%.0fs", s);
    } else if (s < 3600) {
        std::snprintf(buf, n, "%dm%02ds", static_cast<int>(s / 60), static_cast<int>(s) % 60);
    } else {
        std::snprintf(buf, n, "%dh%02dm", static_cast<int>(s / 3600), static_cast<int>(s / 60) % 60);
    }
}

// R's interrupt check, plus a progress line by work done (share done,
// elapsed time, time left) once the job has run for a second.
class ProgressPoll : public RPoll {
public:
    explicit ProgressPoll(bool show, const char* what = "kernel matrix") : show_(show), what_(what) {}

    void Report(double done, double total) override
    {
        RPoll::Report(done, total);
        if (!show_ || total <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (elapsed < 1.0 || (drawn_ && now - last_ < std::chrono::milliseconds(250))) return;
        last_ = now;
        const double f = done / total;
        char el[32], eta[32];
        format_seconds(elapsed, el, sizeof el);
        if (f > 0.01) {
            format_seconds(elapsed * (1 - f) / f, eta, sizeof eta);
        } else {
            std::snprintf(eta, sizeof eta, "?");
        }
        REprintf("\r%s %3.0f%% | %s elapsed | ETA %s   ", what_, 100 * f, el, eta);
        drawn_ = true;
    }

    // Ends the line once drawn.
    ~ProgressPoll() override
    {
        if (drawn_) REprintf("\n");
    }

private:
    bool show_;
    const char* what_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_ = start_;
};

// ---- Argument kit --------------------------------------------------------
//
// Every entry checks its arguments through these helpers, before any C++
// object exists, so that one fault reads the same in every entry:
//   "<entry>: argument 'x' must be an integer vector, not of type double"
// A helper that finds a fault raises the R error itself and does not
// return.  `arg` names the argument: a plain name ("len1") or an Arg for an
// element of a list argument (Arg(3, "seqs") reads "element 3 of argument
// 'seqs'").

// Raises the R error "<entry>: <message>" (printf-style message).
#if defined(__GNUC__)
[[noreturn]] inline void arg_fail(const char* entry, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
#endif
[[noreturn]] inline void arg_fail(const char* entry, const char* fmt, ...)
{
    char msg[768];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    Rf_error("%s: %s", entry, msg);
}

// How an argument is named in messages.
struct Arg {
    Arg(const char* name) { std::snprintf(text, sizeof text, "argument '%s'", name); }
    // Element `element` (1-based) of the list or vector argument `name`.
    Arg(long long element, const char* name)
    {
        std::snprintf(text, sizeof text, "element %lld of argument '%s'", element, name);
    }
    char text[128];
};

// A value as messages show it: "NA" for R's missing values, "NaN", "Inf",
// "-Inf", else the number (%g for doubles).
struct Shown {
    explicit Shown(int v)
    {
        if (v == NA_INTEGER)
            std::snprintf(text, sizeof text, "NA");
        else
            std::snprintf(text, sizeof text, "%d", v);
    }
    explicit Shown(double v)
    {
        if (ISNA(v))
            std::snprintf(text, sizeof text, "NA");
        else if (std::isnan(v))
            std::snprintf(text, sizeof text, "NaN");
        else if (std::isinf(v))
            std::snprintf(text, sizeof text, v > 0 ? "Inf" : "-Inf");
        else
            std::snprintf(text, sizeof text, "%g", v);
    }
    char text[40];
};

// x has R type `type`: INTSXP (an integer vector), REALSXP (a double
// vector), LGLSXP (a logical vector) or VECSXP (a list).
inline void need_type(const char* entry, SEXP x, SEXPTYPE type, const Arg& arg)
{
    if (TYPEOF(x) == type) return;
    const char* want = type == INTSXP   ? "an integer vector"
                       : type == REALSXP ? "a double vector"
                       : type == LGLSXP  ? "a logical vector"
                       : type == VECSXP  ? "a list"
                                         : Rf_type2char(type);
    arg_fail(entry, "%s must be %s, not of type %s", arg.text, want, Rf_type2char(TYPEOF(x)));
}

// x has at least n elements; `count` names n in the message ("N").
inline void need_elements(const char* entry, SEXP x, long long n, const Arg& arg,
                          const char* count)
{
    if (static_cast<long long>(Rf_xlength(x)) >= n) return;
    arg_fail(entry, "%s has %lld elements, fewer than %s = %lld", arg.text,
             static_cast<long long>(Rf_xlength(x)), count, n);
}

// x has R type `type` and at least one element (its first is the value).
inline void need_scalar(const char* entry, SEXP x, SEXPTYPE type, const Arg& arg)
{
    need_type(entry, x, type, arg);
    if (XLENGTH(x) < 1) arg_fail(entry, "%s must have at least one element, not 0", arg.text);
}

// The first element of an integer vector of at least one element; NA is
// refused unless na_ok.
inline int int_scalar(const char* entry, SEXP x, const Arg& arg, bool na_ok = false)
{
    need_scalar(entry, x, INTSXP, arg);
    const int v = INTEGER(x)[0];
    if (v == NA_INTEGER && !na_ok) arg_fail(entry, "%s must not be NA", arg.text);
    return v;
}

// The first element of a double vector of at least one element (any value:
// check it with need_number).
inline double double_scalar(const char* entry, SEXP x, const Arg& arg)
{
    need_scalar(entry, x, REALSXP, arg);
    return REAL(x)[0];
}

// The first element of a logical vector of at least one element; NA is
// refused.
inline bool bool_scalar(const char* entry, SEXP x, const Arg& arg)
{
    need_scalar(entry, x, LGLSXP, arg);
    const int v = LOGICAL(x)[0];
    if (v == NA_LOGICAL) arg_fail(entry, "%s must not be NA", arg.text);
    return v != 0;
}

// lo <= v <= hi (NA fails); `why`, when given, says where the bounds come
// from, e.g. "the length of 'seq1'".
inline void need_between(const char* entry, int v, long long lo, long long hi, const Arg& arg,
                         const char* why = nullptr)
{
    if (v != NA_INTEGER && v >= lo && v <= hi) return;
    arg_fail(entry, "%s must lie between %lld and %lld%s%s%s, not %s", arg.text, lo, hi,
             why ? " (" : "", why ? why : "", why ? ")" : "", Shown(v).text);
}

// v >= lo (NA fails).
inline void need_at_least(const char* entry, int v, long long lo, const Arg& arg)
{
    if (v != NA_INTEGER && v >= lo) return;
    arg_fail(entry, "%s must be >= %lld, not %s", arg.text, lo, Shown(v).text);
}

// A number the caller has tested: `requirement` is null when v is fine,
// else what v must be ("a finite number > 0"); `context`, when given, is
// added after it ("for the exponential weighting").
inline void need_number(const char* entry, double v, const char* requirement, const Arg& arg,
                        const char* context = nullptr)
{
    if (!requirement) return;
    arg_fail(entry, "%s must be %s%s%s, not %s", arg.text, requirement, context ? " " : "",
             context ? context : "", Shown(v).text);
}

// A weight code as the entries take it: 1 constant, 2 exponential decay,
// 3 k-spectrum, 4 bounded range (the engine's code plus one).
inline void need_weight_code(const char* entry, int code, const Arg& arg)
{
    if (code >= 1 && code <= 4) return;
    arg_fail(entry, "%s must be a weight code 1..4 (1 constant, 2 exponential, 3 spectrum, "
             "4 bounded range), not %s", arg.text, Shown(code).text);
}

// The parameter `param` of the weighting of a valid entry code (1..4), by
// WeightParamRequirement.
inline void need_weight_param(const char* entry, int code, double param, const Arg& arg)
{
    static const char* const names[] = {"", "for the exponential weighting (type 2)",
                                        "for the spectrum weighting (type 3)",
                                        "for the bounded-range weighting (type 4)"};
    need_number(entry, param, WeightParamRequirement(code - 1, param), arg, names[code - 1]);
}

// A list of at least n integer vectors whose stated lengths lens[0..n-1]
// (the integer vector `lens_sexp`, named `lens_arg`) lie within them.
inline void need_int_vector_list(const char* entry, SEXP list, int n, SEXP lens_sexp,
                                 const char* list_arg, const char* lens_arg)
{
    need_type(entry, list, VECSXP, list_arg);
    need_type(entry, lens_sexp, INTSXP, lens_arg);
    need_elements(entry, list, n, list_arg, "N");
    need_elements(entry, lens_sexp, n, lens_arg, "N");
    const int* lens = INTEGER(lens_sexp);
    char why[160];
    for (int k = 0; k < n; ++k) {
        SEXP e = VECTOR_ELT(list, k);
        need_type(entry, e, INTSXP, Arg(k + 1, list_arg));
        std::snprintf(why, sizeof why, "the length of element %d of '%s'", k + 1, list_arg);
        need_between(entry, lens[k], 0, static_cast<long long>(XLENGTH(e)), Arg(k + 1, lens_arg),
                     why);
    }
}

// The symbols p[0..len-1] of a sequence the index takes: each in
// 1..kMaxTextSymbol and other than the separator SENTINEL (the one-index
// matrix joins its sequences with it; the substring-weighted kernel's text
// ends with it, so a sequence holding it would match the end).
inline void need_sequence_symbols(const char* entry, const int* p, R_xlen_t len, const Arg& arg)
{
    const int top = static_cast<int>(kMaxTextSymbol);
    for (R_xlen_t i = 0; i < len; ++i) {
        const int c = p[i];
        if (c != NA_INTEGER && c >= 1 && c <= top && c != static_cast<int>(SENTINEL)) continue;
        arg_fail(entry, "%s holds %s at position %lld; symbols must lie in 1..%d and differ "
                 "from the separator %u",
                 arg.text, Shown(c).text, static_cast<long long>(i + 1), top, SENTINEL);
    }
}

// The bytes of the strings of character vectors a and then b (b may be
// R_NilValue), read here so that the core sees no R object: ptr[k] and
// bytes[k] for the m strings.  They live in R memory (the returned raw
// vector, protected once; the caller unprotects it), so that an R error
// leaves nothing to release.  An NA string is an error naming its element
// of the argument `name` (the callers exclude NA before).
struct StringBytes {
    const char** ptr;
    std::size_t* bytes;
    R_xlen_t m;
};

inline SEXP string_bytes(const char* entry, SEXP a, SEXP b, const char* name, StringBytes& out)
{
    const R_xlen_t na = XLENGTH(a);
    out.m = na + (b == R_NilValue ? 0 : XLENGTH(b));
    const R_xlen_t room = out.m ? out.m : 1;
    SEXP store = Rf_protect(
        Rf_allocVector(RAWSXP, room * static_cast<R_xlen_t>(sizeof(const char*) + sizeof(std::size_t))));
    out.ptr = reinterpret_cast<const char**>(RAW(store));
    out.bytes = reinterpret_cast<std::size_t*>(RAW(store) + room * sizeof(const char*));
    for (R_xlen_t k = 0; k < out.m; ++k) {
        SEXP s = k < na ? STRING_ELT(a, k) : STRING_ELT(b, k - na);
        if (s == NA_STRING)
            arg_fail(entry, "element %lld of '%s' is NA", static_cast<long long>((k < na ? k : k - na) + 1),
                     name);
        out.ptr[k] = CHAR(s);
        out.bytes[k] = static_cast<std::size_t>(XLENGTH(s));
    }
    return store;
}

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
    } catch (const host_error& e) {
        std::snprintf(msg, sizeof msg, "%s", e.what());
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
