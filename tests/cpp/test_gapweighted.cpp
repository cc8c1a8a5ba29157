// Tests of the gap-weighted subsequence kernel core: range paths, match
// lists, block sizes, the sparse program against a literal row-list version
// (bit for bit where that stays in the normal range of doubles), both
// routes against the dense program and the definition of gap_reference.h,
// the numerical range, and interruption.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "GapWeighted.h"
#include "errors.h"
#include "gap_reference.h"
#include "text_reference.h"

namespace {

typedef std::vector<std::vector<int>> Paths;

// ---- References -------------------------------------------------------------

// The sparse program in its plain row-list form: one MatchList per level, a
// working row copied into the next level, every power computed where it is
// used, no scale.  The fast core must agree with it bit for bit wherever
// every number it forms is a normal double (or zero because all its terms
// are); *left_range reports whether one was not (subnormal, underflowed to
// zero, or infinite), where the core keeps more than this form can.
void row_list_sparse(double* out, const unsigned* seq1, const unsigned* seq2, int len1, int len2,
                     int seqlen, int alphabetsize, double lambda, int minseqlen,
                     bool* left_range)
{
    bool& left = *left_range;
    left = false;
    auto note = [&left](double before, double x) {
        if (std::isinf(x) || (x != 0.0 && std::fabs(x) < 2.2250738585072014e-308) ||
            (before != 0.0 && x == 0.0))
            left = true;
        return x;
    };
    int B1, B2;
    gw_blocksizes(lambda, len1, len2, B1, B2);
    std::unique_ptr<MatchList> M =
        createMatchListFrom(seq1, seq2, len1, len2, alphabetsize, lambda, B1, B2);
    for (const auto& row : *M)
        for (const PosWeight& e : row) note(1.0, e.weight);
    const int kmin = minseqlen == -1 ? seqlen : minseqlen;
    if (!(kmin <= seqlen && kmin >= 1)) throw tolmaric::input_error("length range");
    if (kmin == 1) {
        std::size_t n = 0;
        for (const auto& row : *M) n += row.size();
        out[0] = static_cast<double>(n);
    }
    const int NB = len2 == 0 ? 0 : static_cast<int>(std::ceil(static_cast<double>(len2) / B2));
    std::vector<double> rangesums(static_cast<std::size_t>(NB) * B2, 0.0);
    Paths qp, up;
    precompute_rangepaths_opt(std::min(B2 + 1, len2), qp, up);
    std::vector<PosWeight> work;
    for (int k = 2; k <= seqlen; ++k) {
        std::unique_ptr<MatchList> N(new MatchList(len1));
        std::fill(rangesums.begin(), rangesums.end(), 0.0);
        long long R = B1;
        bool firstrow = true;
        for (int a = 0; a < len1; ++a) {
            const std::vector<PosWeight>& row = (*M)[a];
            if (row.empty()) continue;
            if (a >= R) {
                long long d = static_cast<long long>(std::ceil((a + 1 - R) / static_cast<double>(B1))) * B1;
                R += d;
                double p = note(1.0, gw_pow(lambda, d));
                for (double& cell : rangesums) cell = note(cell, cell * p);
            }
            if (!firstrow) {
                work.clear();
                int c = 0;
                long long C = B2;
                double carry = 0.0;
                for (const PosWeight& e : row) {
                    if (e.pos >= C) {
                        double f = gw_pow(lambda, B2);
                        while (e.pos >= C) {
                            double in = carry + rangesums[static_cast<std::size_t>(c) * B2 + B2 - 1];
                            carry = note(in, in * f);
                            ++c;
                            C += B2;
                        }
                    }
                    int o = static_cast<int>(B2 + e.pos - C);
                    double v = carry;
                    for (int x : qp[o]) v = v + rangesums[static_cast<std::size_t>(c) * B2 + x - 1];
                    if (v > 0.0) work.push_back(PosWeight(e.pos, v));
                }
                if (!work.empty()) (*N)[a] = work;
            }
            int c = 0;
            long long C = B2;
            for (const PosWeight& e : row) {
                while (e.pos >= C) {
                    C += B2;
                    ++c;
                }
                int o = static_cast<int>(B2 + e.pos - C);
                for (int x : up[o]) {
                    if (x <= B2) rangesums[static_cast<std::size_t>(c) * B2 + x - 1] += e.weight;
                }
            }
            firstrow = false;
        }
        M.reset();
        if (k >= kmin) {
            double S = 0.0;
            for (int r = 0; r < len1; ++r) {
                for (const PosWeight& e : (*N)[r]) {
                    long long e1 = gw_blockend(r, B1), e2 = gw_blockend(e.pos, B2);
                    double f = note(1.0, std::pow(lambda, static_cast<double>(e.pos + r + 2 - e1 - e2)));
                    S = note(1.0, f * e.weight) + S;
                }
            }
            // A zero sum is 0.0, also where lambda^(2k) underflows.
            if (S != 0.0) note(1.0, note(1.0, gw_pow(lambda, 2LL * k)));
            out[k - kmin] = S == 0.0 ? 0.0 : note(1.0, S / gw_pow(lambda, 2LL * k));
        }
        M = std::move(N);
    }
}

using gapref::brute_gap;
using gapref::dense_gap;

// ---- Helpers ----------------------------------------------------------------

std::vector<double> sparse(const std::vector<unsigned>& s, const std::vector<unsigned>& t,
                           int alphabet, int kmax, int kmin, double lambda)
{
    int n = kmax - (kmin == -1 ? kmax : kmin) + 1;
    std::vector<double> out(n, -7.0);
    gw_kernel_route(out.data(), s.data(), t.data(), static_cast<int>(s.size()),
                    static_cast<int>(t.size()), kmax, alphabet, lambda, kmin, GapRoute::sparse);
    return out;
}

std::vector<double> routed(GapRoute route, const std::vector<unsigned>& s,
                           const std::vector<unsigned>& t, int alphabet, int kmax, int kmin,
                           double lambda)
{
    int n = kmax - (kmin == -1 ? kmax : kmin) + 1;
    std::vector<double> out(n, -7.0);
    gw_kernel_route(out.data(), s.data(), t.data(), static_cast<int>(s.size()),
                    static_cast<int>(t.size()), kmax, alphabet, lambda, kmin, route);
    return out;
}

const GapRoute kRoutes[] = {GapRoute::sparse, GapRoute::dense, GapRoute::automatic};

const char* route_name(GapRoute r)
{
    return r == GapRoute::sparse ? "sparse" : r == GapRoute::dense ? "dense" : "automatic";
}

std::vector<double> row_list(const std::vector<unsigned>& s, const std::vector<unsigned>& t,
                             int alphabet, int kmax, int kmin, double lambda, bool* left_range)
{
    int n = kmax - (kmin == -1 ? kmax : kmin) + 1;
    std::vector<double> out(n, -7.0);
    row_list_sparse(out.data(), s.data(), t.data(), static_cast<int>(s.size()),
                    static_cast<int>(t.size()), kmax, alphabet, lambda, kmin, left_range);
    return out;
}

std::uint64_t bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

std::vector<unsigned> random_seq(std::mt19937& rng, int len, int alphabet)
{
    return textref::uniform(rng, static_cast<std::size_t>(len), static_cast<unsigned>(alphabet));
}

std::string show(const std::vector<unsigned>& v)
{
    std::string r;
    for (std::size_t i = 0; i < v.size() && i < 12; ++i) r += std::to_string(v[i]) + " ";
    if (v.size() > 12) r += "... (" + std::to_string(v.size()) + ")";
    return r;
}

// ---- Range paths ------------------------------------------------------------

TEST(RangePaths, TablesForSmallOffsetCounts)
{
    struct Case {
        int n;
        Paths query, update;
    };
    const std::vector<Case> cases = {
        {0, {}, {}},
        {1, {{}}, {{}}},
        {2, {{}, {1}}, {{2, 1}, {}}},
        {3, {{}, {1}, {2}}, {{2, 1}, {2}, {}}},
        {5, {{}, {1}, {2}, {2, 3}, {4}}, {{4, 2, 1}, {4, 2}, {4, 3}, {4}, {}}},
        {8,
         {{}, {1}, {2}, {2, 3}, {4}, {4, 5}, {4, 6}, {4, 6, 7}},
         {{8, 4, 2, 1}, {8, 4, 2}, {8, 4, 3}, {8, 4}, {8, 6, 5}, {8, 6}, {8, 7}, {}}},
        {10,
         {{}, {1}, {2}, {2, 3}, {4}, {4, 5}, {4, 6}, {4, 6, 7}, {8}, {8, 9}},
         {{8, 4, 2, 1}, {8, 4, 2}, {8, 4, 3}, {8, 4}, {8, 6, 5}, {8, 6}, {8, 7}, {8}, {12, 10, 9},
          {}}},
    };
    for (const Case& c : cases) {
        Paths q, u;
        precompute_rangepaths_opt(c.n, q, u);
        EXPECT_EQ(q, c.query) << "n = " << c.n;
        EXPECT_EQ(u, c.update) << "n = " << c.n;
    }
}

// Every query path is the Fenwick prefix decomposition of its offset and
// every update path the Fenwick update chain, both root side first.
TEST(RangePaths, AreFenwickChainsForEveryOffsetCount)
{
    for (int n = 2; n <= 600; ++n) {
        Paths q, u;
        precompute_rangepaths_opt(n, q, u);
        ASSERT_EQ(q.size(), static_cast<std::size_t>(n));
        ASSERT_EQ(u.size(), static_cast<std::size_t>(n));
        int top = 1;
        while (top < n + 1) top *= 2;  // 2^L
        for (int i = 1; i < n; ++i) {
            std::vector<int> fq, fu;
            for (int v = i; v > 0; v -= v & -v) fq.push_back(v);
            for (int v = i; v <= top - 1; v += v & -v) fu.push_back(v);
            std::reverse(fq.begin(), fq.end());
            std::reverse(fu.begin(), fu.end());
            ASSERT_EQ(q[i], fq) << "n = " << n << ", query " << i;
            ASSERT_EQ(u[i - 1], fu) << "n = " << n << ", update " << i - 1;
        }
        EXPECT_TRUE(q[0].empty());
        EXPECT_TRUE(u[n - 1].empty());
    }
}

// ---- Block sizes and powers ---------------------------------------------------

TEST(BlockSizes, FollowLambdaAndLength)
{
    struct Case {
        double lambda;
        int len;
        int expect;
    };
    const std::vector<Case> cases = {
        {0.1, 1000, 128}, {0.1, 150, 128}, {0.1, 149, 128}, {0.1, 127, 64},
        {0.5, 1000, 256}, {0.5, 498, 256}, {0.5, 256, 256}, {0.5, 255, 128},
        {0.5, 1, 1},      {0.5, 0, 0},     {0.001, 400, 32}, {1e-80, 5, 1},
        {1e-200, 5, 1},   {1.0, 10, 10},   {1.5, 7, 7},      {1.0, 0, 0},
        {std::nan(""), 9, 9},
    };
    for (const Case& c : cases) {
        int b1, b2;
        gw_blocksizes(c.lambda, c.len, 3, b1, b2);
        EXPECT_EQ(b1, c.expect) << "lambda " << c.lambda << ", length " << c.len;
        gw_blocksizes(c.lambda, 3, c.len, b1, b2);
        EXPECT_EQ(b2, c.expect) << "lambda " << c.lambda << ", length " << c.len;
    }
}

TEST(Powers, SquareAndMultiplyMatchesExactPowers)
{
    EXPECT_EQ(gw_pow(0.5, 0), 1.0);
    EXPECT_EQ(gw_pow(0.5, 1), 0.5);
    EXPECT_EQ(gw_pow(0.5, 10), 1.0 / 1024);
    EXPECT_EQ(gw_pow(2.0, 30), 1073741824.0);
    EXPECT_EQ(gw_pow(3.0, 5), 243.0);
    EXPECT_NEAR(gw_pow(0.9, 77), std::pow(0.9, 77), 1e-13 * std::pow(0.9, 77));
}

// ---- Match lists --------------------------------------------------------------

typedef std::vector<std::vector<std::pair<int, double>>> Rows;

Rows rows_of(const MatchList& m)
{
    Rows r;
    for (const auto& row : m) {
        r.emplace_back();
        for (const PosWeight& e : row) r.back().emplace_back(e.pos, e.weight);
    }
    return r;
}

TEST(MatchLists, HoldBlockRelativeStartWeights)
{
    struct Case {
        std::vector<unsigned> s, t;
        int alphabet;
        double lambda;
        int b1, b2;
        Rows expect;
    };
    const std::vector<Case> cases = {
        {{0, 1, 0}, {1, 0, 0}, 2, 0.5, 2, 2,
         {{{1, 0.125}, {2, 0.0625}}, {{0, 0.125}}, {{1, 0.125}, {2, 0.0625}}}},
        // One block per sequence: weight lambda^((len1 - a) + (len2 - b)).
        {{0, 1, 0}, {1, 0, 0}, 2, 2.0, 3, 3, {{{1, 32}, {2, 16}}, {{0, 32}}, {{1, 8}, {2, 4}}}},
        // A symbol missing from t gives an empty row; rows stay len1.
        {{2, 0, 2}, {0, 1}, 3, 0.5, 4, 2, {{}, {{0, 0.5 * 0.5 * 0.5 * 0.5 * 0.5}}, {}}},
        {{0, 0}, {}, 1, 0.5, 2, 0, {{}, {}}},
        {{}, {0, 1}, 2, 0.5, 0, 2, {}},
    };
    for (const Case& c : cases) {
        auto m = createMatchListFrom(c.s.data(), c.t.data(), static_cast<int>(c.s.size()),
                                     static_cast<int>(c.t.size()), c.alphabet, c.lambda, c.b1,
                                     c.b2);
        EXPECT_EQ(rows_of(*m), c.expect) << "s = " << show(c.s) << ", t = " << show(c.t);
    }
}

// The flat level 1 of the core equals the row-list match list bit for bit,
// for dense alphabets and for sparse ones (more codes than positions).
TEST(MatchLists, FlatFirstLevelEqualsRowList)
{
    std::mt19937 rng(11);
    const double lambdas[] = {0.001, 0.1, 0.5, 0.97, 1.0, 1.5};
    for (int it = 0; it < 120; ++it) {
        int alphabet = std::vector<int>{1, 3, 40, 300, 100000, 1000000}[it % 6];
        int n1 = std::uniform_int_distribution<int>(0, 300)(rng);
        int n2 = std::uniform_int_distribution<int>(0, 300)(rng);
        int used = std::min(alphabet, 50);
        auto s = random_seq(rng, n1, used), t = random_seq(rng, n2, used);
        // Spread the codes over the whole alphabet.
        for (auto* v : {&s, &t})
            for (auto& x : *v) x = static_cast<unsigned>((static_cast<long long>(x) * 40009) % alphabet);
        double lambda = lambdas[it % 6];
        int b1, b2;
        gw_blocksizes(lambda, n1, n2, b1, b2);
        auto m = createMatchListFrom(s.data(), t.data(), n1, n2, alphabet, lambda, b1, b2);
        GapLevel flat;
        gw_first_level(flat, s.data(), t.data(), n1, n2, alphabet, lambda, b1, b2);
        ASSERT_EQ(flat.start.size(), static_cast<std::size_t>(n1) + 1);
        for (int a = 0; a < n1; ++a) {
            const auto& row = (*m)[a];
            ASSERT_EQ(flat.start[a + 1] - flat.start[a], row.size()) << "row " << a;
            for (std::size_t i = 0; i < row.size(); ++i) {
                ASSERT_EQ(flat.pos[flat.start[a] + i], row[i].pos);
                ASSERT_EQ(bits(flat.weight[flat.start[a] + i]), bits(row[i].weight));
            }
        }
    }
}

TEST(MatchLists, SymbolsOutsideTheAlphabetAreInputErrors)
{
    struct Case {
        std::vector<unsigned> s, t;
        int alphabet;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{0, 1, 7}, {0}, 5, "symbol 7 at position 3 of seq1 is outside 0..4 (alphabetsize 5)"},
        {{0}, {5}, 5, "symbol 5 at position 1 of seq2 is outside 0..4 (alphabetsize 5)"},
        {{0, static_cast<unsigned>(-1)}, {0}, 5,
         "symbol -1 at position 2 of seq1 is outside 0..4 (alphabetsize 5)"},
        // t is checked before s.
        {{9}, {0, 9}, 2, "symbol 9 at position 2 of seq2 is outside 0..1 (alphabetsize 2)"},
        {{0}, {}, 0, "symbol 0 at position 1 of seq1 is outside the empty alphabet (alphabetsize 0)"},
    };
    for (const Case& c : cases) {
        int n1 = static_cast<int>(c.s.size()), n2 = static_cast<int>(c.t.size());
        auto expect_message = [&](const std::function<void()>& f, const char* what) {
            try {
                f();
                ADD_FAILURE() << what << ": no error for " << c.message;
            } catch (const tolmaric::input_error& e) {
                EXPECT_EQ(std::string(e.what()), c.message) << what;
            }
        };
        expect_message([&] { createMatchListFrom(c.s.data(), c.t.data(), n1, n2, c.alphabet, 0.5, 1, 1); },
                       "createMatchListFrom");
        expect_message([&] {
            GapLevel l;
            gw_first_level(l, c.s.data(), c.t.data(), n1, n2, c.alphabet, 0.5, 1, 1);
        }, "gw_first_level");
        expect_message([&] {
            double out[2];
            GapWeightedSubsequences_Sparse(out, c.s.data(), c.t.data(), n1, n2, 2, c.alphabet, 0.5, 1);
        }, "GapWeightedSubsequences_Sparse");
    }
}

