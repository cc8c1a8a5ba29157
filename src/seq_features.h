// Explicit feature columns of the sequence kernels (mismatch, gappy pair,
// reverse-complement k-mers) and the Gram matrix they add up to.
//
// A kernel of this family is k(x, y) = sum_f Phi_f(x) Phi_f(y) over
// features f with whole-number counts Phi_f.  The cores that enumerate the
// features (mismatch.h, gappy_pair.h, kmer_spectrum in this header) hand
// them over in batches of columns: one column per feature holding the
// sequences with Phi_f > 0, in ascending order, and their counts.  A
// FeatureSink receives each batch; GramSink adds a batch's products into a
// kernel matrix, FeatureStore keeps the columns for the explicit features.
//
// Sequences are coded 0 .. alphabet - 1.  A k-mer's code is its base-alphabet
// number, first symbol most significant, so that codes sort as the k-mers do
// lexicographically; k-mers whose codes would not fit 63 bits are refused
// (KmerCodeFits).  With `revcomp` the alphabet is A, C, G, T coded 0..3 and
// the complement of c is 3 - c.
#ifndef TOLMARIC_SEQ_FEATURES_H
#define TOLMARIC_SEQ_FEATURES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolmaric {

class Poll;
class Ticker;

// The sequences seqs[i][0 .. lens[i] - 1], codes in 0 .. alphabet - 1.
// Borrowed; read only.
struct SeqSet {
    std::size_t n = 0;
    const int* const* seqs = nullptr;
    const std::size_t* lens = nullptr;
    std::uint32_t alphabet = 0;
};

// Throws input_error when a code lies outside the alphabet, or when
// `revcomp` is set and the alphabet is not the four DNA symbols.
void CheckSeqSet(const SeqSet& s, bool revcomp);

// Whether every k-mer over `alphabet` symbols has a code below 2^63, and
// k <= 64.
bool KmerCodeFits(std::uint32_t alphabet, int k);

// The code of the reverse complement of a DNA k-mer code (2 bits a base).
std::uint64_t ReverseComplementCode(std::uint64_t code, int k);

// A batch of feature columns.  Column c holds the entries
// start[c] .. start[c + 1] - 1 of (row, value), rows ascending; its label is
// label[c * label_width .. (c + 1) * label_width - 1] (the symbols of the
// feature's k-mer(s)) and, for gapped features, gap[c].
struct FeatureBatch {
    std::size_t label_width = 0;
    std::vector<std::size_t> start{0};
    std::vector<std::uint32_t> row;
    std::vector<double> value;
    std::vector<std::uint32_t> label;
    std::vector<std::uint32_t> gap;

    std::size_t columns() const { return start.size() - 1; }
    std::size_t entries() const { return row.size(); }
    void Clear();
};

// The receiver of batches: one pure operation.
class FeatureSink {
public:
    virtual ~FeatureSink() {}
    virtual void Take(const FeatureBatch& batch) = 0;
};

// Adds sum_f Phi_f(s_i) Phi_f(s_j) into a kernel matrix, column-major.
// Square (nx = n): out is n x n, the upper triangle is accumulated and
// Finish() mirrors it.  Rectangular (rows 0 .. nx - 1 against nx .. n - 1):
// out is nx x (n - nx).  `self`, when not null, receives Phi . Phi of every
// sequence (n values).  `out` may be null for self-kernels alone.
//
// A batch is added by ParallelFor over blocks of output columns, each
// block by one thread.  Features held by many sequences (kDenseFeatureMin,
// or a sixteenth of them) go into dense panels, up to kDenseDepth at a time,
// added by the panel product of dense_product.h; the others entry by
// entry.  The products are of whole numbers and their sums below 2^53, so
// every entry is exact and the same for any thread count and any order.
// Cost: sum over features of (number of sequences holding it)^2 / 2
// multiply-adds, those of the dense features at the speed of the panel
// product; memory 8 (nx + ny) kDenseDepth bytes for the panels.
class GramSink : public FeatureSink {
public:
    // `dense_min`, when not 0, sets the number of sequences from which a
    // feature is dense (the tests force either way).
    GramSink(std::size_t n, std::size_t nx, bool square, double* out, double* self,
             unsigned threads, Poll* poll, std::size_t dense_min = 0);
    void Take(const FeatureBatch& batch) override;
    void Finish();

private:
    std::size_t n_, nx_;
    bool square_;
    double* out_;
    double* self_;
    unsigned threads_;
    Poll* poll_;
    std::size_t dense_min_;
};

constexpr std::size_t kDenseFeatureMin = 32;
constexpr std::size_t kDenseDepth = 256;

// Keeps every column: the explicit sparse features.
class FeatureStore : public FeatureSink {
public:
    void Take(const FeatureBatch& batch) override;
    FeatureBatch all;
};

// Batches are handed to the sink when they hold about this many entries.
constexpr std::size_t kFeatureBatchEntries = std::size_t(1) << 20;

// Builds columns one at a time and hands full batches to a sink: Add() the
// entries of a column (rows ascending), then Close() it with its label;
// Flush() hands over the rest.  A column without entries is dropped.
class BatchWriter {
public:
    BatchWriter(FeatureSink& sink, std::size_t label_width);
    void Add(std::uint32_t row, double value)
    {
        batch_.row.push_back(row);
        batch_.value.push_back(value);
    }
    void Close(const std::uint32_t* label, std::uint32_t gap = 0);
    void Flush();

private:
    FeatureSink& sink_;
    FeatureBatch batch_;
};

// The symbols of a k-mer code, first symbol first.
void DecodeKmer(std::uint64_t code, std::uint32_t alphabet, int k, std::uint32_t* out);

// The k-spectrum features: Phi_u(x) = occurrences of the k-mer u in x.  With
// `revcomp`, over canonical k-mers c (the smaller code of u and its reverse
// complement): Phi'_c(x) = Phi_c(x) + Phi_rc(c)(x), so a palindromic k-mer
// counts twice.  Columns in ascending code order; label width k.
void KmerSpectrumFeatures(const SeqSet& s, int k, bool revcomp, FeatureSink& sink, Ticker& tick);

}  // namespace tolmaric

#endif
