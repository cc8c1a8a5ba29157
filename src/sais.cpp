// SA-IS: suffix sorting by induced sorting (Nong, Zhang and Chan).
//
// Terms.  Suffix i is S-type if it is smaller than suffix i+1, L-type if it
// is larger; the suffix n-1 is always L-type because the end of the text is
// smaller than every key.  Suffix i > 0 is LMS (left-most S) if it is S-type
// and suffix i-1 is L-type.  The end of the text acts as a virtual LMS
// suffix at position n, the smallest of all; it is never stored, its one
// effect (placing suffix n-1 first among the L-type suffixes of its bucket)
// is applied explicitly before every left-to-right pass.
//
// One level:
//  1. Put the LMS suffixes at the ends of their buckets, induce the L-type
//     suffixes left to right, then the S-type suffixes right to left.  The
//     LMS suffixes then appear sorted by their LMS substrings (the text from
//     one LMS position to the next, both included).
//  2. Name the LMS substrings by rank, equal substrings sharing a name; the
//     names in text order form the reduced text, at most half as long.  If
//     some names repeat, sort the reduced text recursively; otherwise its
//     suffix array is the inverse of the names.
//  3. Put the LMS suffixes, now in their final order, at the ends of their
//     buckets and induce the L-type and S-type suffixes once more.
//
// Storage.  Positions are below 2^30, which leaves the two top bits of an
// entry of sa free as flags: kFlagS marks an entry written by the
// right-to-left pass (an S-type suffix), so that the pass knows the type of
// each suffix it reads without a type table; kFlagLms marks, in step 1, the
// LMS suffixes found by that pass.  An empty slot is 0: suffix 0 has no
// predecessor to induce, so an induction pass treats both alike.  The
// reduced text is stored in the top n1 words of sa and its suffix array in
// the bottom n1 words (n1 <= n/2), the LMS substring lengths and names in
// between, at slot n1 + i/2 for LMS position i (LMS positions are at least
// two apart).  The words between the two halves are free while the reduced
// text is sorted and hold its bucket tables when they fit.
#include "sais.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "progress.h"
#include "sort_limits.h"

// The induction passes read the text at the positions held a little further
// along sa; fetching those keys (and, for large alphabets, their bucket
// pointers) ahead hides most of the cache misses.  The passes are kept out
// of line: inlined into the level's long body they run slower.
#if defined(__GNUC__) || defined(__clang__)
#define TOLMARIC_SAIS_PREFETCH(addr) __builtin_prefetch(addr)
#define TOLMARIC_SAIS_NOINLINE __attribute__((noinline))
#else
#define TOLMARIC_SAIS_PREFETCH(addr) ((void)0)
#define TOLMARIC_SAIS_NOINLINE
#endif

namespace tolmaric {
namespace {

const unsigned kMaxLength = kMaxSortLength;
const unsigned kFlagS = 0x80000000u;
const unsigned kFlagLms = 0x40000000u;
const unsigned kPosMask = 0x3FFFFFFFu;
const unsigned kAhead = 32;               // slots of look-ahead of the prefetch
const unsigned kCachedAlphabet = kKeySpace;  // bucket tables up to this size stay in cache
const unsigned kSmallAlphabet = 256;         // counted in four tables in turn
const unsigned kFewLms = 32;                 // at most n / kFewLms LMS suffixes are few
// The passes report to the ticker once every kTickBlock slots.
const unsigned kTickBlock = 1u << 16;
inline void tick(Ticker& t, unsigned i)
{
    if ((i & (kTickBlock - 1)) == 0) t.Add(kTickBlock);
}

// The keys of the caller's text, packed into bytes or 16-bit words; or a
// reduced text, names 0..k-1 in words.
template <class T>
struct PackedText {
    const T* p;
    unsigned operator[](unsigned i) const { return p[i]; }
    const void* at(unsigned i) const { return p + i; }
};

// The bucket tables of one level over keys 0..k-1: the symbol counts and one
// moving pointer per key.  When both do not fit in the spare words handed
// down by the caller and the alphabet is large, only the pointer table is
// kept and the counts are taken again from the text for every pass (a
// sequential scan), which bounds the tables of a recursion level by 4 bytes
// per symbol of its text.
template <class Text>
class Buckets {
public:
    Buckets(Text s, unsigned n, unsigned k, unsigned* spare, unsigned spare_len)
        : s_(s), n_(n), k_(k), spare_(spare), spare_len_(spare_len)
    {
        acquire();
    }