// ---- The sparse program ---------------------------------------------------------

TEST(GapWeighted, LengthRangeOutsideBoundsIsAnInputError)
{
    const std::vector<unsigned> s = {0, 1}, t = {0, 1};
    double out[4];
    struct Case {
        int seqlen, minseqlen;
    };
    for (Case c : std::vector<Case>{{3, 0}, {3, 4}, {0, -1}, {0, 1}, {2, -2}, {-1, -1}}) {
        EXPECT_THROW(GapWeightedSubsequences_Sparse(out, s.data(), t.data(), 2, 2, c.seqlen, 2, 0.5,
                                                    c.minseqlen),
                     tolmaric::input_error)
            << "seqlen " << c.seqlen << ", minseqlen " << c.minseqlen;
    }
    EXPECT_THROW(GapWeightedSubsequences_Sparse(out, s.data(), t.data(), 2, 2, 2, -1, 0.5, 1),
                 tolmaric::input_error);
}

// Tiny inputs: both routes, the dense reference and the definition agree
// on every length.
TEST(GapWeighted, AgreesWithTheDefinitionOnTinyInputs)
{
    std::mt19937 rng(3);
    const double lambdas[] = {0.001, 0.1, 0.5, 1.0, 1.5};
    for (int it = 0; it < 300; ++it) {
        int alphabet = std::uniform_int_distribution<int>(1, 4)(rng);
        auto s = random_seq(rng, std::uniform_int_distribution<int>(0, 8)(rng), alphabet);
        auto t = random_seq(rng, std::uniform_int_distribution<int>(0, 8)(rng), alphabet);
        double lambda = lambdas[it % 5];
        const int kmax = 4;
        auto de = dense_gap(s, t, kmax, lambda);
        for (GapRoute route : kRoutes) {
            auto got = routed(route, s, t, alphabet, kmax, 1, lambda);
            for (int k = 1; k <= kmax; ++k) {
                double br = brute_gap(s, t, k, lambda);
                double tol = 1e-12 * std::fabs(br);
                EXPECT_NEAR(got[k - 1], br, tol)
                    << route_name(route) << ", k " << k << ", lambda " << lambda
                    << ", s = " << show(s) << ", t = " << show(t);
                if (route == GapRoute::sparse) EXPECT_NEAR(de[k - 1], br, tol) << "reference";
            }
        }
    }
}

