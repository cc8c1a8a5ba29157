// The model index (weighted leaves over training strings laid end to end)
// and the self-kernel pass against the brute-force kernel of
// kernel_reference.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "errors.h"
#include "kernel_model.h"
#include "kernel_reference.h"
#include "text_reference.h"

namespace {

typedef std::vector<unsigned> Seq;

struct Weighting {
    int type;
    double param;
};
// Lengths capped at 1 to 8 (windows of one and of two words) and not at all.
const Weighting kWeightings[] = {{0, 0.0}, {1, 1.5}, {1, 0.8}, {2, 3.0}, {2, 1.0},
                                 {3, 2.0}, {3, 2.5}, {2, 6.0}, {3, 8.0}};

std::string Name(const Weighting& w)
{
    return "type " + std::to_string(w.type) + " param " + std::to_string(w.param);
}

Seq RandomSeq(std::mt19937& rng, unsigned max_len, unsigned sigma)
{
    const unsigned len = std::uniform_int_distribution<unsigned>(0, max_len)(rng);
    std::uniform_int_distribution<unsigned> pick(0, sigma - 1);
    Seq s(len);
    for (auto& c : s) c = textref::symbol_of(pick(rng));
    return s;
}

struct Model {
    std::vector<Seq> train;
    std::vector<double> leaves;  // m x C, column-major
    std::size_t C;
    std::unique_ptr<tolmaric::ModelIndex> index;

    Model(std::vector<Seq> t, std::vector<double> l, std::size_t c, const Weighting& w)
        : train(std::move(t)), leaves(std::move(l)), C(c)
    {
        std::vector<const unsigned*> p;
        std::vector<unsigned> n;
        for (const Seq& s : train) {
            p.push_back(s.data());
            n.push_back(static_cast<unsigned>(s.size()));
        }
        index.reset(new tolmaric::ModelIndex(p.data(), n.data(), train.size(), leaves.data(), C, w.type,
                                             w.param));
    }

    // sum_s leaf(s, c) k(train[s], x) from the definition, by position pairs.
    std::vector<double> Reference(const Seq& x, const Weighting& w) const
    {
        std::vector<double> out(C, 0.0);
        for (std::size_t s = 0; s < train.size(); ++s) {
            const double k = kref::kernel_by_pairs(train[s], x, w.type, w.param);
            for (std::size_t c = 0; c < C; ++c) out[c] += leaves[s + c * train.size()] * k;
        }
        return out;
    }
};

void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double scale,
                 const std::string& what)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t c = 0; c < got.size(); ++c) {
        EXPECT_NEAR(got[c], want[c], 1e-11 * std::max(1.0, scale)) << what << ", column " << c;
    }
}