    // Pointer table set to the first slot of every bucket.
    unsigned* heads()
    {
        load_counts();
        unsigned sum = 0;
        for (unsigned c = 0; c < k_; ++c) {
            const unsigned x = cnt_[c];
            ptr_[c] = sum;
            sum += x;
        }
        return ptr_;
    }

    // Pointer table set to one past the last slot of every bucket.
    unsigned* tails()
    {
        load_counts();
        unsigned sum = 0;
        for (unsigned c = 0; c < k_; ++c) {
            sum += cnt_[c];
            ptr_[c] = sum;
        }
        return ptr_;
    }

    // Frees the tables (while a reduced text is sorted); acquire() rebuilds them.
    void release()
    {
        std::vector<unsigned>().swap(own_);
        cnt_ = ptr_ = nullptr;
    }

    void acquire()
    {
        const bool both = k_ <= spare_len_ / 2 || k_ <= std::max(n_ / 4, kCachedAlphabet);
        if (both && k_ <= spare_len_ / 2) {
            cnt_ = spare_;
            ptr_ = spare_ + k_;
        } else if (both) {
            own_.assign(2 * static_cast<std::size_t>(k_), 0u);
            cnt_ = own_.data();
            ptr_ = cnt_ + k_;
        } else if (k_ <= spare_len_) {
            ptr_ = spare_;
        } else {
            own_.assign(k_, 0u);
            ptr_ = own_.data();
        }
        counted_ = both;
        if (both) count_into(cnt_);
    }

private:
    // Without a count table, the counts are built in the pointer table itself.
    void load_counts()
    {
        if (counted_) return;
        count_into(ptr_);
        cnt_ = ptr_;
    }

    // cnt[0..k-1] = the number of each key.  A run of one key would make
    // every increment wait for the one before; small alphabets count into
    // four tables in turn.
    void count_into(unsigned* cnt) const
    {
        if (k_ <= kSmallAlphabet) {
            unsigned part[4][kSmallAlphabet] = {};
            unsigned i = 0;
            for (; i + 4 <= n_; i += 4) {
                ++part[0][s_[i]];
                ++part[1][s_[i + 1]];
                ++part[2][s_[i + 2]];
                ++part[3][s_[i + 3]];
            }
            for (; i < n_; ++i) ++part[0][s_[i]];
            for (unsigned c = 0; c < k_; ++c) cnt[c] = part[0][c] + part[1][c] + part[2][c] + part[3][c];
            return;
        }
        std::fill(cnt, cnt + k_, 0u);
        for (unsigned i = 0; i < n_; ++i) ++cnt[s_[i]];
    }

