// The sequence kernels (weighted degree with shifts, mismatch, gappy pairs,
// reverse-complement k-mers) against their definitions in seq_reference.h
// on small random DNA and protein collections, square and rectangular, for
// one and several threads; the explicit feature columns against the same
// references; an interrupt during a matrix unwinds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "errors.h"
#include "gappy_pair.h"
#include "mismatch.h"
#include "progress.h"
#include "seq_features.h"
#include "seq_reference.h"
#include "weighted_degree.h"

namespace {

using seqref::Seq;

// Draws n sequences with lengths from lo to hi, both included. A lo of 0 lets empty sequences
// occur, and lo == hi gives the equal lengths the weighted degree kernel needs. The generator is
// shared with the caller, so adding or moving a call changes all data drawn after it.
std::vector<Seq> random_seqs(std::mt19937& rng, std::size_t n, int alphabet, std::size_t lo,
                             std::size_t hi)
{
    // Both bounds are inclusive, hence alphabet - 1; the alphabet must be at least 1 for the range
    // to be valid.
    std::uniform_int_distribution<int> sym(0, alphabet - 1);
    std::uniform_int_distribution<std::size_t> len(lo, hi);
    std::vector<Seq> out(n);
    for (auto& s : out) {
        s.resize(len(rng));
        for (int& c : s) c = sym(rng);
    }
    return out;
}

// Presents a vector of sequences as the SeqSet of pointers and lengths that the kernels take.
// Nothing is copied: the sequences must outlive the view, and a copied view would still point into
// the first one's vectors.
struct View {
    explicit View(const std::vector<Seq>& seqs, int alphabet)
    {
        for (const Seq& s : seqs) {
            ptrs.push_back(s.data());
            lens.push_back(s.size());
        }
        // The pointers are taken only after both vectors are full, because push_back may move
        // their storage.
        set.n = seqs.size();
        set.seqs = ptrs.data();
        set.lens = lens.data();
        set.alphabet = static_cast<std::uint32_t>(alphabet);
    }
    std::vector<const int*> ptrs;
    std::vector<std::size_t> lens;
    tolmaric::SeqSet set;
};

// The matrix of a k-mer kind by GramSink: square, or the first nx rows
// against the rest, with the self-kernels.
enum class Kind { Spectrum, Mismatch, Gappy };

// Sends one feature kind into any sink, so that the matrix tests and the column test share the
// same calls. For Spectrum m is ignored.
void Features(Kind kind, const tolmaric::SeqSet& s, int k, int m, bool rc, tolmaric::FeatureSink& sink)
{
    tolmaric::Ticker tick(nullptr);
    if (kind == Kind::Spectrum) tolmaric::KmerSpectrumFeatures(s, k, rc, sink, tick);
    if (kind == Kind::Mismatch) tolmaric::MismatchFeatures(s, k, m, rc, sink, tick);
    if (kind == Kind::Gappy) tolmaric::GappyPairFeatures(s, k, m, rc, sink, tick);
}

// dense_min: 0 the default rule, 1 every feature through the dense product,
// n + 1 none.
std::vector<double> Gram(Kind kind, const std::vector<Seq>& seqs, std::size_t nx, bool square,
                         int alphabet, int k, int m, bool rc, unsigned threads, std::vector<double>* self,
                         std::size_t dense_min = 0)
{
    View v(seqs, alphabet);
    const std::size_t n = seqs.size();
    // Column-major storage, n by n for the square matrix, otherwise nx rows by the remaining n -
    // nx sequences as columns.
    std::vector<double> out(square ? n * n : nx * (n - nx));
    // A self-kernel is a sum of squares and so cannot be -1, while 0 is right for an empty
    // sequence; an entry never written is therefore noticed.
    self->assign(n, -1);
    tolmaric::GramSink gram(n, nx, square, out.data(), self->data(), threads, nullptr, dense_min);
    Features(kind, v.set, k, m, rc, gram);
    // Comes after the last feature and before out is read or returned.
    gram.Finish();
    return out;
}

// Computes one kernel value straight from the definitions, pair by pair, sharing no matrix code
// with the kernels under test.
double Reference(Kind kind, const Seq& x, const Seq& y, int alphabet, int k, int m, bool rc)
{
    if (kind == Kind::Spectrum) return seqref::dot(seqref::spectrum(x, k, rc), seqref::spectrum(y, k, rc));
    if (kind == Kind::Gappy) return seqref::dot(seqref::gappy(x, k, m, rc), seqref::gappy(y, k, m, rc));
    // The explicit vector has alphabet^k entries, so larger cases compare the two sequences
    // directly: 20^3 = 8,000 goes pairwise, 4^5 = 1,024 does not. With rc set the vector is used
    // whatever its size, so such cases must keep k small.
    if (!rc && std::pow(alphabet, k) > 5000) return seqref::mismatch_pairwise(x, y, k, m, alphabet);
    const std::vector<double> a = seqref::mismatch_phi(x, k, m, alphabet, rc);
    const std::vector<double> b = seqref::mismatch_phi(y, k, m, alphabet, rc);
    double v = 0;
    for (std::size_t i = 0; i < a.size(); ++i) v += a[i] * b[i];
    return v;
}

// One parameter set for both k-mer tests. Lengths are drawn from 0 to maxlen, so sequences shorter
// than k can occur, and rc is set only with alphabet 4, since 20 letters are refused for it.
struct KmerCase {
    Kind kind;
    int alphabet, k, m;
    bool rc;
    std::size_t n, maxlen;
};

// DNA and protein, every kind, the edges of k and m (m >= k included).
const KmerCase kKmerCases[] = {
    {Kind::Spectrum, 4, 1, 0, true, 8, 12},  {Kind::Spectrum, 4, 3, 0, true, 12, 30},
    {Kind::Spectrum, 4, 6, 0, true, 10, 30}, {Kind::Spectrum, 20, 2, 0, false, 10, 20},
    {Kind::Mismatch, 4, 1, 0, false, 8, 10}, {Kind::Mismatch, 4, 1, 1, false, 8, 10},
    {Kind::Mismatch, 4, 3, 1, false, 12, 20}, {Kind::Mismatch, 4, 5, 2, false, 8, 30},
    {Kind::Mismatch, 4, 2, 2, false, 6, 10}, {Kind::Mismatch, 4, 4, 1, true, 8, 20},
    {Kind::Mismatch, 4, 3, 2, true, 6, 12},  {Kind::Mismatch, 20, 2, 1, false, 10, 20},
    {Kind::Mismatch, 20, 6, 1, false, 6, 20}, {Kind::Mismatch, 20, 3, 2, false, 5, 12},
    {Kind::Gappy, 4, 1, 0, false, 8, 12},    {Kind::Gappy, 4, 2, 3, false, 12, 30},
    {Kind::Gappy, 4, 3, 2, true, 10, 30},    {Kind::Gappy, 4, 1, 2, true, 10, 12},
    {Kind::Gappy, 20, 2, 2, false, 10, 25},
};

TEST(SeqKernels, KmerKindsMatchTheirDefinitions)
{
    // One generator serves all cases, so inserting a case changes the sequences of those after it.
    std::mt19937 rng(23);
    int index = 0;
    for (const KmerCase& c : kKmerCases) {
        SCOPED_TRACE("case " + std::to_string(index++));
        std::vector<Seq> seqs = random_seqs(rng, c.n, c.alphabet, 0, c.maxlen);
        if (c.rc) seqs.push_back(seqref::revcomp(seqs[0]));  // a sequence and its reverse complement
        // Taken after the reverse complement has been added: n = 12 becomes 13, which gives 4 rows
        // against 9 columns.
        const std::size_t n = seqs.size(), nx = n / 3;
        std::vector<double> self, self_cross, self_t;
        const std::vector<double> sq = Gram(c.kind, seqs, n, true, c.alphabet, c.k, c.m, c.rc, 1, &self);
        const std::vector<double> cr = Gram(c.kind, seqs, nx, false, c.alphabet, c.k, c.m, c.rc, 1, &self_cross);
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t i = 0; i <= j; ++i) {
                const double ref = Reference(c.kind, seqs[i], seqs[j], c.alphabet, c.k, c.m, c.rc);
                // Exact comparison is possible because the features are counts, and doubles hold
                // their products and sums exactly at these sizes.
                ASSERT_EQ(sq[i + j * n], ref) << i << "," << j;
                ASSERT_EQ(sq[j + i * n], ref);
                // The cross matrix starts at sequence nx, so its column is j - nx: with nx = 4,
                // the pair 1, 6 is found at 1 + 2 * 4 = 9.
                if (i < nx && j >= nx) ASSERT_EQ(cr[i + (j - nx) * nx], ref);
            }
            ASSERT_EQ(self[j], sq[j + j * n]);
            // The rectangular run must supply self-kernels for all n sequences, columns as well as
            // rows.
            ASSERT_EQ(self_cross[j], sq[j + j * n]);
        }
        // Any thread count, every feature dense or every feature sparse.
        EXPECT_EQ(Gram(c.kind, seqs, n, true, c.alphabet, c.k, c.m, c.rc, 3, &self_t), sq);
        EXPECT_EQ(Gram(c.kind, seqs, nx, false, c.alphabet, c.k, c.m, c.rc, 4, &self_t), cr);
        // The limits 1 and n + 1 force one method for all features, while 3 mixes both within a
        // matrix. The split may affect speed but not a single bit of the result.
        for (std::size_t dense_min : {std::size_t(1), std::size_t(3), n + 1}) {
            SCOPED_TRACE("dense from " + std::to_string(dense_min));
            EXPECT_EQ(Gram(c.kind, seqs, n, true, c.alphabet, c.k, c.m, c.rc, 1, &self_t, dense_min), sq);
            EXPECT_EQ(Gram(c.kind, seqs, n, true, c.alphabet, c.k, c.m, c.rc, 3, &self_t, dense_min), sq);
            EXPECT_EQ(Gram(c.kind, seqs, nx, false, c.alphabet, c.k, c.m, c.rc, 2, &self_t, dense_min), cr);
        }
    }
}

