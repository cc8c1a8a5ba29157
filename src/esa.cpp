#include "esa.h"

#include <algorithm>
#include <string>

#include "console.h"
#include "errors.h"
#include "msufsort.h"
#include "progress.h"
#include "wkasailcp.h"
#include "wmsufsort.h"

namespace {

// Symbols of each suffix shown by the second suffix-table listing.
const unsigned kDumpSymbols = 10;

// Tests the text contract and returns size; runs in the member initialiser
// list, so a text that breaks it is rejected before any table exists.
unsigned CheckedSize(const unsigned& size, const unsigned* text)
{
    using tolmaric::input_error;
    using std::to_string;
    if (text == nullptr && size > 0 && size <= kMaxSortLength)
        throw input_error("cannot index a text of " + to_string(size) + " symbols given as a null pointer");
    const TextFault f = CheckTextContract(text, size);
    switch (f.kind) {
    case TextFault::kNone: return size;
    case TextFault::kEmpty:
        throw input_error("cannot index an empty text: it must hold at least the sentinel 10 (size > 0)");
    case TextFault::kTooLong:
        throw input_error("cannot index a text of " + to_string(size) + " symbols: at most " +
                          to_string(kMaxSortLength) + " are supported");
    case TextFault::kNoSentinel:
        throw input_error("the text must end with the sentinel 10, but its last symbol (position " +
                          to_string(size) + ") is " + to_string(f.symbol));
    case TextFault::kBadSymbol:
        throw input_error("the text holds the symbol " + to_string(f.symbol) + " at position " +
                          to_string(f.pos + 1) + " of " + to_string(size) + "; symbols must lie in 1.." +
                          to_string(kMaxTextSymbol));
    case TextFault::kSentinelsOnly:
        break;
    }
    throw input_error("a text of " + to_string(size) + " symbols must hold a symbol other than the sentinel " +
                      to_string(SENTINEL));
}

// Writes the child-table entries of the closed interval `iv` (bounds final,
// recorded children complete): its first l-index at both ends, then the next
// l-index of every child but the last.  Later writes of enclosing intervals
// overwrite some of these, which is what leaves the table's invariants.
void WriteEntries(ChildTable& ct, const lcp_interval& iv)
{
    const unsigned L = iv.lb, R = iv.rb;
    const std::vector<std::unique_ptr<lcp_interval> >& ch = iv.children;
    // The first child is either a recorded lcp-interval starting at L or the
    // singleton [L..L].
    const unsigned f = (!ch.empty() && ch.front()->lb == L) ? ch.front()->rb + 1 : L + 1;
    ct[R] = f;
    ct[L] = f;
    unsigned pos = L + 1;
    for (std::size_t c = 0; c < ch.size(); ++c) {
        const unsigned a = ch[c]->lb, b = ch[c]->rb;
        // Singletons before the child: each l-index pos is followed by pos+1.
        for (; pos < a; ++pos) ct[pos] = pos + 1;
        pos = b + 1;
        if (b < R) ct[a] = b + 1;
    }
    // The singletons up to the last child [R..R].
    for (; pos < R; ++pos) ct[pos] = pos + 1;
}

}  // namespace

const unsigned kMaxTextSymbol = KEY_SPACE - 1;

TextFault CheckTextContract(const unsigned* text, unsigned size)
{
    TextFault f;
    if (size == 0) {
        f.kind = TextFault::kEmpty;
        return f;
    }
    if (size > kMaxSortLength) {
        f.kind = TextFault::kTooLong;
        return f;
    }
    if (text[size - 1] != SENTINEL) {
        f.kind = TextFault::kNoSentinel;
        f.pos = size - 1;
        f.symbol = text[size - 1];
        return f;
    }
    bool other = false;  // a symbol other than the sentinel before the end
    for (unsigned i = 0; i + 1 < size; ++i) {
        const unsigned c = text[i];
        if (c == 0 || c > kMaxTextSymbol) {
            f.kind = TextFault::kBadSymbol;
            f.pos = i;
            f.symbol = c;
            return f;
        }
        if (c == SENTINEL)
            f.inner_sentinel = true;
        else
            other = true;
    }
    if (size >= 2 && !other) {
        f.kind = TextFault::kSentinelsOnly;
        f.inner_sentinel = false;
    }
    return f;
}

const unsigned ESA::kMaxPairEntries;