    Text s_;
    unsigned n_, k_;
    unsigned* spare_;
    unsigned spare_len_;
    std::vector<unsigned> own_;
    unsigned* cnt_ = nullptr;
    unsigned* ptr_ = nullptr;
    bool counted_ = false;
};

// in_run(s, n, p, c): whether s[p..p+7] (s[p..p+3] for texts of words) are
// all c.  Computed without a branch on each key: in a text without long
// runs a test key by key would mispredict whenever two neighbours are equal.
template <class Text>
inline bool in_run(Text s, unsigned n, unsigned p, unsigned c)
{
    if (n - p < 4) return false;
    return (s[p] == c) & (s[p + 1] == c) & (s[p + 2] == c) & (s[p + 3] == c);
}

inline bool in_run(PackedText<unsigned char> s, unsigned n, unsigned p, unsigned c)
{
    if (n - p < 8) return false;
    std::uint64_t w;
    std::memcpy(&w, s.p + p, 8);
    return w == c * 0x0101010101010101ull;
}

// Calls f(i) for every LMS position i, from the right end to the left.
template <class Text, class F>
void for_each_lms_backward(Text s, unsigned n, F f)
{
    unsigned c1 = s[n - 1];
    bool s1 = false;  // suffix n-1 is L-type
    for (unsigned i = n - 1; i-- > 0;) {
        const unsigned c0 = s[i];
        // Inside a run of one key the type stays and no LMS position lies;
        // elsewhere the type is the comparison alone, with no chain through
        // the type before it.
        if (c0 == c1) continue;
        const bool s0 = c0 < c1;
        if (s1 && !s0) f(i + 1);
        c1 = c0;
        s1 = s0;
    }
}

// Interleaved runs.  When several runs of one key c0 lie in the text, the
// suffixes inside them that share their first symbols sort together, and
// an induction pass that reads one of them puts its left neighbour into
// bucket c0 a fixed distance ahead, then does the same for the slots read
// next, one by one, each waiting for the bucket pointer the one before
// stored.  These two copy such slots with the pointer held in a register,
// until a slot read induces elsewhere or nothing; they are called, out of
// line, only after a slot inside a run of c0 has induced into bucket c0,
// and only in texts with many long runs (many_runs()).
//
// In both copies, the slots read next lie in bucket c0 as well, up to the
// slot last written (the copy stays ahead of the reading), so they hold
// suffixes with key c0: one whose left neighbour has key c0 too has a left
// neighbour of its own type, L-type in induce_l (an LMS seed there is
// preceded by a larger key), S-type in induce_s for the entries this pass
// wrote.
//
// induce_l: slot i induced into bucket c0 and *head is the next free slot
// there; returns the last slot read.
template <class Text>
TOLMARIC_SAIS_NOINLINE unsigned copy_runs_l(Text s, unsigned* sa, unsigned n, unsigned i, unsigned* head, unsigned c0,
                                            Ticker& t)
{
    unsigned h = *head;
    while (i + 1 < n) {
        const unsigned q = sa[i + 1];
        if (q == 0 || s[q - 1] != c0) break;
        ++i;
        tick(t, i);
        sa[h++] = q - 1;
    }
    *head = h;
    return i;
}

// induce_s: the same, right to left, for the S-type suffixes (flagged)
// whose left neighbours have key c0; *tail is the last slot written in
// bucket c0.
template <class Text>
TOLMARIC_SAIS_NOINLINE unsigned copy_runs_s(Text s, unsigned* sa, unsigned i, unsigned* tail, unsigned c0, Ticker& t)
{
    unsigned d = *tail;
    while (i > 0) {
        const unsigned w = sa[i - 1];
        const unsigned q = w & kPosMask;
        if (!(w & kFlagS) || q == 0 || s[q - 1] != c0) break;
        --i;
        tick(t, i);
        sa[i] = q;
        sa[--d] = (q - 1) | kFlagS;
    }
    *tail = d;
    return i;
}

// induce_s over a run of L-type suffixes laid out by induce_l: the slots
// read next that hold L-type suffixes (no flag) preceded by L-type ones
// induce nothing; steps over them without the look-ahead of the pass and
// returns the last slot stepped over.
template <class Text>
TOLMARIC_SAIS_NOINLINE unsigned skip_l_s(Text s, const unsigned* sa, unsigned i, Ticker& t)
{
    while (i > 0) {
        const unsigned w = sa[i - 1];
        if ((w & kFlagS) || w == 0 || s[w - 1] < s[w]) break;
        --i;
        tick(t, i);
    }
    return i;
}

// Left-to-right pass: every L-type suffix j-1 is placed at the head of its
// bucket when suffix j is read.  The entries read are LMS seeds and L-type
// suffixes (no flags); for them suffix j-1 is L-type exactly when
// key(j-1) >= key(j) (an LMS suffix is preceded by a larger key).
template <bool kLargeAlphabet, bool kRuns, class Text>
TOLMARIC_SAIS_NOINLINE void induce_l(Text s, unsigned* sa, unsigned n, unsigned* head, Ticker& t)
{
    sa[head[s[n - 1]]++] = n - 1;  // induced by the end of the text
    for (unsigned i = 0; i < n; ++i) {
        tick(t, i);
        if (i + 2 * kAhead < n) {
            const unsigned a = sa[i + 2 * kAhead];
            TOLMARIC_SAIS_PREFETCH(s.at(a - (a != 0)));
        }
        if (kLargeAlphabet && i + kAhead < n) {
            const unsigned a = sa[i + kAhead];
            TOLMARIC_SAIS_PREFETCH(head + s[a - (a != 0)]);
        }
        const unsigned j = sa[i];
        if (j == 0) continue;
        const unsigned c0 = s[j - 1];
        if (c0 >= s[j]) {
            unsigned h = head[c0]++;
            sa[h] = j - 1;
            if (h == i + 1) {
                // Slot i + 1 is read next, and each suffix of the run of c0
                // that ends at j - 1 puts its left neighbour into the slot
                // after its own, with nothing in between: lay the run out at
                // once (otherwise every step would wait for the one before).
                unsigned p = j - 1;
                while (p > 0 && s[p - 1] == c0) {
                    sa[++h] = --p;
                    tick(t, h);
                }
                head[c0] = h + 1;
                i = h - 1;  // slot h is read next: its left neighbour differs
                continue;
            }
            if (kRuns && in_run(s, n, j - 1, c0)) i = copy_runs_l(s, sa, n, i, head + c0, c0, t);
        }
    }
}

// Right-to-left pass: every S-type suffix j-1 is placed at the tail of its
// bucket when suffix j is read, flagged kFlagS so that its own reading knows
// it is S-type (then j-1 is S-type iff key(j-1) <= key(j); after an L-type j
// iff key(j-1) < key(j)).  Every slot of an S-type range is written before
// the pass reaches it, so the stale LMS seeds there are never read.  The
// flags are cleared as the entries are read; with kMarkLms an S-type suffix
// preceded by an L-type one is left flagged kFlagLms.
template <bool kMarkLms, bool kLargeAlphabet, bool kRuns, class Text>
TOLMARIC_SAIS_NOINLINE void induce_s(Text s, unsigned* sa, unsigned n, unsigned* tail, Ticker& t)
{
    for (unsigned i = n; i-- > 0;) {
        tick(t, i);
        if (i >= 2 * kAhead) {
            const unsigned a = sa[i - 2 * kAhead] & kPosMask;
            TOLMARIC_SAIS_PREFETCH(s.at(a - (a != 0)));
        }
        if (kLargeAlphabet && i >= kAhead) {
            const unsigned a = sa[i - kAhead] & kPosMask;
            TOLMARIC_SAIS_PREFETCH(tail + s[a - (a != 0)]);
        }
        const unsigned v = sa[i];
        unsigned j, c0;
        if (v & kFlagS) {
            j = v & kPosMask;
            sa[i] = j;
            if (j == 0) continue;
            c0 = s[j - 1];
            if (c0 > s[j]) {
                if (kMarkLms) sa[i] = j | kFlagLms;
                continue;
            }
        } else {
            j = v;
            if (j == 0) continue;
            c0 = s[j - 1];
            if (c0 >= s[j]) {
                if (kRuns && in_run(s, n, j - 1, c0)) i = skip_l_s(s, sa, i, t);
                continue;
            }
        }
        unsigned d = --tail[c0];
        if (d + 1 != i || j == 1 || s[j - 2] != c0) {
            sa[d] = (j - 1) | kFlagS;
            if (kRuns && in_run(s, n, j - 1, c0)) i = copy_runs_s(s, sa, i, tail + c0, c0, t);
            continue;
        }
        // Slot i - 1 is read next, and the run of c0 that ends at j - 1 is
        // S-type: each of its suffixes puts its left neighbour into the slot
        // before its own, read next.  Lay the run out at once, the flags
        // already cleared as reading them would, but the last.
        unsigned p = j - 1;
        sa[d] = p;
        for (;;) {
            --p;
            --d;
            tick(t, d);
            if (p == 0 || s[p - 1] != c0) break;
            sa[d] = p;
        }
        sa[d] = p | kFlagS;
        tail[c0] = d;
        i = d + 1;  // slot d is read next: its left neighbour differs
    }
}

// Whether runs of eight equal keys or more (four for texts of words)
// cover about a quarter of the text or more, judged at every 64th
// position.  Only then do the induction passes look for interleaved runs:
// elsewhere the test would cost more than it saves.
template <class Text>
bool many_runs(Text s, unsigned n)
{
    unsigned probes = 0, hits = 0;
    for (unsigned p = 0; p < n; p += 64) {
        ++probes;
        hits += in_run(s, n, p, s[p]);
    }
    return 4 * hits >= probes;
}

// The two passes of one induction; `runs`: see many_runs().
template <bool kMarkLms, class Text>
void induce(Text s, unsigned* sa, unsigned n, Buckets<Text>& b, bool large, bool runs, Ticker& t)
{
    if (large) {
        induce_l<true, false>(s, sa, n, b.heads(), t);
        induce_s<kMarkLms, true, false>(s, sa, n, b.tails(), t);
    } else if (runs) {
        induce_l<false, true>(s, sa, n, b.heads(), t);
        induce_s<kMarkLms, false, true>(s, sa, n, b.tails(), t);
    } else {
        induce_l<false, false>(s, sa, n, b.heads(), t);
        induce_s<kMarkLms, false, false>(s, sa, n, b.tails(), t);
    }
}

// The number of leading symbols that s[a..a+m-1] and s[b..b+m-1] share.
template <class Text>
unsigned common_prefix(Text s, unsigned a, unsigned b, unsigned m)
{
    unsigned d = 0;
    while (d < m && s[a + d] == s[b + d]) ++d;
    return d;
}

// Bytes are compared eight at a time.
inline unsigned common_prefix(PackedText<unsigned char> s, unsigned a, unsigned b, unsigned m)
{
    const unsigned char* x = s.p + a;
    const unsigned char* y = s.p + b;
    unsigned d = 0;
    for (; d + 8 <= m; d += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, x + d, 8);
        std::memcpy(&v, y + d, 8);
        if (u != v) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return d + static_cast<unsigned>(__builtin_ctzll(u ^ v)) / 8;
#else
            break;
#endif
        }
    }
    while (d < m && x[d] == y[d]) ++d;
    return d;
}

