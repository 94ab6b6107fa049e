// EvaluateRules of a modus-8 abstraction with a rule table of 20 rows and 3 seasonal columns
// (weekday and hour windows), one call per sub-step over a year of hourly dates; and the
// dated-table reader over a file of 50 value columns, reported as rows per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

#include "framework/diagnostics_log.h"
#include "routing/abstractions_and_inflows/abstraction.h"
#include "routing/time_series_table.h"

namespace {

// Each of the 20 rows has a key and one value per seasonal column: row 19 has the key 9.5e6 and
// the values 19, 9.5 and 28.5. The last three lines also give one entry per column.
std::string RuleSection()
{
    std::string text = "[abstraction_rule_abstraction_1]\n20 1 121 274\n";
    for (int j = 0; j < 20; ++j) {
        const double key = j * 5e5;
        text += std::to_string(key) + " " + std::to_string(j * 1.0) + " " + std::to_string(j * 0.5) + " " +
                std::to_string(j * 1.5) + "\n";
    }
    return text + "TargetCap = 40 30 40\nWeekDays = 1234567 12345 1234567\nstart_hour = 0 8 0\nstop_hour = 24 17 24\n";
}

void EvaluateRules(benchmark::State& state)
{
    std::ostream discard(nullptr);
    // The process id in the name keeps runs at the same time from sharing a log file.
    DiagnosticsLog log("/tmp/bench_rules_" + std::to_string(getpid()), -1, &discard);
    Abstraction al;
    al.Init(&log, nullptr, 0, 1, "", 100.0, 1.0, 60.0, "");
    std::istringstream description("= intern_with_rule_from_reservoir");
    al.ReadParameters(1, description, 2001, 1, 1, 1);
    std::string text = RuleSection();
    // The stream reads straight from the buffer of text, so the string must stay unchanged and
    // alive until fclose.
    std::FILE* file = fmemopen(&text[0], text.size(), "r");
    al.ReadRules(file);
    std::fclose(file);
    long step = 0;
    double sum = 0.0;
    for (auto _ : state) {
        // 24 steps make an hour and 576 a day: step 600 gives hour 2 of day-of-year index 1, which
        // is 2 January. The day stays within 1 to 28, so it exists in every month.
        const long hour = step / 24 % 24 + 1, dayOfYear = step / 576 % 365;
        const long month = dayOfYear / 31 + 1, day = dayOfYear % 28 + 1;
        // The last argument climbs from 0 to 9.99e6 in steps of 1e4, through all keys and past the
        // last one at 9.5e6.
        sum += al.EvaluateRules(nullptr, 2001, month, day, hour, (step % 1000) * 1e4);
        ++step;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(EvaluateRules);

void ReadTableRows(benchmark::State& state)
{
    const std::string name = "/tmp/bench_table_" + std::to_string(getpid()) + ".txt";
    const int rows = 20000;
    {
        // The file is written once, before the timed loop.
        std::FILE* file = std::fopen(name.c_str(), "w");
        std::fputs("YY MM DD HH values\n", file);
        for (int r = 0; r < rows; ++r) {
            std::fprintf(file, "2001 %d %d %d", r / 744 % 12 + 1, r / 24 % 31 + 1, r % 24);
            for (int v = 0; v < 50; ++v) std::fprintf(file, " %.3f", r * 0.01 + v);
            std::fputc('\n', file);
        }
        std::fclose(file);
    }
    double sum = 0.0;
    for (auto _ : state) {
        // A table is read only once up to EndOfData, so each iteration opens a new one and the
        // time includes the opening.
        TimeSeriesTable table(name, 0, 1000000);
        while (table.State() != TimeSeriesTable::EndOfData) {
            sum += table.GetValue(49);
            table.NextRow();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * rows);
    std::remove(name.c_str());
}
BENCHMARK(ReadTableRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