ESA::ESA(const unsigned& size, unsigned* text, int verbosity, tolmaric::Poll* poll)
    : ESA(size, text, verbosity, true, poll)
{
}

ESA::ESA(const unsigned& size_, unsigned* text_, int verbosity_, bool suflinks, tolmaric::Poll* poll)
    : verbosity(verbosity_),
      size(CheckedSize(size_, text_)),
      text(text_),
      suftab(nullptr),
      lcptab(size),
      childtab(size, &lcptab),
      suflink(nullptr),
      lookup_width(0)
{
    Build(suflinks, poll);
}

ESA::~ESA()
{
    suflink = nullptr;
    suflink_store.reset();
    suftab = nullptr;
    suftab_store.reset();
    // childtab and lcptab are members and go after this body, in that order.
}

void ESA::Build(bool suflinks, tolmaric::Poll* poll)
{
    std::ostream& out = tolmaric::console();

    // Suffix table.
    {
        std::unique_ptr<W_msufsort> sorter(new W_msufsort());
        sorter->SetPoll(poll);
        suftab_store.reset(new unsigned[size]);
        suftab = suftab_store.get();
        sorter->ConstructSA(text, size, suftab);
    }
    if (verbosity == 2) PrintSuffixTable();

    // LCP table, compacted once filled.
    {
        std::unique_ptr<W_kasai_lcp> filler(new W_kasai_lcp());
        filler->SetPoll(poll);
        filler->ComputeLCP(text, size, suftab, lcptab);
    }
    lcptab.compact();
    if (verbosity == 2) {
        out << "LCP Table : " << std::endl;
        out << lcptab;
        out << std::endl;
    }

    // Child table.
    ConstructChildTable(poll);
    if (verbosity == 2) {
        out << "Child Table : " << std::endl;
        out << childtab;
        out << std::endl;
    }

    if (suflinks) {
        ConstructSuflinkTable(poll);
        ConstructChildLookup(poll);
    }
}

void ESA::PrintSuffixTable()
{
    std::ostream& out = tolmaric::console();
    for (unsigned r = 0; r < size; ++r) out << "SA:[" << r << "]:" << suftab[r] << std::endl;
    // The second listing shows the first symbols of each suffix.
    for (unsigned r = 0; r < size; ++r) {
        out << "SA:[" << r << "]:";
        const unsigned p = suftab[r];
        const unsigned show = std::min(kDumpSymbols, size - p);
        for (unsigned k = 0; k < show; ++k) out << (k ? " " : "") << text[p + k];
        if (show < size - p) out << " ...";
        out << std::endl;
    }
}

int ESA::ConstructChildTable(tolmaric::Poll* poll)
{
    TOLMARIC_CHECK(text);
    TOLMARIC_CHECK(suftab);
    if (size == 0) return 0;

    // Open intervals, lcp values strictly increasing from the root upwards.
    std::vector<std::unique_ptr<lcp_interval> > stack;
    stack.emplace_back(new lcp_interval(0, 0, 0));
    std::unique_ptr<lcp_interval> last;  // closed, not yet attached to a parent
    unsigned next_pos = 0;               // entry receiving the next 0-index of the root
    unsigned first_zero = 0;
    bool first = true;

    tolmaric::Ticker tick(poll, size);
    // The pass with i == size closes every open interval but the root.
    for (unsigned i = 1; i <= size; ++i) {
        tick.Add();
        const unsigned cur = i < size ? lcptab[i] : 0;
        unsigned lb = i - 1;
        // The root has lcp 0, so it is never popped.
        while (cur < stack.back()->lcp) {
            stack.back()->rb = i - 1;
            last = std::move(stack.back());
            stack.pop_back();
            WriteEntries(childtab, *last);
            // Its children are written; only their parent's list needed them.
            std::vector<std::unique_ptr<lcp_interval> >().swap(last->children);
            lb = last->lb;
            if (cur <= stack.back()->lcp) stack.back()->children.push_back(std::move(last));
        }
        if (cur > stack.back()->lcp) {
            std::unique_ptr<lcp_interval> rec(new lcp_interval(cur, lb, 0));
            if (last) rec->children.push_back(std::move(last));
            stack.push_back(std::move(rec));
        }
        if (i < size && cur == 0) {  // i is a 0-index of the root
            childtab[next_pos] = i;
            next_pos = i;
            if (first) {
                first_zero = i;
                first = false;
            }
        }
    }
    childtab[size - 1] = first_zero;
    stack.clear();
    return 0;
}

