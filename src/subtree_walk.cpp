// The walk of the lcp-intervals by subtrees on threads; see subtree_walk.h.
#include "subtree_walk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "chain_walk.h"
#include "collection_accumulator.h"
#include "iweightfactory.h"
#include "progress.h"
#include "thread_pool.h"

namespace tolmaric {

using namespace collection;

namespace {

// A maximal subtree (all intervals inside lb..rb with lcp above p, the
// subtree's root of lcp l among them) or a top interval (lb..rb alone).
struct Item {
    unsigned lb, rb, p, l;
    bool top;
};

// The cut of the interval tree: the subtrees in rank order, then the top
// intervals in the order they close.
std::vector<Item> Cut(const RankTables& t, unsigned C)
{
    const unsigned N = static_cast<unsigned>(t.N);
    const unsigned* lcp = t.lcp.get();
    std::vector<Item> subtrees, tops;
    std::vector<std::pair<unsigned, unsigned>> stack;
    stack.emplace_back(0u, 0u);
    for (unsigned r = 1; r <= N; ++r) {
        const unsigned cur = lcp[r];
        unsigned lb = r - 1;
        while (cur < stack.back().first) {
            const unsigned l = stack.back().first;
            lb = stack.back().second;
            stack.pop_back();
            const unsigned p = std::max(cur, stack.back().first);
            if (r - lb > C) {
                tops.push_back(Item{lb, r - 1, p, l, true});
            } else {
                // The subtrees closed inside this one are part of it.
                while (!subtrees.empty() && subtrees.back().lb >= lb) subtrees.pop_back();
                subtrees.push_back(Item{lb, r - 1, p, l, false});
            }
        }
        if (cur > stack.back().first) stack.emplace_back(cur, lb);
    }
    subtrees.insert(subtrees.end(), tops.begin(), tops.end());
    return subtrees;
}

// What a worker keeps between tasks: a count per sequence, the sequences
// touched, the open intervals.  Padded so that the vectors of two workers
// never share a cache line.
struct Scratch {
    std::vector<unsigned> cnt;
    std::vector<unsigned> touched;
    std::vector<std::pair<unsigned, unsigned>> stack;
    char pad[64];
};

class TaskWalker {
public:
    TaskWalker(const RankTables& t, std::size_t n, I_WeightFactory& w, const Accumulator& acc)
        : t_(t), n_(n), w_(w), acc_(acc)
    {
    }

    // Records the intervals of items[0..count-1] into r and cuts them by
    // column block; returns the units counted.
    std::uint64_t Walk(const Item* items, std::size_t count, Scratch& s, IntervalRecords& r, Ticker& tick) const
    {
        if (s.cnt.size() != n_) s.cnt.assign(n_, 0);
        const std::uint64_t before = tick.done();
        for (std::size_t i = 0; i < count; ++i) {
            const Item& it = items[i];
            if (it.top) {
                Emit(it.lb, it.rb, it.p, it.l, s, r, tick);
            } else {
                Subtree(it, s, r, tick);
            }
        }
        acc_.CutRecords(r);
        return tick.done() - before;
    }

private:
    // The intervals inside it.lb..it.rb of lcp above it.p, as the serial
    // walk closes them: at the subtree's end the stack is closed down to p.
    void Subtree(const Item& it, Scratch& s, IntervalRecords& rec, Ticker& tick) const
    {
        const unsigned* lcp = t_.lcp.get();
        auto& stack = s.stack;
        stack.clear();
        stack.emplace_back(it.p, it.lb);
        for (unsigned r = it.lb + 1; r <= it.rb + 1; ++r) {
            const unsigned cur = r <= it.rb ? lcp[r] : it.p;
            unsigned lb = r - 1;
            while (cur < stack.back().first) {
                const unsigned l = stack.back().first;
                lb = stack.back().second;
                stack.pop_back();
                Emit(lb, r - 1, std::max(cur, stack.back().first), l, s, rec, tick);
            }
            if (cur > stack.back().first) stack.emplace_back(cur, lb);
        }
    }

