// The .Call entries of kernel models of the substring-weighted kernels.
//
//   model_index_build(seqs, leaves, type, param)
//     seqs    list of m integer vectors, the training strings; symbols in
//             1..65535 other than the separator 10
//     leaves  double matrix m x C: the leaf value of each string per column
//     type    integer, first element: 1 constant, 2 exponential decay,
//             3 k-spectrum, 4 bounded range
//     param   double, first element: lambda, k or n (as collection_kernel)
//   returns an external pointer to the model's index (tolmaric::ModelIndex),
//   deleted by its finalizer; the pointer does not survive serialisation
//   (it reads back as a null pointer, see model_index_live).
//
//   model_index_score(index, seqs, normalize, by_column, threads)
//     seqs       list of integer vectors; symbols >= 1 (those outside the
//                training range never match)
//     normalize  logical: divide each score by the root of the sequence's
//                self-kernel (0 where that is 0)
//     by_column  logical: one engine pass per column instead of one pass
//                for all columns (the same values, for measurement)
//     threads    integer 1..1024: threads of the pool (ModelIndex::ScoreAll)
//   returns the double matrix length(seqs) x C of scores.
//
//   model_index_live(index): TRUE when the pointer holds an index.
//
//   model_index_intervals(index, n)
//     for each column, the n lcp-intervals of the index (strings without a
//     separator) with the largest |weight|: a list of integer vectors
//     column, string (1-based), offset (1-based), length, and the double
//     vector weight; per column by decreasing |weight|.
//
//   self_kernels(seqs, type, param, threads)
//     seqs     list of integer vectors, symbols >= 1
//     threads  integer 1..1024: threads of the pool
//   returns the double vector of k(s, s), one pass over each sequence's own
//   suffix array.
//
// Arguments are checked first, while no C++ object exists; the core runs
// inside tolmaric::run_core.  The index is made inside run_core and handed
// to the external pointer, whose finalizer has been registered before, so
// that no R allocation can fail while a C++ object is held only by a local.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <memory>
#include <queue>
#include <vector>

#include "kernel_model.h"
#include "r_entry.h"
#include "thread_pool.h"
#include "wmsufsort.h"

namespace {

using tolmaric::ModelIndex;

SEXP IndexTag() { return Rf_install("tolmaric_model_index"); }

void FinalizeIndex(SEXP ptr)
{
    ModelIndex* p = static_cast<ModelIndex*>(R_ExternalPtrAddr(ptr));
    R_ClearExternalPtr(ptr);
    delete p;  // the destructor throws nothing
}

// The index of an external pointer made by model_index_build; an R error
// for anything else, or for a pointer that came back from serialisation.
ModelIndex* GetIndex(const char* entry, SEXP ptr)
{
    if (TYPEOF(ptr) != EXTPTRSXP || R_ExternalPtrTag(ptr) != IndexTag()) {
        tolmaric::arg_fail(entry, "argument 'index' must be a model index made by model_index_build");
    }
    ModelIndex* p = static_cast<ModelIndex*>(R_ExternalPtrAddr(ptr));
    if (!p) {
        tolmaric::arg_fail(entry, "argument 'index' holds no index (a saved model's index is rebuilt, "
                           "not loaded)");
    }
    return p;
}

// The sequences of a list argument: pointers into R's vectors (expanded
// here, outside the core) and lengths.  Symbols are checked against
// [lo, hi], and `sep` (when not 0) is refused.
struct Seqs {
    std::vector<const unsigned*> ptr;
    std::vector<unsigned> len;
};

void ReadSeqs(const char* entry, SEXP seqs, const char* name, int lo, int hi, int sep, Seqs& out)
{
    using namespace tolmaric;
    need_type(entry, seqs, VECSXP, name);
    const R_xlen_t n = XLENGTH(seqs);
    if (n > INT_MAX) arg_fail(entry, "argument '%s' has too many elements", name);
    out.ptr.resize(static_cast<std::size_t>(n));
    out.len.resize(static_cast<std::size_t>(n));
    for (R_xlen_t k = 0; k < n; ++k) {
        SEXP s = VECTOR_ELT(seqs, k);
        const Arg elt(static_cast<long long>(k + 1), name);
        need_type(entry, s, INTSXP, elt);
        const R_xlen_t len = XLENGTH(s);
        if (len >= static_cast<R_xlen_t>(kMaxSortLength)) {
            arg_fail(entry, "%s has %lld symbols; at most %u are supported", elt.text,
                     static_cast<long long>(len), kMaxSortLength - 1);
        }
        const int* p = INTEGER(s);
        for (R_xlen_t i = 0; i < len; ++i) {
            const int c = p[i];
            if (c == NA_INTEGER || c < lo || c > hi || (sep && c == sep)) {
                arg_fail(entry, "%s holds %s at position %lld; symbols must lie in %d..%d%s", elt.text,
                         Shown(c).text, static_cast<long long>(i + 1), lo, hi,
                         sep ? " and differ from the separator 10" : "");
            }
        }
        out.ptr[static_cast<std::size_t>(k)] = reinterpret_cast<const unsigned*>(p);
        out.len[static_cast<std::size_t>(k)] = static_cast<unsigned>(len);
    }
}

void ReadWeight(const char* entry, SEXP type, SEXP param, int& code, double& value)
{
    using namespace tolmaric;
    code = int_scalar(entry, type, "type", true);
    need_weight_code(entry, code, "type");
    value = double_scalar(entry, param, "param");
    need_weight_param(entry, code, value, "param");
}

}  // namespace