// Sorts few LMS substrings by comparing them, instead of the induction
// passes over the whole array.  Substring k starts at LMS position pos[k]
// (pos ascending, n1 of them) and ends at the next LMS position, both
// included; the last one ends with the end of the text, a symbol smaller
// than every key.  Two substrings compare symbol by symbol; when one is a
// proper prefix of the other, the shorter is the larger: its last symbol
// starts an S-type suffix where the longer one has an L-type suffix with
// the same key (the symbol before is larger in both, and in the longer one
// the position is no LMS position), and an L-type suffix is the smaller of
// two that start with one key.  Equal substrings (same length, same
// symbols) get equal names, and names in this order rank the LMS suffixes
// as the induced order does.
template <class Text>
class FewSubstrings {
public:
    FewSubstrings(Text s, unsigned n, const unsigned* pos, unsigned n1, std::uint64_t budget)
        : s_(s), n_(n), pos_(pos), n1_(n1), budget_(budget) {}

    // Sorts the substring numbers 0..n1-1 into order[] (buf: n1 more words
    // of work space).  Returns false, order undefined, once the symbols
    // compared exceed the budget: then the substrings are too long and too
    // alike for this to pay.
    bool sort(unsigned* order, unsigned* buf, Ticker& t)
    {
        for (unsigned k = 0; k < n1_; ++k) order[k] = k;
        // Insertion sort of short slices, then merges of doubling width
        // back and forth between order and buf.
        const unsigned kSlice = 16;
        for (unsigned lo = 0; lo < n1_; lo += kSlice) {
            const unsigned hi = std::min(n1_, lo + kSlice);
            for (unsigned i = lo + 1; i < hi; ++i) {
                const unsigned x = order[i];
                unsigned j = i;
                while (j > lo && compare(x, order[j - 1]) < 0) {
                    order[j] = order[j - 1];
                    --j;
                }
                order[j] = x;
            }
            if (!report(t)) return false;
        }
        unsigned* from = order;
        unsigned* to = buf;
        for (unsigned width = kSlice; width < n1_; width *= 2) {
            for (unsigned lo = 0; lo < n1_; lo += 2 * width) {
                const unsigned mid = std::min(n1_, lo + width), hi = std::min(n1_, lo + 2 * width);
                unsigned a = lo, b = mid, o = lo;
                while (a < mid && b < hi) to[o++] = compare(from[b], from[a]) < 0 ? from[b++] : from[a++];
                while (a < mid) to[o++] = from[a++];
                while (b < hi) to[o++] = from[b++];
                if (!report(t)) return false;
            }
            std::swap(from, to);
        }
        if (from != order) std::copy(from, from + n1_, order);
        return true;
    }

