// C += A B^T over factors in panel layout, or column-major by the BLAS;
// see dense_product.h.
#include "dense_product.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "progress.h"
#include "thread_pool.h"

// Not on Windows: GCC there cannot align the stack to 32 bytes, and a
// spilled AVX register would fault.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define TOLMARIC_AVX2_KERNEL 1
#include <immintrin.h>
#endif

// The BLAS general product C = alpha op(A) op(B) + beta C (Fortran calling
// convention; the trailing lengths are those of the two option strings).
extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n,
                       const int* k, const double* alpha, const double* a, const int* lda,
                       const double* b, const int* ldb, const double* beta, double* c,
                       const int* ldc, std::size_t transa_len, std::size_t transb_len);

namespace tolmaric {

namespace {

constexpr std::size_t MR = kPanelRowsA;
constexpr std::size_t NR = kPanelRowsB;
// Rows of A per block: 12 panels of 8 x 256 doubles (192 KB) stay in the
// second-level cache while every panel of B passes over them.
constexpr std::size_t kBlockRows = 96;
// Columns of C per call of the BLAS.
constexpr std::size_t kBlasTile = 256;

// One 8 x 6 tile: t[i + j * ldt] += sum_p a[p * 8 + i] * b[p * 6 + j].
typedef void (*TileFn)(std::size_t k, const double* a, const double* b, double* t, std::size_t ldt);

void TilePortable(std::size_t k, const double* a, const double* b, double* t, std::size_t ldt)
{
    double acc[NR][MR] = {};
    for (std::size_t p = 0; p < k; ++p) {
        const double* ap = a + p * MR;
        const double* bp = b + p * NR;
        for (std::size_t j = 0; j < NR; ++j) {
            const double bj = bp[j];
            for (std::size_t i = 0; i < MR; ++i) acc[j][i] += ap[i] * bj;
        }
    }
    for (std::size_t j = 0; j < NR; ++j) {
        for (std::size_t i = 0; i < MR; ++i) t[i + j * ldt] += acc[j][i];
    }
}

#ifdef TOLMARIC_AVX2_KERNEL
// col[0..7] += (lo, hi).
__attribute__((target("avx2,fma"))) inline void AddColumn(double* col, __m256d lo, __m256d hi)
{
    _mm256_storeu_pd(col, _mm256_add_pd(_mm256_loadu_pd(col), lo));
    _mm256_storeu_pd(col + 4, _mm256_add_pd(_mm256_loadu_pd(col + 4), hi));
}

__attribute__((target("avx2,fma"))) void TileAvx2(std::size_t k, const double* a, const double* b, double* t,
                                                  std::size_t ldt)
{
    __m256d c00 = _mm256_setzero_pd(), c01 = _mm256_setzero_pd();
    __m256d c10 = _mm256_setzero_pd(), c11 = _mm256_setzero_pd();
    __m256d c20 = _mm256_setzero_pd(), c21 = _mm256_setzero_pd();
    __m256d c30 = _mm256_setzero_pd(), c31 = _mm256_setzero_pd();
    __m256d c40 = _mm256_setzero_pd(), c41 = _mm256_setzero_pd();
    __m256d c50 = _mm256_setzero_pd(), c51 = _mm256_setzero_pd();
    for (std::size_t p = 0; p < k; ++p) {
        const __m256d a0 = _mm256_loadu_pd(a);
        const __m256d a1 = _mm256_loadu_pd(a + 4);
        __m256d bj = _mm256_broadcast_sd(b);
        c00 = _mm256_fmadd_pd(a0, bj, c00);
        c01 = _mm256_fmadd_pd(a1, bj, c01);
        bj = _mm256_broadcast_sd(b + 1);
        c10 = _mm256_fmadd_pd(a0, bj, c10);
        c11 = _mm256_fmadd_pd(a1, bj, c11);
        bj = _mm256_broadcast_sd(b + 2);
        c20 = _mm256_fmadd_pd(a0, bj, c20);
        c21 = _mm256_fmadd_pd(a1, bj, c21);
        bj = _mm256_broadcast_sd(b + 3);
        c30 = _mm256_fmadd_pd(a0, bj, c30);
        c31 = _mm256_fmadd_pd(a1, bj, c31);
        bj = _mm256_broadcast_sd(b + 4);
        c40 = _mm256_fmadd_pd(a0, bj, c40);
        c41 = _mm256_fmadd_pd(a1, bj, c41);
        bj = _mm256_broadcast_sd(b + 5);
        c50 = _mm256_fmadd_pd(a0, bj, c50);
        c51 = _mm256_fmadd_pd(a1, bj, c51);
        a += MR;
        b += NR;
    }
    AddColumn(t, c00, c01);
    AddColumn(t + ldt, c10, c11);
    AddColumn(t + 2 * ldt, c20, c21);
    AddColumn(t + 3 * ldt, c30, c31);
    AddColumn(t + 4 * ldt, c40, c41);
    AddColumn(t + 5 * ldt, c50, c51);
}
#endif

}  // namespace

bool FastProductAvailable()
{
#ifdef TOLMARIC_AVX2_KERNEL
    static const bool ok = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return ok;
#else
    return false;
#endif
}

void AddPanelProduct(std::size_t m, std::size_t nn, std::size_t k, std::size_t depth, const double* A,
                     const double* B, double* C, std::size_t ldc, bool upper, Ticker& tick, bool portable,
                     unsigned threads)
{
    if (m == 0 || nn == 0 || k == 0) return;
    TileFn tile = TilePortable;
#ifdef TOLMARIC_AVX2_KERNEL
    if (!portable && FastProductAvailable()) tile = TileAvx2;
#else
    (void)portable;
#endif
    // One block of rows: every entry of rows i0..i1-1 (all its columns, or
    // from the diagonal's panel on), each by one tile call over all k.
    auto row_block = [&](std::size_t i0, Ticker& t) {
        double edge[MR * NR];
        const std::size_t i1 = std::min(m, i0 + kBlockRows);
        std::uint64_t work = 0;
        // Upper: the first panel of columns that meets a row of the block.
        const std::size_t jstart = upper ? i0 / NR * NR : 0;
        for (std::size_t j = jstart; j < nn; j += NR) {
            const double* bp = B + (j / NR) * (NR * depth);
            const std::size_t nj = std::min(NR, nn - j);
            for (std::size_t i = i0; i < i1; i += MR) {
                if (upper && i > j + NR - 1) break;
                const double* ap = A + (i / MR) * (MR * depth);
                const std::size_t ni = std::min(MR, m - i);
                if (ni == MR && nj == NR) {
                    tile(k, ap, bp, C + i + j * ldc, ldc);
                } else {
                    std::fill(edge, edge + MR * NR, 0.0);
                    tile(k, ap, bp, edge, MR);
                    for (std::size_t jj = 0; jj < nj; ++jj) {
                        for (std::size_t ii = 0; ii < ni; ++ii) C[i + ii + (j + jj) * ldc] += edge[ii + jj * MR];
                    }
                }
                work += MR * NR * k;
            }
        }
        t.Add(work / 4 + 1);
        return work / 4 + 1;
    };
    const std::size_t blocks = (m + kBlockRows - 1) / kBlockRows;
    if (threads <= 1 || blocks < 2) {
        for (std::size_t i0 = 0; i0 < m; i0 += kBlockRows) row_block(i0, tick);
        return;
    }
    // Row blocks over the threads (each entry computed as on one thread).
    TickerPoll poll(tick);
    std::atomic<std::uint64_t> total{0};
    ParallelFor(threads, blocks, &poll, 0, [&](std::size_t b, Worker& w) {
        Ticker t(w.poll(), 0, 1u << 18);
        const std::uint64_t units = row_block(b * kBlockRows, t);
        total.fetch_add(units, std::memory_order_relaxed);
        w.Done(units);
    });
    tick.Add(total.load());
}

void AddBlasProduct(std::size_t nx, std::size_t ny, std::size_t k, const double* A, const double* B,
                    double* C, bool upper, Ticker& tick)
{
    const int kk = static_cast<int>(k);
    const double one = 1.0;
    const std::size_t tile = kBlasTile;
    const int lda = static_cast<int>(nx);
    const int ldb = static_cast<int>(ny);
    for (std::size_t j0 = 0; j0 < ny; j0 += tile) {
        const std::size_t j1 = std::min(ny, j0 + tile);
        // Upper: only the tiles on and above the diagonal.
        const int m = static_cast<int>(upper ? j1 : nx);
        const int nn = static_cast<int>(j1 - j0);
        dgemm_("N", "T", &m, &nn, &kk, &one, A, &lda, B + j0, &ldb, &one, C + j0 * nx, &lda, 1, 1);
        tick.Add(static_cast<std::uint64_t>(m) * nn * kk / 4 + 1);
    }
}

}  // namespace tolmaric