// Random cases up to 400 positions, both routes against the dense
// reference.
TEST(GapWeighted, AgreesWithTheDenseProgramOnRandomInputs)
{
    std::mt19937 rng(20240601);
    const double lambdas[] = {0.001, 0.1, 0.5, 1.0, 1.5};
    const int alphabets[] = {1, 2, 4, 20, 300};
    for (int it = 0; it < 250; ++it) {
        double lambda = lambdas[it % 5];
        int alphabet = alphabets[(it / 5) % 5];
        int maxlen = lambda > 1 ? 120 : 400;
        int minlen = 0;
        // Every third case with lambda = 0.1 spans several blocks of 128.
        if (lambda == 0.1 && it % 3 == 0) minlen = 150;
        std::uniform_int_distribution<int> len(minlen, maxlen);
        auto s = random_seq(rng, len(rng), alphabet), t = random_seq(rng, len(rng), alphabet);
        int kmax = std::uniform_int_distribution<int>(1, 6)(rng);
        int kmin = std::uniform_int_distribution<int>(0, kmax)(rng);
        if (kmin == 0) kmin = -1;
        int k0 = kmin == -1 ? kmax : kmin;
        auto de = dense_gap(s, t, kmax, lambda);
        for (GapRoute route : kRoutes) {
            auto got = routed(route, s, t, alphabet, kmax, kmin, lambda);
            for (int k = k0; k <= kmax; ++k) {
                double d = de[k - 1], v = got[k - k0];
                EXPECT_NEAR(v, d, 1e-10 * std::fabs(d))
                    << route_name(route) << ", case " << it << ": k " << k << ", lambda "
                    << lambda << ", alphabet " << alphabet << ", |s| " << s.size() << ", |t| "
                    << t.size();
            }
        }
    }
}

