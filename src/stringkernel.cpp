#include "stringkernel.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "thread_pool.h"
#include "make_weight.h"

namespace {

// Intervals of PrecomputeVal and positions of Compute_K between two
// progress reports: each costs up to a few microseconds on long texts
// (random reads of the index), so a report comes every few milliseconds.
const unsigned kTickStride = 1u << 14;

}  // namespace

StringKernel::StringKernel() : esa(), weigher(), val(), lvs(), verb(0), tick(nullptr) {}

StringKernel::StringKernel(const unsigned& size, unsigned* text, int type, double param, int verb,
                           tolmaric::Poll* poll)
    : esa(), weigher(), val(), lvs(), verb(verb), tick(poll, 0, kTickStride)
{
    // An invalid type is refused before the index is built.  The index
    // checks the text contract and throws before building anything on a
    // text that breaks it; no storage of it survives a throw.
    Weigh(type, param);
    esa.reset(new ESA(size, text, verb, poll));
    val.reset(new double[esa->size + 1]);  // undefined until PrecomputeVal() clears it
}

StringKernel::StringKernel(ESA* esa_, int type, double param, int verb)
    : esa(esa_), weigher(), val(), lvs(), verb(verb), tick(nullptr)
{
    Weigh(type, param);
    val.reset(new double[esa->size + 1]);
}

void StringKernel::Weigh(int type, double param)
{
    weigher = tolmaric::MakeWeight(type, param);
    if (!weigher) throw tolmaric::input_error("Invalid substring weighting function!");
}

StringKernel::~StringKernel()
{
    // Release order: index, interval values, leaf values, weighting object.
    esa.reset();
    val.reset();
    lvs.reset();
    weigher.reset();
}

int StringKernel::Set_Lvs()
{
    const unsigned size = esa->size;
    lvs.reset();
    unit_leaves = false;
    // A failed allocation throws std::bad_alloc ("lvs != 0" always holds).
    lvs.reset(new double[size + 1]);
    // In blocks, so that a long text reports between them.
    for (unsigned long long r0 = 0; r0 <= size; r0 += kTickStride) {
        const unsigned long long r1 = std::min<unsigned long long>(r0 + kTickStride, size + 1ull);
        for (unsigned long long r = r0; r < r1; ++r) lvs[r] = static_cast<double>(r);
        tick.Add(r1 - r0);
    }
    unit_leaves = true;
    return 0;
}

int StringKernel::Set_Lvs(const double* leafWeight, const unsigned* len, const unsigned& m)
{
    TOLMARIC_CHECK(m >= 1);
    const unsigned size = esa->size;
    // clen[s] = end (exclusive) of string s in the text.
    std::vector<unsigned> clen(m);
    unsigned long long sum = 0;
    for (unsigned s = 0; s < m; ++s) {
        sum += len[s];
        clen[s] = static_cast<unsigned>(sum);
    }
    TOLMARIC_CHECK_MSG(sum == size && clen[m - 1] == esa->size, "clen[m - 1] == esa->size");

    lvs.reset();
    unit_leaves = false;
    lvs.reset(new double[size + 1]);
    lvs[0] = 0.0;
    for (unsigned r = 0; r < size; ++r) {
        // The string holding position suftab[r] is the first whose end lies
        // beyond it.
        const unsigned pos = esa->suftab[r];
        const unsigned s = static_cast<unsigned>(
            std::upper_bound(clen.begin(), clen.end(), pos) - clen.begin());
        lvs[r + 1] = lvs[r] + leafWeight[s];
    }
    return 0;
}

int StringKernel::PrecomputeVal()
{
    TOLMARIC_CHECK_MSG(val != nullptr, "val != 0");
    TOLMARIC_CHECK_MSG(lvs != nullptr, "lvs != 0");
    TOLMARIC_CHECK(weigher != nullptr);
    const unsigned size = esa->size;
    std::fill(val.get(), val.get() + size + 1, 0.0);
    // A text of the sentinel alone has a single suffix and no lcp-interval:
    // val stays 0.
    if (size < 2) return 0;
    IterativeCompute(0, size - 1);
    return 0;
}

