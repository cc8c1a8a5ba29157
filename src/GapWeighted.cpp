// Gap-weighted subsequence kernel: match lists, range paths, the sparse
// dynamic program and the dense one.  See GapWeighted.h for the quantities
// involved and the numerical range.
//
// Bit-for-bit contract of the sparse route.  The dynamic program below
// keeps one flat level, rewritten in place from one length to the next (or,
// in its fused order, no level but one table per length), reads its powers
// of lambda from tables and carries a binary scale, but
// every stored number is, up to that power of two, produced by the same
// operations in the same order as the row-list form (a MatchList per level,
// one working row copied per row, one power per use):
//  - start weights and every other integer power come from gw_pow (kept as
//    mantissa and exponent, the same mantissa bits);
//  - the back-conversion uses std::pow on the same integer exponent;
//  - the query adds the carry, then the nodes of the query path in path
//    order; the update adds into the nodes of the update path; the level sum
//    runs over rows, then entries, in ascending order.
// So wherever the row-list form stays within the normal range of doubles
// both give the same bits; the C++ tests hold a literal row-list
// implementation and compare them.
#include "GapWeighted.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "errors.h"

namespace {

const double kLn2 = 0.6931471805599453;

[[noreturn]] void bad_symbol(int sym, int pos, const char* which, int alphabetsize)
{
    std::string range = alphabetsize > 0 ? "0.." + std::to_string(alphabetsize - 1)
                                         : std::string("the empty alphabet");
    throw tolmaric::input_error("symbol " + std::to_string(sym) + " at position " +
                                std::to_string(pos + 1) + " of " + which + " is outside " +
                                range + " (alphabetsize " + std::to_string(alphabetsize) + ")");
}

// Reads a symbol as a signed 32-bit value and checks it against the alphabet.
inline int checked_symbol(const unsigned* seq, int i, const char* which, int alphabetsize)
{
    int sym = static_cast<int>(seq[i]);
    if (sym < 0 || sym >= alphabetsize) bad_symbol(sym, i, which, alphabetsize);
    return sym;
}

void check_sizes(int len1, int len2, int alphabetsize)
{
    if (len1 < 0 || len2 < 0) {
        throw tolmaric::input_error("sequence lengths must not be negative (len1 " +
                                    std::to_string(len1) + ", len2 " + std::to_string(len2) +
                                    ")");
    }
    if (alphabetsize < 0) {
        throw tolmaric::input_error("alphabetsize must not be negative, not " +
                                    std::to_string(alphabetsize));
    }
}

int block_size(double lambda, int len)
{
    if (len <= 0) return 0;
    if (lambda < 1) {
        // The largest power of two B with B <= len and lambda^B >= 1e-150.
        double y = std::min(static_cast<double>(len), -150 / std::log10(lambda));
        int b = static_cast<int>(std::pow(2.0, std::floor(std::log(y) / kLn2)));
        // lambda below 1e-150 leaves no admissible power of two; one
        // position per block is the closest and keeps every block end valid.
        return b < 1 ? 1 : b;
    }
    if (lambda > 1) {
        // One block while lambda^len <= 2^498 (about 1e150); a longer
        // sequence gets the largest power of two B with lambda^B <= 2^498
        // (at least 1), so that the block factors of the stored values of
        // one level stay within 2^996 of each other.
        const double lim = 498.0 / std::log2(lambda);
        if (len > lim) {
            if (lim < 2) return 1;
            return static_cast<int>(std::pow(2.0, std::floor(std::log2(lim))));
        }
    }
    return len;
}

// Per-position data the program reads in its inner loops.
//   e1[a] = E1(a) - a in 1..B1, for a in 0..len1-1;
//   col[b]: block index, offset in the block and E2(b) - b in 1..B2.
struct Column {
    int blk;
    int off;
    int e2;
};

struct BlockTables {
    std::vector<int> e1;
    std::vector<Column> col;

    BlockTables() = default;
    BlockTables(int len1, int len2, int b1, int b2) { Fill(len1, len2, b1, b2); }
    // Every element rewritten: the storage of an earlier pair may be reused.
    void Fill(int len1, int len2, int b1, int b2)
    {
        e1.resize(len1);
        col.resize(len2);
        for (int a = 0; a < len1; ++a) e1[a] = static_cast<int>(gw_blockend(a, b1) - a);
        for (int b = 0; b < len2; ++b) {
            int blk = b / b2;
            // The double-evaluated block end agrees with the integer block
            // index: (b + 1) / B2 is exact or at least 1/B2 from an integer.
            TOLMARIC_CHECK(gw_blockend(b, b2) == static_cast<long long>(blk + 1) * b2);
            col[b].blk = blk;
            col[b].off = b - blk * b2;
            col[b].e2 = (blk + 1) * b2 - b;
        }
    }
};

// Occurrence index of t: the positions holding each symbol, ascending,
// grouped by symbol.  Dense alphabets use one counter per symbol; a sparse
// alphabet (far more codes than positions) sorts (symbol, position) pairs
// instead, so memory never grows with alphabetsize.
class Occurrences {
public:
    // Indexes seq2; the vectors of an earlier index are reused, every
    // element that is read is written first.
    void Build(const unsigned* seq2, int len2, int alphabetsize, long long budget)
    {
        dense = alphabetsize <= budget;
        tpos.resize(len2);
        if (dense) {
            first.assign(static_cast<std::size_t>(alphabetsize) + 1, 0);
            sym.resize(len2);
            for (int b = 0; b < len2; ++b) {
                sym[b] = checked_symbol(seq2, b, "seq2", alphabetsize);
                ++first[sym[b] + 1];
            }
            for (int c = 0; c < alphabetsize; ++c) first[c + 1] += first[c];
            fill.assign(first.begin(), first.end() - 1);
            for (int b = 0; b < len2; ++b) tpos[fill[sym[b]]++] = b;
        } else {
            std::vector<std::pair<int, int>> sp(len2);
            for (int b = 0; b < len2; ++b)
                sp[b] = std::make_pair(checked_symbol(seq2, b, "seq2", alphabetsize), b);
            std::sort(sp.begin(), sp.end());
            tsym.resize(len2);
            for (int i = 0; i < len2; ++i) {
                tsym[i] = sp[i].first;
                tpos[i] = sp[i].second;
            }
        }
    }

