// Tracers of discharge routing: decay factors of radioactive tracers and the statistic of the
// routed concentration of every tracer.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "routing/routing_tracers.h"
#include "routing_module_fixture.h"

namespace {
namespace routing_tracers_test {

namespace {

using routingmodule::N;
using routingmodule::RoutingRun;
using routingmodule::Short;

TEST(RoutingTracers, DecayFactorsPerStepAndPerSubInterval)
{
    const struct {
        double halfLife, dt;
        int subIntervals;
    } cases[] = {{1.0, 1440.0, 4}, {1.0, 1440.0, 1}, {30.0, 60.0, 3}, {0.25, 15.0, 2}};
    for (const auto& c : cases) {
        const RoutingTracerDecay decay = DecayOfRoutedTracer(c.halfLife, c.dt, c.subIntervals);
        const double days = c.dt / 1440.0;
        EXPECT_EQ(decay.perStep, std::exp(-days / (c.halfLife * 1.442695041111))) << c.halfLife;
        EXPECT_NEAR(decay.perSubInterval, std::exp(-days / c.subIntervals / (c.halfLife * 1.442695041111)), 1e-15);
        // The sub-intervals of a step decay as much as the step.
        EXPECT_NEAR(std::pow(decay.perSubInterval, c.subIntervals), decay.perStep, 1e-14);
    }
    const RoutingTracerDecay day = DecayOfRoutedTracer(1.0, 1440.0, 4);
    EXPECT_NEAR(day.perStep, 0.5000000000533, 1e-13);
    EXPECT_NEAR(day.perSubInterval, 0.8408964152761, 1e-13);
    for (double halfLife : {0.0, -9999.0}) {
        const RoutingTracerDecay none = DecayOfRoutedTracer(halfLife, 1440.0, 4);
        EXPECT_EQ(none.perStep, 0.0);
        EXPECT_EQ(none.perSubInterval, 0.0);
    }
}

// A radioactive tracer "tritium" routed through subbasin 3: the module writes its decay
// factors into the run's table and one line per step of each subbasin's routed concentration
// into "<path>trirouti.sta".
TEST(RoutingTracers, ConcentrationStatisticOfEveryTracer)
{
    RoutingRun run;
    TracerInfo tritium;
    tritium.name = "tritium";
    tritium.radioactive = 1;
    tritium.half_time = 1.0;
    tritium.path = run.directory + "P";
    tritium.statext = "stat";
    tritium.statcode = 2001;
    TracerInfo salt = tritium;
    salt.name = "salt";
    salt.radioactive = 0;
    salt.half_time = -9999.0;
    run.SetTracers({tritium, salt});
    ASSERT_EQ(run.Build("TG 3 (A = 40, AF = 1) OL 2 " + Short + "\n"), 0) << run.Log();
    EXPECT_NEAR(run.tracers[1].decay_factor, std::exp(-(60.0 / 1440.0) / 1.442695041111), 1e-15);
    EXPECT_NEAR(run.tracers[1].subinterval_decay_factor, std::exp(-(30.0 / 1440.0) / 1.442695041111), 1e-15);
    EXPECT_EQ(run.tracers[2].decay_factor, 0.0);

    for (int k = 1; k <= N; ++k) {
        run.runoffData[0][k] = 1.0;
        run.runoffData[1][k] = 10.0 * k;
        run.runoffData[2][k] = 3.0;
    }
    const int steps = 5;
    for (int step = 0; step < steps; ++step) run.Step(step);
    run.module->FlushStatistics();
    std::ifstream file(run.directory + "Ptrirouti.sta");
    ASSERT_TRUE(file) << run.directory + "Ptrirouti.sta";
    std::vector<std::vector<double>> rows;
    std::string text;
    for (std::string line; std::getline(file, line);) {
        text += line + "\n";
        std::istringstream in(line);
        std::vector<double> values;
        for (double v; in >> v;) values.push_back(v);
        if (values.size() >= static_cast<size_t>(N) + 4) rows.push_back(values);
    }
    ASSERT_EQ(rows.size(), static_cast<size_t>(steps));
    for (const auto& row : rows) {
        // The date (year, month, day, hour), subbasins 1..5 and their mean; subbasin 3
        // carries the routed concentration, the water of subbasin 2 (20) mixed with its own
        // (30) at equal areas, the others their own runoff's.
        ASSERT_EQ(row.size(), static_cast<size_t>(4 + N + 1)) << text;
        const double* value = row.data() + 4;
        EXPECT_EQ(value[0], 10.0) << text;
        EXPECT_EQ(value[4], 50.0);
        EXPECT_NEAR(value[2], 25.0, 0.5);
    }
    std::ifstream salty(run.directory + "Psalrouti.sta");
    EXPECT_TRUE(salty);
}

}  // namespace

}  // namespace routing_tracers_test
}  // namespace