    // Negative, zero or positive as substring a sorts before, with or after b.
    int compare(unsigned a, unsigned b)
    {
        const unsigned pa = pos_[a], pb = pos_[b];
        const unsigned la = length(a), lb = length(b);
        const unsigned m = std::min(la, lb);
        // Symbols of the text only: the end of the text lies at offset n - p.
        const unsigned real = std::min(m, std::min(n_ - pa, n_ - pb));
        const unsigned d = common_prefix(s_, pa, pb, real);
        spent_ += d + 1;
        if (d < real) return s_[pa + d] < s_[pb + d] ? -1 : 1;
        if (real < m) return pa + d == n_ ? -1 : 1;  // one reached the end of the text
        if (la == lb) return 0;
        return la < lb ? 1 : -1;
    }

private:
    // Hands the symbols compared since the last call to the ticker; false
    // once the budget is spent.
    bool report(Ticker& t)
    {
        t.Add(spent_ - reported_);
        reported_ = spent_;
        return spent_ <= budget_;
    }

    unsigned length(unsigned k) const { return (k + 1 < n1_ ? pos_[k + 1] : n_) - pos_[k] + 1; }

    Text s_;
    unsigned n_;
    const unsigned* pos_;
    unsigned n1_;
    std::uint64_t budget_;
    std::uint64_t spent_ = 0;
    std::uint64_t reported_ = 0;
};

