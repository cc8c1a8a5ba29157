/*
 * Computes mismatch k-mer features by gathering the distinct k-mers present with their counts per
 * sequence, then walking the tree of possible k-mers depth first and leaving a branch once no
 * present k-mer is within m mismatches of its prefix. MismatchFeatures checks the input before
 * CollectKmers builds codes, then runs the walk and flushes the writer last. Each leaf that is
 * kept sends the BatchWriter its rows in ascending order and closes them with the k-mer's symbols.
 * The leaves share one accumulator, which must be all zero between them.
 */
#include "mismatch.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "progress.h"

namespace tolmaric {

namespace {

// The distinct k-mers of a collection: their symbols, and for each the
// sequences holding it with their counts (ascending sequences).
struct DistinctKmers {
    std::vector<std::uint32_t> symbols;  // count x k
    // Occurrences of k-mer i are row[o] and times[o] for o from start[i] to start[i + 1] - 1. The
    // leading 0 makes count() 0 for an empty collection.
    std::vector<std::size_t> start{0};   // occurrence lists, count + 1
    std::vector<std::uint32_t> row;
    std::vector<double> times;
    std::size_t count() const { return start.size() - 1; }
};

DistinctKmers CollectKmers(const SeqSet& s, int k, bool revcomp, Ticker& tick)
{
    const std::uint64_t A = s.alphabet;
    std::uint64_t top = 1;
    for (int j = 1; j < k; ++j) top *= A;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> occ;
    for (std::size_t i = 0; i < s.n; ++i) {
        std::uint64_t code = 0;
        for (std::size_t p = 0; p < s.lens[i]; ++p) {
            // The remainder drops the oldest symbol before the new one is appended. With A = 4 and
            // k = 3, top is 16: symbols 1,2,3 give 27, and a following 0 gives (27 % 16) * 4 + 0 =
            // 44, the code of 2,3,0.
            code = (code % top) * A + static_cast<std::uint64_t>(s.seqs[i][p]);
            // No window is complete before k symbols are read, so a sequence shorter than k adds
            // nothing.
            if (p + 1 < static_cast<std::size_t>(k)) continue;
            occ.emplace_back(code, static_cast<std::uint32_t>(i));
            if (revcomp) occ.emplace_back(ReverseComplementCode(code, k), static_cast<std::uint32_t>(i));
        }
        tick.Add(s.lens[i]);
    }
    // Sorting by code, then sequence, puts equal pairs side by side: the outer loop below takes
    // one k-mer, the inner one a sequence, and e - b is its count. It also makes the rows of each
    // k-mer ascending.
    std::sort(occ.begin(), occ.end());
    tick.Add(occ.size());
    DistinctKmers d;
    std::vector<std::uint32_t> sym(static_cast<std::size_t>(k));
    for (std::size_t a = 0; a < occ.size();) {
        std::size_t b = a;
        while (b < occ.size() && occ[b].first == occ[a].first) {
            std::size_t e = b;
            while (e < occ.size() && occ[e] == occ[b]) ++e;
            d.row.push_back(occ[b].second);
            d.times.push_back(static_cast<double>(e - b));
            b = e;
        }
        d.start.push_back(d.row.size());
        DecodeKmer(occ[a].first, s.alphabet, k, sym.data());
        d.symbols.insert(d.symbols.end(), sym.begin(), sym.end());
        a = b;
    }
    return d;
}

// The walk of the k-mer tree.  level[j] holds the distinct k-mers within
// budget of the current prefix of length j, with their mismatches so far.
class MismatchWalk {
public:
    MismatchWalk(const DistinctKmers& d, std::size_t n, std::uint32_t alphabet, int k, int m,
                 bool revcomp, BatchWriter& out, Ticker& tick)
        : d_(d), alphabet_(alphabet), k_(k), m_(m), revcomp_(revcomp), out_(out), tick_(tick),
          ids_(static_cast<std::size_t>(k) + 1), miss_(static_cast<std::size_t>(k) + 1),
          prefix_(static_cast<std::size_t>(k)), acc_(n, 0.0)
    {
        for (std::size_t i = 0; i < d.count(); ++i) {
            ids_[0].push_back(static_cast<std::uint32_t>(i));
            miss_[0].push_back(0);
        }
    }