extern "C" SEXP model_index_build(SEXP seqs, SEXP leaves, SEXP type, SEXP param)
{
    using namespace tolmaric;
    const char* const entry = "model_index_build";
    Seqs s;
    ReadSeqs(entry, seqs, "seqs", 1, static_cast<int>(kMaxTextSymbol), static_cast<int>(SENTINEL), s);
    const std::size_t m = s.ptr.size();
    need_type(entry, leaves, REALSXP, "leaves");
    SEXP dim = Rf_getAttrib(leaves, R_DimSymbol);
    if (TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 || INTEGER(dim)[0] != static_cast<int>(m) ||
        INTEGER(dim)[1] < 1) {
        arg_fail(entry, "argument 'leaves' must be a matrix of %lld rows (one per string) and at least "
                 "one column", static_cast<long long>(m));
    }
    const std::size_t ncol = static_cast<std::size_t>(INTEGER(dim)[1]);
    const double* lv = REAL(leaves);
    for (R_xlen_t k = 0; k < XLENGTH(leaves); ++k) {
        if (!std::isfinite(lv[k])) arg_fail(entry, "argument 'leaves' must hold finite numbers");
    }
    int code = 0;
    double value = 0.0;
    ReadWeight(entry, type, param, code, value);

    SEXP ptr = Rf_protect(R_MakeExternalPtr(nullptr, IndexTag(), R_NilValue));
    R_RegisterCFinalizerEx(ptr, FinalizeIndex, TRUE);
    ModelIndex* made = nullptr;
    run_core(entry, [&]() {
        RPoll poll;
        std::unique_ptr<ModelIndex> p(new ModelIndex(s.ptr.data(), s.len.data(), m, lv, ncol, code - 1,
                                                     value, &poll));
        made = p.release();
    });
    R_SetExternalPtrAddr(ptr, made);
    Rf_unprotect(1);
    return ptr;
}

extern "C" SEXP model_index_live(SEXP index)
{
    const bool live = TYPEOF(index) == EXTPTRSXP && R_ExternalPtrTag(index) == IndexTag() &&
                      R_ExternalPtrAddr(index) != nullptr;
    return Rf_ScalarLogical(live ? TRUE : FALSE);
}

extern "C" SEXP model_index_score(SEXP index, SEXP seqs, SEXP normalize, SEXP by_column, SEXP threads)
{
    using namespace tolmaric;
    const char* const entry = "model_index_score";
    ModelIndex* model = GetIndex(entry, index);
    Seqs s;
    ReadSeqs(entry, seqs, "seqs", 1, INT_MAX, 0, s);
    const bool norm = bool_scalar(entry, normalize, "normalize");
    const bool by_col = bool_scalar(entry, by_column, "by_column");
    const int nthreads = int_scalar(entry, threads, "threads");
    need_between(entry, nthreads, 1, 1024, "threads");
    const std::size_t n = s.ptr.size();
    const std::size_t C = model->columns();
    if (static_cast<double>(n) * static_cast<double>(C) > static_cast<double>(R_XLEN_T_MAX)) {
        arg_fail(entry, "a %lld x %lld result has more entries than R supports", static_cast<long long>(n),
                 static_cast<long long>(C));
    }
    SEXP result = Rf_protect(Rf_allocMatrix(REALSXP, static_cast<int>(n), static_cast<int>(C)));
    double* out = REAL(result);
    run_core(entry, [&]() {
        RPoll poll;
        model->ScoreAll(s.ptr.data(), s.len.data(), n, norm, by_col, static_cast<unsigned>(nthreads),
                        &poll, out);
    });
    Rf_unprotect(1);
    return result;
}

