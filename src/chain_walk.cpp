// The walk by heavy chains and its estimate; see chain_walk.h.
#include "chain_walk.h"

#include <algorithm>

#include "collection_accumulator.h"
#include "iweightfactory.h"
#include "progress.h"

namespace tolmaric {

namespace {

// A closed interval waiting for its parent.  States: a pending interval
// has paid nothing (its parent pays it alone, or as the bottom of a chain);
// an open one ends a chain whose top payment -S(p) c c^T its parent makes.
struct ChainChild {
    unsigned lb, rb, l;
    bool open;
};

// Count vectors with the list of their nonzero sequences.
struct Counts {
    std::vector<unsigned> cnt;
    std::vector<unsigned> list;
    explicit Counts(std::size_t n) : cnt(n, 0) {}
    void Clear()
    {
        for (unsigned d : list) cnt[d] = 0;
        list.clear();
    }
};

class ChainWalker {
public:
    ChainWalker(const RankTables& t, std::size_t n, I_WeightFactory& w, const std::vector<double>& S,
                Accumulator& acc, Ticker& tick)
        : t_(t), w_(w), S_(S), acc_(acc), tick_(tick), cu_(n), ch_(n), cr_(n)
    {
    }

    void Run();

private:
    struct Open {
        unsigned lcp, lb;
        std::size_t first_child;
    };

    // Adds the sequences of ranks lb..rb to c.
    void Count(unsigned lb, unsigned rb, Counts& c)
    {
        const unsigned* doc = t_.doc.get();
        for (unsigned r = lb; r <= rb; ++r) {
            const unsigned d = doc[r];
            if (c.cnt[d]++ == 0) c.list.push_back(d);
        }
        tick_.Add(rb - lb + 1);
    }

    // Closes a child of an interval of lcp l that does not continue it.
    void Close(const ChainChild& u, unsigned l, const Counts& c)
    {
        double W = -S_[l];
        if (!u.open) w_.ComputeWeight(l, u.l, W);
        acc_.Product(W, c.list, c.cnt.data());
    }

    bool Process(unsigned l, unsigned lb, unsigned rb, std::size_t first);
    bool ContinueHeavy(unsigned l, const ChainChild& h);

