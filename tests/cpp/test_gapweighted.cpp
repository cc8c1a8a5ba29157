// Tests of the gap-weighted subsequence kernel core: range paths, match
// lists, block sizes, the sparse program against a literal row-list version
// (bit for bit), against a dense O(kmax |s| |t|) program and against brute
// force from the definition of K_k.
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

namespace {

typedef std::vector<std::vector<int>> Paths;

// ---- References -------------------------------------------------------------

// The sparse program in its plain row-list form: one MatchList per level, a
// working row copied into the next level, every power computed where it is
// used.  The fast core must agree with it bit for bit.
void row_list_sparse(double* out, const unsigned* seq1, const unsigned* seq2, int len1, int len2,
                     int seqlen, int alphabetsize, double lambda, int minseqlen)
{
    int B1, B2;
    gw_blocksizes(lambda, len1, len2, B1, B2);
    std::unique_ptr<MatchList> M =
        createMatchListFrom(seq1, seq2, len1, len2, alphabetsize, lambda, B1, B2);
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
                double p = gw_pow(lambda, d);
                for (double& cell : rangesums) cell = cell * p;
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
                            carry = (carry + rangesums[static_cast<std::size_t>(c) * B2 + B2 - 1]) * f;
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
                    S = std::pow(lambda, static_cast<double>(e.pos + r + 2 - e1 - e2)) * e.weight + S;
                }
            }
            // A zero sum is 0.0, also where lambda^(2k) underflows.
            out[k - kmin] = S == 0.0 ? 0.0 : S / gw_pow(lambda, 2LL * k);
        }
        M = std::move(N);
    }
}

// Dense program of the classic kind, O(kmax |s| |t|) time, one previous row
// per length.  With U_k(a, b) as in the header and
//   Q_k(a, b) = sum over a' <= a, b' <= b of U_k(a', b') lambda^((a-a')+(b-b')),
// U_1 = [s_a = t_b], U_(k+1)(a, b) = [s_a = t_b] lambda^2 Q_k(a-1, b-1) and
// K_k = lambda^(2-2k) * sum of U_k.  Returns K_1 .. K_kmax.
std::vector<double> dense_gap(const std::vector<unsigned>& s, const std::vector<unsigned>& t,
                              int kmax, double lambda)
{
    const std::size_t n2 = t.size();
    std::vector<double> qprev(kmax * n2, 0.0), qcur(kmax * n2, 0.0), sumu(kmax, 0.0);
    const double l2 = lambda * lambda;
    for (std::size_t a = 0; a < s.size(); ++a) {
        for (int k = 0; k < kmax; ++k) {
            double rsum = 0.0;
            for (std::size_t b = 0; b < n2; ++b) {
                double u = 0.0;
                if (s[a] == t[b]) {
                    if (k == 0)
                        u = 1.0;
                    else if (a > 0 && b > 0)
                        u = l2 * qprev[(k - 1) * n2 + b - 1];
                }
                sumu[k] += u;
                rsum = lambda * rsum + u;
                qcur[k * n2 + b] = lambda * qprev[k * n2 + b] + rsum;
            }
        }
        std::swap(qprev, qcur);
    }
    std::vector<double> K(kmax);
    for (int k = 1; k <= kmax; ++k) K[k - 1] = sumu[k - 1] * std::pow(lambda, 2.0 - 2.0 * k);
    return K;
}

// K_k from the definition: every pair of increasing index tuples spelling
// the same subsequence adds lambda^(g(i) + g(j)).  Exponential; tiny inputs.
double brute_gap(const std::vector<unsigned>& s, const std::vector<unsigned>& t, int k,
                 double lambda)
{
    struct Occ {
        std::vector<unsigned> word;
        int gaps;
    };
    auto all = [k](const std::vector<unsigned>& x) {
        std::vector<Occ> res;
        std::vector<int> idx;
        std::function<void(int)> rec = [&](int from) {
            if (static_cast<int>(idx.size()) == k) {
                Occ o;
                for (int i : idx) o.word.push_back(x[i]);
                o.gaps = idx.back() - idx.front() + 1 - k;
                res.push_back(o);
                return;
            }
            for (int i = from; i < static_cast<int>(x.size()); ++i) {
                idx.push_back(i);
                rec(i + 1);
                idx.pop_back();
            }
        };
        rec(0);
        return res;
    };
    double sum = 0.0;
    for (const Occ& p : all(s))
        for (const Occ& q : all(t))
            if (p.word == q.word) sum += std::pow(lambda, p.gaps + q.gaps);
    return sum;
}

// ---- Helpers ----------------------------------------------------------------

std::vector<double> sparse(const std::vector<unsigned>& s, const std::vector<unsigned>& t,
                           int alphabet, int kmax, int kmin, double lambda)
{
    int n = kmax - (kmin == -1 ? kmax : kmin) + 1;
    std::vector<double> out(n, -7.0);
    GapWeightedSubsequences_Sparse(out.data(), s.data(), t.data(), static_cast<int>(s.size()),
                                   static_cast<int>(t.size()), kmax, alphabet, lambda, kmin);
    return out;
}