    // Range [lo, hi) of positions() holding symbol c (already checked).
    void lookup(int c, int& lo, int& hi) const
    {
        if (dense) {
            lo = first[c];
            hi = first[c + 1];
        } else {
            auto r = std::equal_range(tsym.begin(), tsym.end(), c);
            lo = static_cast<int>(r.first - tsym.begin());
            hi = static_cast<int>(r.second - tsym.begin());
        }
    }
    const int* positions() const { return tpos.data(); }

private:
    bool dense = true;
    std::vector<int> tpos;   // [0..len2-1] positions grouped by symbol
    std::vector<int> first;  // dense: [0..alphabetsize] group starts
    std::vector<int> tsym;   // sparse: [0..len2-1] symbol of each tpos
    std::vector<int> sym, fill;  // dense: the symbols of t, the fill cursors
};

// Level 1 in two passes.  The first checks every symbol (those of t while
// indexing, then those of s in order) and counts the entries of every row
// into level.start; the second fills positions and start weights
// pw[(E1(a) - a) + (E2(b) - b)].  Between them the caller knows the number
// of matching pairs.
struct FirstLevelRows {
    Occurrences occ;
    std::vector<int> rowlo;  // row a starts at occ.positions()[rowlo[a]]
};

void count_first_level(GapLevel& level, FirstLevelRows& rows, const unsigned* seq1,
                       const unsigned* seq2, int len1, int len2, int alphabetsize)
{
    long long budget = 2LL * (static_cast<long long>(len1) + len2) + 1024;
    rows.occ.Build(seq2, len2, alphabetsize, budget);
    rows.rowlo.resize(len1);
    level.start.assign(static_cast<std::size_t>(len1) + 1, 0);
    for (int a = 0; a < len1; ++a) {
        int lo, hi;
        rows.occ.lookup(checked_symbol(seq1, a, "seq1", alphabetsize), lo, hi);
        rows.rowlo[a] = lo;
        level.start[a + 1] = level.start[a] + static_cast<std::size_t>(hi - lo);
    }
}

void fill_first_level(GapLevel& level, const FirstLevelRows& rows, const BlockTables& tb,
                      const std::vector<double>& pw, tolmaric::Ticker& tick)
{
    const int len1 = static_cast<int>(level.start.size()) - 1;
    std::size_t total = level.start[len1];
    level.pos.resize(total);
    level.weight.resize(total);
    const int* tpos = rows.occ.positions();
    for (int a = 0; a < len1; ++a) {
        const int* src = tpos + rows.rowlo[a];
        std::size_t n = level.start[a + 1] - level.start[a];
        int* dpos = level.pos.data() + level.start[a];
        double* dw = level.weight.data() + level.start[a];
        const int e1 = tb.e1[a];
        for (std::size_t i = 0; i < n; ++i) {
            int b = src[i];
            dpos[i] = b;
            dw[i] = pw[e1 + tb.col[b].e2];
        }
        tick.Add(n + 1);
    }
}

}  // namespace

double gw_pow(double lambda, long long n)
{
    double y = (n & 1) ? lambda : 1.0;
    double x = lambda;
    while ((n /= 2) != 0) {
        x = x * x;
        if (n & 1) y = y * x;
    }
    return y;
}

void gw_blocksizes(double lambda, int len1, int len2, int& blocksize1, int& blocksize2)
{
    blocksize1 = block_size(lambda, len1);
    blocksize2 = block_size(lambda, len2);
}

long long gw_blockend(int pos, int blocksize)
{
    return static_cast<long long>(std::ceil((pos + 1.0) / blocksize) * blocksize);
}

std::unique_ptr<MatchList> createMatchListFrom(const unsigned* seq1, const unsigned* seq2,
                                               int len1, int len2, int alphabetsize,
                                               double lambda, int blocksize1, int blocksize2)
{
    check_sizes(len1, len2, alphabetsize);
    // 1. Occurrence index of t, one list per symbol.
    std::vector<std::vector<int>> occ(alphabetsize);
    for (int b = 0; b < len2; ++b) occ[checked_symbol(seq2, b, "seq2", alphabetsize)].push_back(b);

    // 2.-3. One row per position of s, copied from a working row.
    std::unique_ptr<MatchList> result(new MatchList());
    result->reserve(len1);
    std::vector<PosWeight> row;
    for (int a = 0; a < len1; ++a) {
        long long e1 = gw_blockend(a, blocksize1);
        const std::vector<int>& lst = occ[checked_symbol(seq1, a, "seq1", alphabetsize)];
        row.resize(lst.size());
        for (std::size_t i = 0; i < lst.size(); ++i) {
            int b = lst[i];
            long long e2 = gw_blockend(b, blocksize2);
            row[i] = PosWeight(b, gw_pow(lambda, (e1 - a) + (e2 - b)));
        }
        result->push_back(row);
    }
    return result;
}

void precompute_rangepaths_opt(int n, std::vector<std::vector<int>>& querypaths,
                               std::vector<std::vector<int>>& updatepaths)
{
    TOLMARIC_CHECK(n >= 0);
    const int L = static_cast<int>(std::ceil(std::log(n + 1.0) / kLn2));
    querypaths.resize(n);
    updatepaths.resize(n);
    if (n <= 1) return;

    const int root = static_cast<int>(gw_pow(2.0, L)) >> 1;
    std::vector<int> path(L);
    for (int i = 1; i < n; ++i) {
        // Walk from the root towards node i; path[m] is the node at depth m.
        path[0] = root;
        for (int m = 0; m + 1 < L; ++m) {
            int q = L - 1 - m;
            int half = 1 << (q - 1);
            path[m + 1] = ((i >> q) & 1) ? path[m] + half : path[m] - half;
        }
        // Depth of node i: L - 1 minus its number of trailing zero bits.
        int z = 0;
        if ((i & 1) == 0) {
            z = L;
            for (int u = 1; u < L; ++u) {
                if ((i >> u) & 1) {
                    z = u;
                    break;
                }
            }
        }
        const int d = L - 1 - z;
        TOLMARIC_CHECK(d >= 0 && path[d] == i);
        // A right turn at path[m] means its range lies wholly below position
        // i (a query term); a left turn means its range contains position i
        // (an update term).
        for (int m = 0; m < d; ++m) {
            if ((i >> (L - 1 - m)) & 1)
                querypaths.at(i).push_back(path[m]);
            else
                updatepaths.at(i - 1).push_back(path[m]);
        }
        querypaths.at(i).push_back(path[d]);
        updatepaths.at(i - 1).push_back(path[d]);
    }
}