template <class Text>
void sais_level(Text s, unsigned* sa, unsigned n, unsigned k, unsigned* spare, unsigned spare_len, Ticker& t);

// Step 1 and 2 of a level whose n1 LMS suffixes are few (n1 <= n / kFewLms,
// keys below k <= kSmallAlphabet), placed at the ends of their buckets in
// sa (tail: the bucket pointers after the placement), the rest of sa 0.
// Sorts the LMS substrings by comparison and the reduced text if needed;
// leaves the LMS suffixes sorted in sa[0..n1-1] and the rest of sa 0, and
// returns true.  Gives up when the comparisons cost more than two symbols
// per symbol of text: then sa is all 0 and false is returned.
//
// Work space in sa: the LMS positions in text order at n - 2 n1, the
// reduced text at n - n1, the sorted substring numbers (then the reduced
// suffix array) at 0 and the merge buffer (then the bucket tables of the
// reduced text) at n1.
template <class Text>
bool sort_few_lms(Text s, unsigned* sa, unsigned n, unsigned n1, unsigned k, Buckets<Text>& b, const unsigned* tail,
                  Ticker& t)
{
    // The seeds of bucket c fill the slots from tail[c] to the bucket's end.
    unsigned first[kSmallAlphabet];
    std::copy(tail, tail + k, first);
    const unsigned* end = b.tails();
    unsigned m = 0;
    for (unsigned c = 0; c < k; ++c) {
        for (unsigned j = first[c]; j < end[c]; ++j) {
            const unsigned v = sa[j];
            sa[j] = 0;
            sa[m++] = v;  // m <= j
        }
    }
    TOLMARIC_CHECK(m == n1);
    std::sort(sa, sa + n1);
    unsigned* pos = sa + (n - 2 * n1);
    std::copy(sa, sa + n1, pos);

    FewSubstrings<Text> few(s, n, pos, n1, 2 * static_cast<std::uint64_t>(n));
    if (!few.sort(sa, sa + n1, t)) {
        std::fill(sa, sa + 2 * n1, 0u);
        std::fill(pos, pos + n1, 0u);
        return false;
    }
    unsigned* s1 = sa + (n - n1);
    unsigned names = 0;
    for (unsigned r = 0; r < n1; ++r) {
        if (r == 0 || few.compare(sa[r - 1], sa[r]) != 0) ++names;
        s1[sa[r]] = names - 1;
    }
    if (names < n1) {
        sais_level(PackedText<unsigned>{s1}, sa, n1, names, sa + n1, n - 3 * n1, t);
    } else {
        for (unsigned r = 0; r < n1; ++r) sa[s1[r]] = r;
    }
    for (unsigned r = 0; r < n1; ++r) sa[r] = pos[sa[r]];
    std::fill(sa + n1, sa + 3 * n1, 0u);
    std::fill(pos, sa + n, 0u);
    return true;
}

