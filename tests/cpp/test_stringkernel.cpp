// The substring-weighted kernel engine against the brute-force references
// of kernel_reference.h, plus the worked examples and the set-up paths.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "errors.h"
#include "esa.h"
#include "kernel_reference.h"
#include "stringkernel.h"
#include "text_reference.h"

namespace {

typedef std::vector<unsigned> Seq;

// Engine over `text` with the sentinel appended.  Keeps the text alive as
// long as the engine (the index borrows it).
struct Engine {
    Engine(const Seq& t, int type, double param) : text(t)
    {
        text.push_back(SENTINEL);
        const unsigned n = static_cast<unsigned>(text.size());
        sk.reset(new StringKernel(n, text.data(), type, param, 0));
        sk->Set_Lvs();
        sk->PrecomputeVal();
    }
    double k(Seq x)
    {
        double v = -1.0;
        EXPECT_EQ(sk->Compute_K(x.data(), static_cast<unsigned>(x.size()), v), 0);
        return v;
    }
    std::vector<double> val() const
    {
        return std::vector<double>(sk->val.get(), sk->val.get() + text.size() + 1);
    }
    Seq text;
    std::unique_ptr<StringKernel> sk;
};

struct Weighting {
    int type;
    double param;
};

// Every weighting with whole and fractional parameters, lambda on both
// sides of 1 and at 1.
const Weighting kWeightings[] = {
    {0, 0.0}, {1, 2.0}, {1, 0.5}, {1, 1.0}, {1, 1.3}, {2, 1.0}, {2, 2.0}, {2, 3.0},
    {2, 5.0}, {2, 2.5}, {3, 1.0}, {3, 2.0}, {3, 4.0}, {3, 2.5},
};

std::string describe(const Weighting& w)
{
    return "type " + std::to_string(w.type) + " param " + std::to_string(w.param);
}

void expect_close(double got, double want, const std::string& what)
{
    EXPECT_NEAR(got, want, 1e-9 * std::fabs(want) + 1e-12) << what;
}

using textref::SymbolSource;

}  // namespace

TEST(StringKernel, WorkedExamples)
{
    struct Case {
        Seq text, seq;
        int type;
        double param;
        double expected;
    };
    const Case cases[] = {
        {{1, 2, 1, 2}, {2, 1, 2}, 0, 0.0, 10.0},
        {{1, 2, 1, 2}, {2, 1, 2}, 2, 2.0, 3.0},
        {{1, 2, 1, 2}, {2, 1, 2}, 1, 2.0, 3.875},
        {{1, 2, 1, 2}, {2, 1, 2}, 3, 1.0, 6.0},
        {{1, 1}, {1, 1}, 0, 0.0, 5.0},
        {{1, 1}, {1}, 0, 0.0, 2.0},
        {{1, 1}, {}, 0, 0.0, 0.0},
        {{1, 2, 1, 2}, {3, 4, 3}, 0, 0.0, 0.0},  // no shared symbol
        {{97, 98, 97, 98}, {97, 98, 98}, 0, 0.0, 2 * 1 + 2 * 2 + 2 * 1},  // a, b, ab
    };
    for (const Case& c : cases) {
        Engine e(c.text, c.type, c.param);
        EXPECT_DOUBLE_EQ(e.k(c.seq), c.expected) << "type " << c.type << " param " << c.param;
        EXPECT_DOUBLE_EQ(kref::kernel_by_definition(c.text, c.seq, c.type, c.param), c.expected);
    }
}

// val holds, at each lcp-interval's first l-index, the weighted count of all
// prefixes of the interval's string.  For 1 2 1 2 10 the suffix table is
// [0, 2, 1, 3, 4] (10 sorts last): [0..1] is "1 2" (first l-index 1), [2..3]
// is "2" (first l-index 3).  For 1 1 10 it is [0, 1, 2] with [0..1] = "1".
TEST(StringKernel, PrecomputedIntervalValues)
{
    struct Case {
        Seq text;
        int type;
        double param;
        std::vector<double> val;
    };
    const Case cases[] = {
        {{1, 2, 1, 2}, 0, 0.0, {0, 4, 0, 2, 0, 0}},
        {{1, 2, 1, 2}, 1, 2.0, {0, 1.5, 0, 1, 0, 0}},
        {{1, 2, 1, 2}, 2, 2.0, {0, 2, 0, 0, 0, 0}},
        {{1, 1}, 0, 0.0, {0, 2, 0, 0}},
        {{1, 1}, 1, 2.0, {0, 1, 0, 0}},
        {{7}, 0, 0.0, {0, 0, 0}},  // one symbol: no interval below the root
        {{}, 0, 0.0, {0, 0}},      // the sentinel alone
    };
    for (const Case& c : cases) {
        Engine e(c.text, c.type, c.param);
        EXPECT_EQ(e.val(), c.val) << "text of " << c.text.size() << " type " << c.type;
        // Recomputing from scratch gives the same values.
        e.sk->PrecomputeVal();
        EXPECT_EQ(e.val(), c.val);
    }
}