void gw_first_level(GapLevel& level, const unsigned* seq1, const unsigned* seq2, int len1,
                    int len2, int alphabetsize, double lambda, int blocksize1, int blocksize2)
{
    check_sizes(len1, len2, alphabetsize);
    TOLMARIC_CHECK((len1 == 0 || blocksize1 >= 1) && (len2 == 0 || blocksize2 >= 1));
    BlockTables tb(len1, len2, blocksize1, blocksize2);
    FirstLevelRows rows;
    count_first_level(level, rows, seq1, seq2, len1, len2, alphabetsize);
    std::vector<double> pw(static_cast<std::size_t>(blocksize1) + blocksize2 + 1);
    for (std::size_t e = 0; e < pw.size(); ++e) pw[e] = gw_pow(lambda, static_cast<long long>(e));
    tolmaric::Ticker quiet(nullptr);
    fill_first_level(level, rows, tb, pw, quiet);
}

namespace {

// Range paths of one block, flat, as cell indices (node x -> cell x - 1):
// the nodes of query path o are qnode[qstart[o] .. qstart[o+1]-1], those of
// update path o likewise.  Update nodes above B2 have no cell and are left
// out; no query path names a node above its own offset.
struct FlatPaths {
    std::vector<int> qstart, qnode, ustart, unode;
    int n = -1, b2 = -1;  // the block they were built for

    void Build(int n_, int b2_)
    {
        n = n_;
        b2 = b2_;
        qstart.clear();
        qnode.clear();
        ustart.clear();
        unode.clear();
        std::vector<std::vector<int>> qp, up;
        precompute_rangepaths_opt(n, qp, up);
        qstart.assign(1, 0);
        ustart.assign(1, 0);
        for (int o = 0; o < n; ++o) {
            for (int x : qp[o]) {
                TOLMARIC_CHECK(x >= 1 && x <= o);
                qnode.push_back(x - 1);
            }
            for (int x : up[o]) {
                if (x <= b2) unode.push_back(x - 1);
            }
            qstart.push_back(static_cast<int>(qnode.size()));
            ustart.push_back(static_cast<int>(unode.size()));
        }
    }
};

// ---- Binary scale ------------------------------------------------------------
//
// Every number the sparse program stores is the block-relative value of the
// design times 2^scale, one integer scale per level.  Multiplying by a
// power of two is exact, so wherever the unscaled program stays within the
// normal range of doubles the scaled one computes the same bits (the results
// are divided by the same power of two at the end); where the unscaled
// values would underflow (small lambda, long chains) or overflow (lambda >
// 1), the scaled ones stay in range.  The scale is re-chosen after every
// level from that level's total, so that the total sits just below 2^top.

// x * 2^e for any integer e: 0 when far below the doubles, Inf far above.
double ldexp_ll(double x, long long e)
{
    return std::ldexp(x, static_cast<int>(std::max(-4000LL, std::min(4000LL, e))));
}

// A positive number as m * 2^e with m in [0.5, 1).
struct Scaled {
    double m;
    long long e;
};

Scaled normal_form(double x)
{
    int e = 0;
    double m = std::frexp(x, &e);
    return Scaled{m, e};
}

Scaled mul(Scaled a, Scaled b)
{
    Scaled p = normal_form(a.m * b.m);
    p.e += a.e + b.e;
    return p;
}

// lambda^n (n >= 0) by the square-and-multiply of gw_pow, every product
// renormalised: m has the bits of gw_pow(lambda, n) wherever that is a
// normal double, and the power never leaves the range.
Scaled scaled_pow(double lambda, long long n)
{
    Scaled x = normal_form(lambda);
    Scaled y = (n & 1) ? x : Scaled{0.5, 1};
    while ((n /= 2) != 0) {
        x = mul(x, x);
        if (n & 1) y = mul(y, x);
    }
    return y;
}

// Multiplication by a power of lambda: one product by the plain double where
// that is normal (the bits of the unscaled program), else the mantissa and
// then powers of two of at most 2^+-1000 each, so that a product inside the
// range is found although the factor itself is not a double.  No step is
// infinite, so a zero stays zero (never 0 * Inf).
struct Factor {
    double plain;  // the factor, where it is a normal double
    double m;      // else its mantissa ...
    long long e;   // ... and exponent
    bool split;

    explicit Factor(Scaled p) : plain(0.0), m(p.m), e(p.e), split(p.e < -1021 || p.e > 1024)
    {
        if (!split) plain = std::ldexp(p.m, static_cast<int>(p.e));
    }
    double apply(double x) const
    {
        if (!split) return x * plain;
        x = x * m;
        for (long long r = e; r != 0;) {
            long long step = std::max(-1000LL, std::min(1000LL, r));
            x = x * std::ldexp(1.0, static_cast<int>(step));
            r -= step;
            if (x == 0.0 || std::isinf(x)) break;
        }
        return x;
    }
};

}  // namespace

// The working storage of the pair program, kept from one pair to the next by
// a GapScratch: every vector is resized (and cleared where the program
// relies on zeros) before a pair reads it, so a reused store gives the same
// values as a fresh one.  Besides the storage of one pair it keeps what
// depends on lambda and the block size only: the powers of lambda (the
// start weights' mantissas and exponents, the back-conversion factors) and
// the range paths of the last few block sizes.
struct tolmaric::GapStore {
    FirstLevelRows rows;
    GapLevel level;
    BlockTables tb;
    std::vector<double> pw, table, roww;
    std::vector<int> rowpos;
    std::vector<double> dense_prev, dense_cur;
    bool fused = false;  // the last sparse pair ran as one fused sweep

    // Paths of a block of n offsets with B2 = b2, built on first use; a
    // few block sizes are kept (one per power of two for lambda < 1), so
    // that the columns of a matrix rarely rebuild them.
    const FlatPaths& Paths(int n, int b2)
    {
        for (const FlatPaths& f : paths)
            if (f.n == n && f.b2 == b2) return f;
        FlatPaths& f = paths[next_paths];
        next_paths = (next_paths + 1) % kKeptPaths;
        f.Build(n, b2);
        return f;
    }

