/*
 * Drives the complete groundwater module on grids of a few cells and compares its grids, error
 * codes, log text and written files with values worked out by hand. GwRun holds the grid table,
 * the settings and the captured log, which a test changes first; Module then sets the module up
 * from a Section and reports the outcome in code. While the module is active, BeginTimeStep opens
 * a step and RunTimeStep advances it by one sub-step; control point lines wait in a buffer until
 * FlushStatistics. Rows, columns, layers and tracers count from 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gw_fixture.h"
#include "support/error_code.h"

namespace {
namespace gw_module_test {

namespace {

using gwtest::Nodata;

// The first free entry is noted before set-up, because the module's grids are placed from there
// on. With two layers the four head grids take entries f to f+3, and a block of nine entries per
// layer follows: layer 1 from f+4, layer 2 from f+13.
TEST(GroundwaterModule, RegistersItsGridsAtConsecutiveEntriesUnderTheirIdentifiers)
{
    gwtest::GwRun run(4, 5, 2);
    const int f = ModelObject::FirstFreeEntry(run.table.entries());
    int code = -1;
    auto m = run.Module(gwtest::Section{}, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    const GridEntry* e = run.table.entries();
    const std::vector<std::string> heads = {"gw_head_1", "gw_head_old_1", "gw_head_2", "gw_head_old_2"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(e[f + k].identifier.value_or(""), heads[k]) << k;
    EXPECT_EQ(e[f + 1].fileName.value_or(""), "heads1_old.asc");
    // gw_head_old_old_ stands twice, so two neighbouring entries of a layer share one identifier.
    // The look-up has to return the first of them, f+13 for layer 2, and that entry must hold the
    // previous-step grid.
    const std::vector<std::string> layer = {
        "gw_head_old_old_", "gw_head_old_old_", "gw_transmissivity_x_", "gw_transmissivity_y_", "gw_flow_x_",
        "gw_flow_y_",       "gw_balance",       "gw_leakage_",          "aquifer_upper_limit"};
    for (int i = 1; i <= 2; ++i)
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(e[f + 4 + 9 * (i - 1) + k].identifier.value_or(""), layer[k] + std::to_string(i))
                << i << k;
    // The flow grids take the names read under the transmissivity prompts.
    EXPECT_EQ(e[f + 4 + 4].fileName.value_or(""), "flowx1.asc");
    // A look-up by identifier finds the previous-step heads.
    EXPECT_EQ(m->FindGrid("gw_head_old_old_2", false), f + 13);
    EXPECT_EQ(e[f + 13].grid, m->prevStepHeads[2]);
}

// The surface lies at 500 m and the distance is negative below it, so -2.0 gives a head of 498. On
// a full column the pond, in millimetres, is added: 500 + 0.0005 + 20 / 1000 = 500.0205.
TEST(GroundwaterModule, ColdStartHeadsComeFromTheSoilModelsGroundwaterLevel)
{
    struct Case {
        const char* pondLine;
        double distance, pond, expected;
    };
    const Case cases[] = {
        {"", -2.0, 0.0, 498.0},
        {"1\n", 0.0005, 20.0, 500.0205},  // water standing on a full column counts
        {"0\n", 0.0005, 20.0, 500.0005},  // the pond flag off: no ponding
        {"1\n", -0.5, 20.0, 499.5},       // the column is not full
    };
    for (const Case& c : cases) {
        gwtest::GwRun run(3, 3, 2);
        run["groundwater_distance"][2][2] = c.distance;
        run.Add("ponding_storage", c.pond);
        // A cell without a soil type has no soil depth to take over, so its thickness must come
        // out as Nodata and not as a number the solver could use.
        run["soil_types"][3][3] = Nodata;
        gwtest::Section section;
        section.pondLine = c.pondLine;
        int code = -1;
        auto m = run.Module(section, code);
        ASSERT_EQ(code, 0) << run.capture.Console();
        // Both layers start from the same level, although the second one's top lies at 500 - 2 =
        // 498 m. The old heads must equal the new ones, or the first sub-step would begin with a
        // change in storage that never happened.
        for (int i = 1; i <= 2; ++i) {
            EXPECT_NEAR(m->heads[i][2][2], c.expected, 1e-9) << c.pondLine << i;
            EXPECT_EQ(m->oldHeads[i][2][2], m->heads[i][2][2]);
        }
        // The first layer reaches down to the soil's depth; its top is the surface.
        EXPECT_EQ(m->thickness[1][2][2], 2.0);
        EXPECT_EQ(m->thickness[1][3][3], Nodata);
        EXPECT_EQ(m->upperLimit[1][2][2], 500.0);
        EXPECT_EQ(m->upperLimit[2][2][2], 498.0);
    }
}

// Neighbouring cases differ by a line or a grid, so that a code can be traced to one missing
// input: the lake model without the pond flag ends with 214, and with the flag but without the
// pond grid with 28. The case with the lake model off shows that a lake grid alone demands
// neither.
TEST(GroundwaterModule, SetUpFailuresEndWithTheirCodes)
{
    struct Case {
        const char* name;
        std::string pondLine, extra, controlFile;
        std::vector<std::string> grids;
        int code;
        const char* text;
    };
    const std::string lake = "[lake_model]\n1\n";
    const Case cases[] = {
        {"lake without pond flag",
         "",
         lake + "1\n",
         "control.txt",
         {"lake_codes", "ponding_storage"},
         214,
         "pond_use must be set in"},
        {"lake without pond grid",
         "1\n",
         lake + "1\n",
         "control.txt",
         {"lake_codes"},
         28,
         "but no POND-Grid"},
        {"bad lake method",
         "1\n",
         lake + "3\n",
         "control.txt",
         {"lake_codes", "ponding_storage"},
         214,
         "Lake initialization method (3) not valid"},
        {"lake modelling off", "", "[lake_model]\n0\n", "control.txt", {"lake_codes"}, 0, ""},
        {"control file not writable",
         "",
         "",
         "no/such/dir/control.txt",
         {},
         62,
         "error opening file for gw-fluxes"},
        {"soil thaw depth without frozen soil",
         "",
         "",
         "control.txt",
         {"ThawDepthTMod"},
         33,
         "frozenSoilInGroundwater not found in memory"},
    };
    for (const Case& c : cases) {
        gwtest::GwRun run(4, 5, 1);
        for (const std::string& grid : c.grids) run.Add(grid, 0.0);
        gwtest::Section section;
        section.layers = 1;
        section.pondLine = c.pondLine;
        section.extra = c.extra;
        // A control cell is chosen so that set-up opens the control point file; the case with the
        // missing directory depends on this to end with 62.
        section.control = "2 3";
        section.controlFile = c.controlFile;
        int code = -1;
        auto m = run.Module(section, code);
        EXPECT_EQ(code, c.code) << c.name << "\n" << run.capture.Console();
        // An empty text is found at position 0, so the case that expects no error is decided by
        // its code alone.
        EXPECT_NE(run.capture.Console().find(c.text), std::string::npos) << c.name;
    }
}

// Transmissivity is conductivity times the saturated thickness that is not frozen. Frozen soil of
// 0.5 m scaled by 0.5 takes 0.25 m off the saturated 1 m, giving 7.5e-5 m2/s. Permafrost thawed to
// 1.5 m leaves 2 - 1.5 = 0.5 m of the layer frozen, giving 5e-5 m2/s.
TEST(GroundwaterModule, FrozenSoilOrThawDepthThinTheFirstLayer)
{
    // Heads 1 m below the surface in a first layer of 2 m: unconfined, K 1e-4 m/s.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> grids;
        std::string tuning;
        double T;
    };
    const Case cases[] = {
        {"none", {}, "", 1e-4 * 1.0},
        {"frozen soil 0.5 m scaled by 0.5",
         {{"ThawDepthTMod", -0.3}, {"frozenSoilInGroundwater", 0.5}},
         "[groundwater_tuning]\nfrozenDepthScaling = 0.5\n\n",
         1e-4 * (1.0 - 0.25)},
        {"permafrost thawed 1.5 m",
         {{"PermafrostThawDepth", 1.5}, {"SnowFreeDaysGrid", 0.0}, {"ThawCoeffPermaFrost", 0.0}},
         "",
         1e-4 * (1.0 - 0.5)},
    };
    for (const Case& c : cases) {
        gwtest::GwRun run(1, 2, 1);
        for (const auto& grid : c.grids) run.Add(grid.first, grid.second);
        gwtest::Section section;
        section.layers = 1;
        section.extra = c.tuning;
        int code = -1;
        auto m = run.Module(section, code);
        ASSERT_EQ(code, 0) << c.name << run.capture.Console();
        m->BeginTimeStep(1, 1, 1, 2000);
        m->RunTimeStep(1, 1, 1, 2000);
        EXPECT_NEAR(m->tx[1][1][1], c.T, 1e-15) << c.name;
        // An entry of tx belongs to the face between its cell and the next column. The last column
        // has no such face, and a value other than 0 would open the grid's edge.
        EXPECT_EQ(m->tx[1][1][2], 0.0) << c.name;  // last column
    }
}

// Switching off is a regular outcome of set-up, so the code stays 0 and callers have to look at
// active. RunTimeStep may still be called then, even without BeginTimeStep, and must leave the
// baseflow at 0.
TEST(GroundwaterModule, ResponseUnitsSwitchTheModuleOff)
{
    gwtest::GwRun run(3, 3, 1);
    run.settings.SpinUpSwitch = 1;
    gwtest::Section section;
    section.layers = 1;
    int code = -1;
    auto m = run.Module(section, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(m->active, 0);
    m->RunTimeStep(1, 1, 1, 2000);
    EXPECT_EQ(run["baseflow"][2][2], 0.0);
}

// Heads are compared as text, so they need the rounding used in the file: %g keeps six significant
// digits and turns 499.512345 into 499.512.
std::string G(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// An empty field between two tabs is kept, but getline yields nothing after a tab that ends the
// line, so a trailing tab adds no field.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

// Two sub-steps leave two buffered records, which FlushStatistics writes below the header before
// it sets the count back to 0. The heads in memory are those of the last sub-step, so only the
// second line can be compared with them.
TEST(GroundwaterModule, ControlPointLinesHoldTheHeadsAroundTheCellAndItsOwnBaseflow)
{
    gwtest::GwRun run(4, 5, 2);
    // A rising first layer: the soil model's level lies higher in the control cell.
    run["groundwater_distance"][2][1] = -0.5;
    gwtest::Section section;
    section.control = "2 1";
    int code = -1;
    auto m = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    m->SetSubStepCount(2);
    m->BeginTimeStep(7, 3, 4, 2001);
    m->RunTimeStep(7, 3, 4, 2001);
    m->RunTimeStep(7, 3, 4, 2001);
    EXPECT_EQ(m->controlCount, 2);
    m->FlushStatistics();
    EXPECT_EQ(m->controlCount, 0);
    std::istringstream file(kelvotest::ReadFile(run.directory + "control.txt"));
    std::string header, first, second, more;
    std::getline(file, header);
    std::getline(file, first);
    std::getline(file, second);
    EXPECT_FALSE(std::getline(file, more));
    EXPECT_EQ(header.rfind("YY\tMM\tDD\tHH\tcontrol_point_fluxes[2][1][lr: 1, 1]", 0), 0u) << header;
    const std::vector<std::string> f = Fields(second);
    ASSERT_EQ(f.size(), 16u) << second;
    EXPECT_EQ(f[0] + " " + f[1] + " " + f[2] + " " + f[3], "2001 4 3 7");
    // The loop counts layers from 0 while heads counts from 1. The blocks begin at fields 4 and
    // 10, after year, month, day and hour, and their sixth values, fields 9 and 15, must repeat
    // the same baseflow.
    for (int layer = 0; layer < 2; ++layer) {
        double** h = m->heads[layer + 1];
        const int k = 4 + 6 * layer;
        EXPECT_EQ(f[k], G(h[2][1]));
        EXPECT_EQ(f[k + 1], G(h[1][1]));  // north
        EXPECT_EQ(f[k + 2], G(h[2][2]));  // east
        EXPECT_EQ(f[k + 3], G(h[3][1]));  // south
        EXPECT_EQ(f[k + 4], "-8888");     // no west neighbour
        EXPECT_EQ(f[k + 5], f[9]);
    }
    // The sixth value is the control cell's own baseflow, not that of column 0.
    EXPECT_NE(run["baseflow"][2][1], 0.0);
    EXPECT_EQ(f[9], G(run["baseflow"][2][1]));
}

// Set-up accepts the distance that is no number and derives a head from it, so the error has to
// come from the time step. The message must name the cell, since NaN would otherwise spread to the
// neighbours and hide where it began.
TEST(GroundwaterModule, AHeadThatIsNoNumberEndsTheRunNamingLayerAndCell)
{
    gwtest::GwRun run(3, 4, 1);
    run["groundwater_distance"][2][3] = std::numeric_limits<double>::quiet_NaN();
    gwtest::Section section;
    section.layers = 1;
    int code = -1;
    auto m = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    m->BeginTimeStep(1, 1, 1, 2000);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { m->RunTimeStep(1, 1, 1, 2000); }),
              GroundwaterModule::NonFiniteHeadError);
    EXPECT_NE(run.capture.Console().find("head of layer 1 in row 2, column 3"), std::string::npos)
        << run.capture.Console();
}

}  // namespace

namespace {

// One tracer "NO3" in files of the run's directory; radioactive with the half-life in days.
std::vector<TracerInfo> Tracers(const std::string& path, double halfTime)
{
    // Element 0 stays blank because tracers count from 1. A half-life of 0.0 stands for a stable
    // tracer, which gets the radioactive flag 0 and a half_time of -9999.
    std::vector<TracerInfo> t(2);
    t[1].name = "NO3";
    t[1].radioactive = halfTime > 0.0 ? 1 : 0;
    t[1].half_time = halfTime > 0.0 ? halfTime : -9999.0;
    t[1].gwini = 0.5;
    t[1].path = path;
    t[1].statext = "txt";
    t[1].gridext = "asc";
    t[1].statcode = 2001;  // every zone, one value per line
    return t;
}

// The half-life of 1/24 day equals the sub-step of 3600 s, so the second run halves what the first
// one keeps. In the expected values decay acts on both cells before the water is mixed.
TEST(GroundwaterModule, TracersMixWithTheInflowFromUpstreamAndDecay)
{
    for (const double halfTime : {0.0, 1.0 / 24.0}) {
        gwtest::GwRun run(1, 2, 1);
        run["groundwater_distance"][1][1] = -1.0;  // cell 1 lies higher and drains into cell 2
        run["groundwater_distance"][1][2] = -1.5;
        gwtest::Section section;
        section.layers = 1;
        int code = -1;
        auto m = run.Module(section, code);
        ASSERT_EQ(code, 0) << run.capture.Console();
        // The module gets a pointer to these elements and writes decay_factor back into them, so
        // the vector must neither be resized nor go away while the module uses it.
        std::vector<TracerInfo> tracers = Tracers(run.directory, halfTime);
        m->InitTracers(code, 1, tracers.data(), &run.registry, StatisticRegistry::Capacity);
        ASSERT_EQ(code, 0) << run.capture.Console();
        StatisticLayer& layer = m->statisticItems[1].layers[1];
        EXPECT_EQ(run.table.entries()[layer.gridIndex].fileName.value_or(""), run.directory + "NO31grou.asc");
        EXPECT_EQ(layer.statisticFileName, run.directory + "NO3grou1.txt");
        // Not evaporating: the start value is thickness x storage x 1000 x gwini.
        EXPECT_DOUBLE_EQ(layer.grid[1][2], 2.0 * 0.2 * 1000.0 * 0.5);
        // The cells get different concentrations because equal ones would stay equal under mixing,
        // whatever inflow the module used.
        layer.grid[1][1] = 8.0;
        layer.grid[1][2] = 2.0;
        m->BeginTimeStep(1, 1, 1, 2000);
        m->RunTimeStep(1, 1, 1, 2000);
        // A half-life of one sub-step keeps half of the tracer.
        const double decay = halfTime > 0.0 ? std::exp(-1.0 / 1.442695041111) : 1.0;
        if (halfTime > 0.0) {
            EXPECT_NEAR(tracers[1].decay_factor, 0.5, 1e-9);
        }
        // The volumes of the sub-step from the heads the module solved.
        const double area = 400.0, dt = 3600.0;
        const double h1 = m->heads[1][1][1], h2 = m->heads[1][1][2];
        // Darcy flow through the shared face in m3: the gradient over 20 m, times the
        // transmissivity, times the face width of 20 m, times the length of the sub-step.
        const double inflow = (h1 - h2) / 20.0 * m->tx[1][1][1] * 20.0 * dt;
        ASSERT_GT(inflow, 0.0);
        // Cell 2 starts at 498.5 m, 0.5 m above the layer's base, and so holds 400 * 0.2 * 0.5 =
        // 40 m3 before the inflow. Its new concentration is the mean weighted by volume, while
        // cell 1 receives nothing and only decays.
        const double stored2 = area * 0.2 * (m->oldHeads[1][1][2] - 500.0 + 2.0);
        EXPECT_NEAR(layer.grid[1][1], 8.0 * decay, 1e-12);
        EXPECT_NEAR(layer.grid[1][2], (2.0 * decay * stored2 + 8.0 * decay * inflow) / (stored2 + inflow),
                    1e-12);
        // The reference layer points into statisticItems, so its grid is checked before the items
        // are freed.
        m->EndTimeStep(1, 1, 1, 2000);
        m->FreeStatisticItems();
        // The statistic's line: the mean over the zone's cells.
        const std::string text = kelvotest::ReadFile(run.directory + "NO3grou1.txt");
        EXPECT_NE(text.find("tracer concentration for tracer 1 in layer 1 (NO3)"), std::string::npos) << text;
        m->DeleteModule();
    }
}

}  // namespace

namespace {

// The expected number of sweeps is taken from lastFigures and not written down as a constant, so
// the test holds log and figures together, however many sweeps a layer needs.
TEST(GroundwaterModule, LogsTheSweepsOfEveryLayer)
{
    for (const int method : {1, 2}) {
        gwtest::GwRun run(3, 3, 2);
        run["groundwater_distance"][2][2] = -0.5;
        gwtest::Section section;
        section.method = method;
        int code = -1;
        auto m = run.Module(section, code);
        ASSERT_EQ(code, 0) << run.capture.Console();
        m->BeginTimeStep(1, 1, 1, 2000);
        m->RunTimeStep(1, 1, 1, 2000);
        const std::string log = run.capture.File();  // a line of every step: the file only
        for (int i = 1; i <= 2; ++i) {
            const std::string head = "GWlevel " + std::to_string(i) + ", MPI-rank 0, Steps " +
                                     std::to_string(m->lastFigures.sweeps[i]);
            const std::size_t at = log.find(head);
            ASSERT_NE(at, std::string::npos) << log;
            // The first sub-step after a cold start has no oscillating cell.
            if (method == 1) {
                // The search starts at the layer's own entry, so that text logged before it cannot
                // satisfy the check.
                EXPECT_NE(log.find(", SOR 1.3, osc. at 0 points (av: 0, max 0)", at), std::string::npos) << log;
            }
        }
        // The line method makes one sweep per layer, over-relaxation sweeps to convergence.
        if (method == 2) {
            EXPECT_EQ(m->lastFigures.sweeps[1], 1);
        } else {
            EXPECT_GT(m->lastFigures.sweeps[1], 1);
        }
    }
}

}  // namespace

}  // namespace gw_module_test
}  // namespace