// Matches that lie only in later row and column blocks: the value does not
// depend on where a match sits.  The pads (symbols 3 in s, 4 in t) match
// nothing.
TEST(GapWeighted, ValueDoesNotDependOnBlockPosition)
{
    struct Case {
        double lambda;
        int pad1, pad2, kmax;
    };
    // With lambda = 1e-80 (blocks of one position) lambda^6 underflows, so
    // lengths above 2 are outside the range of doubles.
    const std::vector<Case> cases = {
        {0.5, 300, 0, 4},   {0.5, 0, 600, 4},  {0.5, 700, 513, 4}, {0.1, 150, 300, 4},
        {0.1, 127, 129, 4}, {0.001, 33, 95, 4}, {1e-80, 3, 7, 2},
    };
    const std::vector<unsigned> core1 = {0, 1, 2, 0, 1}, core2 = {0, 2, 1, 1, 0, 1};
    for (const Case& c : cases) {
        std::vector<unsigned> s(c.pad1, 3), t(c.pad2, 4);
        s.insert(s.end(), core1.begin(), core1.end());
        t.insert(t.end(), core2.begin(), core2.end());
        auto got = sparse(s, t, 5, c.kmax, 1, c.lambda);
        auto de = dense_gap(core1, core2, c.kmax, c.lambda);
        for (int k = 1; k <= c.kmax; ++k) {
            EXPECT_NEAR(got[k - 1], de[k - 1], 1e-12 * de[k - 1])
                << "lambda " << c.lambda << ", pads " << c.pad1 << "/" << c.pad2 << ", k " << k;
        }
    }
}