    // Makes powers[j] = scaled_pow(lambda, j) and back[j] = lambda^(2 - j)
    // (std::pow) hold for j < need.
    void Powers(double lam, std::size_t need)
    {
        if (!(lam == lambda)) {
            lambda = lam;
            powers.clear();
            back.clear();
        }
        for (std::size_t j = powers.size(); j < need; ++j) {
            powers.push_back(scaled_pow(lam, static_cast<long long>(j)));
            back.push_back(std::pow(lam, static_cast<double>(2 - static_cast<long long>(j))));
        }
    }
    std::vector<Scaled> powers;
    std::vector<double> back;

private:
    static const int kKeptPaths = 4;
    FlatPaths paths[kKeptPaths];
    int next_paths = 0;
    double lambda = std::numeric_limits<double>::quiet_NaN();  // of powers and back
};

tolmaric::GapScratch::GapScratch() : store_(new GapStore()) {}
bool tolmaric::GapScratch::last_fused() const { return store_->fused; }
tolmaric::GapScratch::~GapScratch() = default;
tolmaric::GapScratch::GapScratch(GapScratch&&) noexcept = default;
tolmaric::GapScratch& tolmaric::GapScratch::operator=(GapScratch&&) noexcept = default;

namespace {

// ---- The sparse program ------------------------------------------------------
//
// Invariant of a pass (level k from level k - 1).  Before row a is handled,
// cell c * B2 + v - 1 of the pass's table holds, times 2^scale, the sum over
// the entries (a', b') of level k - 1 with a' < a and b' in column block c
// covered by node v of
//     U_(k-1)(a', b') * lambda^((R - a') + (E2(b') - b')),
// where R is the current row reference (a multiple of B1, = E1 of the last
// row with entries).  The re-base moves R to E1(a) and multiplies the table
// by lambda^(difference); the query of (a, b), which adds the cells of its
// own block on its query path and the earlier blocks' totals through the
// carry (one lambda^B2 per block boundary), then reads exactly
//     U_k(a, b) * lambda^((E1(a) - a) + (E2(b) - b)) * 2^scale,
// the stored form of level k; the update adds row a's own entries of level
// k - 1.  Between passes (lambda < 1) the scale moves by a power of two
// chosen from the previous level's total.
//
// A pass reads row a of level k - 1 only while it handles row a, so the
// passes can run in two orders with the same operations on every value:
//  - level by level (next_level): one pass over all rows per length, each
//    level written over the one before in place (row a of level k is a
//    subset of row a of level k - 1);
//  - fused (fused()): one sweep over the rows that takes each row through
//    every length, one table per length and no stored level.  Its working
//    set is the tables and two rows, a few kilobytes for sequences of
//    hundreds of symbols, instead of a level of 12 bytes per matching pair
//    read once per length: less memory, fewer cache misses.
// The one thing the fused sweep cannot know is the scale of each level,
// which the level-by-level program takes from the total of the level
// before, known only once that level is complete.  So the sweep uses
// scales a few bits lower than any the level-by-level program can choose
// (a level's total grows by at most G).  Before it starts it checks that
// at those scales no value can fall below the normal range (a lower bound
// on every number of a pass), and afterwards, from its own totals, that
// every level's scale was indeed at most the one the level-by-level
// program chooses.  Then each value of the sweep is the level-by-level
// program's value times an exact power of two, and the results are the
// same bits; otherwise the caller runs the level-by-level program.
class SparseProgram {
public:
    // Works in the storage of st, which holds level 1 as counted by
    // count_first_level (st.level.start, st.rows).
    SparseProgram(tolmaric::GapStore& st, int len1, int len2, double lambda,
                  tolmaric::Ticker& tick);

    // Level by level.  Fills level 1 (call once, before next_level).
    void first_level();
    bool empty() const { return cur.pos.empty(); }
    // Derives level k (k >= 2) from level k - 1 in place and returns K_k.
    double next_level(long long k);

    // The fused sweep for lengths 2 .. klast: out[k - kmin] = K_k for k >=
    // max(2, kmin), true when the values are those of the level-by-level
    // program; false (out unspecified) when that cannot be shown, and then
    // the storage is left for first_level() and next_level().
    bool fused(int klast, int kmin, double* out);
    // Whether the fused sweep is the better order for lengths up to klast:
    // its tables (one per length) take no more than 256 KiB or than the
    // level it replaces.  (Whether its scales stay in range, fused() checks
    // before it starts.)
    bool fused_fits(int klast, std::size_t pairs) const
    {
        if (klast < 2) return false;
        const double bytes = (klast - 1.0) * static_cast<double>(cells) * sizeof(double);
        return bytes <= std::max(262144.0, 12.0 * static_cast<double>(pairs));
    }

private:
    // One pass: level k from level k - 1.
    struct Pass {
        double* table;      // cells of the range-sum trees, one tree per block
        long long rref;     // row reference R, a multiple of B1
        bool first;         // no row of level k - 1 handled yet
        double sum;         // K_k * lambda^2 * 2^scale so far
        double mult;        // 2^(scale of level k - scale of level k - 1)
    };
    void start_pass(Pass& p, double* table, double mult);
    std::size_t row(Pass& p, int a, const int* pos, const double* w, std::size_t n, int* opos,
                    double* ow);
    void choose_top();
    void rebase(Pass& p, int a);
    double query(int a, const int* pos, std::size_t n, int* opos, double* ow, std::size_t& m,
                 double sum, const double* tab);
    void update(const int* pos, const double* w, std::size_t n, double mult, double* tab);
    double kernel_value(double sum, long long k, long long scale) const;

