// Cost per cell of tracing the terrain shadows of a 2000 x 2000 raster for one position of the
// sun, against a plain ray march along the rows of the same flat array.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <vector>

#include "evaporation/terrain_shading.h"

namespace {

constexpr int Size = 2000;
constexpr double Pi = 3.14159265358979323846;

// Hills of a few kilometres with a band of cells outside the catchment along the edges.
const std::vector<double>& Terrain()
{
    static const std::vector<double> height = [] {
        std::vector<double> h(static_cast<std::size_t>(Size) * Size);
        for (int r = 1; r <= Size; ++r)
            for (int c = 1; c <= Size; ++c) {
                const bool outside = r < 40 || c < 25 || r > Size - 30 || c > Size - 50;
                h[(r - 1) * Size + (c - 1)] = outside ? -std::numeric_limits<double>::infinity()
                                                      : 1500.0 + 400.0 * std::sin(r / 97.0) * std::cos(c / 61.0) +
                                                            60.0 * std::sin((r + 2 * c) / 13.0);
            }
        return h;
    }();
    return height;
}

void TraceShadowsOfTheRaster(benchmark::State& state)
{
    const double azimuth = static_cast<double>(state.range(0)) * Pi / 180.0;
    const std::vector<double>& height = Terrain();
    std::vector<unsigned char> shadow(height.size(), 0);
    for (auto _ : state) {
        TraceShadows({Size, Size, 100.0, height.data()}, azimuth, 10.0 * Pi / 180.0, shadow.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(height.size()));
}
// Due west (straight rays along the rows), west-south-west (by columns with row steps) and
// south-south-east (by rows with column steps).
BENCHMARK(TraceShadowsOfTheRaster)->Arg(270)->Arg(250)->Arg(160)->Unit(benchmark::kMillisecond);

// The reference: one ray per row from the west edge, the line falling by a fixed drop per
// cell, without start rows, Bresenham steps or cells outside the catchment.
void PlainRayMarchAlongRows(benchmark::State& state)
{
    const std::vector<double>& height = Terrain();
    std::vector<unsigned char> shadow(height.size(), 0);
    const double drop = 100.0 * std::tan(10.0 * Pi / 180.0);
    for (auto _ : state) {
        for (int r = 0; r < Size; ++r) {
            const double* row = height.data() + static_cast<long>(r) * Size;
            unsigned char* out = shadow.data() + static_cast<long>(r) * Size;
            double h = row[0];
            for (int c = 1; c < Size; ++c) {
                h -= drop;
                if (h > row[c]) {
                    out[c] = 1;
                } else {
                    out[c] = 0;
                    h = row[c];
                }
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(height.size()));
}
BENCHMARK(PlainRayMarchAlongRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