// Rebuilds each kernel matrix from the stored columns and compares it with the definitions, which
// tests the columns without GramSink.
TEST(SeqKernels, FeatureColumnsAddUpToTheKernel)
{
    std::mt19937 rng(5);
    for (const KmerCase& c : kKmerCases) {
        const std::vector<Seq> seqs = random_seqs(rng, 6, c.alphabet, 0, c.maxlen);
        View v(seqs, c.alphabet);
        tolmaric::FeatureStore store;
        Features(c.kind, v.set, c.k, c.m, c.rc, store);
        const tolmaric::FeatureBatch& f = store.all;
        // Labels lie end to end, label_width entries for each column.
        ASSERT_EQ(f.label.size(), f.columns() * f.label_width);
        std::vector<double> K(seqs.size() * seqs.size(), 0);
        for (std::size_t col = 0; col < f.columns(); ++col) {
            // Column col owns the entries from start[col] up to start[col + 1], so start has one
            // element more than there are columns.
            ASSERT_LT(f.start[col], f.start[col + 1]);  // no empty column
            for (std::size_t a = f.start[col]; a < f.start[col + 1]; ++a) {
                // Strictly rising rows mean that a sequence appears at most once in a column, with
                // its whole count in one value.
                if (a > f.start[col]) ASSERT_LT(f.row[a - 1], f.row[a]);
                // Adds the column's outer product: rows 0 and 2 with values 1 and 3 add 1 at (0,
                // 0), 3 at (0, 2) and (2, 0), and 9 at (2, 2).
                for (std::size_t b = f.start[col]; b < f.start[col + 1]; ++b)
                    K[f.row[a] + f.row[b] * seqs.size()] += f.value[a] * f.value[b];
            }
        }
        for (std::size_t i = 0; i < seqs.size(); ++i)
            for (std::size_t j = 0; j < seqs.size(); ++j)
                ASSERT_EQ(K[i + j * seqs.size()], Reference(c.kind, seqs[i], seqs[j], c.alphabet, c.k, c.m, c.rc));
        // Left out under rc, where a k-mer and its reverse complement share a column and the label
        // might not occur literally in the row.
        if (c.kind == Kind::Spectrum && !c.rc && f.columns() > 0) {
            // A column's label is its k-mer: the first column's occurs in its first row.
            const Seq& s = seqs[f.row[0]];
            const Seq u(f.label.begin(), f.label.begin() + c.k);
            bool found = false;
            // Written as a sum because s.size() - u.size() would wrap round for a sequence shorter
            // than the k-mer.
            for (std::size_t i = 0; i + u.size() <= s.size(); ++i) found = found || seqref::kmer(s, i, u.size()) == u;
            EXPECT_TRUE(found);
        }
    }
}