// A kernel value far below the values of its block factors (about 1e-196,
// one common subsequence with 98 skipped positions in each sequence) comes
// out exact, as the dense program has it.
TEST(GapWeighted, TinyValuesWithSmallLambdaAreExact)
{
    std::vector<unsigned> s(100, 2), t(100, 3);
    s[0] = t[0] = 0;
    s[99] = t[99] = 1;
    auto de = dense_gap(s, t, 2, 0.1);
    EXPECT_NEAR(de[1], 1e-196, 1e-206);
    for (GapRoute route : kRoutes) {
        auto got = routed(route, s, t, 4, 2, 1, 0.1);
        EXPECT_EQ(got[0], 2.0) << route_name(route);
        EXPECT_NEAR(got[1], de[1], 1e-12 * de[1]) << route_name(route);
    }
}

// The fast core and the row-list version agree bit for bit wherever the
// row list stays in the normal range, including block sizes that are not
// powers of two (lambda >= 1), blocks of one position (lambda < 1e-75),
// lengths beyond the shorter sequence and empty inputs.  Where the row list
// leaves the range (it then loses values), the core is compared with the
// dense reference instead.
TEST(GapWeighted, FastCoreEqualsRowListBitForBit)
{
    std::mt19937 rng(77);
    const double lambdas[] = {0.001, 0.1, 0.5, 0.9, 1.0, 1.5, 1e-80, 0.03, 0.7};
    const int alphabets[] = {1, 2, 3, 7, 50, 300, 100000};
    int exact_cases = 0;
    // One scratch for every case, as a thread of a matrix keeps it: after
    // pairs of other lambdas, lengths, alphabets and routes it must give
    // each pair's bits.
    tolmaric::GapScratch scratch;
    for (int it = 0; it < 400; ++it) {
        double lambda = lambdas[it % 9];
        int alphabet = alphabets[(it / 9) % 7];
        int maxlen = lambda > 1 ? 130 : 420;
        int n1 = std::uniform_int_distribution<int>(0, maxlen)(rng);
        int n2 = std::uniform_int_distribution<int>(0, maxlen)(rng);
        if (it % 10 == 0) n1 = std::min(n1, 3);
        auto s = random_seq(rng, n1, std::min(alphabet, 60));
        auto t = random_seq(rng, n2, std::min(alphabet, 60));
        int kmax = std::uniform_int_distribution<int>(1, it % 7 == 0 ? 40 : 7)(rng);
        int kmin = std::uniform_int_distribution<int>(0, kmax)(rng);
        if (kmin == 0) kmin = -1;
        auto fast = sparse(s, t, alphabet, kmax, kmin, lambda);
        for (GapRoute route : {GapRoute::sparse, GapRoute::dense}) {
            if (route == GapRoute::dense && static_cast<double>(n1) * n2 * kmax > 2e5) continue;
            const auto want = route == GapRoute::sparse ? fast : routed(route, s, t, alphabet, kmax, kmin, lambda);
            std::vector<double> kept(want.size(), -7.0);
            tolmaric::GapKernel(scratch, kept.data(), s.data(), t.data(), n1, n2, kmax, alphabet,
                                lambda, kmin, route);
            for (std::size_t e = 0; e < want.size(); ++e)
                ASSERT_EQ(bits(kept[e]), bits(want[e])) << "case " << it << ", kept scratch, route "
                                                        << static_cast<int>(route) << ", element " << e;
        }
        bool left_range = false;
        auto ref = row_list(s, t, alphabet, kmax, kmin, lambda, &left_range);
        ASSERT_EQ(fast.size(), ref.size());
        const int k0 = kmin == -1 ? kmax : kmin;
        // The dense reference where it is cheap (valgrind runs this too).
        const bool checked =
            left_range && static_cast<double>(n1) * n2 * kmax <= 2e6;
        const std::vector<double> de = checked ? dense_gap(s, t, kmax, lambda) : ref;
        exact_cases += !left_range;
        for (std::size_t e = 0; e < fast.size(); ++e) {
            if (!left_range) {
                ASSERT_EQ(bits(fast[e]), bits(ref[e]))
                    << "case " << it << ": element " << e << " is " << fast[e] << " vs "
                    << ref[e] << ", lambda " << lambda << ", alphabet " << alphabet << ", |s| "
                    << n1 << ", |t| " << n2 << ", kmax " << kmax << ", kmin " << kmin;
            } else if (checked) {
                const double want = de[k0 - 1 + e];
                ASSERT_NEAR(fast[e], want, 1e-10 * want)
                    << "case " << it << ": element " << e << ", lambda " << lambda
                    << ", |s| " << n1 << ", |t| " << n2;
            }
        }
    }
    // Most cases stay in the range, so the bit comparison does its work.
    EXPECT_GT(exact_cases, 300);
}