    // Records the interval of ranks lb..rb, lengths p+1..l.
    void Emit(unsigned lb, unsigned rb, unsigned p, unsigned l, Scratch& s, IntervalRecords& rec,
              Ticker& tick) const
    {
        double W = 0.0;
        w_.ComputeWeight(p, l, W);
        if (W == 0.0) return;
        const unsigned* doc = t_.doc.get();
        unsigned* cnt = s.cnt.data();
        auto& touched = s.touched;
        for (unsigned r = lb; r <= rb; ++r) {
            const unsigned d = doc[r];
            if (cnt[d]++ == 0) touched.push_back(d);
        }
        tick.Add(rb - lb + 1);
        const std::size_t t = touched.size();
        // In ascending order: by a scan of the counts when the interval
        // touches a good share of the sequences, else by sorting.
        if (t * kScanShare < n_) {
            std::sort(touched.begin(), touched.end());
        } else {
            std::size_t k = 0;
            for (std::size_t d = 0; d < n_; ++d) {
                if (cnt[d] != 0) touched[k++] = static_cast<unsigned>(d);
            }
        }
        const bool square = acc_.square();
        const std::size_t tx = square ? t
                                      : static_cast<std::size_t>(
                                            std::lower_bound(touched.begin(), touched.end(),
                                                             static_cast<unsigned>(acc_.nx())) -
                                            touched.begin());
        const bool product = square || (tx > 0 && tx < t);
        if (product || acc_.wants_self()) {
            IntervalRecords::Rec v;
            v.W = W;
            v.offset = rec.idx.size();
            v.size = static_cast<std::uint32_t>(t);
            v.split = static_cast<std::uint32_t>(tx);
            v.dense = product && acc_.IsDense(W, t, tx);
            v.product = product;
            rec.recs.push_back(v);
            for (unsigned d : touched) {
                rec.idx.push_back(d);
                rec.cnt.push_back(cnt[d]);
            }
        }
        for (unsigned d : touched) cnt[d] = 0;
        touched.clear();
    }