    tolmaric::GapStore& st;
    const int len1, len2;
    const double lambda;
    const int b1, b2;
    std::size_t cells;  // table cells: the column blocks times B2
    tolmaric::Ticker& tick;
    const BlockTables& tb;
    GapLevel& cur;
    const std::vector<double>& back;  // lambda^(2 - j), at least b1 + b2 + 1 of them
    const FlatPaths& paths;
    Factor carryf;         // lambda^B2, one column block of decay
    Factor rowf;           // lambda^B1, one row block
    long long scale = 0;   // stored = value of the unscaled program * 2^scale
    long long top = 1020;  // lambda < 1: a level's total is kept below 2^top
    double total = 0.0;    // the last level's sum, in the stored scale
};

int ceil_log2(double x)
{
    return x <= 1.0 ? 0 : static_cast<int>(std::ceil(std::log2(x)));
}

const BlockTables& filled(BlockTables& tb, int len1, int len2, int b1, int b2)
{
    tb.Fill(len1, len2, b1, b2);
    return tb;
}

// back[j] for j <= b1 + b2 (powers alongside), then the store's table.
std::vector<double>& with_powers(tolmaric::GapStore& st, double lambda, int b1, int b2)
{
    st.Powers(lambda, static_cast<std::size_t>(b1) + b2 + 1);
    return st.back;
}

SparseProgram::SparseProgram(tolmaric::GapStore& s, int n1, int n2, double lam,
                             tolmaric::Ticker& tk)
    : st(s), len1(n1), len2(n2), lambda(lam), b1(block_size(lam, n1)), b2(block_size(lam, n2)),
      tick(tk), tb(filled(s.tb, n1, n2, b1, b2)), cur(s.level),
      back(with_powers(s, lam, b1, b2)), paths(s.Paths(std::min(b2 + 1, n2), b2)),
      carryf(scaled_pow(lam, b2)), rowf(scaled_pow(lam, b1))
{
    choose_top();
    // Start weights lambda^j * 2^scale.  lambda < 1: the scale puts the
    // level's total, N * lambda^2, just below 2^top; lambda >= 1: it makes
    // the largest start weight, lambda^(B1 + B2), at most 1 (every stored
    // value is then at most U_k, and at least lambda^2 / lambda^(B1 + B2)
    // times U_k >= 1, within the range).
    const std::size_t n = cur.start[len1];
    if (lambda < 1)
        scale = (top - 1) - scaled_pow(lambda, 2).e - ceil_log2(static_cast<double>(n));
    else
        scale = -scaled_pow(lambda, static_cast<long long>(b1) + b2).e;
    std::vector<double>& pw = st.pw;
    pw.resize(static_cast<std::size_t>(b1) + b2 + 1);
    for (std::size_t j = 0; j < pw.size(); ++j) {
        const Scaled p = st.powers[j];
        pw[j] = ldexp_ll(p.m, p.e + scale);
    }
    const int nb = len2 == 0 ? 0 : static_cast<int>(std::ceil(static_cast<double>(len2) / b2));
    cells = static_cast<std::size_t>(nb) * b2;
    // back[j] = lambda^(2 - j) turns a stored value with block exponent
    // j = (E1(a) - a) + (E2(b) - b) into U_k(a, b) * lambda^2 (* 2^scale).
    std::size_t widest = 0;
    for (int a = 0; a < len1; ++a) widest = std::max(widest, cur.start[a + 1] - cur.start[a]);
    st.rowpos.resize(2 * widest);
    st.roww.resize(2 * widest);
}

void SparseProgram::first_level()
{
    fill_first_level(cur, st.rows, tb, st.pw, tick);
    st.table.assign(cells, 0.0);
}

// lambda < 1: a level's total grows by at most G = (sum of lambda^i over
// the rows) * (the same over the columns) from one level to the next, so the
// total is kept below 2^(1020 - log2 G) and the next one stays finite.
void SparseProgram::choose_top()
{
    if (!(lambda < 1)) return;
    const double geo = 1.0 / (1.0 - lambda);
    const double g = std::min(static_cast<double>(len1) + 1, geo) *
                     std::min(static_cast<double>(len2) + 1, geo);
    top = 1020 - ceil_log2(g);
}

void SparseProgram::start_pass(Pass& p, double* table, double mult)
{
    std::fill(table, table + cells, 0.0);
    tick.Add(cells);
    p.table = table;
    p.rref = b1;
    p.first = true;
    p.sum = 0.0;
    p.mult = mult;
}

// Row alignment: re-base the pass's table on R = E1(a).  At the pass's
// first row the table is all zero and only R moves.
void SparseProgram::rebase(Pass& p, int a)
{
    if (a < p.rref) return;
    const long long d =
        static_cast<long long>(std::ceil((a + 1 - p.rref) / static_cast<double>(b1))) * b1;
    p.rref += d;
    if (p.first) return;
    const Factor f = d == b1 ? rowf : Factor(scaled_pow(lambda, d));
    double* const tab = p.table;
    const std::size_t n = cells;
    if (!f.split) {
        const double x = f.plain;
        for (std::size_t i = 0; i < n; ++i) tab[i] = tab[i] * x;
    } else {
        for (std::size_t i = 0; i < n; ++i) tab[i] = f.apply(tab[i]);
    }
    tick.Add(n);
}

// Query of row a (its n entries of the previous level at pos): earlier
// column blocks arrive through their totals (node B2) in the carry, one
// factor lambda^B2 per boundary.  Values that come out zero (underflow) or
// NaN are dropped.  Writes the kept ones to opos/ow (m of them) and returns
// sum plus each kept value turned back by back[].
double SparseProgram::query(int a, const int* pos, std::size_t n, int* opos, double* ow,
                            std::size_t& m_out, double sum, const double* tab)
{
    const int* const qstart = paths.qstart.data();
    const int* const qnode = paths.qnode.data();
    const Column* const col = tb.col.data();
    const Factor f = carryf;
    const double* const bk = back.data();
    const int e1 = tb.e1[a];
    double acc = sum;  // a local: the stores to ow could alias a reference
    std::size_t m = 0;
    int c = 0;
    double carry = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const int b = pos[i];
        const Column cb = col[b];
        while (c < cb.blk) {
            carry = f.apply(carry + tab[static_cast<std::size_t>(c) * b2 + b2 - 1]);
            ++c;
        }
        const double* cell = tab + static_cast<std::size_t>(c) * b2;
        double v = carry;
        for (int j = qstart[cb.off], je = qstart[cb.off + 1]; j < je; ++j) v = v + cell[qnode[j]];
        if (v > 0.0) {
            opos[m] = b;
            ow[m] = v;
            ++m;
            acc = bk[e1 + cb.e2] * v + acc;
        }
    }
    m_out = m;
    tick.Add(n + static_cast<std::size_t>(c));
    return acc;
}