int ESA::GetLcp(const unsigned& i, const unsigned& j, unsigned& value)
{
    TOLMARIC_CHECK_MSG(i < j && j < size, "i < j && i >= 0 && j < size");
    // The value at the first l-index: up(j+1) (entry j) unless [i..j] is a
    // last child; then down(i) (entry i).
    unsigned f;
    childtab.l_idx(i, j, f);
    TOLMARIC_CHECK(i < f && f <= j);
    value = lcptab[f];
    return 0;
}

int ESA::GetIntervalByIndex(const unsigned& parent_i, const unsigned& parent_j, const unsigned& start_idx,
                            unsigned& child_i, unsigned& child_j)
{
    TOLMARIC_CHECK_MSG((parent_i < parent_j) && (parent_j < size) && (start_idx >= parent_i) && (start_idx < parent_j), "(parent_i < parent_j) && (parent_i >= 0) && (parent_j < size) && (start_idx >= parent_i) && "
                   "(start_idx < parent_j)");
    child_i = start_idx;
    if (start_idx == parent_i) {
        unsigned f;
        childtab.l_idx(parent_i, parent_j, f);
        child_j = f - 1;
        return 0;
    }
    const unsigned q = childtab[start_idx];
    // q is the next l-index exactly when it lies to the right with the same
    // lcp value; otherwise start_idx is the last l-index.
    if (start_idx < q && lcptab[start_idx] == lcptab[q])
        child_j = q - 1;
    else
        child_j = parent_j;
    return 0;
}

int ESA::ConstructChildLookup(tolmaric::Poll* poll)
{
    lookup_width = 0;
    std::vector<unsigned>().swap(root_child);
    std::vector<unsigned>().swap(pair_child);
    std::vector<unsigned short>().swap(next_symbol);
    // One symbol: the root has no children to look up.
    if (size < 2) return 0;
    // A suffix is longer than the prefix it shares with its predecessor
    // (it would be smaller otherwise), so the position lies in the text.
    tolmaric::Ticker tick(poll, size);
    std::vector<unsigned short> next(size);
    for (unsigned r = 0; r < size; ++r) {
        tick.Add();
        next[r] = static_cast<unsigned short>(text[suftab[r] + lcptab[r]]);
    }
    // The suffix of the largest rank begins with the largest symbol.
    const unsigned width = text[suftab[size - 1]] + 1;
    const bool pairs = static_cast<unsigned long long>(width) * width <= kMaxPairEntries;
    // Every entry starts as the empty result (1, 0).
    std::vector<unsigned> root(2 * static_cast<std::size_t>(width));
    std::vector<unsigned> pair(pairs ? 2 * static_cast<std::size_t>(width) * width : 0);
    for (std::size_t e = 0; e < root.size(); e += 2) root[e] = 1;
    for (std::size_t e = 0; e < pair.size(); e += 2) pair[e] = 1;
    auto put = [](std::vector<unsigned>& tab, std::size_t e, unsigned lb, unsigned rb) {
        tab[2 * e] = lb;
        tab[2 * e + 1] = rb;
    };
    // The child of the lcp-interval [i..j] that starts at rank k (i or one
    // of its l-indices; j itself starts a singleton last child).
    auto child_at = [this](unsigned i, unsigned j, unsigned k, unsigned& lb, unsigned& rb) {
        if (k == j) {
            lb = rb = j;
        } else {
            GetIntervalByIndex(i, j, k, lb, rb);
        }
    };

    const unsigned root_j = size - 1;
    for (unsigned k = 0; k <= root_j;) {
        unsigned a, b;
        child_at(0, root_j, k, a, b);
        tick.Add(b + 1 - a);
        const unsigned c = text[suftab[a]];
        put(root, c, a, b);
        // A suffix that begins with a symbol other than the sentinel has a
        // second symbol (the text ends with the sentinel).
        if (pairs && c != SENTINEL) {
            unsigned l = 0;
            if (b > a) GetLcp(a, b, l);
            if (l == 1) {
                // The children of [a..b] are the ranges of the pairs c x.
                for (unsigned m = a; m <= b;) {
                    unsigned x, y;
                    child_at(a, b, m, x, y);
                    put(pair, static_cast<std::size_t>(c) * width + text[suftab[x] + 1], x, y);
                    m = y + 1;
                }
            } else {
                // A singleton, or all of [a..b] shares its second symbol.
                put(pair, static_cast<std::size_t>(c) * width + text[suftab[a] + 1], a, b);
            }
        }
        k = b + 1;
    }
    root_child.swap(root);
    pair_child.swap(pair);
    next_symbol.swap(next);
    lookup_width = width;
    return 0;
}