    void Run()
    {
        if (!ids_[0].empty()) Visit(0, 0);
    }

private:
    void Visit(int j, std::uint64_t code)
    {
        if (j == k_) {
            Leaf(code);
            return;
        }
        // These references survive the recursion because deeper calls write only to deeper levels
        // and the outer vectors keep their size.
        const std::vector<std::uint32_t>& ids = ids_[static_cast<std::size_t>(j)];
        const std::vector<int>& miss = miss_[static_cast<std::size_t>(j)];
        std::vector<std::uint32_t>& cids = ids_[static_cast<std::size_t>(j) + 1];
        std::vector<int>& cmiss = miss_[static_cast<std::size_t>(j) + 1];
        for (std::uint32_t a = 0; a < alphabet_; ++a) {
            cids.clear();
            cmiss.clear();
            for (std::size_t e = 0; e < ids.size(); ++e) {
                const int mm = miss[e] + (d_.symbols[ids[e] * static_cast<std::size_t>(k_) +
                                                     static_cast<std::size_t>(j)] != a);
                // Mismatches never decrease further down, so a k-mer dropped here cannot return
                // below this prefix.
                if (mm > m_) continue;
                cids.push_back(ids[e]);
                cmiss.push_back(mm);
            }
            tick_.Add(ids.size() + 1);
            if (cids.empty()) continue;
            prefix_[static_cast<std::size_t>(j)] = a;
            // The code is built as in CollectKmers, first symbol most significant, so Leaf can
            // compare it with its reverse complement.
            Visit(j + 1, code * alphabet_ + a);
        }
    }

    void Leaf(std::uint64_t code)
    {
        // Of a k-mer and its reverse complement only the one with the smaller code is written.
        // Returning before acc_ is touched keeps it zero.
        if (revcomp_ && ReverseComplementCode(code, k_) < code) return;
        touched_.clear();
        for (std::uint32_t id : ids_[static_cast<std::size_t>(k_)]) {
            for (std::size_t o = d_.start[id]; o < d_.start[id + 1]; ++o) {
                const std::uint32_t r = d_.row[o];
                // Counts in times are at least 1, so a zero here means the row is new to this leaf
                // and enters touched_ just once.
                if (acc_[r] == 0) touched_.push_back(r);
                acc_[r] += d_.times[o];
            }
        }
        // The rows in order: a scan of the counts when the leaf touches a
        // good share of the sequences, else a sort of those it touches.
        if (touched_.size() * 16 >= acc_.size()) {
            for (std::uint32_t r = 0; r < acc_.size(); ++r) {
                if (acc_[r] == 0) continue;
                out_.Add(r, acc_[r]);
                // The next leaf relies on this reset, both for its sums and for spotting new rows.
                // With 1600 sequences this scan is chosen from 100 touched rows upward.
                acc_[r] = 0;
            }
        } else {
            std::sort(touched_.begin(), touched_.end());
            for (std::uint32_t r : touched_) {
                out_.Add(r, acc_[r]);
                acc_[r] = 0;
            }
        }
        out_.Close(prefix_.data());
        tick_.Add(touched_.size());
    }

    // The k-mers, writer and ticker are held by reference and must outlive the walk.
    const DistinctKmers& d_;
    std::uint32_t alphabet_;
    int k_, m_;
    bool revcomp_;
    BatchWriter& out_;
    Ticker& tick_;
    std::vector<std::vector<std::uint32_t>> ids_;
    std::vector<std::vector<int>> miss_;
    std::vector<std::uint32_t> prefix_;
    std::vector<double> acc_;
    std::vector<std::uint32_t> touched_;
};

}  // namespace

void MismatchFeatures(const SeqSet& s, int k, int m, bool revcomp, FeatureSink& sink, Ticker& tick)
{
    TOLMARIC_CHECK(k >= 1 && m >= 0);
    CheckSeqSet(s, revcomp);
    // This must precede CollectKmers, whose code arithmetic would otherwise wrap around and merge
    // different k-mers.
    if (!KmerCodeFits(s.alphabet, k)) {
        throw input_error("k-mers of length " + std::to_string(k) + " over " +
                          std::to_string(s.alphabet) + " symbols do not fit 64-bit codes");
    }
    const DistinctKmers d = CollectKmers(s, k, revcomp, tick);
    BatchWriter out(sink, static_cast<std::size_t>(k));
    // Two k-mers differ in at most k places, so capping m at k changes no result.
    MismatchWalk walk(d, s.n, s.alphabet, k, std::min(m, k), revcomp, out, tick);
    walk.Run();
    out.Flush();
}

}  // namespace tolmaric