TEST(StringKernel, SentinelAloneGivesZeroForEverySequence)
{
    for (const Weighting& w : kWeightings) {
        Engine e({}, w.type, w.param);
        EXPECT_EQ(e.k({}), 0.0);
        EXPECT_EQ(e.k({1}), 0.0);
        EXPECT_EQ(e.k({3, 3, 3, 3}), 0.0);
    }
}

TEST(StringKernel, ReferencesAgreeOnSmallCases)
{
    std::mt19937 rng(20240601);
    for (unsigned round = 0; round < 40; ++round) {
        SymbolSource src(1 + round % 4, rng);
        const Seq t = src.draw(rng() % 25), s = src.draw(rng() % 15);
        for (const Weighting& w : kWeightings) {
            expect_close(kref::kernel_by_pairs(t, s, w.type, w.param),
                         kref::kernel_by_definition(t, s, w.type, w.param), describe(w));
        }
    }
}

// Seeded random texts and sequences of several shapes against the
// definition (small) and the position-pair sum (larger).
TEST(StringKernel, MatchesBruteForceOnRandomCases)
{
    std::mt19937 rng(7);
    struct Shape {
        const char* name;
        unsigned sigma;
        std::size_t text_len, seq_len;
        bool small;
    };
    const Shape shapes[] = {
        {"binary small", 2, 30, 12, true},      {"ternary small", 3, 40, 20, true},
        {"large alphabet small", 50, 40, 20, true}, {"binary", 2, 400, 120, false},
        {"four symbols", 4, 800, 200, false},    {"large alphabet", 3000, 800, 200, false},
        {"sequence longer than text", 2, 60, 400, false},
    };
    for (const Shape& sh : shapes) {
        for (unsigned round = 0; round < 6; ++round) {
            SymbolSource src(sh.sigma, rng);
            const Seq t = src.draw(1 + rng() % sh.text_len);
            std::vector<Seq> seqs;
            for (unsigned q = 0; q < 4; ++q) seqs.push_back(src.draw(rng() % (sh.seq_len + 1)));
            seqs.push_back(Seq());
            // A piece of the text, and the piece with one symbol changed.
            const std::size_t a = rng() % t.size(), b = a + rng() % (t.size() - a) + 1;
            seqs.push_back(Seq(t.begin() + a, t.begin() + b));
            Seq changed = seqs.back();
            changed[changed.size() / 2] = src.alphabet[rng() % src.alphabet.size()];
            seqs.push_back(changed);
            for (const Weighting& w : kWeightings) {
                Engine e(t, w.type, w.param);
                for (const Seq& s : seqs) {
                    const double want = sh.small ? kref::kernel_by_definition(t, s, w.type, w.param)
                                                 : kref::kernel_by_pairs(t, s, w.type, w.param);
                    expect_close(e.k(s), want, std::string(sh.name) + " " + describe(w) +
                                                   " |t|=" + std::to_string(t.size()) +
                                                   " |s|=" + std::to_string(s.size()));
                }
            }
        }
    }
}

// Densely coded alphabets, as the R layer codes symbols (1, 2, ... without
// 10): the index answers the two top levels from its lookup tables, the
// pairs table included while the largest symbol stays below 362.  Values
// match the reference, and bit for bit those over an index without the
// tables (plain walks, suffix links by search).
TEST(StringKernel, DenseAlphabetsAgreeWithAndWithoutLookupTables)
{
    std::mt19937 rng(23);
    for (unsigned sigma : {3u, 12u, 60u, 200u, 420u}) {
        for (unsigned round = 0; round < 3; ++round) {
            auto draw = [&](std::size_t len) {
                // Skewed towards small codes, so that some pairs repeat.
                Seq s(len);
                for (unsigned& c : s) {
                    const unsigned r = std::uniform_int_distribution<unsigned>(0, sigma - 1)(rng);
                    const unsigned v = (round % 2) ? r * r / sigma : r;
                    c = v + 1 + (v >= 9);
                }
                return s;
            };
            Seq t = draw(200 + rng() % 1200);
            t.insert(t.end(), t.begin() + 20, t.begin() + 180);  // a long repeat
            std::vector<Seq> seqs = {draw(150), Seq(t.begin() + 30, t.begin() + 330), draw(1)};
            Seq changed(t.begin() + 100, t.begin() + 260);
            changed[70] = 1;
            seqs.push_back(changed);
            for (const Weighting& w : {Weighting{0, 0.0}, Weighting{1, 1.3}, Weighting{2, 3.0}, Weighting{3, 4.0}}) {
                Engine e(t, w.type, w.param);
                ASSERT_GT(e.sk->esa->lookup_width, 0u);
                Seq bare_text = e.text;
                StringKernel bare(new ESA(static_cast<unsigned>(bare_text.size()), bare_text.data(), 0, false),
                                  w.type, w.param, 0);
                bare.Set_Lvs();
                bare.PrecomputeVal();
                for (Seq s : seqs) {
                    const std::string what = "sigma " + std::to_string(sigma) + " " + describe(w) +
                                             " |t|=" + std::to_string(t.size()) + " |s|=" + std::to_string(s.size());
                    const double got = e.k(s);
                    double plain = -1.0;
                    bare.Compute_K(s.data(), static_cast<unsigned>(s.size()), plain);
                    EXPECT_EQ(got, plain) << what;
                    expect_close(got, kref::kernel_by_pairs(t, s, w.type, w.param), what);
                }
            }
        }
    }
}