std::vector<double> row_list(const std::vector<unsigned>& s, const std::vector<unsigned>& t,
                             int alphabet, int kmax, int kmin, double lambda)
{
    int n = kmax - (kmin == -1 ? kmax : kmin) + 1;
    std::vector<double> out(n, -7.0);
    row_list_sparse(out.data(), s.data(), t.data(), static_cast<int>(s.size()),
                    static_cast<int>(t.size()), kmax, alphabet, lambda, kmin);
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
    std::uniform_int_distribution<int> sym(0, alphabet - 1);
    std::vector<unsigned> v(len);
    for (auto& x : v) x = static_cast<unsigned>(sym(rng));
    return v;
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

// Tiny inputs: sparse, dense and the definition agree on every length.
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
        auto sp = sparse(s, t, alphabet, kmax, 1, lambda);
        auto de = dense_gap(s, t, kmax, lambda);
        for (int k = 1; k <= kmax; ++k) {
            double br = brute_gap(s, t, k, lambda);
            double tol = 1e-12 * std::fabs(br);
            EXPECT_NEAR(sp[k - 1], br, tol) << "sparse, k " << k << ", lambda " << lambda
                                            << ", s = " << show(s) << ", t = " << show(t);
            EXPECT_NEAR(de[k - 1], br, tol) << "dense, k " << k << ", lambda " << lambda
                                            << ", s = " << show(s) << ", t = " << show(t);
        }
    }
}

// Random cases up to 400 positions against the dense program.  With lambda
// <= 0.1 a block-relative weight U * lambda^x (x up to B1 + B2) of an entry
// with long gaps can reach the subnormal range: U below about
// 2.5e-324 / lambda^(B1+B2) (2.5e-68 for lambda = 0.1) loses relative
// precision or vanishes.  Summed over the entries and scaled by
// lambda^(2-2k), that stays below 1e-60 * lambda^(2-2k).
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
        auto sp = sparse(s, t, alphabet, kmax, kmin, lambda);
        auto de = dense_gap(s, t, kmax, lambda);
        for (int k = k0; k <= kmax; ++k) {
            double d = de[k - 1], v = sp[k - k0];
            double atol = lambda <= 0.1 ? 1e-60 * std::pow(lambda, 2.0 - 2.0 * k) : 0.0;
            EXPECT_NEAR(v, d, 1e-10 * std::fabs(d) + atol)
                << "case " << it << ": k " << k << ", lambda " << lambda << ", alphabet "
                << alphabet << ", |s| " << s.size() << ", |t| " << t.size();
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

// The limit of the block scheme: a kernel value far below the normal range
// relative to the block factors (here about 1e-196, one common subsequence
// with 98 skipped positions in each sequence) is lost with lambda = 0.1,
// while the dense program, which keeps absolute values, still has it.
TEST(GapWeighted, TinyValuesWithSmallLambdaAreAbsolutelyClose)
{
    std::vector<unsigned> s(100, 2), t(100, 3);
    s[0] = t[0] = 0;
    s[99] = t[99] = 1;
    auto de = dense_gap(s, t, 2, 0.1);
    auto sp = sparse(s, t, 4, 2, 1, 0.1);
    EXPECT_EQ(sp[0], 2.0);
    EXPECT_NEAR(de[1], 1e-196, 1e-206);
    EXPECT_LT(std::fabs(sp[1] - de[1]), 1e-120);
}

// The fast core and the row-list version agree bit for bit, including block
// sizes that are not powers of two (lambda >= 1), blocks of one position
// (lambda < 1e-75), lengths beyond the shorter sequence and empty inputs.
TEST(GapWeighted, FastCoreEqualsRowListBitForBit)
{
    std::mt19937 rng(77);
    const double lambdas[] = {0.001, 0.1, 0.5, 0.9, 1.0, 1.5, 1e-80, 0.03, 0.7};
    const int alphabets[] = {1, 2, 3, 7, 50, 300, 100000};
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
        auto ref = row_list(s, t, alphabet, kmax, kmin, lambda);
        ASSERT_EQ(fast.size(), ref.size());
        for (std::size_t e = 0; e < fast.size(); ++e) {
            ASSERT_EQ(bits(fast[e]), bits(ref[e]))
                << "case " << it << ": element " << e << " is " << fast[e] << " vs " << ref[e]
                << ", lambda " << lambda << ", alphabet " << alphabet << ", |s| " << n1
                << ", |t| " << n2 << ", kmax " << kmax << ", kmin " << kmin;
        }
    }
}

// Codes spread over a huge alphabet give the same bits as the same
// sequences coded densely: only positions enter the program.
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