// Codes spread over a huge alphabet give the same bits as the same
// sequences coded densely: only positions enter the program.
// The sparse program in one fused sweep over the rows against the same
// program level by level: the same bits wherever the sweep is taken, and the
// level-by-level values wherever it declines.  Each lambda has pairs the
// sweep must take (moderate lengths, where its range check passes).
TEST(GapWeighted, FusedSweepEqualsLevelByLevelBitForBit)
{
    struct Case {
        double lambda;
        int maxlen;
        int kcap;
        int taken_at_least;  // of 40 pairs
    };
    const Case cases[] = {
        {0.5, 300, 8, 36},  {0.9, 300, 30, 36}, {0.999, 200, 12, 36}, {1.0, 200, 12, 36},
        {1.5, 120, 10, 36}, {3.0, 150, 6, 36},  {0.05, 60, 6, 30},    {1e-3, 300, 8, 0},
        {1e-80, 100, 6, 0}, {0.3, 900, 6, 5},
    };
    std::mt19937 rng(2027);
    tolmaric::GapScratch fused, levels;  // reused, as by a matrix's threads
    for (const Case& c : cases) {
        int taken = 0;
        for (int it = 0; it < 40; ++it) {
            const int alphabet = (it % 3 == 0) ? 2 : (it % 3 == 1) ? 4 : 20;
            const int n1 = std::uniform_int_distribution<int>(0, c.maxlen)(rng);
            const int n2 = std::uniform_int_distribution<int>(0, c.maxlen)(rng);
            auto s = random_seq(rng, n1, alphabet), t = random_seq(rng, n2, alphabet);
            const int kmax = std::uniform_int_distribution<int>(2, c.kcap)(rng);
            const int kmin = std::uniform_int_distribution<int>(1, kmax)(rng);
            std::vector<double> a(kmax - kmin + 1, -7.0), b(a);
            tolmaric::GapKernel(fused, a.data(), s.data(), t.data(), n1, n2, kmax, alphabet,
                                c.lambda, kmin, GapRoute::sparse_fused);
            taken += fused.last_fused();
            tolmaric::GapKernel(levels, b.data(), s.data(), t.data(), n1, n2, kmax, alphabet,
                                c.lambda, kmin, GapRoute::sparse_levels);
            ASSERT_FALSE(levels.last_fused());
            for (std::size_t e = 0; e < a.size(); ++e)
                ASSERT_EQ(bits(a[e]), bits(b[e]))
                    << "lambda " << c.lambda << ", |s| " << n1 << ", |t| " << n2 << ", k "
                    << kmin + static_cast<int>(e) << ", fused " << fused.last_fused();
        }
        EXPECT_GE(taken, c.taken_at_least) << "lambda " << c.lambda;
    }
}