// Sorts the suffixes of s[0..n-1] (n >= 2, keys below k) into sa[0..n-1];
// spare[0..spare_len-1] are words of no other use during the call.
template <class Text>
void sais_level(Text s, unsigned* sa, unsigned n, unsigned k, unsigned* spare, unsigned spare_len, Ticker& t)
{
    Buckets<Text> b(s, n, k, spare, spare_len);
    const bool large = k > kCachedAlphabet;
    const bool runs = !large && many_runs(s, n);

    // Step 1: sort the LMS substrings.
    std::fill(sa, sa + n, 0u);
    unsigned* tail = b.tails();
    unsigned n1 = 0;
    for_each_lms_backward(s, n, [&](unsigned i) {
        sa[--tail[s[i]]] = i;
        ++n1;
    });
    // With one LMS suffix (or none: a run, a descending text) the seeds are
    // already where step 3 puts them: only the last induction is left.
    // Few LMS suffixes (a text of long runs) are sorted by comparison,
    // which spares the whole-array passes of steps 1 and 2.
    bool few = false;
    if (n1 > 1 && n1 <= n / kFewLms && k <= kSmallAlphabet) {
        few = sort_few_lms(s, sa, n, n1, k, b, tail, t);
        if (!few) {
            tail = b.tails();
            for_each_lms_backward(s, n, [&](unsigned i) { sa[--tail[s[i]]] = i; });
        }
    }
    if (n1 > 1 && !few) {
        induce<true>(s, sa, n, b, large, runs, t);
        unsigned m = 0;
        for (unsigned i = 0; i < n; ++i)
            if (sa[i] & kFlagLms) sa[m++] = sa[i] & kPosMask;
        TOLMARIC_CHECK(m == n1);

        // Step 2: name the LMS substrings.  Record each one's length at
        // slot n1 + i/2; the one that reaches the end of the text (length
        // n - i + 1) is unique because it contains the end.
        std::fill(sa + n1, sa + n, 0u);
        unsigned next = n;
        for_each_lms_backward(s, n, [&](unsigned i) {
            sa[n1 + (i >> 1)] = next - i + 1;
            next = i;
        });
        unsigned names = 0, prev = 0, prev_len = 0;
        for (unsigned r = 0; r < n1; ++r) {
            tick(t, r);
            const unsigned i = sa[r];
            const unsigned len = sa[n1 + (i >> 1)];
            bool differs = true;
            if (len == prev_len && i + len <= n && prev + len <= n) {
                unsigned d = 0;
                while (d < len && s[i + d] == s[prev + d]) ++d;
                differs = d < len;
            }
            if (differs) {
                ++names;
                prev = i;
                prev_len = len;
            }
            sa[n1 + (i >> 1)] = names;  // names 1..names, 0 = no LMS position
        }
        // The reduced text, in text order, to the top n1 words.
        unsigned top = n;
        for (unsigned r = n; r-- > n1;)
            if (sa[r] != 0) sa[--top] = sa[r] - 1;
        unsigned* s1 = sa + (n - n1);

        if (names < n1) {
            b.release();
            sais_level(PackedText<unsigned>{s1}, sa, n1, names, sa + n1, n - 2 * n1, t);
            b.acquire();
        } else {
            for (unsigned r = 0; r < n1; ++r) sa[s1[r]] = r;
        }

        // Ranks of the reduced suffixes back to text positions.
        unsigned r1 = n1;
        for_each_lms_backward(s, n, [&](unsigned i) { s1[--r1] = i; });
        for (unsigned r = 0; r < n1; ++r) sa[r] = s1[sa[r]];
        std::fill(sa + n1, sa + n, 0u);
    }
    if (n1 > 1) {
        // Step 3: the sorted LMS suffixes to the ends of their buckets, the
        // largest first, so that no entry is overwritten before it is moved.
        tail = b.tails();
        for (unsigned r = n1; r-- > 0;) {
            const unsigned i = sa[r];
            sa[r] = 0;
            sa[--tail[s[i]]] = i;
        }
    }
    induce<false>(s, sa, n, b, large, runs, t);
}

}  // namespace