// Update: add the row's old entries at their offsets (each times mult, the
// power of two that moves the previous level to this pass's scale).
void SparseProgram::update(const int* pos, const double* w, std::size_t n, double mult,
                           double* tab)
{
    const int* const ustart = paths.ustart.data();
    const int* const unode = paths.unode.data();
    const Column* const col = tb.col.data();
    // The first node of an update path (the root, where B2 is a power of
    // two) is the same for long runs of the row's entries: its sum is kept
    // in a register while it stays the same, and stored before another
    // node is touched.  The same additions in the same order, without a
    // store and a load between two of them; a path names each node once,
    // so no other node of those entries is the kept one.
    double* kept = nullptr;
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Column cb = col[pos[i]];
        int j = ustart[cb.off];
        const int je = ustart[cb.off + 1];
        if (j == je) continue;
        const double x = w[i] * mult;
        double* cell = tab + static_cast<std::size_t>(cb.blk) * b2;
        double* const head = cell + unode[j];
        if (head != kept) {
            if (kept) *kept = acc;
            kept = head;
            acc = *head;
        }
        acc += x;
        for (++j; j < je; ++j) cell[unode[j]] += x;
    }
    if (kept) *kept = acc;
    tick.Add(n);
}

// Row a of a pass, its n >= 1 entries of level k - 1 at pos/w: the row's
// entries of level k go to opos/ow (their number is returned; opos/ow must
// not overlap pos/w).  Both orders of the program run every row through
// this one function, so that they perform the same operations.
std::size_t SparseProgram::row(Pass& p, int a, const int* pos, const double* w, std::size_t n,
                               int* opos, double* ow)
{
    rebase(p, a);
    std::size_t m = 0;
    // The row is queried first (the query reads what earlier rows added),
    // then its old entries go into the table.
    if (!p.first) p.sum = query(a, pos, n, opos, ow, m, p.sum, p.table);
    update(pos, w, n, p.mult, p.table);
    p.first = false;
    return m;
}

// K_k = sum / lambda^(2k) / 2^scale, the power kept as mantissa and exponent
// so that neither it nor the quotient leaves the range on the way.  A zero
// sum is 0.0 whatever lambda^(2k) is.
double SparseProgram::kernel_value(double sum, long long k, long long sc) const
{
    if (sum == 0.0) return 0.0;
    const Scaled p = scaled_pow(lambda, 2 * k);
    return ldexp_ll(sum / p.m, -sc - p.e);
}

// The scale step of pass k (k >= 3, lambda < 1) from the previous level's
// total: the one that puts it just below 2^top, at most 2000 either way.
long long scale_step(long long top, double total)
{
    return std::max(-2000LL, std::min(2000LL, (top - 1) - (std::ilogb(total) + 1LL)));
}

double SparseProgram::next_level(long long k)
{
    // The previous level moves to the scale that puts its total just below
    // 2^top (lambda < 1; lambda >= 1 keeps the scale of level 1).
    // A shift beyond 2^+-1000 (tiny lambda: each level lies about
    // lambda^2 below the last) is applied in two steps, the excess to the
    // stored level first.
    double mult = 1.0;
    if (lambda < 1 && k > 2 && total > 0.0 && std::isfinite(total)) {
        long long delta = scale_step(top, total);
        scale += delta;
        if (delta > 1000 || delta < -1000) {
            const long long excess = delta > 0 ? delta - 1000 : delta + 1000;
            const double pre = ldexp_ll(1.0, excess);
            for (double& w : cur.weight) w *= pre;
            delta -= excess;
        }
        mult = std::ldexp(1.0, static_cast<int>(delta));
    }
    Pass p;
    start_pass(p, st.table.data(), mult);
    int* const lpos = cur.pos.data();
    double* const lw = cur.weight.data();
    int* const opos = st.rowpos.data();
    double* const ow = st.roww.data();
    std::size_t nout = 0;
    std::size_t hi = 0;  // old end of the previous row
    for (int a = 0; a < len1; ++a) {
        const std::size_t lo = hi;
        hi = cur.start[a + 1];
        cur.start[a] = nout;
        if (lo == hi) continue;
        // The new row goes to a scratch row and only then into place
        // (nout <= lo): the pass reads the old row until it is done.
        const std::size_t m = row(p, a, lpos + lo, lw + lo, hi - lo, opos, ow);
        std::copy(opos, opos + m, lpos + nout);
        std::copy(ow, ow + m, lw + nout);
        nout += m;
    }
    cur.start[len1] = nout;
    cur.pos.resize(nout);
    cur.weight.resize(nout);
    total = p.sum;
    return kernel_value(p.sum, k, scale);
}

