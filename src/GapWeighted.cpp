// Gap-weighted subsequence kernel: match lists, range paths and the sparse
// dynamic program.  See GapWeighted.h for the quantities involved.
//
// Bit-for-bit contract.  The dynamic program below keeps one flat level,
// rewritten in place from one length to the next, and reads its powers of
// lambda from tables, but every stored number is produced by the same
// operations in the same order as the row-list form (a MatchList per level,
// one working row copied per row, one power per use):
//  - start weights and every other integer power come from gw_pow;
//  - the back-conversion uses std::pow on the same integer exponent;
//  - the query adds the carry, then the nodes of the query path in path
//    order; the update adds into the nodes of the update path; the level sum
//    runs over rows, then entries, in ascending order.
// The C++ tests hold a literal row-list implementation and compare bits.
#include "GapWeighted.h"

#include <algorithm>
#include <cmath>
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
    return len;
}

// Per-position data the program reads in its inner loops.
//   e1[a] = E1(a) - a in 1..B1, for a in 0..len1-1;
//   col[b]: block index, offset in the block and E2(b) - b in 1..B2;
//   pw[e] = gw_pow(lambda, e) for e in 0..B1+B2 (start weights).
struct Column {
    int blk;
    int off;
    int e2;
};

struct BlockTables {
    std::vector<int> e1;
    std::vector<Column> col;
    std::vector<double> pw;

    BlockTables(double lambda, int len1, int len2, int b1, int b2)
        : e1(len1), col(len2), pw(static_cast<std::size_t>(b1) + b2 + 1)
    {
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
        for (std::size_t e = 0; e < pw.size(); ++e)
            pw[e] = gw_pow(lambda, static_cast<long long>(e));
    }
};

