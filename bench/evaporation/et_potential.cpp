// Potential evapotranspiration per cell: the Penman-Monteith kernel over 1000 x 1000 cells,
// two layers and both parts of the step, against a plain loop of the same formulas over
// flat arrays; HAMON and HAUDE per cell. Threads: 1 and 4.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <omp.h>

#include "evaporation/et_cell.h"

namespace {

// Measures the formulas of potential evapotranspiration on a million cells, without the module
// around them. The benchmarks read one shared Field and overwrite its out vector, which
// DoNotOptimize keeps the compiler from dropping. The benchmark argument sets the number of
// threads. Items are cells, multiplied by layers and parts for Penman-Monteith, so the kernel and
// the plain loop can be compared item by item.
constexpr int Cells = 1000 * 1000;
constexpr int Layers = 2;

// The inputs repeat with different short periods, so neighbouring cells differ while every run
// sees the same numbers. T runs from 5.0 to 24.9, lai from 1.0 to 4.0 and z0 from 0.05 to 0.25;
// lai and z0 must stay above zero because the plain loop divides by both.
struct Field {
    std::vector<double> T, e, u, Rns, lai, z0, out;
    Field() : T(Cells), e(Cells), u(Cells), Rns(Cells), lai(Cells), z0(Cells), out(Cells)
    {
        for (int i = 0; i < Cells; ++i) {
            T[i] = 5.0 + (i % 200) * 0.1;
            e[i] = 6.0 + (i % 97) * 0.05;
            u[i] = 0.5 + (i % 13) * 0.3;
            Rns[i] = 100.0 + (i % 300);
            lai[i] = 1.0 + (i % 7) * 0.5;
            z0[i] = 0.05 + (i % 11) * 0.02;
        }
    }
};

// The field is filled on the first call and then reused. The benchmarks call this before their
// timed loop, so the filling is not measured.
Field& Data()
{
    static Field field;
    return field;
}

void PenmanMonteithKernel(benchmark::State& state)
{
    Field& f = Data();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < Cells; ++i) {
            et::PenmanMonteithForcing in;
            in.T = f.T[i];
            in.e = f.e[i];
            in.u = f.u[i];
            in.Rns = f.Rns[i];
            in.s = 0.5;
            // One carry per cell, declared outside the layer loop so that it passes from layer 1
            // to layer 2, and inside the parallel loop so that threads do not share it.
            et::PenmanMonteithCarry carry;
            double sum = 0.0;
            for (int k = 1; k <= Layers; ++k) {
                et::PenmanMonteithLayer layer;
                layer.k = k;
                layer.lowest = k == Layers;
                layer.LAI = f.lai[i];
                layer.z0 = f.z0[i];
                layer.rsc = 60.0;
                layer.rsi = 20.0;
                layer.rss = 200.0;
                // Nothing lies above layer 1; layer 2 has the leaf area of layer 1 above it, which
                // is the same value here.
                layer.leafAreaAbove = k > 1 ? f.lai[i] : 0.0;
                for (int part = 0; part <= 1; ++part) {
                    in.part = part;
                    in.f = 0.5;
                    const et::PenmanMonteithResult r = et::CellLayerEvaporation(in, layer, carry);
                    sum += r.transpiration + r.interception + r.soil;
                }
            }
            f.out[i] = sum;
        }
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * Cells * Layers * 2);
}

// The same formulas written out over flat arrays, without the kernel's structures.
void PenmanMonteithPlainLoop(benchmark::State& state)
{
    Field& f = Data();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < Cells; ++i) {
            const double T = f.T[i], e = f.e[i], LAI = f.lai[i];
            // carry keeps one remainder per part, so part 0 of layer 2 continues from part 0 of
            // layer 1. ra1 keeps the resistance of layer 1 for the layer below.
            double carry[2] = {0.0, 0.0}, ra1 = 0.0, sum = 0.0;
            for (int k = 1; k <= Layers; ++k)
                for (int part = 0; part <= 1; ++part) {
                    const double es = 6.1078 * std::exp(17.269 * T / (T + 237.3));
                    const double lambda = 694.67 - 0.6589 * T;
                    double R = carry[part];
                    if (k == 1) {
                        const double Tk = T + 273.15;
                        const double Rl = (0.48 - 0.065 * std::sqrt(e)) * (0.2 + 0.8 * 0.5) * 0.5 *
                                          (1.0 * 5.67e-8) * Tk * Tk * Tk * Tk;
                        // Part 0 gets only the loss, so R is negative there; the remainder is then
                        // cut to zero and layer 2 starts part 0 with R = 0.
                        R = part == 1 ? 0.9 * (f.Rns[i] - Rl) / lambda : -Rl / lambda;
                    }
                    // The layer keeps a share that grows with LAI: at LAI = 1.0 it is 1 -
                    // exp(-0.3), about 0.26, and the other 0.74 goes on to carry.
                    const double Ra = R * (1.0 - std::exp(-0.3 * LAI));
                    carry[part] = std::max(0.0, R - Ra);
                    const double D = 25029.0 * std::exp(17.26 * T / (237.3 + T)) / ((237.3 + T) * (237.3 + T)) /
                                     (1.6158 * 1013.0 / (2500.8 - 2.372 * T));
                    const double vpd = std::max(0.0, es - e);
                    double ra;
                    if (k == 1) {
                        const double l = std::log(20.0 / f.z0[i]);
                        ra1 = ra = 4.72 * l * l / (0.54 * std::max(0.0, f.u[i]) + 1.0);
                    } else {
                        ra = ra1 + 10.0 * LAI;
                    }
                    // With LAI = 1.0 this gives 60 / 0.4 = 150 in part 1 and 1 / 0.0004 = 2500 in
                    // part 0.
                    const double rc = part == 1 ? 60.0 / (1.0 - std::pow(0.6, LAI)) : 1.0 / (4e-4 * LAI);
                    const double AT = 0.5 * 60.0 * 60.0 * 0.216876 * vpd / ((T + 273.15) * ra);
                    double soil = 0.0;
                    // Only the lowest layer has soil beneath it, and the soil gets the remainder
                    // this layer has just left in carry.
                    if (k == Layers) soil = (carry[part] * D + AT) / (1.0 + D + 200.0 / ra);
                    sum += (Ra * D + AT) / (1.0 + D + 20.0 / ra) + (Ra * D + AT) / (1.0 + D + rc / ra) + soil;
                }
            f.out[i] = sum;
        }
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * Cells * Layers * 2);
}

// Only the temperature differs between cells; the other arguments are constants.
void HamonPerCell(benchmark::State& state)
{
    Field& f = Data();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < Cells; ++i) f.out[i] = et::HamonEvaporation(0.7, 0.55, f.T[i], 1440.0);
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * Cells);
}

// The saturation pressure is computed first, because the deficit is formed from it and the vapour
// pressure of the cell.
void HaudePerCell(benchmark::State& state)
{
    Field& f = Data();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < Cells; ++i) {
            const double es = et::HaudeSaturationVapourPressure(f.T[i]);
            f.out[i] = et::HaudeEvaporation(0.26, f.T[i], et::HaudeDeficitFromVapour(f.e[i], es), 1440.0);
        }
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations() * Cells);
}

}  // namespace

// Wall-clock time is the measure, since the CPU time of the main thread leaves out the work of the
// other OpenMP threads.
BENCHMARK(PenmanMonteithKernel)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PenmanMonteithPlainLoop)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HamonPerCell)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HaudePerCell)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