template <bool present>
void ESA::ChildBelowTop(const unsigned& parent_i, const unsigned& parent_j, const unsigned& symbol,
                        const unsigned& depth, unsigned& child_i, unsigned& child_j)
{
    // The children in rank order have ascending symbols at `depth`; the one
    // that starts at an l-index k has the symbol next_symbol[k], so only the
    // first child needs the text.  Every l-index has the lcp value `depth`.
    unsigned f;
    childtab.l_idx(parent_i, parent_j, f);
    TOLMARIC_CHECK_MSG(f > parent_i && f <= parent_j, "idx > parent_i && idx <= parent_j");
    const unsigned lf = lcptab[f];
    TOLMARIC_CHECK(lf == depth);
    unsigned cur = f;
    unsigned s = next_symbol[f];
    if (symbol < s) {
        // The first child [parent_i..f-1] or none.
        if (present || text[suftab[parent_i] + depth] == symbol) {
            child_i = parent_i;
            child_j = f - 1;
        } else {
            child_i = 1;
            child_j = 0;
        }
        return;
    }
    for (;;) {
        const unsigned nxt = childtab[cur];
        const bool valid = cur < nxt && lcptab[nxt] == lf;
        if (s == symbol) {
            child_i = cur;
            child_j = valid ? nxt - 1 : parent_j;
            return;
        }
        // s < symbol: the next child, if any, may hold it.
        if (!valid) break;
        cur = nxt;
        s = next_symbol[cur];
        if (symbol < s) break;
    }
    child_i = 1;
    child_j = 0;
}

int ESA::GetIntervalByChar(const unsigned& parent_i, const unsigned& parent_j, const unsigned& symbol,
                           const unsigned& depth, unsigned& child_i, unsigned& child_j)
{
    if (lookup_width == 0) return GetIntervalByCharWalk(parent_i, parent_j, symbol, depth, child_i, child_j);
    TOLMARIC_CHECK_MSG(parent_i < parent_j && parent_j < size, "parent_i < parent_j && parent_i >= 0 && parent_j < size");
    if (depth > 1) {
        ChildBelowTop<false>(parent_i, parent_j, symbol, depth, child_i, child_j);
        return 0;
    }
    const unsigned* e;
    if (depth == 0) {
        // Only the root has the lcp value 0.
        TOLMARIC_CHECK(parent_i == 0 && parent_j == size - 1);
        e = root_child.data();
    } else {
        // An interval of lcp value 1 holds the suffixes that begin with its
        // first symbol.  Those that begin with the sentinel (only when the
        // text holds it before its end) are left to the walk.
        const unsigned a = text[suftab[parent_i]];
        if (pair_child.empty() || a == SENTINEL)
            return GetIntervalByCharWalk(parent_i, parent_j, symbol, depth, child_i, child_j);
        e = pair_child.data() + 2 * static_cast<std::size_t>(a) * lookup_width;
    }
    if (symbol >= lookup_width) {
        child_i = 1;
        child_j = 0;
        return 0;
    }
    child_i = e[2 * static_cast<std::size_t>(symbol)];
    child_j = e[2 * static_cast<std::size_t>(symbol) + 1];
    TOLMARIC_CHECK(child_i > child_j || (parent_i <= child_i && child_j <= parent_j));
    return 0;
}