// Long repeats push lcp values past 255 (the LCP table's overflow path) and
// make the matches long; unary texts are the extreme case.
TEST(StringKernel, LongRepeatsAndUnaryTexts)
{
    std::mt19937 rng(11);
    SymbolSource src(3, rng);
    const Seq block = src.draw(300);
    struct Case {
        const char* name;
        Seq text;
        std::vector<Seq> seqs;
    };
    const Seq unary(600, 5);
    const Case cases[] = {
        {"block twice", textref::repeat_to(block, 2 * block.size()),
         {block, textref::repeat_to(block, 3 * block.size()), Seq(block.begin() + 10, block.begin() + 290), src.draw(200)}},
        {"block thrice plus noise", [&] { Seq t = textref::repeat_to(block, 3 * block.size()); Seq n = src.draw(50);
                                          t.insert(t.begin() + 400, n.begin(), n.end()); return t; }(),
         {textref::repeat_to(block, 2 * block.size()), src.draw(300)}},
        {"unary", unary, {Seq(1, 5), Seq(300, 5), Seq(700, 5), Seq({5, 5, 6, 5, 5})}},
        {"unary, other symbol", Seq(300, 11), {Seq(299, 11), Seq(3, 12)}},
    };
    for (const Case& c : cases) {
        for (const Weighting& w : kWeightings) {
            // lambda = 0.5 grows as 2^l; over 300-long matches it stays finite.
            Engine e(c.text, w.type, w.param);
            for (const Seq& s : c.seqs) {
                expect_close(e.k(s), kref::kernel_by_pairs(c.text, s, w.type, w.param),
                             std::string(c.name) + " " + describe(w) + " |s|=" +
                                 std::to_string(s.size()));
            }
        }
    }
}

TEST(StringKernel, SymmetricInTextAndSequence)
{
    std::mt19937 rng(3);
    for (unsigned round = 0; round < 20; ++round) {
        SymbolSource src(2 + round % 5, rng);
        const Seq a = src.draw(1 + rng() % 200), b = src.draw(1 + rng() % 200);
        for (const Weighting& w : kWeightings) {
            Engine ea(a, w.type, w.param), eb(b, w.type, w.param);
            expect_close(ea.k(b), eb.k(a), describe(w));
        }
    }
}

// With the sentinel symbol also inside the text, sequences without it still
// get the kernel value of the definition: no common substring contains it.
TEST(StringKernel, SentinelInsideTheText)
{
    std::mt19937 rng(5);
    SymbolSource src(3, rng);
    for (unsigned round = 0; round < 10; ++round) {
        Seq t = src.draw(1 + rng() % 60);
        const unsigned inner = 1 + rng() % 4;
        for (unsigned q = 0; q < inner; ++q) t.insert(t.begin() + rng() % (t.size() + 1), SENTINEL);
        if (round == 0) t.insert(t.begin(), {SENTINEL, SENTINEL});
        for (const Weighting& w : kWeightings) {
            Engine e(t, w.type, w.param);
            for (unsigned q = 0; q < 4; ++q) {
                const Seq s = src.draw(rng() % 30);
                expect_close(e.k(s), kref::kernel_by_definition(t, s, w.type, w.param), describe(w));
            }
        }
    }
}

TEST(StringKernel, SequencesAreEvaluatedIndependently)
{
    std::mt19937 rng(9);
    SymbolSource src(3, rng);
    Engine e(src.draw(300), 1, 1.5);
    std::vector<Seq> seqs;
    std::vector<double> first;
    for (unsigned q = 0; q < 10; ++q) {
        seqs.push_back(src.draw(rng() % 50));
        first.push_back(e.k(seqs.back()));
    }
    for (unsigned q = 10; q-- > 0;) EXPECT_EQ(e.k(seqs[q]), first[q]);
}