    const RankTables& t_;
    I_WeightFactory& w_;
    const std::vector<double>& S_;
    Accumulator& acc_;
    Ticker& tick_;
    Counts cu_, ch_, cr_;  // a light child, the heavy child, the rest r
    std::vector<ChainChild> children_;
};

// The interval lb..rb of lcp l whose children are children_[first..]:
// closes the light children, adds them and the leaves to r, and pays the
// heavy child as the chain's continuation or alone.  Returns whether the
// interval is open (continues its heavy child).
bool ChainWalker::Process(unsigned l, unsigned lb, unsigned rb, std::size_t first)
{
    // The heavy child: the one of most suffixes.
    std::size_t heavy = children_.size();
    unsigned best = 0;
    for (std::size_t k = first; k < children_.size(); ++k) {
        const unsigned size = children_[k].rb - children_[k].lb + 1;
        if (size > best) {
            best = size;
            heavy = k;
        }
    }
    // r: the light children, each closed on the way, and the leaves.
    unsigned pos = lb;
    for (std::size_t k = first; k < children_.size(); ++k) {
        const ChainChild& u = children_[k];
        if (pos < u.lb) Count(pos, u.lb - 1, cr_);
        pos = u.rb + 1;
        if (k == heavy) continue;
        Count(u.lb, u.rb, cu_);
        Close(u, l, cu_);
        for (unsigned d : cu_.list) {
            if (cr_.cnt[d] == 0) cr_.list.push_back(d);
            cr_.cnt[d] += cu_.cnt[d];
        }
        cu_.Clear();
    }
    if (pos <= rb) Count(pos, rb, cr_);
    const bool open = heavy < children_.size() && ContinueHeavy(l, children_[heavy]);
    cr_.Clear();
    children_.resize(first);
    return open;
}

// The heavy child h of an interval of lcp l whose rest is in cr_: continues
// the chain when Y costs less than half the full product, else closes h.
bool ChainWalker::ContinueHeavy(unsigned l, const ChainChild& h)
{
    Count(h.lb, h.rb, ch_);
    const double th = static_cast<double>(ch_.list.size()), tr = static_cast<double>(cr_.list.size());
    std::size_t tv = ch_.list.size();
    for (unsigned d : cr_.list) tv += (ch_.cnt[d] == 0);
    const double full = static_cast<double>(tv) * tv / 2;
    const bool open = tr * (2 * th + tr) < full / 2;
    if (open) {
        if (!h.open) acc_.Product(S_[h.l], ch_.list, ch_.cnt.data());
        acc_.CrossProduct(S_[l], ch_.list, ch_.cnt.data(), cr_.list, cr_.cnt.data());
        acc_.Product(S_[l], cr_.list, cr_.cnt.data());
    } else {
        Close(h, l, ch_);
    }
    ch_.Clear();
    return open;
}

void ChainWalker::Run()
{
    const unsigned N = static_cast<unsigned>(t_.N);
    const unsigned* lcp = t_.lcp.get();
    std::vector<Open> stack;
    stack.push_back(Open{0u, 0u, 0});
    for (unsigned r = 1; r <= N; ++r) {
        const unsigned cur = lcp[r];
        unsigned lb = r - 1;
        bool popped = false;
        while (cur < stack.back().lcp) {
            const Open v = stack.back();
            stack.pop_back();
            lb = v.lb;
            const bool open = Process(v.lcp, v.lb, r - 1, v.first_child);
            children_.push_back(ChainChild{v.lb, r - 1, v.lcp, open});
            popped = true;
        }
        if (cur > stack.back().lcp) {
            // The interval closed last, if any, is the first child of the new one.
            stack.push_back(Open{cur, lb, children_.size() - (popped ? 1 : 0)});
        }
    }
    // The root's children: pending ones are paid alone, l c c^T; open
    // ones owe -0 c c^T.
    for (const ChainChild& u : children_) {
        if (u.open) continue;
        Count(u.lb, u.rb, cu_);
        acc_.Product(S_[u.l], cu_.list, cu_.cnt.data());
        cu_.Clear();
    }
}

}  // namespace

void ChainWalk(const RankTables& t, std::size_t n, I_WeightFactory& w, const std::vector<double>& S,
               Accumulator& acc, Ticker& tick)
{
    ChainWalker(t, n, w, S, acc, tick).Run();
}

bool ChainsPay(const RankTables& t, double n, unsigned& maxlcp)
{
    struct Open {
        unsigned lcp, lb;
        double heavy;  // suffixes of the largest child so far
    };
    const unsigned N = static_cast<unsigned>(t.N);
    const unsigned* lcp = t.lcp.get();
    std::vector<Open> stack;
    stack.push_back(Open{0u, 0u, 0.0});
    double plain = 0.0, chains = 0.0;
    maxlcp = 0;
    for (unsigned r = 1; r <= N; ++r) {
        const unsigned cur = lcp[r];
        maxlcp = std::max(maxlcp, cur);
        unsigned lb = r - 1;
        double child = 1.0;  // the suffix of rank r - 1, or the interval closed last
        while (cur < stack.back().lcp) {
            const Open v = stack.back();
            stack.pop_back();
            const double size = static_cast<double>(r - v.lb);
            // An interval touches at most n sequences, whatever its size.
            const double s = std::min(size, n);
            const double h = std::min(std::max(v.heavy, child), n);
            const double rest = std::min(size - std::max(v.heavy, child), n);
            const double full = s * s / 2;
            const double open = rest * (2 * h + rest);
            plain += full;
            chains += open < full / 2 ? open : full;
            lb = v.lb;
            child = size;
        }
        if (cur > stack.back().lcp) {
            stack.push_back(Open{cur, lb, child});
        } else {
            stack.back().heavy = std::max(stack.back().heavy, child);
        }
    }
    return chains < plain / 2;
}

}  // namespace tolmaric