// Occurrence index of t: the positions holding each symbol, ascending,
// grouped by symbol.  Dense alphabets use one counter per symbol; a sparse
// alphabet (far more codes than positions) sorts (symbol, position) pairs
// instead, so memory never grows with alphabetsize.
class Occurrences {
public:
    Occurrences(const unsigned* seq2, int len2, int alphabetsize, long long budget)
        : dense(alphabetsize <= budget), tpos(len2)
    {
        if (dense) {
            first.assign(static_cast<std::size_t>(alphabetsize) + 1, 0);
            std::vector<int> sym(len2);
            for (int b = 0; b < len2; ++b) {
                sym[b] = checked_symbol(seq2, b, "seq2", alphabetsize);
                ++first[sym[b] + 1];
            }
            for (int c = 0; c < alphabetsize; ++c) first[c + 1] += first[c];
            std::vector<int> fill(first.begin(), first.end() - 1);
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
    bool dense;
    std::vector<int> tpos;   // [0..len2-1] positions grouped by symbol
    std::vector<int> first;  // dense: [0..alphabetsize] group starts
    std::vector<int> tsym;   // sparse: [0..len2-1] symbol of each tpos
};

void build_first_level(GapLevel& level, const unsigned* seq1, const unsigned* seq2, int len1,
                       int len2, int alphabetsize, const BlockTables& tb)
{
    // Symbols of t are checked first (while indexing), then those of s.
    long long budget = 2LL * (static_cast<long long>(len1) + len2) + 1024;
    Occurrences occ(seq2, len2, alphabetsize, budget);

    // Pass 1: check s and count the entries of every row.
    level.start.assign(static_cast<std::size_t>(len1) + 1, 0);
    std::vector<int> rowlo(len1);
    for (int a = 0; a < len1; ++a) {
        int lo, hi;
        occ.lookup(checked_symbol(seq1, a, "seq1", alphabetsize), lo, hi);
        rowlo[a] = lo;
        level.start[a + 1] = level.start[a] + static_cast<std::size_t>(hi - lo);
    }
    // Pass 2: fill.  The weight exponent is (E1(a) - a) + (E2(b) - b).
    std::size_t total = level.start[len1];
    level.pos.resize(total);
    level.weight.resize(total);
    const int* tpos = occ.positions();
    for (int a = 0; a < len1; ++a) {
        const int* src = tpos + rowlo[a];
        std::size_t n = level.start[a + 1] - level.start[a];
        int* dpos = level.pos.data() + level.start[a];
        double* dw = level.weight.data() + level.start[a];
        const int e1 = tb.e1[a];
        for (std::size_t i = 0; i < n; ++i) {
            int b = src[i];
            dpos[i] = b;
            dw[i] = tb.pw[e1 + tb.col[b].e2];
        }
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
    BlockTables tb(lambda, len1, len2, blocksize1, blocksize2);
    build_first_level(level, seq1, seq2, len1, len2, alphabetsize, tb);
}

namespace {

// Range paths of one block, flat, as cell indices (node x -> cell x - 1):
// the nodes of query path o are qnode[qstart[o] .. qstart[o+1]-1], those of
// update path o likewise.  Update nodes above B2 have no cell and are left
// out; no query path names a node above its own offset.
struct FlatPaths {
    std::vector<int> qstart, qnode, ustart, unode;

    FlatPaths(int n, int b2)
    {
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

}  // namespace

void GapWeightedSubsequences_Sparse(double* out, const unsigned* seq1, const unsigned* seq2,
                                    int len1, int len2, int seqlen, int alphabetsize,
                                    double lambda, int minseqlen)
{
    check_sizes(len1, len2, alphabetsize);

    // 1. Block sizes and per-position tables.
    int b1, b2;
    gw_blocksizes(lambda, len1, len2, b1, b2);
    BlockTables tb(lambda, len1, len2, b1, b2);

    // 2. Level 1 (checks every symbol).
    GapLevel cur;
    build_first_level(cur, seq1, seq2, len1, len2, alphabetsize, tb);

    // 3. Length range.
    const int kmin = minseqlen == -1 ? seqlen : minseqlen;
    if (!(kmin <= seqlen && kmin >= 1)) {
        if (minseqlen == -1)
            throw tolmaric::input_error("seqlen must be at least 1, not " +
                                        std::to_string(seqlen));
        throw tolmaric::input_error("minseqlen " + std::to_string(minseqlen) +
                                    " is outside 1.." + std::to_string(seqlen) + " (seqlen " +
                                    std::to_string(seqlen) + ")");
    }

    // 4. K_1 counts the matching pairs.
    if (kmin == 1) out[0] = static_cast<double>(cur.pos.size());
    if (seqlen < 2) return;

    // K_k = sum / lambda^(2k).  A zero sum gives 0.0 also where
    // lambda^(2k) has underflowed to zero (which would make it 0/0 = NaN).
    auto kernel_value = [lambda](double sum, long long k) {
        return sum == 0.0 ? 0.0 : sum / gw_pow(lambda, 2 * k);
    };
    // Once a level is empty every later one is.  (Lengths count in 64 bits:
    // seqlen may be INT_MAX.)
    auto empty_from = [&](long long k) {
        for (k = std::max<long long>(k, kmin); k <= seqlen; ++k) out[k - kmin] = 0.0;
    };
    if (cur.pos.empty()) {
        empty_from(2);
        return;
    }

    // 5. Range-sum table: block c owns cells c*B2 .. c*B2+B2-1, node v of
    // the block in cell c*B2 + v - 1.  Values are relative to the current
    // row reference and to their own column block's end.
    const int nb = static_cast<int>(std::ceil(static_cast<double>(len2) / b2));
    std::vector<double> table(static_cast<std::size_t>(nb) * b2, 0.0);
    double* const tab = table.data();
    const std::size_t ncells = table.size();
    const FlatPaths paths(std::min(b2 + 1, len2), b2);
    const int* const qstart = paths.qstart.data();
    const int* const qnode = paths.qnode.data();
    const int* const ustart = paths.ustart.data();
    const int* const unode = paths.unode.data();
    const Column* const col = tb.col.data();

    // back[j] = lambda^(2 - j): turns a weight with block exponent
    // j = (E1(a) - a) + (E2(b) - b) into U_k(a, b) * lambda^2.
    std::vector<double> back(static_cast<std::size_t>(b1) + b2 + 1);
    for (std::size_t j = 0; j < back.size(); ++j)
        back[j] = std::pow(lambda, static_cast<double>(2 - static_cast<long long>(j)));
    const double f = gw_pow(lambda, b2);  // one column block of decay

    // 6. Level k from level k - 1, in place.  Row a of level k is a subset
    // of row a of level k - 1, so before row a the new level occupies no
    // more than the old rows 0..a-1 did (nout <= lo).  The query of row a
    // reads what the updates of earlier rows put into the table, so the row
    // is queried into a scratch row first, then its old entries are added to
    // the table, and only then is the scratch row moved into place.
    std::size_t widest = 0;
    for (int a = 0; a < len1; ++a) widest = std::max(widest, cur.start[a + 1] - cur.start[a]);
    std::vector<int> rowpos(widest);
    std::vector<double> roww(widest);
    for (long long k = 2; k <= seqlen; ++k) {
        if (cur.pos.empty()) {
            empty_from(k);
            break;
        }
        const bool summed = k >= kmin;
        std::fill(tab, tab + ncells, 0.0);
        int* const lpos = cur.pos.data();
        double* const lw = cur.weight.data();
        std::size_t nout = 0;
        std::size_t hi = 0;   // old end of the previous row
        long long rref = b1;  // row reference R, a multiple of B1
        bool first = true;
        double sum = 0.0;

        for (int a = 0; a < len1; ++a) {
            const std::size_t lo = hi;
            hi = cur.start[a + 1];
            cur.start[a] = nout;
            if (lo == hi) continue;

            // Row alignment: re-base the table on R = E1(a).  At the level's
            // first row the table is all zero and only R moves.
            if (a >= rref) {
                long long d =
                    static_cast<long long>(std::ceil((a + 1 - rref) / static_cast<double>(b1))) *
                    b1;
                rref += d;
                if (!first) {
                    const double p = gw_pow(lambda, d);
                    for (std::size_t i = 0; i < ncells; ++i) tab[i] = tab[i] * p;
                }
            }

            // Query: earlier column blocks arrive through their totals
            // (node B2) in the carry, one factor lambda^B2 per boundary.
            std::size_t m = 0;
            if (!first) {
                int c = 0;
                double carry = 0.0;
                const int e1 = tb.e1[a];
                for (std::size_t i = lo; i < hi; ++i) {
                    const int b = lpos[i];
                    const Column cb = col[b];
                    while (c < cb.blk) {
                        carry = (carry + tab[static_cast<std::size_t>(c) * b2 + b2 - 1]) * f;
                        ++c;
                    }
                    const double* cell = tab + static_cast<std::size_t>(c) * b2;
                    double v = carry;
                    for (int j = qstart[cb.off], je = qstart[cb.off + 1]; j < je; ++j)
                        v = v + cell[qnode[j]];
                    if (v > 0.0) {  // zero (underflow) and NaN are dropped
                        rowpos[m] = b;
                        roww[m] = v;
                        ++m;
                        if (summed) sum = back[e1 + cb.e2] * v + sum;
                    }
                }
            }

            // Update: add this row's old entries at their offsets.
            for (std::size_t i = lo; i < hi; ++i) {
                const Column cb = col[lpos[i]];
                const double w = lw[i];
                double* cell = tab + static_cast<std::size_t>(cb.blk) * b2;
                for (int j = ustart[cb.off], je = ustart[cb.off + 1]; j < je; ++j)
                    cell[unode[j]] += w;
            }

            // Row a of the new level goes to nout .. nout+m-1 <= hi - 1.
            std::copy(rowpos.begin(), rowpos.begin() + m, lpos + nout);
            std::copy(roww.begin(), roww.begin() + m, lw + nout);
            nout += m;
            first = false;
        }
        cur.start[len1] = nout;
        cur.pos.resize(nout);
        cur.weight.resize(nout);
        if (summed) out[k - kmin] = kernel_value(sum, k);
    }
}