// An invalid type is an input error, raised before the index is built (a
// text outside the contract shows the order) and printed nowhere.
TEST(StringKernel, InvalidWeightCodeThrowsFirstAndPrintsNothing)
{
    Seq text = {1, 2, 1, 2, SENTINEL};
    Seq broken = {1, 2, 3};
    for (int type : {-1, 4, 17}) {
        SCOPED_TRACE(type);
        for (Seq* t : {&text, &broken}) {
            testing::internal::CaptureStdout();
            try {
                StringKernel sk(static_cast<unsigned>(t->size()), t->data(), type, 2.0, 0);
                ADD_FAILURE() << "no exception";
            } catch (const tolmaric::input_error& e) {
                EXPECT_STREQ(e.what(), "Invalid substring weighting function!");
            }
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        }
        // Over a given index, which the engine releases on the throw.
        EXPECT_THROW(StringKernel(new ESA(static_cast<unsigned>(text.size()), text.data(), 0), type, 2.0, 0),
                     tolmaric::input_error);
    }
}

TEST(StringKernel, TextOutsideTheContractThrowsInputError)
{
    std::vector<Seq> bad = {{1, 2, 3}, {1, 0, 2, SENTINEL}, {0, SENTINEL}};
    for (Seq& t : bad) {
        EXPECT_THROW(StringKernel(static_cast<unsigned>(t.size()), t.data(), 0, 0.0, 0),
                     tolmaric::input_error);
    }
    Seq t = {1, SENTINEL};
    EXPECT_THROW(StringKernel(0, t.data(), 0, 0.0, 0), tolmaric::input_error);
}

TEST(StringKernel, OtherConstructors)
{
    // The empty engine refuses to compute instead of reading through null.
    StringKernel empty;
    EXPECT_THROW(empty.PrecomputeVal(), tolmaric::invariant_error);
    Seq y = {1};
    double w = -1;
    EXPECT_THROW(empty.Compute_K(y.data(), 1, w), tolmaric::invariant_error);

    // Over an index built by the caller (ownership passes to the engine).
    Seq text = {1, 2, 1, 2, SENTINEL};
    StringKernel sk(new ESA(static_cast<unsigned>(text.size()), text.data(), 0), 1, 2.0, 0);
    sk.Set_Lvs();
    sk.PrecomputeVal();
    Seq x = {2, 1, 2};
    double v = 0;
    sk.Compute_K(x.data(), 3, v);
    EXPECT_DOUBLE_EQ(v, 3.875);
}

// Leaf values per string of a text made of strings laid end to end: each
// text position counts the value of the string it starts in.
TEST(StringKernel, LeafValuesPerString)
{
    std::mt19937 rng(13);
    SymbolSource src(3, rng);
    for (unsigned round = 0; round < 10; ++round) {
        const unsigned m = 1 + rng() % 4;
        Seq text;
        std::vector<unsigned> len;
        std::vector<double> weight;
        std::vector<double> leaf;  // per text position, sentinel excluded
        for (unsigned s = 0; s < m; ++s) {
            const Seq piece = src.draw(1 + rng() % 30);
            text.insert(text.end(), piece.begin(), piece.end());
            len.push_back(static_cast<unsigned>(piece.size()));
            weight.push_back(static_cast<double>(rng() % 5) - 1.0);
            leaf.insert(leaf.end(), piece.size(), weight.back());
        }
        len.back() += 1;  // the sentinel belongs to the last string
        Seq full = text;
        full.push_back(SENTINEL);
        for (const Weighting& w : kWeightings) {
            StringKernel sk(static_cast<unsigned>(full.size()), full.data(), w.type, w.param, 0);
            // Unit leaves first: the per-string values must replace them
            // everywhere, in the occurrence counts of Compute_K too.
            sk.Set_Lvs();
            sk.Set_Lvs(weight.data(), len.data(), m);
            sk.PrecomputeVal();
            for (unsigned q = 0; q < 3; ++q) {
                Seq s = src.draw(rng() % 40);
                double v = 0;
                sk.Compute_K(s.data(), static_cast<unsigned>(s.size()), v);
                expect_close(v, kref::kernel_by_pairs(text, s, w.type, w.param, leaf), describe(w));
            }
        }
        // Lengths that do not add up to the text length are refused.
        StringKernel sk(static_cast<unsigned>(full.size()), full.data(), 0, 0.0, 0);
        len.back() += 1;
        EXPECT_THROW(sk.Set_Lvs(weight.data(), len.data(), m), tolmaric::invariant_error);
    }
}