int StringKernel::IterativeCompute(const unsigned& left, const unsigned& right)
{
    TOLMARIC_CHECK(left < right);
    typedef std::pair<unsigned, unsigned> Interval;
    std::deque<Interval> queue;
    std::vector<Interval> list;
    const unsigned size = esa->size;
    double weight = 0.0;

    // Only a sentinel before the end of the text starts a suffix that can
    // lie in an lcp-interval (the last suffix is a singleton); without one
    // the test below never holds and its two reads per child are skipped.
    bool inner_sentinel = false;
    for (unsigned p = 0; p + 1 < size && !inner_sentinel; ++p) inner_sentinel = (esa->text[p] == SENTINEL);

    // 1. The children of the start interval (no sentinel test here).
    esa->GetChildIntervals(left, right, list);
    for (const Interval& c : list) queue.push_back(c);

    // 2. Breadth first: each interval adds its own run of lengths
    //    p + 1 .. c to the value inherited from its parent.
    while (!queue.empty()) {
        tick.Add();
        const unsigned i = queue.front().first;
        const unsigned j = queue.front().second;
        queue.pop_front();

        // Parent lcp value: the larger lcp at the two boundaries.
        const unsigned lcp_i = esa->lcptab[i];
        const unsigned lcp_j1 = (j == size - 1) ? 0u : esa->lcptab[j + 1];
        const unsigned p = std::max(lcp_i, lcp_j1);
        unsigned c = 0;
        esa->GetLcp(i, j, c);
        weigher->ComputeWeight(p, c, weight);

        unsigned x = 0;
        esa->childtab.l_idx(i, j, x);
        val[x] = (lvs[j + 1] - lvs[i]) * weight + val[x];

        list.clear();
        esa->GetChildIntervals(i, j, list);
        for (const Interval& ch : list) {
            // Suffixes that begin with the sentinel symbol (possible only
            // when the text holds it before its end) cannot be matched by
            // any sequence: leave out their whole subtree.
            if (inner_sentinel && esa->text[esa->suftab[ch.first]] == SENTINEL) continue;
            unsigned cx = 0;
            esa->childtab.l_idx(ch.first, ch.second, cx);
            val[cx] = val[x];
            queue.push_back(ch);
        }
    }
    return 0;
}

int StringKernel::Compute_K(unsigned* x, const unsigned& x_len, double& value)
{
    return Compute_K(x, x_len, value, tick);
}

int StringKernel::Compute_K(unsigned* x, const unsigned& x_len, double& value,
                            tolmaric::Ticker& tick) const
{
    TOLMARIC_CHECK(weigher != nullptr && lvs != nullptr && val != nullptr);
    value = 0.0;
    if (x_len == 0) return 0;
    // A text of the sentinel alone shares no substring with any sequence
    // (sequences hold no sentinel) and has no root interval to start from.
    if (esa->size < 2) return 0;

    unsigned lb = 0, rb = esa->size - 1;  // where the next match starts
    unsigned offset = 0;                  // leading symbols known to occur
    unsigned i = 0, j = 0, matched_len = 0;
    unsigned floor_i = 0, floor_j = 0, floor_len = 0;
    unsigned firstlIndex = 0;
    double weight = 0.0;

    for (unsigned p = 0; p < x_len; ++p) {
        tick.Add();
        // 1. Longest prefix of x[p..] in the text, skipping `offset` symbols.
        esa->ExactSuffixMatch(lb, rb, offset, &x[p], x_len - p, i, j, matched_len,
                              floor_i, floor_j, floor_len);
        // 2. The next position restarts from the floor's suffix link.
        esa->GetSuflink(floor_i, floor_j, lb, rb);
        TOLMARIC_CHECK((floor_j - floor_i) <= (rb - lb));
        // 3. The floor's entry in val covers the lengths 1..floor_len.
        esa->childtab.l_idx(floor_i, floor_j, firstlIndex);
        TOLMARIC_CHECK(firstlIndex > floor_i && firstlIndex <= floor_j);
        TOLMARIC_CHECK(floor_len <= matched_len);
        // 4. Lengths floor_len + 1 .. matched_len all occur at ranks i..j.
        weigher->ComputeWeight(floor_len, matched_len, weight);
        const double occ = unit_leaves ? static_cast<double>(j + 1 - i) : lvs[j + 1] - lvs[i];
        const double term = occ * weight + val[firstlIndex];
        value = term + value;
        offset = (matched_len == 0) ? 0u : matched_len - 1;
    }
    return 0;
}

void ComputeKOnThreads(StringKernel& sk, unsigned* const* seqs, const unsigned* lens, unsigned n,
                       double* out, unsigned threads, tolmaric::Poll* poll)
{
    sk.ShareIndex();
    double total = 0;
    for (unsigned k = 0; k < n; ++k) total += lens[k] + 1.0;
    const unsigned workers = tolmaric::PoolThreads(threads, static_cast<std::size_t>(n));
    const double target = total / (workers * 48.0);
    std::vector<unsigned> starts;
    double acc = 0;
    for (unsigned k = 0; k < n; ++k) {
        if (starts.empty() || acc >= target) {
            starts.push_back(k);
            acc = 0;
        }
        acc += lens[k] + 1.0;
    }
    starts.push_back(n);
    tolmaric::ParallelFor(threads, starts.size() - 1, poll, total,
                          [&](std::size_t run, tolmaric::Worker& w) {
        tolmaric::Ticker tick(w.poll(), 0, 1u << 14);
        std::uint64_t done = 0;
        for (unsigned k = starts[run]; k < starts[run + 1]; ++k) {
            sk.Compute_K(seqs[k], lens[k], out[k], tick);
            done += lens[k] + 1u;
        }
        w.Done(done);
    });
}

