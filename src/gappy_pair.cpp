/*
 * Counts gapped k-mer pairs by sorting rather than hashing. A rolling code gives the k-mer at
 * every position of a sequence, and each two codes at an allowed gap become one record. Columns
 * are written only after one sort over the records of the whole set, since until then a feature's
 * records lie scattered across sequences.
 */
#include "gappy_pair.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "errors.h"
#include "progress.h"

namespace tolmaric {

namespace {

struct PairOcc {
    std::uint64_t u, v;
    std::uint32_t g, seq;
    bool operator<(const PairOcc& o) const
    {
        // seq comes last, so within a feature the records of one sequence are adjacent and can be
        // counted as a run.
        return std::tie(u, g, v, seq) < std::tie(o.u, o.g, o.v, o.seq);
    }
    bool SameFeature(const PairOcc& o) const { return u == o.u && g == o.g && v == o.v; }
};

}  // namespace

void GappyPairFeatures(const SeqSet& s, int k, int m, bool revcomp, FeatureSink& sink, Ticker& tick)
{
    TOLMARIC_CHECK(k >= 1 && m >= 0);
    CheckSeqSet(s, revcomp);
    if (!KmerCodeFits(s.alphabet, k)) {
        throw input_error("k-mers of length " + std::to_string(k) + " over " +
                          std::to_string(s.alphabet) + " symbols do not fit 64-bit codes");
    }
    const std::uint64_t A = s.alphabet;
    std::uint64_t top = 1;
    // top ends as A^(k-1), so code % top drops the oldest symbol. With A = 4 and k = 3, top is 16,
    // and code 6 (symbols 0,1,2) followed by symbol 3 gives 6 * 4 + 3 = 27 (1,2,3).
    for (int j = 1; j < k; ++j) top *= A;
    const std::size_t K = static_cast<std::size_t>(k);

    // 1. The k-mer code at each position, then every (u, g, v) occurrence.
    std::vector<PairOcc> occ;
    std::vector<std::uint64_t> codes;
    for (std::size_t i = 0; i < s.n; ++i) {
        const std::size_t len = s.lens[i];
        // Also keeps len - K + 1 from wrapping around, as both are unsigned.
        if (len < 2 * K) continue;
        codes.assign(len - K + 1, 0);
        std::uint64_t code = 0;
        for (std::size_t p = 0; p < len; ++p) {
            code = (code % top) * A + static_cast<std::uint64_t>(s.seqs[i][p]);
            if (p + 1 >= K) codes[p + 1 - K] = code;
        }
        for (std::size_t p = 0; p + 2 * K <= len; ++p) {
            for (std::size_t g = 0; g <= static_cast<std::size_t>(m) && p + 2 * K + g <= len; ++g) {
                PairOcc o{codes[p], codes[p + K + g], static_cast<std::uint32_t>(g),
                          static_cast<std::uint32_t>(i)};
                if (revcomp) {
                    const std::uint64_t ru = ReverseComplementCode(o.v, k);
                    const std::uint64_t rv = ReverseComplementCode(o.u, k);
                    if (ru == o.u && rv == o.v) {
                        // This push and the common one below make the two counts.
                        occ.push_back(o);  // a palindromic feature counts twice
                    } else if (std::tie(ru, rv) < std::tie(o.u, o.v)) {
                        o.u = ru;
                        o.v = rv;
                    }
                }
                occ.push_back(o);
            }
        }
        tick.Add(len * static_cast<std::size_t>(m + 1));
    }
    std::sort(occ.begin(), occ.end());
    tick.Add(occ.size());

    // 2. Runs of one feature are columns.
    BatchWriter out(sink, 2 * K);
    std::vector<std::uint32_t> label(2 * K);
    for (std::size_t a = 0; a < occ.size();) {
        std::size_t b = a;
        while (b < occ.size() && occ[b].SameFeature(occ[a])) {
            std::size_t e = b;
            while (e < occ.size() && occ[e].SameFeature(occ[b]) && occ[e].seq == occ[b].seq) ++e;
            // [b, e) is one sequence's part of the run, so its length is the count.
            out.Add(occ[b].seq, static_cast<double>(e - b));
            b = e;
        }
        DecodeKmer(occ[a].u, s.alphabet, k, label.data());
        DecodeKmer(occ[a].v, s.alphabet, k, label.data() + K);
        out.Close(label.data(), occ[a].g);
        a = b;
    }
    out.Flush();
}

}  // namespace tolmaric
