// The tracer transport of one soil column and water step with two tracers (one held as
// amounts, one evaporating) for 10, 20 and 30 layers: downward flow, interflow in the upper
// half and base flow below the table in the lower third. The time of an iteration is that of
// one cell and water step.
#include <benchmark/benchmark.h>

#include <vector>

#include "soil/column/soil_tracers.h"

namespace {

void TransportTwoTracers(benchmark::State& bench)
{
    const int L = static_cast<int>(bench.range(0));
    const double dz = 3.0 / L, dt = 3600.0;
    const int G = 2 * L / 3;
    std::vector<double> q(L + 1, -1e-7), theta(L + 1, 0.3), theta0(L + 1, 0.3), thetaSat(L + 1, 0.43),
        d(L + 1, dz), z(L + 1), qi(L + 1, 0.0), W(L + 1, 0.0), none(L + 1, 0.0);
    for (int k = 0; k <= L; ++k) z[k] = 100.0 - k * dz;
    for (int k = 1; k < L / 2; ++k) qi[k] = 1e-8;
    W[G] = 1e-8;
    for (int k = G; k <= L; ++k) theta[k] = theta0[k] = 0.43;
    std::vector<std::vector<double>> stacks(2, std::vector<double>(L + 1));
    TracerCell cell(2, L);
    cell.tracer[0] = SoilTracer{false, false, 1e6, 1.0};
    cell.tracer[1] = SoilTracer{true, true, 0.0, 0.999};
    for (int t = 0; t < 2; ++t) {
        cell.C[t] = stacks[t].data();
        for (int k = 1; k <= L; ++k) stacks[t][k] = t == 0 ? 2.0 * theta[k] * dz * 1000.0 : 2.0;
    }
    TracerWaterTerms w;
    w.G = G;
    w.dt = dt;
    w.q = q.data();
    w.theta = theta.data();
    w.theta0 = theta0.data();
    w.thetaSat = thetaSat.data();
    w.d = d.data();
    w.z = z.data();
    w.qi = qi.data();
    w.W = W.data();
    w.X = w.rin = w.rex = w.M = none.data();
    w.S = 1e-7;
    w.B = 1e-8 * (L / 2 - 1);
    w.baseflow = 1e-8;
    for (auto _ : bench) {
        AddTracerInput(cell, 0.36, 0.0, -1.0);
        TransportTracers(cell, w);
        DirectFlowTracers(cell, 1e-7, 1000.0 * dt, 0.0);
        benchmark::DoNotOptimize(stacks[0][L]);
    }
}

}  // namespace

BENCHMARK(TransportTwoTracers)->Arg(10)->Arg(20)->Arg(30);
BENCHMARK_MAIN();
