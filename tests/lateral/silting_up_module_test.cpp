/*
 * Tests the silting-up module as a whole: each test builds a small catchment with SuRun, lets it
 * construct the module from a written control file, and checks the code, the grids or the console
 * text. Module and test share the grids, so rain goes in through the precipitation grid and the
 * water left for the soil comes back in that same grid. Expected values come from the cell
 * function, run beside the module with its own state, or from short hand calculations. A SuRun has
 * to outlive its module.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "lateral/silting_up/formula_parser.h"
#include "framework/tracer_info.h"
#include "setup/hru_entry.h"
#include "silting_up_fixture.h"
#include "support/error_code.h"

namespace {
namespace silting_up_module_test {

namespace {

using sutest::Nodata;
using sutest::Section;
using sutest::SuRun;

constexpr int Rows = 3, Columns = 4;

TEST(SiltingUpModule, StateGridsStartAtZeroOnCatchmentCellsWithoutReadCode)
{
    SuRun run(Rows, Columns);
    int code = -1;
    auto m = run.Module(Section{}, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    ASSERT_TRUE(m->IsActive());
    for (const char* id :
         {"SiltingUpDisposition", "RainPause", "KineticEnergy", "TimeSinceLastSoilTillage", "DirectRunoffSiltingUp"}) {
        const int index = m->FindGrid(id, false);
        // Slots are counted from 1 and 0 means not found, which is also what the lookup after
        // DeleteModule must give.
        ASSERT_GT(index, 0) << id;
        double** grid = run.table.entries()[index].grid;
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) EXPECT_EQ(grid[r][c], r == 1 && c == 1 ? Nodata : 0.0) << id;
    }
    EXPECT_EQ(m->section.minRainPause[1], 0.5);
    EXPECT_EQ(m->section.minRainPause[2], 0.01);
    m->DeleteModule();
    EXPECT_EQ(m->FindGrid("RainPause", false), 0);
}

TEST(SiltingUpModule, ItsFiveGridsTakeFiveFreeSlotsInARowOrConstructionFailsWithTwelve)
{
    // Slots 1..999 of the grid memory; "taken" marks the slots occupied before construction.
    struct Case {
        const char* name;
        int freeFrom, freeTo;  // the free slots; every other slot is taken
        int code;
    };
    // The module needs five adjoining slots: 995 to 999 just hold them, 996 to 999 are one short,
    // and the range from 1000 to 999 is empty, so no slot stays free there.
    for (const Case c : {Case{"the last five slots free", 995, 999, 0}, Case{"only four free", 996, 999, 12},
                         Case{"none free", 1000, 999, 12}}) {
        SuRun run(Rows, Columns);
        for (int i = 1; i <= 999; ++i) {
            // The fixture's own grids already sit in the lowest slots and must keep their names,
            // or construction would lack its inputs instead of room.
            if (run.table.entries()[i].identifier || (i >= c.freeFrom && i <= c.freeTo)) continue;
            run.Put("taken" + std::to_string(i), run["precipitation"], i);
        }
        int code = -1;
        auto m = run.Module(Section{}, code);
        EXPECT_EQ(code, c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(m->FindGrid("SiltingUpDisposition", false), 995) << c.name;
            EXPECT_EQ(m->FindGrid("DirectRunoffSiltingUp", false), 999) << c.name;
        } else {
            EXPECT_NE(run.capture.Console().find(
                          "no free grid left, allowed number of grids is (contact the author)1000!"),
                      std::string::npos)
                << c.name << run.capture.Console();
        }
    }
}

TEST(SiltingUpModule, GlacierGridsAndMissingInputsStopConstruction)
{
    SuRun glacier(Rows, Columns);
    glacier.Add("GlacierCodes", 0.0);
    int code = -1;
    glacier.Module(Section{}, code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(glacier.capture.Console().find("Silting-Up module cannot be used when glacier model is active"),
              std::string::npos);

    SuRun missing(Rows, Columns);
    // Renaming the entry hides the input from a lookup by name while its cells stay in place. The
    // fixture puts this grid in slot 6.
    for (int i = 1; i < 10; ++i)
        if (missing.table.entries()[i].identifier == std::string("SurfStorSiltingUp"))
            missing.table.entries()[i].identifier = "renamed";
    code = -1;
    missing.Module(Section{}, code);
    EXPECT_EQ(code, 33);
}

// Expected values of one cell from the cell function and the land-use table.
silting_up::CellOutput ExpectedCell(SuRun& run, int r, int c, double Win, double Ssurf, silting_up::CellState& state,
                                    long day, long month, long year)
{
    // The land-use code serves directly as index, which holds because the fixture stores code 1 at
    // index 1 and code 2 at index 2. The cell function advances the caller's state, so this helper
    // must run once per cell and step, in step order.
    const LanduseEntry& entry = run.landuse[static_cast<int>(run["landuse1"][r][c])];
    int count = 0;
    const int* days = nullptr;
    entry.GetSoilTillage(count, days);
    silting_up::CellInput in;
    in.Win = Win;
    in.Ssurf = Ssurf;
    in.dt = 60.0;
    in.cover = std::min(1.0, entry.ResidueCoverByDate(&run.capture.log, day, month, year, 1, 500.0, r, c) +
                                 run["vegetation_coverage_degree1"][r][c]);
    in.sand = 0.4, in.silt = 0.4, in.clay = 0.2;
    in.soil = silting_up::SoilTermsOf(run.soil[1].GrainSizeDist.data(), silting_up::Parameters{});
    // 29 June 2001 is day 180; with tillage on days 100 and 250 the last one was 80 days ago.
    in.TSBB = silting_up::TimeSinceTillage(LanduseEntry::JulianDay(day, month, year), count, days);
    // No tillage is assumed when the pointer is null or the first day lies below -9997; the null
    // test has to come first.
    in.tillage = days && days[0] >= -9997;
    in.minRainPause = run["[zone_grid]"][r][c] == 1.0 ? 0.5 : 0.01;
    silting_up::CellOutput out;
    EXPECT_EQ(silting_up::ComputeCell(in, state, out, 1, silting_up::Parameters{}, silting_up::Statements{}), -1);
    return out;
}

TEST(SiltingUpModule, StepsSplitTheWaterAndKeepTheStateOfEveryCell)
{
    SuRun run(Rows, Columns);
    for (int c = 1; c <= Columns; ++c) run["landuse1"][3][c] = 2.0;  // grass: no tillage days
    run["SurfStorSiltingUp"][2][2] = 5.0;
    int code = -1;
    auto m = run.Module(Section{}, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    std::vector<silting_up::CellState> states(Rows * Columns + 1);
    // Rain, a dry step, rain: zone 2's minimum pause of 0.01 days is reached by one dry hour.
    const double rain[3] = {80.0, 0.0, 30.0};
    for (int step = 0; step < 3; ++step) {
        // Rain varies over the raster, so a value landing in a neighbouring cell shows up: (2,2)
        // gets 80 + 2 + 1 = 83 in the first step.
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) run["precipitation"][r][c] = rain[step] > 0 ? rain[step] + r + 0.5 * c : 0.0;
        // The input is copied before the step because the module overwrites the precipitation grid
        // with the water passed to the soil.
        std::vector<double> Win(Rows * Columns + 1);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) Win[(r - 1) * Columns + c] = run["precipitation"][r][c];
        m->RunTimeStep(step + 1, 29, 6, 2001);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                if (r == 1 && c == 1) continue;
                const int i = (r - 1) * Columns + c;
                // Without surface routing the surface holds nothing at the start of a step.
                const silting_up::CellOutput out = ExpectedCell(run, r, c, Win[i], 0.0, states[i], 29, 6, 2001);
                EXPECT_EQ(m->kineticEnergyGrid[r][c], states[i].EKIN) << r << "," << c << " step " << step;
                EXPECT_EQ(m->rainPauseGrid[r][c], states[i].RP);
                EXPECT_EQ(m->dispositionGrid[r][c], out.Cv);
                EXPECT_EQ(m->directRunoffGrid[r][c], out.DR);
                EXPECT_EQ(run["precipitation"][r][c], out.toSoil);
                EXPECT_EQ(run["SurfStorSiltingUp"][r][c], Win[i]);
                EXPECT_EQ(run["precipitation"][r][c] + m->directRunoffGrid[r][c], Win[i]);
                // Grass without tillage days gives no direct runoff: all its water goes to the
                // soil and its tillage time stays 0.
                if (r == 3) {
                    EXPECT_EQ(m->directRunoffGrid[r][c], 0.0);
                    EXPECT_EQ(m->tillageTimeGrid[r][c], 0.0);
                } else {
                    EXPECT_EQ(m->tillageTimeGrid[r][c], 180 - 100);
                }
            }
        // Some runoff in the first step shows that the comparisons above did not merely match
        // zeros.
        if (step == 0) {
            EXPECT_GT(m->directRunoffGrid[2][2], 0.0);
        }
    }
    // Zone 1 accumulated over the dry hour, zone 2 started again.
    EXPECT_GT(m->kineticEnergyGrid[2][1], m->kineticEnergyGrid[2][4] * 2.0);

    // With surface routing the water held on the surface joins the input.
    SuRun routed(Rows, Columns);
    // Adding this grid makes the module count the stored water: 5 on the surface and 10 of rain
    // give 15 in cell (2,2), and soil water and runoff must add up to that.
    routed.Add("SurfaceRoutingWeights", 1.0);
    routed["SurfStorSiltingUp"][2][2] = 5.0;
    auto r2 = routed.Module(Section{}, code);
    ASSERT_EQ(code, 0);
    r2->RunTimeStep(1, 29, 6, 2001);
    EXPECT_EQ(routed["SurfStorSiltingUp"][2][2], 15.0);
    EXPECT_EQ(routed["precipitation"][2][2] + r2->directRunoffGrid[2][2], 15.0);
}

TEST(SiltingUpModule, MethodThreeStatementsAndARejectedStatement)
{
    SuRun run(Rows, Columns);
    Section section;
    section.head = "3\nsdisp.txt 0\n";
    section.tail = "SiltingUpExpressions {\n Z = K * 0.1 ;\n W = 10;\n V = Q;\n}\n";
    int code = -1;
    auto m = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    m->RunTimeStep(1, 29, 6, 2001);
    const double Dg = silting_up::GrainSizeIndex(run.soil[1].GrainSizeDist.data());
    EXPECT_EQ(m->dispositionGrid[2][2], Dg * 0.1);
    // The smaller of 10 and the kinetic energy is held back from the rain of 10: an energy of 4
    // would leave 6 as runoff, and 10 or more would leave none. The next check rules out that all
    // the rain runs off.
    EXPECT_EQ(m->directRunoffGrid[2][2], 10.0 - std::min(10.0, m->kineticEnergyGrid[2][2]));
    EXPECT_GT(m->kineticEnergyGrid[2][2], 0.0);

    SuRun broken(Rows, Columns);
    // The unfinished statement is not noticed while the section is read: construction succeeds and
    // only the first step fails, with 403.
    section.tail = "SiltingUpExpressions { W=10; Z = 2*; V=Q; }\n";
    auto b = broken.Module(section, code);
    ASSERT_EQ(code, 0) << broken.capture.Console();
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { b->RunTimeStep(1, 29, 6, 2001); }), 403);
    const std::string console = broken.capture.Console();
    // Blanks are dropped from the statement, so column 5 is the place just after the four
    // characters of Z=2*.
    const std::string entry = "in instance SiltingUpModel\nexpression Z=2* could not be parsed correctly. "
                              "Parser message: Error: Unexpected end of expression (col 5)";
    EXPECT_NE(console.find(entry), std::string::npos) << console;
    // Logged once, although every cell fails.
    EXPECT_EQ(console.find(entry), console.rfind(entry));

    // A statement dividing by zero: the entry names the first cell, the statement and its value.
    SuRun divided(Rows, Columns);
    // K-K is 0 in every cell, so the statement parses and fails only by its value, inf. The cell
    // named is row 1, column 2, because (1,1) lies outside the catchment.
    section.tail = "SiltingUpExpressions { W=10; Z = 1/(K-K); V=Q; }\n";
    auto d = divided.Module(section, code);
    ASSERT_EQ(code, 0) << divided.capture.Console();
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { d->RunTimeStep(1, 29, 6, 2001); }), 403);
    const std::string refusal = "error in control file, [SiltingUpModel], row 1, column 2: inf is out of "
                                "range for the value of Z=1/(K-K) (a finite number)";
    EXPECT_NE(divided.capture.Console().find(refusal), std::string::npos) << divided.capture.Console();
}

TEST(SiltingUpModule, ResponseUnitFollowersTakeTheirMastersValuesOnOneProcess)
{
    SuRun run(Rows, Columns);
    sutest::Grid* units = run.Add("HydrologicResponseUnits", Nodata);
    sutest::Grid* masters = run.Add("MasterHydrologicResponseUnits", Nodata);
    // The list holds pointers into this vector, so it gets its full size first and never grows.
    // Entry 0 of the list is null, which makes a unit's id equal to its index there.
    std::vector<HRUEntry> store(Rows * Columns + 1);
    std::vector<HRUEntry*> list(1, nullptr);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            if ((r == 1 && c == 1) || (r == 3 && c > 2)) continue;
            HRUEntry& u = store[list.size()];
            u.id = list.size();
            u.row = r;
            u.column = c;
            list.push_back(&u);
            units->cells[r][c] = masters->cells[r][c] = static_cast<double>(u.id);
        }
    // (3,3) and (3,4) follow (1,2), a cell of another zone with other rain.
    units->cells[3][3] = units->cells[3][4] = units->cells[1][2];
    // Rain is 45 in (1,2) but 52 and 53 in the followers, so equal results show that the master's
    // values were copied.
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) run["precipitation"][r][c] = 40.0 + 3.0 * r + c;
    run.settings.SpinUpSwitch = 1;
    run.settings.HRUList = &list;
    int code = -1;
    auto m = run.Module(Section{}, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    m->RunTimeStep(1, 29, 6, 2001);
    for (double** grid : {m->dispositionGrid, m->rainPauseGrid, m->kineticEnergyGrid, m->tillageTimeGrid,
                          m->directRunoffGrid, run["precipitation"], run["SurfStorSiltingUp"]})
        for (int c : {3, 4}) EXPECT_EQ(grid[3][c], grid[1][2]);
    EXPECT_GT(m->directRunoffGrid[1][2], 0.0);
    EXPECT_NE(run["precipitation"][3][2], run["precipitation"][1][2]);

    // The units are numbered 1 to 9, so no master is found for 99 and the step stops with 103.
    units->cells[3][4] = 99.0;
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { m->RunTimeStep(2, 29, 6, 2001); }), 103);
}

}  // namespace

namespace {

TEST(SiltingUpModule, ReadCodeOneStartsTheStateFromItsGridFiles)
{
    SuRun run(Rows, Columns);
    const char* files[4] = {"disp.asc", "rp.asc", "ekin.asc", "tsbb.asc"};
    for (int g = 0; g < 4; ++g) {
        std::string text = "ncols " + std::to_string(Columns) + "\nnrows " + std::to_string(Rows) +
                           "\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
        for (int r = 1; r <= Rows; ++r) {
            // Each value encodes file, row and column: in ekin.asc, the third file, (3,2) holds
            // 200 + 30 + 2 = 232. A swapped file, or row and column exchanged, would change the
            // number.
            for (int c = 1; c <= Columns; ++c) text += std::to_string(g * 100 + r * 10 + c) + " ";
            text += "\n";
        }
        kelvotest::WriteFile(run.directory + files[g], text);
    }
    Section section;
    section.readCode = "1";
    int code = -1;
    auto m = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    double** grids[4] = {m->dispositionGrid, m->rainPauseGrid, m->kineticEnergyGrid, m->tillageTimeGrid};
    for (int g = 0; g < 4; ++g) EXPECT_EQ(grids[g][3][2], g * 100 + 32) << files[g];
    EXPECT_EQ(m->directRunoffGrid[3][2], 0.0);  // never read

    SuRun absent(Rows, Columns);
    absent.Module(section, code);
    EXPECT_NE(code, 0);
}

TEST(SiltingUpModule, TracersEnterWithTheRainAndLeaveWithTheDirectRunoff)
{
    SuRun run(Rows, Columns);
    run.Add("concflux_tracer_1_input", 2.0);
    std::vector<TracerInfo> tracers(2);
    tracers[1].name = "cl_";
    tracers[1].radioactive = 0;
    tracers[1].evaporating = 0;
    tracers[1].max_conc = 1000.0;
    tracers[1].half_time = -9999;
    tracers[1].path = run.directory;
    tracers[1].statext = ".stat";
    tracers[1].gridext = ".asc";
    int code = -1;
    auto m = run.Module(Section{}, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    m->InitTracers(code, 1, tracers.data(), &run.registry, StatisticRegistry::Capacity);
    ASSERT_EQ(code, 0) << run.capture.Console();
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) run["precipitation"][r][c] = 90.0;
    m->RunTimeStep(1, 29, 6, 2001);
    const StatisticItem& item = m->statisticItems[1];
    const double U = 90.0, DR = m->directRunoffGrid[2][2];
    ASSERT_GT(DR, 0.0);
    const double inflow = 90.0 * 2.0;        // Win times the input concentration
    // The inflow of 180 is spread over runoff and U. With a runoff of 30, out would be 90 * 180 /
    // 120 = 135, which leaves 45 in storage and gives a flux concentration of 135 / 30 = 4.5.
    const double out = U * inflow / (DR + U);  // below the limit U * max_conc
    EXPECT_DOUBLE_EQ(item.storageGrid[2][2], inflow - out);
    EXPECT_DOUBLE_EQ(item.fluxGrid[2][2], out / DR);
    m->FreeStatisticItems();
}

}  // namespace

}  // namespace silting_up_module_test
}  // namespace