// Scores against the brute force for every weighting: random training
// collections with empty strings and zero coefficients, one and several
// columns, new strings with symbols unseen in training (a code in range
// and codes beyond it), empty new strings; Score and ScoreByColumn agree.
TEST(ModelIndex, ScoresEqualTheKernelSumForEveryWeighting)
{
    std::mt19937 rng(19);
    for (const Weighting& w : kWeightings) {
        for (std::size_t C : {1u, 3u}) {
            for (int round = 0; round < 6; ++round) {
                const std::size_t m = round == 0 ? 1 : std::uniform_int_distribution<std::size_t>(2, 12)(rng);
                std::vector<Seq> train;
                for (std::size_t s = 0; s < m; ++s) train.push_back(RandomSeq(rng, 25, 3 + round % 3));
                std::vector<double> leaves(m * C);
                std::normal_distribution<double> g;
                for (auto& a : leaves) a = g(rng);
                // Strings with zero coefficients, in every column for some.
                for (std::size_t s = 1; s < m; s += 3) {
                    for (std::size_t c = 0; c < C; ++c) leaves[s + c * m] = 0.0;
                }
                if (C > 1 && m > 2) leaves[2 + m] = 0.0;
                Model model(train, leaves, C, w);
                for (int q = 0; q < 8; ++q) {
                    Seq x = RandomSeq(rng, 30, 6);
                    if (q == 0) x.clear();
                    if (q % 3 == 1 && !x.empty()) x[x.size() / 2] = 70000;   // beyond the range
                    if (q % 3 == 2 && !x.empty()) x[0] = 4000;               // in range, unseen
                    const std::vector<double> want = model.Reference(x, w);
                    double scale = 0.0;
                    for (std::size_t s = 0; s < m; ++s) {
                        double a = 0.0;
                        for (std::size_t c = 0; c < C; ++c) a = std::max(a, std::fabs(leaves[s + c * m]));
                        scale += a * kref::kernel_by_pairs(train[s], x, w.type, w.param);
                    }
                    std::vector<double> got(C), by_col(C);
                    model.index->Score(x.data(), static_cast<unsigned>(x.size()), got.data());
                    model.index->ScoreByColumn(x.data(), static_cast<unsigned>(x.size()), by_col.data());
                    const std::string what = Name(w) + ", C " + std::to_string(C) + ", round " +
                                             std::to_string(round) + ", query " + std::to_string(q);
                    ExpectClose(got, want, scale, what);
                    ExpectClose(by_col, got, scale, what + " (by column)");
                }
            }
        }
    }
}

// Many sequences on the thread pool (the LCP table in full form, scratch
// per worker) give exactly the serial scores, normalised or not.
TEST(ModelIndex, ThreadsGiveTheSerialScores)
{
    std::mt19937 rng(23);
    std::vector<Seq> train;
    // Long repeats, so that the LCP table has escaped entries, which the
    // threads read without the cursor.
    Seq block = RandomSeq(rng, 300, 3);
    for (int s = 0; s < 20; ++s) {
        Seq t = RandomSeq(rng, 40, 4);
        if (s % 4 == 0) t.insert(t.end(), block.begin(), block.end());
        train.push_back(t);
    }
    std::vector<double> leaves(40);
    std::normal_distribution<double> g;
    for (auto& a : leaves) a = g(rng);
    for (const Weighting& w : {Weighting{0, 0.0}, Weighting{2, 3.0}}) {
        Model serial(train, leaves, 2, w), threaded(train, leaves, 2, w);
        std::vector<Seq> xs;
        for (int q = 0; q < 60; ++q) xs.push_back(q % 10 == 0 ? block : RandomSeq(rng, 50, 4));
        std::vector<const unsigned*> p;
        std::vector<unsigned> n;
        for (const Seq& x : xs) {
            p.push_back(x.data());
            n.push_back(static_cast<unsigned>(x.size()));
        }
        for (bool norm : {false, true}) {
            std::vector<double> one(xs.size() * 2), four(xs.size() * 2);
            serial.index->ScoreAll(p.data(), n.data(), xs.size(), norm, false, 1, nullptr, one.data());
            threaded.index->ScoreAll(p.data(), n.data(), xs.size(), norm, false, 4, nullptr, four.data());
            EXPECT_EQ(one, four) << Name(w) << (norm ? ", normalised" : "");
        }
    }
}

// Only strings that count are indexed; with none, every score is 0.
TEST(ModelIndex, LeavesOutEmptyAndZeroStrings)
{
    const Weighting w{0, 0.0};
    Model some({{1, 2}, {}, {2, 3}, {3, 3}}, {1.0, 5.0, 0.0, -2.0}, 1, w);
    EXPECT_EQ(some.index->strings(), 2u);
    EXPECT_EQ(some.index->text_size(), 6u);
    std::size_t s = 0;
    unsigned off = 0;
    some.index->Locate(4, s, off);
    EXPECT_EQ(s, 3u);
    EXPECT_EQ(off, 1u);
    Model none({{1, 2}, {}}, {0.0, 3.0}, 1, w);
    EXPECT_EQ(none.index->strings(), 0u);
    Seq x{1, 2};
    double v = -1;
    none.index->Score(x.data(), 2, &v);
    EXPECT_EQ(v, 0.0);
}

