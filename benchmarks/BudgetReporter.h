#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace ovrex::bench
{

// Shows the runs as the display reporter chosen on the command line does,
// and keeps every run that reports a budget (the counter "budget_ms": the
// most one iteration may take), so that the budgets can be checked against
// what ran once the run is over.
class BudgetReporter : public benchmark::BenchmarkReporter
{
public:
    BudgetReporter();

    bool ReportContext (const Context& context) override;
    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

    // The table of the budgets: each run's time per iteration, wall and CPU,
    // against its budget, "ok" or "OVER".
    void printBudgets() const;

private:
    struct Timed
    {
        std::string name;
        double wallMs = 0.0;
        double cpuMs = 0.0;
        double budgetMs = 0.0;
    };

    std::unique_ptr<benchmark::BenchmarkReporter> display;
    std::vector<Timed> timed;
};

} // namespace ovrex::bench