int ESA::GetIntervalByCharWalk(const unsigned& parent_i, const unsigned& parent_j, const unsigned& symbol,
                               const unsigned& depth, unsigned& child_i, unsigned& child_j)
{
    TOLMARIC_CHECK_MSG(parent_i < parent_j && parent_j < size, "parent_i < parent_j && parent_i >= 0 && parent_j < size");
    // Children are ordered by their symbol at `depth`; the first and the last
    // child bound the range.
    if (symbol < text[suftab[parent_i] + depth] || symbol > text[suftab[parent_j] + depth]) {
        child_i = 1;
        child_j = 0;
        return 0;
    }
    unsigned f;
    childtab.l_idx(parent_i, parent_j, f);
    TOLMARIC_CHECK_MSG(f > parent_i && f <= parent_j, "idx > parent_i && idx <= parent_j");
    if (text[suftab[f - 1] + depth] == symbol) {
        child_i = parent_i;
        child_j = f - 1;
        return 0;
    }
    unsigned cur = f;
    unsigned nxt = childtab[cur];
    for (;;) {
        const bool valid = lcptab[cur] == lcptab[nxt] && cur < nxt;
        const unsigned s = text[suftab[cur] + depth];
        if (valid && s < symbol) {
            cur = nxt;
            nxt = childtab[cur];
            continue;
        }
        if (s != symbol) {
            child_i = 1;
            child_j = 0;
        } else {
            child_i = cur;
            child_j = valid ? nxt - 1 : parent_j;
        }
        return 0;
    }
}

int ESA::GetChildIntervals(const unsigned& lb, const unsigned& rb,
                           std::vector<std::pair<unsigned, unsigned> >& child_intervals)
{
    TOLMARIC_CHECK_MSG(rb > lb, "rb-lb >= 1");
    TOLMARIC_CHECK_MSG(rb < size, "lb>=0 && rb<size");
    // A last child that starts before rb is no singleton, so stopping at rb
    // skips only singletons.
    unsigned k = lb;
    while (k < rb) {
        unsigned a, b;
        GetIntervalByIndex(lb, rb, k, a, b);
        if (b > a) child_intervals.push_back(std::make_pair(a, b));
        k = b + 1;
    }
    return 0;
}

int ESA::Compare(const unsigned& idx, const unsigned& offset, unsigned* pattern, const unsigned& len,
                 unsigned& matched_len)
{
    const unsigned start = suftab[idx];
    TOLMARIC_CHECK(offset <= size - start);
    const unsigned* s = text + start + offset;
    const unsigned m = std::min(len, size - start - offset);
    unsigned k = 0;
    while (k < m && s[k] == pattern[k]) ++k;
    matched_len = k;
    return 0;
}

int ESA::ExactSuffixMatch(const unsigned& i, const unsigned& j, const unsigned& offset, unsigned* pattern,
                          const unsigned len, unsigned& lb, unsigned& rb, unsigned& matched_len, unsigned& floor_i,
                          unsigned& floor_j, unsigned& floor_len)
{
    TOLMARIC_CHECK(i != j);
    TOLMARIC_CHECK(offset <= len);
    // The search runs on locals (the compiler keeps them in registers); the
    // outputs are written once on the way out.
    // 1. Start at [i..j] with the trusted prefix matched.
    unsigned cur_i = i, cur_j = j, fl_i = i, fl_j = j, ml = offset;
    unsigned l;
    // The lcp value of [cur_i..cur_j]; the interval may become the floor,
    // whose suffix link the caller reads next, so its entry is requested
    // from memory now (a hint only: nothing depends on it).
    auto interval_lcp = [&]() {
        unsigned f;
        childtab.l_idx(cur_i, cur_j, f);
        TOLMARIC_CHECK(cur_i < f && f <= cur_j);
#if defined(__GNUC__)
        if (suflink != nullptr) __builtin_prefetch(suflink + 2 * static_cast<std::size_t>(f));
#endif
        l = lcptab[f];
    };
    interval_lcp();
    unsigned fl_len = l;
    auto finish = [&]() {
        lb = cur_i;
        rb = cur_j;
        matched_len = ml;
        floor_i = fl_i;
        floor_j = fl_j;
        floor_len = fl_len;
        return 0;
    };

    bool singleton = false;
    // 2. Descent over the trusted prefix: one child step per interval, no
    // symbol comparisons.  The child exists, so below the lookup tables its
    // first child is taken without a look at the text.
    while (l < ml) {
        fl_i = cur_i;
        fl_j = cur_j;
        fl_len = l;
        if (l > 1 && lookup_width != 0)
            ChildBelowTop<true>(fl_i, fl_j, pattern[l], l, cur_i, cur_j);
        else
            GetIntervalByChar(fl_i, fl_j, pattern[l], l, cur_i, cur_j);
        TOLMARIC_CHECK_MSG(cur_i <= cur_j, "lb <= rb");
        if (cur_i == cur_j) {
            singleton = true;
            break;
        }
        interval_lcp();
    }

    // 3. Scan: compare up to the depth of the current interval, then step to
    // the child of the next pattern symbol.  l is the lcp value of
    // [cur_i..cur_j] on every entry.
    while (!singleton) {
        const unsigned m = std::min(l, len);
        const unsigned* s = text + suftab[cur_i];
        while (ml < m) {
            if (s[ml] != pattern[ml]) return finish();
            ++ml;
        }
        if (ml == len) return finish();
        fl_i = cur_i;
        fl_j = cur_j;
        fl_len = l;
        GetIntervalByChar(fl_i, fl_j, pattern[ml], ml, cur_i, cur_j);
        if (cur_i > cur_j) {  // no child continues the match
            cur_i = fl_i;
            cur_j = fl_j;
            return finish();
        }
        if (cur_i == cur_j)
            singleton = true;
        else
            interval_lcp();
    }

    // 4. One suffix left: compare to the end of the suffix or the pattern.
    const unsigned start = suftab[cur_i];
    const unsigned lim = std::min(size - start, len);
    while (ml < lim && text[start + ml] == pattern[ml]) ++ml;
    return finish();
}