TEST(ModelIndex, RefusesSymbolsOutsideTheTextRange)
{
    const Weighting w{0, 0.0};
    for (unsigned bad : {0u, 10u, 65536u}) {
        auto make = [&]() { Model m(std::vector<Seq>{Seq{1, bad}}, std::vector<double>{1.0}, 1, w); };
        EXPECT_THROW(make(), tolmaric::input_error) << bad;
    }
}

// Each interval's weight is sum_s leaf * occ(u) * w(|u|) of its string u,
// and every substring of the training strings that occurs twice or more is
// some interval's string.
TEST(ModelIndex, IntervalsCarryTheirWeightedCounts)
{
    std::mt19937 rng(7);
    for (const Weighting& w : kWeightings) {
        std::vector<Seq> train;
        for (int s = 0; s < 6; ++s) train.push_back(RandomSeq(rng, 20, 3));
        std::vector<double> leaves(12);
        std::normal_distribution<double> g;
        for (auto& a : leaves) a = g(rng);
        Model model(train, leaves, 2, w);
        std::map<Seq, int> seen;
        model.index->ForEachInterval([&](unsigned pos, unsigned len, const double* got) {
            std::size_t s = 0;
            unsigned off = 0;
            model.index->Locate(pos, s, off);
            const Seq u(train[s].begin() + off, train[s].begin() + off + len);
            ++seen[u];
            for (std::size_t c = 0; c < 2; ++c) {
                double want = 0.0;
                for (std::size_t t = 0; t < train.size(); ++t) {
                    double occ = 0.0;
                    for (std::size_t a = 0; a + len <= train[t].size(); ++a) {
                        occ += std::equal(u.begin(), u.end(), train[t].begin() + a);
                    }
                    want += leaves[t + c * 6] * occ;
                }
                want *= kref::length_weight(w.type, w.param, len);
                EXPECT_NEAR(got[c], want, 1e-12 * std::max(1.0, std::fabs(want))) << Name(w);
            }
        });
        for (const auto& e : seen) EXPECT_EQ(e.second, 1) << "an interval string twice, " << Name(w);
    }
}

// k(x, x) by one pass over x's own tables, against the definition; symbols
// 0, 10 and beyond 65535 are recoded.  With the weighting's length cap
// (windows sorted instead of suffixes, up to 8 symbols) the same.
TEST(SelfKernel, EqualsTheDefinition)
{
    std::mt19937 rng(5);
    std::vector<Weighting> weightings(std::begin(kWeightings), std::end(kWeightings));
    weightings.push_back({2, 9.0});  // beyond the windows
    for (const Weighting& w : weightings) {
        auto weight = tolmaric::MakeWeight(w.type, w.param);
        const unsigned cap = tolmaric::WeightDepthCap(w.type, w.param);
        for (int q = 0; q < 30; ++q) {
            Seq x = RandomSeq(rng, 40, 1 + q % 4);
            if (q == 0) x.clear();
            if (q % 5 == 3) {
                for (std::size_t a = 0; a < x.size(); a += 4) x[a] = (a % 8) ? 70000 : 10;
            }
            if (q % 7 == 4 && !x.empty()) x[0] = 0;
            const double want = kref::kernel_by_definition(x, x, w.type, w.param);
            const double got = tolmaric::SelfKernel(x.data(), static_cast<unsigned>(x.size()), *weight);
            EXPECT_NEAR(got, want, 1e-11 * std::max(1.0, want)) << Name(w) << ", query " << q;
            const double capped =
                tolmaric::SelfKernel(x.data(), static_cast<unsigned>(x.size()), *weight, cap);
            EXPECT_NEAR(capped, want, 1e-11 * std::max(1.0, want)) << Name(w) << ", capped, query " << q;
        }
    }
}

}  // namespace
