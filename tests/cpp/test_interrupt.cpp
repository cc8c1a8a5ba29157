// Progress reports and interruption of the substring-weighted kernel: every
// long step (index build, precomputation, evaluation) reports to the poll,
// and an interruption at any report unwinds the engine completely (the
// sanitizer and valgrind runs of this suite check that nothing leaks).
#include <gtest/gtest.h>

#include <vector>

#include "esa.h"
#include "progress.h"
#include "stringkernel.h"
#include "text_reference.h"

namespace {

// Counts the reports and throws tolmaric::interrupted at report `stop_at`
// (never when 0).
class CountingPoll : public tolmaric::Poll {
public:
    explicit CountingPoll(long stop_at = 0) : stop_at(stop_at) {}
    void Report(double, double) override
    {
        if (++reports == stop_at) throw tolmaric::interrupted();
    }
    long reports = 0;
    long stop_at;
};

// Builds, precomputes and evaluates one sequence, reporting to poll.
double kernel_value(std::vector<unsigned>& text, std::vector<unsigned>& x, tolmaric::Poll* poll)
{
    StringKernel sk(static_cast<unsigned>(text.size()), text.data(), 1, 2.0, 0, poll);
    sk.Set_Lvs();
    sk.PrecomputeVal();
    double v = 0.0;
    sk.Compute_K(x.data(), static_cast<unsigned>(x.size()), v);
    return v;
}

}  // namespace

TEST(StringKernelPoll, InterruptAtAnyReportUnwindsTheEngine)
{
    // Long enough that each step of the index build passes its ticker's
    // stride (2^18 units); the evaluation reports every 2^14 positions.
    const std::size_t n = 270000;
    // Eight symbols, 11..18: none is the sentinel.
    std::vector<unsigned> text = textref::seeded_uniform(n, 8, 1, 11);
    text.push_back(SENTINEL);
    std::vector<unsigned> x = textref::seeded_uniform(40000, 8, 2, 11);

    CountingPoll all;
    const double value = kernel_value(text, x, &all);
    EXPECT_EQ(value, kernel_value(text, x, nullptr));  // polling changes nothing
    // LCP (2 passes), child table, suffix links (3 passes), lookup tables,
    // evaluation: each reports at least once.
    EXPECT_GE(all.reports, 7);

    // The first eight stops fall in the index build (each of its steps
    // reports once or twice), then a few over the precomputation and the
    // evaluation, up to the last report.
    std::vector<long> stops;
    for (long stop = 1; stop <= all.reports; stop += stop < 8 ? 1 : (all.reports - 8) / 4 + 1)
        stops.push_back(stop);
    stops.push_back(all.reports);
    for (long stop : stops) {
        CountingPoll p(stop);
        EXPECT_THROW(kernel_value(text, x, &p), tolmaric::interrupted) << "report " << stop;
        EXPECT_EQ(p.reports, stop);
    }
    // The engine works again after an interruption.
    CountingPoll again;
    EXPECT_EQ(kernel_value(text, x, &again), value);
}