int ESA::GetSuflink(const unsigned& i, const unsigned& j, unsigned& sl_i, unsigned& sl_j)
{
    if (suflink == nullptr) return GetSuflinkBySearch(i, j, sl_i, sl_j);
    TOLMARIC_CHECK_MSG(j > i, "j-i >= 1");
    unsigned k;
    childtab.l_idx(i, j, k);
    sl_i = suflink[2 * static_cast<std::size_t>(k)];
    sl_j = suflink[2 * static_cast<std::size_t>(k) + 1];
    TOLMARIC_CHECK(sl_i < sl_j);
    return 0;
}

int ESA::GetSuflinkBySearch(const unsigned& i, const unsigned& j, unsigned& sl_i, unsigned& sl_j)
{
    TOLMARIC_CHECK_MSG(j > i, "j-i >= 1");
    unsigned orig_lcp;
    GetLcp(i, j, orig_lcp);
    if (orig_lcp <= 1) {
        sl_i = 0;
        sl_j = size - 1;
        return 0;
    }

    // P: the interval's string without its first symbol.
    unsigned* P = text + suftab[i] + 1;
    const unsigned plen = orig_lcp - 1;
    unsigned left = 0, right = size - 1;
    TOLMARIC_CHECK(right > left);
    unsigned llcp, rlcp, m, mlcp, t;
    Compare(0, 0, P, plen, llcp);

    // One halving step of either boundary search: every suffix between left
    // and right agrees with P on m = min(llcp, rlcp) symbols, so the
    // comparison at mid starts there.  Returns true when the suffix at mid
    // begins with P; otherwise moves left or right by the first mismatch.
    auto halve = [&](unsigned mid) -> bool {
        Compare(mid, m, P + m, plen - m, t);
        mlcp = m + t;
        if (mlcp < plen) {
            TOLMARIC_CHECK(suftab[mid] + mlcp < size);
            if (text[suftab[mid] + mlcp] >= P[mlcp]) {
                right = mid;
                rlcp = mlcp;
            } else {
                left = mid;
                llcp = mlcp;
            }
            return false;
        }
        TOLMARIC_CHECK_MSG(mlcp == plen, "mlcp == orig_lcp-1");
        return true;
    };

    // Left boundary: the first suffix not smaller than P.
    if (llcp >= plen) {
        sl_i = 0;
    } else {
        Compare(size - 1, 0, P, plen, rlcp);
        m = std::min(llcp, rlcp);
        while (right - left > 1) {
            const unsigned mid = left + (right - left) / 2;
            if (halve(mid)) {
                right = mid;
                rlcp = mlcp;
            }
            m = std::min(llcp, rlcp);
        }
        sl_i = right;
        llcp = rlcp;
    }

    // Right boundary: the last suffix that begins with P.
    left = sl_i;
    right = size - 1;
    Compare(size - 1, 0, P, plen, rlcp);
    if (rlcp >= plen) {
        sl_j = size - 1;
    } else {
        m = std::min(llcp, rlcp);
        while (right - left > 1) {
            const unsigned mid = left + (right - left) / 2;
            if (halve(mid)) {
                left = mid;
                llcp = mlcp;
            }
            m = std::min(llcp, rlcp);
        }
        sl_j = left;
    }
    TOLMARIC_CHECK(sl_i < sl_j);
    return 0;
}
