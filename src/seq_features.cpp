/*
 * Turns sets of coded sequences into sparse count columns and sums those columns into kernel
 * matrices. The k-mer routine gathers and sorts occurrences, then feeds a batch writer entry by
 * entry. The writer cuts the stream into batches of closed columns for whichever sink it was
 * given. One sink accumulates products, so its matrix is complete only once the last batch has
 * been taken and the mirroring step has run; the other appends the columns unchanged. Both sinks
 * rely on rows ascending within a column, which the sort guarantees here.
 */
#include "seq_features.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "errors.h"
#include "dense_product.h"
#include "progress.h"
#include "thread_pool.h"

namespace tolmaric {

// Scans every symbol before any code arithmetic, since a symbol outside the alphabet would spill
// into its neighbour's digit. Empty sequences pass. The reported sequence and position count from
// 1.
void CheckSeqSet(const SeqSet& s, bool revcomp)
{
    if (revcomp && s.alphabet != 4) {
        throw input_error("reverse complements need the DNA alphabet A, C, G, T (4 symbols), not " +
                          std::to_string(s.alphabet) + " symbols");
    }
    for (std::size_t i = 0; i < s.n; ++i) {
        for (std::size_t p = 0; p < s.lens[i]; ++p) {
            const int c = s.seqs[i][p];
            if (c < 0 || static_cast<std::uint32_t>(c) >= s.alphabet) {
                throw input_error("sequence " + std::to_string(i + 1) + " holds the code " +
                                  std::to_string(c) + " at position " + std::to_string(p + 1) +
                                  ", outside the alphabet 0.." + std::to_string(s.alphabet - 1));
            }
        }
    }
}

bool KmerCodeFits(std::uint32_t alphabet, int k)
{
    if (k > 64) return false;  // (also for one symbol: the tree walk is k deep)
    if (alphabet <= 1) return true;
    // The half bit below 63 absorbs rounding in log2. For 4 symbols, k = 31 needs 62 bits and is
    // accepted; k = 32 needs 64 and is refused.
    return static_cast<double>(k) * std::log2(static_cast<double>(alphabet)) < 62.5;
}

// Peels symbols off the low end and pushes their complements in at the low end of rc, which
// reverses the order. For AAC (code 1, k = 3) rc runs 2, 11, 47, and 47 is GTT.
std::uint64_t ReverseComplementCode(std::uint64_t code, int k)
{
    std::uint64_t rc = 0;
    for (int j = 0; j < k; ++j) {
        rc = (rc << 2) | (3u - (code & 3u));
        code >>= 2;
    }
    return rc;
}

void DecodeKmer(std::uint64_t code, std::uint32_t alphabet, int k, std::uint32_t* out)
{
    // The remainder yields the last symbol first, so out is filled backwards: code 47 with
    // alphabet 4 and k = 3 gives 3, 3, 2, stored as {2, 3, 3}.
    for (int j = k - 1; j >= 0; --j) {
        out[j] = static_cast<std::uint32_t>(code % alphabet);
        code /= alphabet;
    }
}

void FeatureBatch::Clear()
{
    // The leading 0 must stay, because columns() is start.size() - 1 and would wrap on an empty
    // vector. label_width is kept too, as the writer sets it only once.
    start.assign(1, 0);
    row.clear();
    value.clear();
    label.clear();
    gap.clear();
}

BatchWriter::BatchWriter(FeatureSink& sink, std::size_t label_width) : sink_(sink)
{
    batch_.label_width = label_width;
}

void BatchWriter::Close(const std::uint32_t* label, std::uint32_t gap)
{
    if (batch_.row.size() == batch_.start.back()) return;
    batch_.start.push_back(batch_.row.size());
    batch_.label.insert(batch_.label.end(), label, label + batch_.label_width);
    batch_.gap.push_back(gap);
    // Tested only after a column is closed, so a column is never split between batches and a batch
    // may exceed the limit.
    if (batch_.entries() >= kFeatureBatchEntries) Flush();
}

void BatchWriter::Flush()
{
    // Entries of a column left open are kept for the next batch.
    const std::size_t open = batch_.start.back();
    if (batch_.columns() > 0) {
        FeatureBatch rest;
        rest.label_width = batch_.label_width;
        rest.row.assign(batch_.row.begin() + static_cast<std::ptrdiff_t>(open), batch_.row.end());
        rest.value.assign(batch_.value.begin() + static_cast<std::ptrdiff_t>(open), batch_.value.end());
        // The open tail is cut off before the hand-over because sinks walk all entries(), not just
        // closed columns. With start {0, 3} and 5 rows, the sink sees 3 entries and the other 2
        // open the next batch.
        batch_.row.resize(open);
        batch_.value.resize(open);
        sink_.Take(batch_);
        batch_.Clear();
        batch_.row.swap(rest.row);
        batch_.value.swap(rest.value);
    }
}

// With no explicit dense_min the threshold grows with n: 200 sequences give max(32, 12) = 32, 1000
// give max(32, 62) = 62. Both outputs are zeroed here because Take only adds to them.
GramSink::GramSink(std::size_t n, std::size_t nx, bool square, double* out, double* self,
                   unsigned threads, Poll* poll, std::size_t dense_min)
    : n_(n), nx_(square ? n : nx), square_(square), out_(out), self_(self), threads_(threads),
      poll_(poll),
      dense_min_(dense_min ? dense_min : std::max<std::size_t>(kDenseFeatureMin, n / 16))
{
    TOLMARIC_CHECK(nx_ <= n_);
    if (out_) {
        const std::size_t cols = square_ ? n_ : n_ - nx_;
        std::fill(out_, out_ + nx_ * cols, 0.0);
    }
    if (self_) std::fill(self_, self_ + n_, 0.0);
}

void GramSink::Take(const FeatureBatch& b)
{
    const std::uint32_t* row = b.row.data();
    const double* val = b.value.data();
    // Self-kernels need no column structure, so they are summed over the flat entry list, ahead of
    // the return for a null matrix.
    if (self_) {
        for (std::size_t e = 0; e < b.entries(); ++e) self_[row[e]] += val[e] * val[e];
    }
    if (!out_) return;
    // Output column j is sequence j (square) or nx + j (rectangular).
    const std::size_t first = square_ ? 0 : nx_;
    const std::size_t cols = n_ - first;
    // Without output columns tasks would be 0, and the work estimate below divides by it.
    if (cols == 0 || nx_ == 0) return;
    const std::size_t block = 48;  // output columns per task, a multiple of kPanelRowsB
    const std::size_t tasks = (cols + block - 1) / block;

    // 1. Features held by many sequences: dense panels and their product.
    std::vector<char> dense(b.columns(), 0);
    std::vector<std::size_t> dense_cols;
    for (std::size_t c = 0; c < b.columns(); ++c) {
        if (b.start[c + 1] - b.start[c] >= dense_min_) {
            dense[c] = 1;
            dense_cols.push_back(c);
        }
    }
    std::vector<double> pa, pb;
    // Dense columns are taken in groups; 600 of them give depths 256, 256 and 88.
    for (std::size_t d0 = 0; d0 < dense_cols.size(); d0 += kDenseDepth) {
        const std::size_t depth = std::min(kDenseDepth, dense_cols.size() - d0);
        // Refilled with zeros for each group, since only the rows present in a column are written
        // below.
        pa.assign(PanelSize(nx_, depth, kPanelRowsA), 0.0);
        pb.assign(PanelSize(cols, depth, kPanelRowsB), 0.0);
        for (std::size_t q = 0; q < depth; ++q) {
            const std::size_t c = dense_cols[d0 + q];
            for (std::size_t e = b.start[c]; e < b.start[c + 1]; ++e) {
                const std::size_t r = row[e];
                // In the square case each entry lands in both panels; in the rectangular case a
                // row belongs to exactly one of them.
                if (r < nx_) pa[PanelIndex(r, q, depth, kPanelRowsA)] = val[e];
                if (r >= first) pb[PanelIndex(r - first, q, depth, kPanelRowsB)] = val[e];
            }
        }
        ParallelFor(threads_, tasks, poll_, static_cast<double>(tasks), [&](std::size_t t, Worker& w) {
            const std::size_t j0 = t * block, j1 = std::min(cols, j0 + block);
            // Square: the rows up to the block's last column (the entries
            // below the diagonal that this adds are overwritten by Finish).
            const std::size_t m = square_ ? j1 : nx_;
            Ticker tick(w.poll());
            AddPanelProduct(m, j1 - j0, depth, depth, pa.data(),
                            pb.data() + (j0 / kPanelRowsB) * (kPanelRowsB * depth), out_ + j0 * nx_,
                            nx_, false, tick);
            w.Done(1);
        });
    }

    // 2. The other features, entry by entry.
    double pairs = 0;
    for (std::size_t c = 0; c < b.columns(); ++c) {
        if (dense[c]) continue;
        const double h = static_cast<double>(b.start[c + 1] - b.start[c]);
        pairs += h * h;
    }
    // Progress is counted in units of 64 pairs, shared evenly among the tasks whatever each really
    // does; the + 1 keeps the share above zero.
    const double per_task = pairs / static_cast<double>(tasks) / 64 + 1;
    ParallelFor(threads_, tasks, poll_, static_cast<double>(tasks) * per_task,
                [&](std::size_t t, Worker& w) {
        const std::uint32_t c0 = static_cast<std::uint32_t>(first + t * block);
        const std::uint32_t c1 = static_cast<std::uint32_t>(std::min(n_, first + (t + 1) * block));
        for (std::size_t c = 0; c < b.columns(); ++c) {
            if (dense[c]) continue;
            const std::uint32_t* lo = row + b.start[c];
            const std::uint32_t* hi = row + b.start[c + 1];
            // Binary search works because rows ascend within a column. Each task touches only
            // output columns c0 to c1 - 1, so threads never write the same cell and need no lock.
            const std::uint32_t* e0 = std::lower_bound(lo, hi, c0);
            if (e0 == hi) continue;
            const std::uint32_t* e1 = std::lower_bound(e0, hi, c1);
            // The partners: rows up to the entry itself (square) or the rows
            // of the first collection (rectangular).
            const std::uint32_t* plo = lo;
            const std::uint32_t* phi = square_ ? nullptr : std::lower_bound(lo, e0, static_cast<std::uint32_t>(nx_));
            for (const std::uint32_t* e = e0; e < e1; ++e) {
                const std::size_t at = static_cast<std::size_t>(e - row);
                double* col = out_ + (static_cast<std::size_t>(*e) - first) * nx_;
                const double v = val[at];
                // Ending at e + 1 includes the diagonal and stays in the upper triangle: with rows
                // 2, 5, 9, entry 5 adds to rows 2 and 5 of column 5.
                const std::uint32_t* end = square_ ? e + 1 : phi;
                for (const std::uint32_t* a = plo; a < end; ++a)
                    col[*a] += val[a - row] * v;
            }
        }
        w.Done(static_cast<std::uint64_t>(per_task));
    });
}

// Call after the last Take, as later batches would reach the upper triangle alone. A rectangular
// or absent matrix is left as it is.
void GramSink::Finish()
{
    if (!out_ || !square_) return;
    for (std::size_t j = 0; j < n_; ++j)
        for (std::size_t i = j + 1; i < n_; ++i) out_[i + j * n_] = out_[j + i * n_];
}

void FeatureStore::Take(const FeatureBatch& b)
{
    all.label_width = b.label_width;
    const std::size_t base = all.row.size();
    // Batch offsets restart at 0, so they are shifted by the entries already stored, and the
    // batch's own leading 0 is skipped. With 5 stored entries, {0, 2, 6} appends 7 and 11.
    for (std::size_t c = 1; c <= b.columns(); ++c) all.start.push_back(base + b.start[c]);
    all.row.insert(all.row.end(), b.row.begin(), b.row.end());
    all.value.insert(all.value.end(), b.value.begin(), b.value.end());
    all.label.insert(all.label.end(), b.label.begin(), b.label.end());
    all.gap.insert(all.gap.end(), b.gap.begin(), b.gap.end());
}

void KmerSpectrumFeatures(const SeqSet& s, int k, bool revcomp, FeatureSink& sink, Ticker& tick)
{
    TOLMARIC_CHECK(k >= 1);
    CheckSeqSet(s, revcomp);
    if (!KmerCodeFits(s.alphabet, k)) {
        throw input_error("k-mers of length " + std::to_string(k) + " over " +
                          std::to_string(s.alphabet) + " symbols do not fit 64-bit codes");
    }
    // An alphabet of 0 passes the checks when all sequences are empty; using 1 keeps the radix
    // nonzero.
    const std::uint64_t A = s.alphabet ? s.alphabet : 1;
    std::uint64_t top = 1;  // A^(k - 1)
    for (int j = 1; j < k; ++j) top *= A;

    // 1. Every occurrence as (canonical code, sequence); a palindrome twice.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> occ;
    for (std::size_t i = 0; i < s.n; ++i) {
        const std::size_t len = s.lens[i];
        if (len < static_cast<std::size_t>(k)) continue;
        std::uint64_t code = 0;
        for (std::size_t p = 0; p < len; ++p) {
            // The modulus drops the oldest symbol before the new one is appended. With A = 4, k =
            // 3 and top = 16, code 27 (1, 2, 3) followed by 0 becomes 11 * 4 = 44, which is (2, 3,
            // 0).
            code = (code % top) * A + static_cast<std::uint64_t>(s.seqs[i][p]);
            if (p + 1 < static_cast<std::size_t>(k)) continue;
            std::uint64_t c = code;
            if (revcomp) {
                const std::uint64_t rc = ReverseComplementCode(code, k);
                // This extra copy comes on top of the regular one below, so ACGT (code 27, its own
                // reverse complement) counts twice.
                if (rc == code) occ.emplace_back(code, static_cast<std::uint32_t>(i));
                c = std::min(code, rc);
            }
            occ.emplace_back(c, static_cast<std::uint32_t>(i));
        }
        tick.Add(len);
    }
    // Ordering by code, then sequence, makes equal k-mers adjacent and yields the ascending rows
    // that the sinks need.
    std::sort(occ.begin(), occ.end());
    tick.Add(occ.size());

    // 2. Runs of one code are columns, runs of one sequence inside entries.
    BatchWriter out(sink, static_cast<std::size_t>(k));
    std::vector<std::uint32_t> label(static_cast<std::size_t>(k));
    for (std::size_t a = 0; a < occ.size();) {
        std::size_t b = a;
        // Occurrences (5, 0), (5, 0), (5, 2), (9, 1) become a column for code 5 with counts 2 in
        // row 0 and 1 in row 2, then a column for code 9 with count 1 in row 1.
        while (b < occ.size() && occ[b].first == occ[a].first) {
            std::size_t e = b;
            while (e < occ.size() && occ[e] == occ[b]) ++e;
            out.Add(occ[b].second, static_cast<double>(e - b));
            b = e;
        }
        DecodeKmer(occ[a].first, s.alphabet, k, label.data());
        out.Close(label.data());
        a = b;
    }
    // Hands over the last batch, which is usually below the size limit and would otherwise be
    // lost.
    out.Flush();
}

}  // namespace tolmaric