TEST(SeqKernels, WeightedDegreeMatchesItsDefinition)
{
    std::mt19937 rng(8);
    struct Case { int alphabet; std::size_t n, len; int D, S; };
    // Includes empty sequences, lengths at and just past 64, a one-letter alphabet where all
    // sequences are equal, 300 letters, which no longer fit in a byte, and a D and S both larger
    // than the length.
    const Case cases[] = {{4, 8, 0, 3, 1},  {4, 10, 1, 1, 0},  {4, 12, 30, 8, 3}, {20, 10, 25, 4, 2},
                          {4, 6, 64, 5, 2}, {4, 6, 65, 3, 3},  {20, 5, 130, 8, 0}, {1, 4, 9, 3, 2},
                          {4, 6, 7, 9, 8},  {300, 5, 70, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.len) + " alphabet " + std::to_string(c.alphabet));
        const std::vector<Seq> seqs = random_seqs(rng, c.n, c.alphabet, c.len, c.len);
        View v(seqs, c.alphabet);
        tolmaric::WeightedDegree wd(v.set, c.D, c.S);
        // Two rows suffice, as the smallest case has four sequences and so still leaves two
        // columns.
        const std::size_t n = seqs.size(), nx = 2;
        std::vector<double> sq(n * n), cr(nx * (n - nx)), self(n), sq3(n * n), cr2(nx * (n - nx)), self2(n);
        wd.Square(sq.data(), 1, nullptr);
        wd.Cross(nx, cr.data(), self.data(), 1, nullptr);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                const double ref = seqref::weighted_degree(seqs[i], seqs[j], c.D, c.S);
                // These values are not whole numbers, so the order of addition may alter the last
                // digits. The 1 + ref keeps the tolerance above zero when the reference is 0.
                ASSERT_NEAR(sq[i + j * n], ref, 1e-12 * (1 + ref)) << i << "," << j;
                // Exact, unlike the line above: the square and rectangular matrices must agree to
                // the last bit, so both have to add their terms in the same way.
                if (i < nx && j >= nx) ASSERT_EQ(cr[i + (j - nx) * nx], sq[i + j * n]);
            }
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(self[i], sq[i + i * n]);
        wd.Square(sq3.data(), 3, nullptr);
        wd.Cross(nx, cr2.data(), self2.data(), 4, nullptr);
        // The thread count must not change any bit, which a different order of summation could do.
        EXPECT_EQ(sq3, sq);
        EXPECT_EQ(cr2, cr);
        EXPECT_EQ(self2, self);
    }
}

