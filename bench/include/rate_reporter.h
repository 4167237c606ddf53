#pragma once

// A console reporter that also adds up, per benchmark function, the items
// processed and the real time over all its runs and repetitions, so that a
// benchmark program can close with rates and their ratios.

#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace quor::bench {

class RateReporter : public benchmark::ConsoleReporter {
public:
    // `itemsPerIteration`: how many items one iteration of a benchmark handles.
    explicit RateReporter(std::int64_t itemsPerIteration = 1)
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), itemsPerIteration_(itemsPerIteration) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.real_accumulated_time <= 0) continue;
            Total& total = totals_[run.run_name.function_name];
            total.items += static_cast<double>(run.iterations) * static_cast<double>(itemsPerIteration_);
            total.seconds += run.real_accumulated_time;
        }
    }

    // Items per second of the benchmark function `name` over all its runs; 0
    // when it did not run.
    double rateOf(const std::string& name) const {
        const auto total = totals_.find(name);
        return total == totals_.end() || total->second.seconds <= 0 ? 0 : total->second.items / total->second.seconds;
    }

private:
    struct Total {
        double items = 0;
        double seconds = 0;
    };
    std::int64_t itemsPerIteration_;
    std::map<std::string, Total> totals_;
};

}  // namespace quor::bench