TEST(GapWeighted, HugeSparseAlphabetGivesTheSameBits)
{
    std::mt19937 rng(5);
    for (int it = 0; it < 20; ++it) {
        auto s = random_seq(rng, std::uniform_int_distribution<int>(0, 300)(rng), 6);
        auto t = random_seq(rng, std::uniform_int_distribution<int>(0, 300)(rng), 6);
        auto dense_codes = sparse(s, t, 6, 5, 1, 0.5);
        for (auto* v : {&s, &t})
            for (auto& x : *v) x = 2147483646u - 300000000u * x;
        auto spread = sparse(s, t, 2147483647, 5, 1, 0.5);
        for (int e = 0; e < 5; ++e) ASSERT_EQ(bits(spread[e]), bits(dense_codes[e])) << e;
    }
}

TEST(GapWeighted, DegenerateInputs)
{
    const std::vector<unsigned> none, one = {0}, three = {0, 0, 0};
    // An empty sequence gives 0 for every length.
    EXPECT_EQ(sparse(none, three, 1, 3, 1, 0.5), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(sparse(three, none, 1, 3, 1, 0.5), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(sparse(none, none, 0, 2, 1, 0.5), (std::vector<double>{0.0, 0.0}));
    // Lengths beyond the shorter sequence give 0.
    EXPECT_EQ(sparse(one, three, 1, 3, 1, 0.5), (std::vector<double>{3.0, 0.0, 0.0}));
    // -1: the largest length alone.
    EXPECT_EQ(sparse(three, three, 1, 3, -1, 1.0), (std::vector<double>{1.0}));
    EXPECT_EQ(sparse(three, three, 1, 3, 2, 1.0), (std::vector<double>{9.0, 1.0}));
    // lambda^(2k) underflows to 0, the sum is 0: the value is 0, not NaN.
    EXPECT_EQ(sparse(three, three, 1, 600, 599, 0.5), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(sparse(one, one, 1, 2147483647, -1, 0.5), (std::vector<double>{0.0}));
}

}  // namespace

namespace {

// ---- Numerical range ----------------------------------------------------------

// Long random sequences, long subsequences and decay factors down to 1e-20:
// every value of at least 1e-290 within 1e-10 of the dense reference, in
// both argument orders and by both routes, and each route symmetric to
// 1e-12.  (The block-relative weights alone lost up to 57 % here.)
TEST(GapWeightedNumericalRange, LongSequencesAndLongSubsequences)
{
    std::mt19937 rng(1);
    const double lambdas[] = {0.3, 0.12, 0.1, 0.08, 0.03, 0.02, 0.01, 0.001, 1e-6, 1e-20};
    const int kmax = 40;
    int it = 0;
    for (double lambda : lambdas) {
        const int alphabet = it++ % 2 == 0 ? 26 : 4;
        std::uniform_int_distribution<int> len(150, 300);
        auto s = random_seq(rng, len(rng), alphabet);
        // t shares long stretches with s, so that long chains exist.
        std::vector<unsigned> t(s.begin() + 20, s.begin() + 140);
        auto tail = random_seq(rng, len(rng) - 120, alphabet);
        t.insert(t.end(), tail.begin(), tail.end());
        for (std::size_t i = 7; i < t.size(); i += 13) t[i] = (t[i] + 1) % alphabet;
        const auto want = dense_gap(s, t, kmax, lambda);
        for (GapRoute route : {GapRoute::sparse, GapRoute::dense}) {
            const auto st = routed(route, s, t, alphabet, kmax, 1, lambda);
            const auto ts = routed(route, t, s, alphabet, kmax, 1, lambda);
            for (int k = 1; k <= kmax; ++k) {
                const double w = want[k - 1];
                if (w < 1e-290) continue;
                EXPECT_NEAR(st[k - 1], w, 1e-10 * w)
                    << route_name(route) << ", lambda " << lambda << ", k " << k;
                EXPECT_NEAR(ts[k - 1], w, 1e-10 * w)
                    << route_name(route) << " (t, s), lambda " << lambda << ", k " << k;
                EXPECT_NEAR(st[k - 1], ts[k - 1], 1e-12 * w)
                    << route_name(route) << " symmetry, lambda " << lambda << ", k " << k;
            }
        }
    }
}

// With a tiny lambda only contiguous matches count: K_k is the number of
// pairs of equal contiguous windows, whatever the block sizes (one position
// per block below 1e-150).
TEST(GapWeightedNumericalRange, TinyLambdaCountsEqualWindows)
{
    std::mt19937 rng(2);
    const double lambdas[] = {1e-30, 1e-100, 1e-160, 1e-200, 1e-300};
    for (double lambda : lambdas) {
        auto s = random_seq(rng, 60, 3);
        std::vector<unsigned> t(s.begin() + 5, s.begin() + 45);
        t.insert(t.end(), s.begin() + 10, s.begin() + 30);
        for (GapRoute route : kRoutes) {
            const auto got = routed(route, s, t, 3, 12, 1, lambda);
            for (int k = 1; k <= 12; ++k) {
                const double want = gapref::equal_windows(s, t, k);
                EXPECT_NEAR(got[k - 1], want, 1e-12 * want)
                    << route_name(route) << ", lambda " << lambda << ", k " << k;
            }
        }
    }
    const std::vector<unsigned> ab = {0, 1};
    for (GapRoute route : kRoutes)
        EXPECT_EQ(routed(route, ab, ab, 2, 2, 1, 1e-200), (std::vector<double>{2.0, 1.0}));
    // Below 2^-1000 the automatic route is the dense one, down to the
    // smallest subnormal lambda (two runs of 7 and 8: 6 * 7 contiguous pairs).
    const std::vector<unsigned> run7(7, 0), run8(8, 0);
    for (double lambda : {1e-305, 1e-310, 4.9406564584124654e-324}) {
        for (GapRoute route : {GapRoute::dense, GapRoute::automatic}) {
            EXPECT_EQ(routed(route, run7, run8, 1, 3, 1, lambda),
                      (std::vector<double>{56.0, 42.0, 30.0}))
                << route_name(route) << ", lambda " << lambda;
        }
    }
}

// lambda > 1: the value where it is a double (long sequences, several
// blocks of lambda^B <= 2^498), +Inf where it is not, never NaN.
TEST(GapWeightedNumericalRange, LargeLambdaFiniteOrInfinite)
{
    std::mt19937 rng(4);
    struct Case {
        double lambda;
        int len, kmax;
    };
    const Case cases[] = {{1.5, 300, 6}, {1.05, 400, 5}, {3.0, 200, 3}, {1e10, 40, 4}};
    for (const Case& c : cases) {
        auto s = random_seq(rng, c.len, 4), t = random_seq(rng, c.len, 4);
        const auto want = dense_gap(s, t, c.kmax, c.lambda);
        for (GapRoute route : kRoutes) {
            const auto got = routed(route, s, t, 4, c.kmax, 1, c.lambda);
            for (int k = 1; k <= c.kmax; ++k) {
                const double w = want[k - 1];
                ASSERT_FALSE(std::isnan(got[k - 1]));
                if (std::isinf(w))
                    EXPECT_EQ(got[k - 1], w) << route_name(route) << ", k " << k;
                else
                    EXPECT_NEAR(got[k - 1], w, 1e-10 * w)
                        << route_name(route) << ", lambda " << c.lambda << ", k " << k;
            }
        }
    }
}

// ---- Interruption ---------------------------------------------------------------

// A poll that throws tolmaric::interrupted at its n-th report.
class StopAfter : public tolmaric::Poll {
public:
    explicit StopAfter(int n) : left(n) {}
    void Report(double, double) override
    {
        ++reports;
        if (--left <= 0) throw tolmaric::interrupted();
    }
    int left, reports = 0;
};

// Both routes report while they work and unwind cleanly when the poll
// throws (the sanitizer and valgrind runs see any leak); a poll that never
// throws leaves the values unchanged.
TEST(GapWeighted, PollStopsBothRoutes)
{
    std::mt19937 rng(6);
    auto s = random_seq(rng, 1000, 4), t = random_seq(rng, 1000, 4);
    for (GapRoute route : {GapRoute::sparse, GapRoute::dense}) {
        std::vector<double> out(6), quiet(6);
        gw_kernel_route(quiet.data(), s.data(), t.data(), 1000, 1000, 6, 4, 0.5, 1, route);
        StopAfter never(1 << 30);
        gw_kernel_route(out.data(), s.data(), t.data(), 1000, 1000, 6, 4, 0.5, 1, route, &never);
        EXPECT_GT(never.reports, 5) << route_name(route);
        EXPECT_EQ(out, quiet) << route_name(route);
        for (int n : {1, 3}) {
            StopAfter stop(n);
            EXPECT_THROW(gw_kernel_route(out.data(), s.data(), t.data(), 1000, 1000, 6, 4, 0.5, 1,
                                         route, &stop),
                         tolmaric::interrupted)
                << route_name(route) << ", after " << n;
            EXPECT_EQ(stop.reports, n);
        }
    }
}

}  // namespace