bool SparseProgram::fused(int klast, int kmin, double* out)
{
    // Scales: level 1 and level 2 as the level-by-level program (which
    // moves no scale before pass 3); then each pass lowers the scale by
    // enough bits that no level-by-level scale can be lower (a total grows
    // by at most G = 2^(1020 - top) from one level to the next).
    const long long drop = lambda < 1 ? -((1020 - top) + 2) : 0;
    if (lambda < 1) {
        // Every number of a pass is, exactly, a sum of chain contributions
        // U * lambda^(row and column offsets) * 2^scale, each at least
        // lambda^(|s| + |t| + B1 + B2) * 2^scale.  Where that bound is a
        // normal double (with a margin for rounding) at the lowest scale of
        // the sweep, no value of the sweep leaves the normal range, and
        // none of the level-by-level program, whose scales are higher.
        const long long span = static_cast<long long>(len1) + len2 + b1 + b2;
        const long long lowest = scale + std::max(0, klast - 2) * drop;
        if (scaled_pow(lambda, span).e - 1 + lowest < -1020) return false;
    }
    const double mult = std::ldexp(1.0, static_cast<int>(drop));
    const std::size_t npass = static_cast<std::size_t>(klast - 1);
    std::vector<double>& tables = st.table;
    tables.resize(npass * cells);
    std::vector<Pass> passes(npass);
    for (std::size_t i = 0; i < npass; ++i)
        start_pass(passes[i], tables.data() + i * cells, i == 0 ? 1.0 : mult);

    const std::size_t half = st.rowpos.size() / 2;
    int* const pos_a = st.rowpos.data();
    int* const pos_b = pos_a + half;
    double* const w_a = st.roww.data();
    double* const w_b = w_a + half;
    const int* const tpos = st.rows.occ.positions();
    const std::vector<double>& pw = st.pw;

    for (int a = 0; a < len1; ++a) {
        std::size_t n = cur.start[a + 1] - cur.start[a];
        if (n == 0) continue;
        // Row a of level 1: its positions in the occurrence index, its
        // start weights as fill_first_level writes them.
        const int* pos = tpos + st.rows.rowlo[a];
        const int e1 = tb.e1[a];
        for (std::size_t i = 0; i < n; ++i) w_a[i] = pw[e1 + tb.col[pos[i]].e2];
        tick.Add(n + 1);
        const double* w = w_a;
        int* opos = pos_b;
        double* ow = w_b;
        for (std::size_t i = 0; i < npass && n > 0; ++i) {
            n = row(passes[i], a, pos, w, n, opos, ow);
            pos = opos;
            w = ow;
            opos = opos == pos_b ? pos_a : pos_b;
            ow = ow == w_b ? w_a : w_b;
        }
    }
    if (!(lambda < 1)) {
        // No scale moves: the same operations on the same numbers.
        for (int k = std::max(2, kmin); k <= klast; ++k)
            out[k - kmin] = kernel_value(passes[k - 2].sum, k, scale);
        return true;
    }

    // The level-by-level program's scales from the sweep's totals: where
    // the sweep is exact up to the power of two 2^(sweep - level by level),
    // its total's exponent tells that program's step.
    long long mine = scale, theirs = scale;  // level 2, in both programs
    for (int k = 3; k <= klast; ++k) {
        const double t = passes[k - 3].sum;  // level k - 1, in the sweep's scale
        long long step = 0;
        if (t > 0.0) {
            const long long e = std::ilogb(t) + (theirs - mine);
            if (e > 1023) return false;  // that total would not be finite
            step = std::max(-2000LL, std::min(2000LL, (top - 1) - (e + 1)));
            if (step > 1000 || step < -1000) return false;
        }
        mine += drop;
        theirs += step;
        if (mine > theirs) return false;
    }
    mine = scale;
    for (int k = 2; k <= klast; ++k) {
        if (k > 2) mine += drop;
        if (k >= kmin) out[k - kmin] = kernel_value(passes[k - 2].sum, k, mine);
    }
    return true;
}

}  // namespace

namespace {

// ---- The dense program -------------------------------------------------------
//
// Where most position pairs match, one pass over the whole |s| x |t| grid
// per row, all lengths at once, beats the sparse program (its levels are
// then nearly as large as the grid, and each entry costs a query and an
// update).  It works on the gap form of the values, V_k = U_k /
// lambda^(2(k-1)), which needs no block factors and no final division:
//   D_1(a, b) = [s_a = t_b],
//   D_k(a, b) = [s_a = t_b] * S_(k-1)(a - 1, b - 1),
//   S_k(a, b) = R_k(a, b) + lambda * S_k(a - 1, b),
//   R_k(a, b) = D_k(a, b) + lambda * R_k(a, b - 1),
//   K_k = sum over (a, b) of D_k(a, b).
// Every step adds non-negative terms, so each value is kept to rounding
// wherever it is a normal double; values of S that fall below the normal
// range are set to zero every few rows (they would only slow the
// arithmetic down), and values above it are +Inf, never NaN (the match selects,
// no product with a 0/1 mask is formed).
// Memory: two rows of kmax * (|t| + 1) doubles.
// One row a of the dense program: prev holds S_k(a - 1, .), cur receives
// S_k(a, .), for k = 1 .. K in the inner loop (K fixed where KFIX > 0, so
// that the lengths' independent recurrences overlap in registers).
template <int KFIX>
void dense_row(unsigned sa, const unsigned* t, int len2, int kdyn, double lambda,
               const double* __restrict prev, double* __restrict cur, double* __restrict sum)
{
    const int K = KFIX > 0 ? KFIX : kdyn;
    double rfix[KFIX > 0 ? KFIX : 1];
    std::vector<double> rdyn(KFIX > 0 ? 0 : K);
    double* __restrict r = KFIX > 0 ? rfix : rdyn.data();
    for (int k = 0; k < K; ++k) r[k] = 0.0;
    for (int b = 0; b < len2; ++b) {
        const bool m = sa == t[b];
        const double* diag = prev + static_cast<std::size_t>(b) * K;
        const double* up = diag + K;
        double* qc = cur + static_cast<std::size_t>(b + 1) * K;
        const double d0 = m ? 1.0 : 0.0;
        sum[0] += d0;
        r[0] = d0 + lambda * r[0];
        qc[0] = r[0] + lambda * up[0];
        for (int k = 1; k < K; ++k) {
            const double d = m ? diag[k - 1] : 0.0;
            sum[k] += d;
            r[k] = d + lambda * r[k];
            qc[k] = r[k] + lambda * up[k];
        }
    }
}

template <int KFIX>
void dense_rows(double* sum, const unsigned* s, const unsigned* t, int len1, int len2, int kdyn,
                double lambda, std::vector<double>& prev, std::vector<double>& cur,
                tolmaric::Ticker& tick)
{
    const int K = KFIX > 0 ? KFIX : kdyn;
    const std::size_t width = static_cast<std::size_t>(len2) + 1;
    // prev[(b + 1) * K + k] = S_(k+1)(a - 1, b); column 0 stays zero.
    prev.assign(width * K, 0.0);
    cur.assign(width * K, 0.0);
    double sfix[KFIX > 0 ? KFIX : 1] = {};
    std::vector<double> sdyn(KFIX > 0 ? 0 : K, 0.0);
    double* const acc = KFIX > 0 ? sfix : sdyn.data();
    const double tiny = std::numeric_limits<double>::min();
    // Values below the normal range are dropped once in a while (a row of
    // |t| steps can take a value at most lambda^|t| further down).
    const int sweep = std::max(1, static_cast<int>(std::min<double>(
                                      len1, 900.0 / std::max(1.0, -std::log2(lambda)))));
    for (int a = 0; a < len1; ++a) {
        dense_row<KFIX>(s[a], t, len2, K, lambda, prev.data(), cur.data(), acc);
        if (lambda < 1 && (a + 1) % sweep == 0) {
            double* const c = cur.data();
            for (std::size_t i = 0; i < cur.size(); ++i) c[i] = c[i] < tiny ? 0.0 : c[i];
        }
        std::swap(prev, cur);
        tick.Add(static_cast<std::uint64_t>(len2) * K);
    }
    for (int k = 0; k < K; ++k) sum[k] = acc[k];
}

void dense_program(double* out, const unsigned* s, const unsigned* t, int len1, int len2,
                   int kmin, int kmax, double lambda, tolmaric::GapStore& st,
                   tolmaric::Ticker& tick)
{
    std::vector<double> sum(kmax, 0.0);
    std::vector<double>& p = st.dense_prev;
    std::vector<double>& c = st.dense_cur;
    switch (kmax) {
    case 2: dense_rows<2>(sum.data(), s, t, len1, len2, kmax, lambda, p, c, tick); break;
    case 3: dense_rows<3>(sum.data(), s, t, len1, len2, kmax, lambda, p, c, tick); break;
    case 4: dense_rows<4>(sum.data(), s, t, len1, len2, kmax, lambda, p, c, tick); break;
    case 5: dense_rows<5>(sum.data(), s, t, len1, len2, kmax, lambda, p, c, tick); break;
    case 6: dense_rows<6>(sum.data(), s, t, len1, len2, kmax, lambda, p, c, tick); break;
    case 8: dense_rows<8>(sum.data(), s, t, len1, len2, kmax, lambda, p, c, tick); break;
    default: dense_rows<0>(sum.data(), s, t, len1, len2, kmax, lambda, p, c, tick); break;
    }
    for (int k = std::max(kmin, 2); k <= kmax; ++k) out[k - kmin] = sum[k - 1];
}

// The route: the dense program where its rows fit kDenseCells doubles and
// either the matching pairs fill at least kDenseShare of the grid (measured
// crossover, bench/gap_bench.cpp) and lambda is not so small that its
// values would mostly sit at the bottom of the range, or lambda is below
// kSparseMinLambda, where two factors lambda in a row leave the window of
// the sparse program's scale (it would lose contiguous chains).
const double kDenseShare = 0.12;
const double kDenseCells = 4e6;
const double kDenseMinLambda = 1e-12;
const double kSparseMinLambda = 9.3e-302;  // about 2^-1000

bool dense_wins(std::size_t pairs, int len1, int len2, int kmax, double lambda)
{
    const double grid = static_cast<double>(len1) * len2;
    if (!(grid > 0) || (static_cast<double>(len2) + 1) * kmax > kDenseCells) return false;
    if (lambda < kSparseMinLambda) return true;
    return static_cast<double>(pairs) >= kDenseShare * grid && lambda >= kDenseMinLambda;
}

}  // namespace