    const RankTables& t_;
    std::size_t n_;
    I_WeightFactory& w_;
    const Accumulator& acc_;
};

}  // namespace

void SubtreeWalk(const RankTables& t, std::size_t n, I_WeightFactory& w, Accumulator& acc, Ticker& tick,
                 const CollectionTuning& tune, double base)
{
    const unsigned N = static_cast<unsigned>(t.N);
    const unsigned C = tune.task_ranks ? static_cast<unsigned>(tune.task_ranks)
                                       : std::max<unsigned>(kTaskRanksMin, N / kWalkTasks);
    CollectionTimes* times = tune.times;
    auto t0 = std::chrono::steady_clock::now();
    const std::vector<Item> items = Cut(t, C);
    tick.Add(N);

    // Tasks: items[first[k] .. first[k + 1] - 1], about C suffixes each.
    std::vector<std::size_t> first;
    double ranks = 0;  // all tasks' suffixes, for the progress estimate
    {
        std::size_t k = 0;
        while (k < items.size()) {
            first.push_back(k);
            const bool top = items[k].top;
            std::size_t size = 0;
            while (k < items.size() && items[k].top == top && size < C) {
                size += items[k].rb - items[k].lb + 1;
                ++k;
            }
            ranks += static_cast<double>(size);
        }
        first.push_back(items.size());
    }
    const std::size_t ntasks = first.size() - 1;
    const unsigned threads = std::max(1u, tune.threads);
    const TaskWalker walker(t, n, w, acc);
    // Scratch per worker: the pool runs at most this many.
    std::vector<Scratch> scratch(PoolThreads(threads, acc.ApplyTasks() + kRoundTasksMax));
    // Rounds: tasks round_first[k] .. round_first[k + 1] - 1.  The first
    // holds kRoundTasks tasks; each later one as many as the records of the
    // round before suggest fit in kRoundBytes (between kRoundTasks and
    // kRoundTasksMax, at most twice the round before; the first round of
    // top intervals again kRoundTasks): a collection of few large intervals (a k-spectrum)
    // takes few rounds, each run of the pool paying its start and its tail
    // once for more work.  The sizes follow from the records, which depend
    // on the collection alone, so the rounds do not depend on the thread
    // count either.
    std::vector<std::size_t> round_first{0, std::min(ntasks, kRoundTasks)};
    // Two rounds of records: the one being added and the next, being walked.
    std::vector<IntervalRecords> recs[2];
    std::vector<const IntervalRecords*> ptrs[2];
    // Round k's records in recs[k % 2], room made for its tasks.
    auto prepare = [&](std::size_t k) {
        std::vector<IntervalRecords>& r = recs[k % 2];
        const std::size_t size = round_first[k + 1] - round_first[k];
        if (r.size() < size) r.resize(size);
        ptrs[k % 2].clear();
        for (const IntervalRecords& x : r) ptrs[k % 2].push_back(&x);
    };
    // Appends the bounds of round k + 1 from the records of round k (walked).
    auto plan_next = [&](std::size_t k) {
        const std::size_t begin = round_first[k + 1];
        if (begin >= ntasks) return false;
        const std::size_t now = begin - round_first[k];
        double bytes = 0;
        for (std::size_t i = 0; i < now; ++i) {
            const IntervalRecords& r = recs[k % 2][i];
            bytes += static_cast<double>(r.recs.capacity()) * sizeof(IntervalRecords::Rec) +
                     static_cast<double>(r.idx.capacity()) * sizeof(unsigned) +
                     static_cast<double>(r.cnt.capacity()) * sizeof(double) +
                     static_cast<double>(r.start.capacity()) * sizeof(std::size_t) +
                     static_cast<double>(r.pieces.capacity()) * sizeof(IntervalRecords::Piece);
        }
        const double fit = bytes > 0 ? static_cast<double>(kRoundBytes) * now / bytes : static_cast<double>(kRoundTasksMax);
        const std::size_t size = static_cast<std::size_t>(
            std::max<double>(kRoundTasks, std::min<double>(std::min(kRoundTasksMax, 2 * now), fit)));
        std::size_t end = std::min(ntasks, begin + size);
        // The tasks of top intervals (the largest records) start a round of
        // kRoundTasks of their own.
        if (!items[first[begin]].top && items[first[end - 1]].top) {
            std::size_t k0 = begin;
            while (!items[first[k0]].top) ++k0;
            end = k0;
        } else if (items[first[begin]].top && !items[first[begin - 1]].top) {
            end = std::min(ntasks, begin + kRoundTasks);
        }
        round_first.push_back(end);
        prepare(k + 1);
        return true;
    };
    // Walks task i of round k into recs[k % 2][i]; returns the units.
    auto walk = [&](std::size_t k, std::size_t i, Worker& wk) {
        IntervalRecords& r = recs[k % 2][i];
        r.Clear();
        const std::size_t task = round_first[k] + i;
        Ticker tk(wk.poll(), 0, kStride);
        return walker.Walk(items.data() + first[task], first[task + 1] - first[task], scratch[wk.index()], r, tk);
    };
    const double done0 = static_cast<double>(tick.done());
    AddSeconds(times ? &times->serial : nullptr, t0);
    double ranks_done = 0;
    TickerPoll poll(tick);

    // The first round is walked alone; then each round is added while the
    // next is walked, in one run of the pool (the adding tasks first, the
    // heavy ones first among them), and its dense columns follow.  The time
    // of a shared run is split between walk and products by their tasks'
    // own times.
    {
        std::atomic<std::uint64_t> total{0};
        prepare(0);
        ParallelFor(threads, round_first[1], &poll, 0, [&](std::size_t i, Worker& wk) {
            const std::uint64_t units = walk(0, i, wk);
            total.fetch_add(units, std::memory_order_relaxed);
            wk.Done(units);
        });
        tick.Add(total.load());
        AddSeconds(times ? &times->walk : nullptr, t0);
    }
    const std::size_t adders = acc.ApplyTasks();
    for (std::size_t k = 0; k + 1 < round_first.size(); ++k) {
        const std::size_t now = round_first[k + 1] - round_first[k];
        const std::size_t next = plan_next(k) ? round_first[k + 2] - round_first[k + 1] : 0;
        const IntervalRecords* const* cur = ptrs[k % 2].data();
        std::atomic<std::uint64_t> total{0};
        std::atomic<std::int64_t> walk_ns{0}, add_ns{0};
        ParallelFor(threads, adders + next, &poll, 0, [&](std::size_t i, Worker& wk) {
            const auto start = std::chrono::steady_clock::now();
            std::uint64_t units;
            if (i < adders) {
                Ticker tk(wk.poll(), 0, kStride);
                units = acc.ApplyTask(i, cur, now, tk);
            } else {
                units = walk(k + 1, i - adders, wk);
            }
            const std::int64_t ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            (i < adders ? add_ns : walk_ns).fetch_add(ns, std::memory_order_relaxed);
            total.fetch_add(units, std::memory_order_relaxed);
            wk.Done(units);
        });
        tick.Add(total.load());
        if (times) {
            const auto end = std::chrono::steady_clock::now();
            const double wall = std::chrono::duration<double>(end - t0).count();
            const double a = static_cast<double>(add_ns.load()), b = static_cast<double>(walk_ns.load());
            const double share = a + b > 0 ? b / (a + b) : 0.0;
            times->walk += wall * share;
            times->products += wall * (1 - share);
            t0 = end;
        }
        acc.ApplyDense(cur, now);
        t0 = std::chrono::steady_clock::now();
        for (std::size_t task = round_first[k]; task < round_first[k + 1]; ++task) {
            for (std::size_t i = first[task]; i < first[task + 1]; ++i) ranks_done += items[i].rb - items[i].lb + 1;
        }
        // The walk's share so far predicts its total.
        if (ranks_done > 0) {
            tick.SetTotal(base + (static_cast<double>(tick.done()) - done0) * ranks / ranks_done);
        }
    }
}

}  // namespace tolmaric