extern "C" SEXP model_index_intervals(SEXP index, SEXP n_arg)
{
    using namespace tolmaric;
    const char* const entry = "model_index_intervals";
    ModelIndex* model = GetIndex(entry, index);
    const int top = int_scalar(entry, n_arg, "n");
    need_at_least(entry, top, 0, "n");
    const std::size_t C = model->columns();
    // Per column a heap of the `top` largest |weight| (smallest on top).
    struct Item {
        double key, w;
        unsigned pos, len;
        bool operator<(const Item& o) const { return key > o.key; }
    };
    std::vector<std::vector<Item> > best(C);
    run_core(entry, [&]() {
        RPoll poll;
        model->SetPoll(&poll);
        struct Unset {
            ModelIndex* m;
            ~Unset() { m->SetPoll(nullptr); }
        } unset{model};
        if (top == 0) return;
        model->ForEachInterval([&](unsigned pos, unsigned len, const double* w) {
            for (std::size_t c = 0; c < C; ++c) {
                const double key = std::fabs(w[c]);
                if (key == 0.0) continue;
                std::vector<Item>& h = best[c];
                if (h.size() < static_cast<std::size_t>(top)) {
                    h.push_back({key, w[c], pos, len});
                    std::push_heap(h.begin(), h.end());
                } else if (key > h.front().key) {
                    std::pop_heap(h.begin(), h.end());
                    h.back() = {key, w[c], pos, len};
                    std::push_heap(h.begin(), h.end());
                }
            }
        });
        for (auto& h : best) std::sort_heap(h.begin(), h.end());
    });
    std::size_t total = 0;
    for (const auto& h : best) total += h.size();
    const R_xlen_t T = static_cast<R_xlen_t>(total);
    SEXP out = Rf_protect(Rf_allocVector(VECSXP, 5));
    SEXP col = Rf_allocVector(INTSXP, T);
    SET_VECTOR_ELT(out, 0, col);
    SEXP str = Rf_allocVector(INTSXP, T);
    SET_VECTOR_ELT(out, 1, str);
    SEXP off = Rf_allocVector(INTSXP, T);
    SET_VECTOR_ELT(out, 2, off);
    SEXP len = Rf_allocVector(INTSXP, T);
    SET_VECTOR_ELT(out, 3, len);
    SEXP wt = Rf_allocVector(REALSXP, T);
    SET_VECTOR_ELT(out, 4, wt);
    R_xlen_t k = 0;
    for (std::size_t c = 0; c < C; ++c) {
        for (const Item& it : best[c]) {
            std::size_t string = 0;
            unsigned offset = 0;
            model->Locate(it.pos, string, offset);
            INTEGER(col)[k] = static_cast<int>(c + 1);
            INTEGER(str)[k] = static_cast<int>(string + 1);
            INTEGER(off)[k] = static_cast<int>(offset + 1);
            INTEGER(len)[k] = static_cast<int>(it.len);
            REAL(wt)[k] = it.w;
            ++k;
        }
    }
    Rf_unprotect(1);
    return out;
}

extern "C" SEXP self_kernels(SEXP seqs, SEXP type, SEXP param, SEXP threads)
{
    using namespace tolmaric;
    const char* const entry = "self_kernels";
    Seqs s;
    ReadSeqs(entry, seqs, "seqs", 1, INT_MAX, 0, s);
    int code = 0;
    double value = 0.0;
    ReadWeight(entry, type, param, code, value);
    const int nthreads = int_scalar(entry, threads, "threads");
    need_between(entry, nthreads, 1, 1024, "threads");
    const std::size_t n = s.ptr.size();
    SEXP result = Rf_protect(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
    double* out = REAL(result);
    run_core(entry, [&]() {
        RPoll poll;
        // Tasks of 16 sequences; one weighting object per worker.
        const std::size_t per_task = 16;
        const std::size_t ntasks = (n + per_task - 1) / per_task;
        std::vector<std::unique_ptr<I_WeightFactory> > w(PoolThreads(static_cast<unsigned>(nthreads), ntasks));
        for (auto& p : w) p = MakeWeight(code - 1, value);
        const unsigned cap = WeightDepthCap(code - 1, value);
        double total = 0;
        for (std::size_t k = 0; k < n; ++k) total += s.len[k] + 1.0;
        ParallelFor(static_cast<unsigned>(nthreads), ntasks, &poll, total,
                    [&](std::size_t task, Worker& worker) {
                        const std::size_t k1 = std::min(n, (task + 1) * per_task);
                        for (std::size_t k = task * per_task; k < k1; ++k) {
                            out[k] = SelfKernel(s.ptr[k], s.len[k], *w[worker.index()], cap);
                            worker.Done(s.len[k] + 1ull);
                        }
                    });
    });
    Rf_unprotect(1);
    return result;
}
