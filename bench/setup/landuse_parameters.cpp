// Cost of one parameter query of a land-use entry, as the cell loops of the modules make it:
// a fixed-day entry with altitude correction, a dynamic entry with a per-cell start, and the
// monthly resistances of a one-line entry.
#include <benchmark/benchmark.h>

#include <vector>

#include "setup/tables/landuse_entry.h"

namespace {

LanduseEntry Entry(int method, const std::vector<int>& days, double gradient)
{
    LanduseEntry e;
    e.method = method;
    e.FixPointCount = static_cast<int>(days.size());
    e.JulDays = {days.back() - 366};
    e.JulDays.insert(e.JulDays.end(), days.begin(), days.end());
    e.LAI.assign(days.size() + 1, 0.0);
    for (std::size_t i = 1; i <= days.size(); ++i) e.LAI[i] = 0.5 + static_cast<double>(i);
    e.LAI[0] = e.LAI[days.size()];
    e.AltDep.assign(days.size() + 1, gradient);
    e.rsc = {60, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 60, 80};
    return e;
}

void FixedDaysWithAltitude(benchmark::State& state)
{
    const LanduseEntry e = Entry(2, {30, 90, 120, 180, 240, 270, 300, 330}, 0.025);
    int day = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.LeafAreaIndexByJulianDay(nullptr, day, 1, 0, 0, 1234.0));
        day = day % 366 + 1;
    }
}
BENCHMARK(FixedDaysWithAltitude);

void DynamicStartPerCell(benchmark::State& state)
{
    LanduseEntry e = Entry(3, {1, -1, 30, 200, 366}, 0.0);
    e.StartFixPointIndex = 2;
    double start = 120.0;
    double* row = &start;
    double** layers[2] = {nullptr, &row};
    e.SetCellPhenologyStart(layers);
    int day = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.LeafAreaIndexByJulianDay(nullptr, day, 1, 0, 0, 400.0));
        day = day % 366 + 1;
    }
}
BENCHMARK(DynamicStartPerCell);

void MonthlyResistanceByDate(benchmark::State& state)
{
    const LanduseEntry e = Entry(1, {90, 120, 270, 300}, 0.0);
    long day = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.CanopyResistanceByDate(nullptr, day, 7, 2024, 1, 400.0, 0, 0));
        day = day % 31 + 1;
    }
}
BENCHMARK(MonthlyResistanceByDate);

}  // namespace

BENCHMARK_MAIN();