TEST(SeqKernels, InputFaultsAreInputErrors)
{
    // Weighted degree compares position by position and so requires one common length.
    const std::vector<Seq> uneven = {{0, 1, 2}, {0, 1}};
    View a(uneven, 4);
    EXPECT_THROW(tolmaric::WeightedDegree(a.set, 2, 0), tolmaric::input_error);
    // With four letters the valid symbols are 0 to 3, so the 5 has to be refused.
    const std::vector<Seq> outside = {{0, 5}};
    View b(outside, 4);
    tolmaric::FeatureStore store;
    tolmaric::Ticker tick(nullptr);
    EXPECT_THROW(tolmaric::MismatchFeatures(b.set, 2, 1, false, store, tick), tolmaric::input_error);
    // These symbols are all in range, so the refusals below must come from the options: a reverse
    // complement over 20 letters, and a k of 30.
    const std::vector<Seq> protein = {{0, 7, 19}};
    View c(protein, 20);
    EXPECT_THROW(tolmaric::KmerSpectrumFeatures(c.set, 2, true, store, tick), tolmaric::input_error);
    EXPECT_THROW(tolmaric::GappyPairFeatures(c.set, 30, 1, false, store, tick), tolmaric::input_error);
}

// A poll that stops the work at its n-th report.
class StopAt : public tolmaric::Poll {
public:
    explicit StopAt(int n) : left_(n) {}
    void Report(double, double) override
    {
        // StopAt(2) lets the first report pass and throws at the second. The count stays at or
        // below zero from then on, so every later report throws too.
        if (--left_ <= 0) throw tolmaric::interrupted();
    }

private:
    int left_;
};

TEST(SeqKernels, AnInterruptUnwindsTheMatrix)
{
    std::mt19937 rng(3);
    const std::vector<Seq> seqs = random_seqs(rng, 60, 4, 40, 40);
    View v(seqs, 4);
    std::vector<double> out(seqs.size() * seqs.size());
    for (unsigned threads : {1u, 3u}) {
        // (threaded, the calling thread reports every 2 ms and once at the
        // end, so its first report is the one sure to come)
        StopAt stop(threads == 1 ? 2 : 1);
        tolmaric::WeightedDegree wd(v.set, 8, 2);
        EXPECT_THROW(wd.Square(out.data(), threads, &stop), tolmaric::interrupted);
        // A fresh counter, since the first one has already been used up. The ticker and the sink
        // share it, so whichever reports first ends the work.
        StopAt stop2(1);
        tolmaric::Ticker tick(&stop2, 0, 64);
        tolmaric::GramSink gram(seqs.size(), seqs.size(), true, out.data(), nullptr, threads, &stop2);
        // The exception has to come out of the feature pass itself, as Finish is not called here.
        // What is left in out does not matter and is not read.
        EXPECT_THROW(tolmaric::MismatchFeatures(v.set, 5, 2, false, gram, tick), tolmaric::interrupted);
    }
}

}  // namespace
