#include "BudgetReporter.h"

#include <cstdio>

namespace ovrex::bench
{

BudgetReporter::BudgetReporter() : display (benchmark::CreateDefaultDisplayReporter()) {}

bool BudgetReporter::ReportContext (const Context& context)
{
    return display->ReportContext (context);
}

void BudgetReporter::ReportRuns (const std::vector<Run>& runs)
{
    display->ReportRuns (runs);

    for (const auto& run : runs)
    {
        const auto budget = run.counters.find ("budget_ms");

        if (run.run_type != Run::RT_Iteration || run.error_occurred || budget == run.counters.end())
            continue;

        // The run's times are per iteration in its own unit.
        const double toMs = 1.0e3 / benchmark::GetTimeUnitMultiplier (run.time_unit);
        timed.push_back ({ run.benchmark_name(), run.GetAdjustedRealTime() * toMs, run.GetAdjustedCPUTime() * toMs,
                           budget->second.value });
    }
}

void BudgetReporter::Finalize()
{
    display->Finalize();
}

void BudgetReporter::printBudgets() const
{
    if (timed.empty())
        return;

    // The wall time also counts what the machine took from the thread, the
    // CPU time does not.
    std::printf ("\nBudgets per iteration on the message thread (ms):\n");

    for (const auto& t : timed)
        for (const auto& [what, ms] : { std::pair { "wall", t.wallMs }, std::pair { "CPU", t.cpuMs } })
            std::printf ("  %-44s %-4s %10.4f (budget %.3f)  %s\n", t.name.c_str(), what, ms, t.budgetMs,
                         ms <= t.budgetMs ? "ok" : "OVER");
}

} // namespace ovrex::bench