void SuffixSortSAIS(const unsigned* text, unsigned n, unsigned* sa, Poll* poll)
{
    if (n > kMaxLength)
        throw input_error("SuffixSortSAIS: text of " + std::to_string(n) + " symbols is longer than the limit of " +
                          std::to_string(kMaxLength));
    if (n == 0) return;
    if (n == 1) {
        sa[0] = 0;
        return;
    }
    // The keys are copied into bytes or 16-bit words: the induction passes
    // read the text at random, and a compact copy keeps more of it in cache.
    // Bytes are tried first; a key of 256 or more (seen in the bits that
    // all symbols OR together, a reduction that keeps the copy loop free of
    // the chain a running maximum would be) ends that pass, and the bytes go
    // before the words are taken.  The bucket tables cover the keys up to
    // the OR, which is at least the largest key and often equal to it.
    Ticker t(poll, 0);
    const unsigned kWordBits = (kKeySpace - 1) & ~0xFFu;
    {
        // Not value-initialised: every byte is written before it is read.
        std::unique_ptr<unsigned char[]> keys(new unsigned char[n]);
        unsigned i = 0, seen = 0;
        while (i < n && (seen & kWordBits) == 0) {
            const unsigned end = n - i > kTickBlock ? i + kTickBlock : n;
            for (; i < end; ++i) {
                seen |= text[i];
                keys[i] = static_cast<unsigned char>(text[i]);
            }
            t.Add(kTickBlock);
        }
        if ((seen & kWordBits) == 0) {
            sais_level(PackedText<unsigned char>{keys.get()}, sa, n, seen % 256 + 1, nullptr, 0, t);
            return;
        }
    }
    unsigned top = 0;
    std::vector<unsigned short> keys(n);
    for (unsigned i = 0; i < n; ++i) {
        tick(t, i);
        const unsigned c = text[i] & (kKeySpace - 1);
        top = std::max(top, c);
        keys[i] = static_cast<unsigned short>(c);
    }
    sais_level(PackedText<unsigned short>{keys.data()}, sa, n, top + 1, nullptr, 0, t);
}

}  // namespace tolmaric
