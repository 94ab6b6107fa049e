// Cost of inverse-distance weighting per cell and station: the per-cell pass over a
// 1000 x 1000 raster with 60 stations, against a plain loop over flat station arrays doing the
// same arithmetic. The thread count is the benchmark argument. Counter ns_per_cell_station.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "meteo/interpolation/interpolation_rows.h"

namespace {

// Times the library's inverse-distance pass over a raster against a bare loop with the same
// weights, for the powers 2 and 1.5. Both take stations, coordinates and the result grid from one
// shared case that is built once with a fixed seed. The library receives it through the views made
// by Stations and Grids, which hold pointers only, so the case has to outlive them. The plain loop
// computes the cell coordinates itself, with the formulas used to fill the coordinate grids.
constexpr int Rows = 1000, Columns = 1000, StationCount = 60;
constexpr double CellSize = 100.0, MaximumDistance = 30000.0;

struct Case {
    // Each list starts with a dummy, so stations are numbered 1 to 60.
    std::vector<double> x{0.0}, y{0.0}, z{0.0}, v{0.0};
    std::vector<std::vector<double>> data[7];
    // Row pointers into data, which give the double** form of a grid. Resizing or reassigning data
    // afterwards would leave them dangling.
    std::vector<double*> rows[7];
    std::vector<std::array<int, 2>> ranges;

    Case() : ranges(Rows + 1, std::array<int, 2>{1, Columns})
    {
        // A fixed seed, so that both benchmarks and every thread count see the same stations.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> u(0.0, Columns * CellSize);
        for (int i = 1; i <= StationCount; ++i) x.push_back(u(random)), y.push_back(u(random)), z.push_back(0), v.push_back(u(random) / 1000);
        for (int g = 0; g < 7; ++g) {
            data[g].assign(Rows + 1, std::vector<double>(Columns + 1, 0.0));
            rows[g].resize(Rows + 1);
            for (int r = 0; r <= Rows; ++r) rows[g][r] = data[g][r].data();
        }
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                data[0][r][c] = 1.0;  // zone
                // Spans 0 in column 1 to 99900 in column 1000, while the y grid below runs from
                // 99900 in row 1 down to 0 in the last row.
                data[2][r][c] = (c - 1) * CellSize;
                data[3][r][c] = (Rows - r) * CellSize;
            }
    }
    StationSet Stations() const
    {
        StationSet s;
        s.count = StationCount, s.x = x.data(), s.y = y.data(), s.altitude = z.data(), s.value = v.data();
        // Station values lie between 0 and 100, so none reaches this bound.
        s.nodataBound = 9998;
        return s;
    }
    CellGrids Grids()
    {
        CellGrids g;
        g.firstRow = 1, g.lastRow = Rows, g.columnRanges = reinterpret_cast<const int(*)[2]>(ranges.data());
        g.zone = rows[0].data(), g.mpiRegions = rows[1].data();
        // No rotated coordinates are used here, so the weighting shares the ordinary coordinate
        // grids.
        g.coordX = g.idwX = rows[2].data(), g.coordY = g.idwY = rows[3].data();
        g.elevation = rows[4].data(), g.result = rows[5].data();
        return g;
    }
};

Case& Shared()
{
    static Case c;
    return c;
}

void Report(benchmark::State& state)
{
    // One iteration handles 6e7 pairs of cell and station; if it takes 0.3 s, the inverted rate is
    // 5 ns per pair.
    state.counters["ns_per_cell_station"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * Rows * Columns * StationCount,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PerCellPass(benchmark::State& state, double power)
{
    Case& c = Shared();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    InterpolationInputs in;
    in.method = 1, in.nodataBound = 9998, in.gridNodata = -9999;
    in.stations[0] = in.rotatedStations[0] = c.Stations();
    in.idw = MakeIdwParameters(power, MaximumDistance);
    // The limits of 1e300 lie far beyond any interpolated value of this case.
    in.post = PostProcessing{1.0, -1e300, -1e300, 1e300, 1e300};
    const CellGrids g = c.Grids();
    for (auto _ : state) benchmark::DoNotOptimize(InterpolateRows(in, g, false));
    Report(state);
}

// The same weighting as a bare loop: no validity test, no scratch, no post-processing.
void PlainLoop(benchmark::State& state, double power)
{
    Case& c = Shared();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    // Steps over the dummy, so the loop below runs from 0 to 59.
    const double* x = c.x.data() + 1;
    const double* y = c.y.data() + 1;
    const double* v = c.v.data() + 1;
    // For power 2 the squared distance is compared with the squared radius of 9e8, which saves the
    // square root. The other branch compares distances, so its bound stays 30000.
    const double bound = power == 2.0 ? MaximumDistance * MaximumDistance : MaximumDistance;
    double** result = c.rows[5].data();
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int r = 1; r <= Rows; ++r) {
            const double py = (Rows - r) * CellSize;
            for (int col = 1; col <= Columns; ++col) {
                const double px = (col - 1) * CellSize;
                double ws = 0.0, wv = 0.0;
                for (int i = 0; i < StationCount; ++i) {
                    const double dx = x[i] - px, dy = y[i] - py;
                    const double d2 = dx * dx + dy * dy;
                    double w;
                    if (power == 2.0) {
                        w = d2 <= bound ? 1.0 / d2 : 0.0;
                    } else {
                        const double d = std::sqrt(d2);
                        w = d <= bound ? std::pow(d, -power) : 0.0;
                    }
                    ws += w, wv += w * v[i];
                }
                // Dividing by the sum of the weights normalises them. Stations at 100 and 200 with
                // power 2 weigh 4 to 1, so the values 10 and 20 give 12.
                result[r][col] = wv / ws;
            }
        }
        benchmark::ClobberMemory();
    }
    Report(state);
}

BENCHMARK_CAPTURE(PerCellPass, p2, 2.0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PlainLoop, p2, 2.0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
// A power other than 2 takes the branch with a square root and std::pow for every pair.
BENCHMARK_CAPTURE(PerCellPass, p1_5, 1.5)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PlainLoop, p1_5, 1.5)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