void tolmaric::GapKernel(GapScratch& scratch, double* out, const unsigned* seq1,
                         const unsigned* seq2, int len1, int len2, int seqlen, int alphabetsize,
                         double lambda, int minseqlen, GapRoute route, Poll* poll)
{
    check_sizes(len1, len2, alphabetsize);
    tolmaric::Ticker tick(poll);
    GapStore& st = scratch.store();

    // 1. Level 1 counted (checks every symbol).
    GapLevel& first = st.level;
    count_first_level(first, st.rows, seq1, seq2, len1, len2, alphabetsize);

    // 2. Length range.
    const int kmin = minseqlen == -1 ? seqlen : minseqlen;
    if (!(kmin <= seqlen && kmin >= 1)) {
        if (minseqlen == -1)
            throw tolmaric::input_error("seqlen must be at least 1, not " +
                                        std::to_string(seqlen));
        throw tolmaric::input_error("minseqlen " + std::to_string(minseqlen) +
                                    " is outside 1.." + std::to_string(seqlen) + " (seqlen " +
                                    std::to_string(seqlen) + ")");
    }

    // 3. K_1 counts the matching pairs; no chain is longer than the shorter
    // sequence, so lengths beyond it are 0 without a pass.  (Lengths count
    // in 64 bits: seqlen may be INT_MAX.)
    const std::size_t pairs = first.start[len1];
    if (kmin == 1) out[0] = static_cast<double>(pairs);
    for (long long k = std::max(2, kmin); k <= seqlen; ++k) out[k - kmin] = 0.0;
    const int klast = std::min(seqlen, std::min(len1, len2));
    if (klast < std::max(2, kmin) || pairs == 0) return;

    // 4. Levels 2 .. klast by one route.
    if (route == GapRoute::automatic)
        route = dense_wins(pairs, len1, len2, klast, lambda) ? GapRoute::dense : GapRoute::sparse;
    if (route == GapRoute::dense) {
        dense_program(out, seq1, seq2, len1, len2, kmin, klast, lambda, st, tick);
        return;
    }
    SparseProgram prog(st, len1, len2, lambda, tick);
    st.fused = false;
    if (route == GapRoute::sparse_fused ||
        (route == GapRoute::sparse && prog.fused_fits(klast, pairs))) {
        st.fused = prog.fused(klast, kmin, out);
        if (st.fused) return;
    }
    prog.first_level();
    for (long long k = 2; k <= klast && !prog.empty(); ++k) {
        const double v = prog.next_level(k);
        if (k >= kmin) out[k - kmin] = v;
    }
}

void gw_kernel_route(double* out, const unsigned* seq1, const unsigned* seq2, int len1, int len2,
                     int seqlen, int alphabetsize, double lambda, int minseqlen, GapRoute route,
                     tolmaric::Poll* poll)
{
    tolmaric::GapScratch scratch;
    tolmaric::GapKernel(scratch, out, seq1, seq2, len1, len2, seqlen, alphabetsize, lambda,
                        minseqlen, route, poll);
}

void GapWeightedSubsequences_Sparse(double* out, const unsigned* seq1, const unsigned* seq2,
                                    int len1, int len2, int seqlen, int alphabetsize,
                                    double lambda, int minseqlen, tolmaric::Poll* poll)
{
    gw_kernel_route(out, seq1, seq2, len1, len2, seqlen, alphabetsize, lambda, minseqlen,
                    GapRoute::automatic, poll);
}
