// Construction of the snow module: the grids it registers, binds and computes, its statistics
// and the choice of its meteorological inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/hru_entry.h"
#include "snow/snow_fixture.h"
#include "snow/snow_slide_grids.h"
#include "support/error_code.h"
#include "support/test_files.h"

namespace {
namespace snow_module_test {

namespace {

using snowtest::Nodata;
using snowtest::Section;
using snowtest::SnowRun;

// A table entry without an identifier reads as an empty string, so a grid that was not registered
// shows up as a failed comparison instead of an exception.
std::string IdentifierAt(SnowRun& run, int index) { return run.table.entries()[index].identifier.value_or(""); }

// Expected positions are relative to the first free entry, so the test does not depend on how many
// inputs the fixture registers before the module is made.
TEST(SnowModule, MethodSevenRegistersItsGridsInOrderFromTheFirstFreeEntry)
{
    SnowRun run;
    run.AllMethodInputs();
    // This has to be read after the inputs are added and before the module is made. Taken earlier,
    // it would point at an input; taken later, behind the module's own grids.
    const int first = run.FirstFree();
    int code = -1;
    auto module = run.Make(Section(7), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    const std::vector<std::string> order = {
        "snowstorage_solid", "snowstorage_liquid", "snow_storage_total", "days_snow",      "snow_age",
        "snowtemp",          "surftemp",           "EnergyBalance",      "max_deposition", "elev_order_row",
        "elev_order_col",    "input_mass",         "mobile_mass",        "deposition",     "snow_fraction",
        "rain_fraction",     "snowcover_outflow",  "melt_from_snowcover"};
    // The names must follow one another without a gap. With eighteen names, EnergyBalance is
    // expected at first + 7 and melt_from_snowcover at first + 17.
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(IdentifierAt(run, first + int(i)), order[i]);
    EXPECT_EQ(run.table.entries()[first].fileName.value_or(""), "solid.asc");
    EXPECT_EQ(module->GetSnowStorageGrid(), run.table.entries()[first].grid);

    // Cold start: zone template, nodata temperatures, zero energy balance.
    double** solid = module->snowstorage_solid.grid;
    // Cell (1,1) lies outside the catchment and keeps nodata, while (2,3) lies inside and starts
    // at zero. The energy balance differs: it is zero at (1,1) as well.
    EXPECT_EQ(solid[1][1], Nodata);
    EXPECT_EQ(solid[2][3], 0.0);
    EXPECT_EQ(module->snowtemp.grid[2][3], Nodata);
    EXPECT_EQ(module->surftemp.grid[1][1], Nodata);
    EXPECT_EQ(module->EnergyBalance.grid[1][1], 0.0);
    EXPECT_EQ(module->EnergyBalance.grid[3][4], 0.0);
    EXPECT_TRUE(module->fullRaster);
    // Rows count from 1, so first = 1 and last = rows covers the whole raster, in line with
    // fullRaster.
    EXPECT_EQ(module->max_deposition.first, 1);
    EXPECT_EQ(module->max_deposition.last, run.rows);

    // The release gives every entry back.
    module.reset();
    EXPECT_EQ(run.FirstFree(), first);
}

// Each grid is registered beforehand with its own constant. Matching pointers show that the module
// works on the registered storage, and unchanged values show that construction did not initialise
// it again.
TEST(SnowModule, GridsAlreadyRegisteredAreUsedUnchanged)
{
    const std::vector<std::string> reused = {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total",
                                             "days_snow",         "snow_age",           "snowtemp",
                                             "surftemp",          "EnergyBalance",      "max_deposition"};
    SnowRun run;
    run.AllMethodInputs();
    // The constant is 10 plus the position in the list: snowtemp at position 5 holds 15 and
    // max_deposition at position 8 holds 18, the numbers checked further down.
    for (std::size_t i = 0; i < reused.size(); ++i) run.Add(reused[i], 10.0 + double(i));
    // Taken after the nine grids are added, so any entry from here on was made by the module
    // itself.
    const int first = run.FirstFree();
    int code = -1;
    Section section(7);
    section.lines[41] = "1";  // readgrid: the registered grids win over the files
    auto module = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    const std::vector<SnowModule::SnowGrid*> kept = {
        &module->snowstorage_solid, &module->snowstorage_liquid, &module->snow_storage_total,
        &module->days_snow,         &module->snow_age,           &module->snowtemp,
        &module->surftemp,          &module->EnergyBalance,      &module->max_deposition};
    // Addresses are compared, not contents: a copy with equal values would fail here.
    for (std::size_t i = 0; i < reused.size(); ++i) EXPECT_EQ(kept[i]->grid, run[reused[i]]) << reused[i];
    EXPECT_EQ(module->snowstorage_solid.grid, run["snowstorage_solid"]);
    EXPECT_EQ(module->max_deposition.grid, run["max_deposition"]);
    EXPECT_EQ(run["max_deposition"][2][2], 18.0);  // not recomputed
    EXPECT_EQ(run["snowtemp"][2][2], 15.0);
    // Only the grids that are always made take new entries.
    const std::vector<std::string> made = {"elev_order_row", "elev_order_col",  "input_mass",
                                           "mobile_mass",    "deposition",      "snow_fraction",
                                           "rain_fraction",  "snowcover_outflow", "melt_from_snowcover"};
    // Reused grids take no entry, so elev_order_row moves up to the first free position, whereas
    // it stands at first + 9 when the module makes all eighteen.
    for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(IdentifierAt(run, first + int(i)), made[i]);
    module.reset();
    // Grids that existed before the module must outlive it. Its release gives back the entries it
    // made and leaves the registered storage readable with its old value.
    EXPECT_EQ(run["snowstorage_solid"][2][2], 10.0);
    EXPECT_EQ(run.FirstFree(), first);
}

TEST(SnowModule, ReadGridFillsCatchmentHolesFromTheNearestCell)
{
    // Two rows and three columns, matching the header of the grid text below.
    SnowRun run(2, 3);
    run.CommonInputs();
    // Cell (2,2) is nodata inside the catchment, (1,1) lies outside it.
    const std::string grid = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n"
                             "-9999 5 6\n7 -9999 9\n";
    for (const char* name : {"solid.asc", "liquid.asc", "total.asc", "days.asc", "age.asc"})
        kelvotest::WriteFile(run.directory + name, grid);
    Section section(3);
    section.lines[41] = "1";
    int code = -1;
    auto module = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    for (double** g : {module->snowstorage_solid.grid, module->days_snow.grid, module->snow_age.grid}) {
        EXPECT_EQ(g[1][2], 5.0);
        EXPECT_EQ(g[2][3], 9.0);
        EXPECT_NE(g[2][2], Nodata);
        // The neighbours above (5), to the left (7) and to the right (9) are all one cell away.
        // The test accepts each of them, so it does not fix how a tie between nearest cells is
        // resolved.
        EXPECT_TRUE(g[2][2] == 5.0 || g[2][2] == 7.0 || g[2][2] == 9.0) << g[2][2];
    }
}

TEST(SnowModule, NightTemperatureIsRequiredForStepsLongerThanHalfADay)
{
    struct Case {
        const char* interval;
        bool night;
        int code;
    };
    // The limit itself is still accepted: 720 minutes is exactly half a day and needs no night
    // grid. A step of 1440 minutes fails with code 33 until the grid is registered.
    for (const Case& c : {Case{"720", false, 0}, Case{"1440", false, 33}, Case{"1440", true, 0}}) {
        SCOPED_TRACE(std::string(c.interval) + (c.night ? " with" : " without"));
        // A fresh run per case keeps a night grid added for one case from being found in the next.
        SnowRun run;
        run.CommonInputs();
        if (c.night) run.Add("temperature_night", 1.0);
        Section section(3);
        section.interval = c.interval;
        int code = -1;
        auto module = run.Make(section, code);
        EXPECT_EQ(code, c.code);
        // The module is looked at just when construction was expected to succeed. Without the grid
        // the input must be null, not left unset.
        if (c.code == 0) { EXPECT_EQ(module->nightTemperatureInput != nullptr, c.night); }
    }
}

TEST(SnowModule, StatisticsCarryTheirTitlesInOrderAndTheirDecimals)
{
    SnowRun run;
    run.AllMethodInputs();
    Section section(7);
    // These line numbers run parallel to the titles below: position i in both lists means the same
    // statistic. The order is that of the module's statistics, not of the lines in the section, so
    // a new entry must go at the same position in both.
    const std::vector<int> statLines = {30, 33, 38, 23, 26, 20, 17, 27, 44, 47, 50, 53, 56};
    for (int line : statLines) section.lines[line] = "stat" + std::to_string(line) + ".txt 1001";
    int code = -1;
    auto module = run.Make(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    const std::vector<std::string> titles = {
        "snow_melt_(effective_outflow_from_snow_cover)___", "snow_melt_only(effective_outflow_from_snow_cover)___",
        "snow_storage_in_mm___", "snow_days____", "snow_age____", "p_snow____", "p_rain____", "albedo____",
        "snowtemp____", "surftemp____", "input_mass____", "mobile_mass____", "deposition____"};
    ASSERT_EQ(module->statistics.size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(std::string(run.registry[int(i)].caption), titles[i] + "_submodel:snow_model");
        ZonalStatistic& stat = *module->statistics[i].stat;
        // One value of 1/3 is carried through a complete step and Finish before the file is read,
        // so the decimals are judged from the written text.
        stat.Reset();
        stat.AddValue(2, 2, 1, 1.0 / 3.0, 1.0);
        stat.CompleteStep(2020, 1, 1, 1, 0);
        stat.Finish();
        const std::string text = kelvotest::ReadFile(run.directory + "stat" + std::to_string(statLines[i]) + ".txt");
        // The first two statistics must show at least four decimals, the others at least three. As
        // "0.3333" also contains "0.333", the next check is needed to rule out a fourth decimal
        // for the others.
        EXPECT_NE(text.find(i < 2 ? "0.3333" : "0.333"), std::string::npos) << text;
        if (i >= 2) { EXPECT_EQ(text.find("0.3333"), std::string::npos) << text; }
    }
}

TEST(SnowModule, ElevationOrderRunsFromTheHighestCellAndLaterCellsFirstOnTies)
{
    // 2 x 2: elevations 100 200 / 200 50; the two cells of 200 tie.
    SnowRun run(2, 2);
    run.AllMethodInputs();
    // The corner cell is outside the catchment by default. Giving it a zone in both grids brings
    // it in, so that all four cells take part in the ordering.
    run.zones->cells[1][1] = 1.0;
    run["zonegrid_soilmodel"][1][1] = 1.0;
    double** elevation = run["[elevation_model]"];
    elevation[1][1] = 100;
    elevation[1][2] = 200;
    elevation[2][1] = 200;
    elevation[2][2] = 50;
    int code = -1;
    auto module = run.Make(Section(6), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    // The two grids together form a list stored row by row: position k holds the row and column of
    // the k-th cell in the order. In this 2 x 2 raster, [1][2] is the second place and [2][1] the
    // third.
    double** rows = module->elev_order_row.grid;
    double** cols = module->elev_order_col.grid;
    // Highest first: (2,1) before (1,2), then (1,1), then (2,2).
    EXPECT_EQ(rows[1][1], 2);
    EXPECT_EQ(cols[1][1], 1);
    EXPECT_EQ(rows[1][2], 1);
    EXPECT_EQ(cols[1][2], 2);
    EXPECT_EQ(rows[2][1], 1);
    EXPECT_EQ(cols[2][1], 1);
    EXPECT_EQ(rows[2][2], 2);
    EXPECT_EQ(cols[2][2], 2);
}

TEST(SnowModule, MaximumDepositionFallsLinearlyWithSlope)
{
    struct Case {
        double slope, maxSlope, factor, expected;
    };
    // The expected value is factor * (1 - slope / maxSlope), not below zero: 0.5 * (1 - 11 / 55) =
    // 0.4, and a slope of 60 against 55 gives 0. A maximum slope of zero must also give 0.
    for (const Case& c : {Case{27.5, 55, 1, 0.5}, Case{55, 55, 1, 0}, Case{60, 55, 1, 0}, Case{0, 55, 2, 2},
                          Case{11, 55, 0.5, 0.4}, Case{10, 0, 1, 0}})
        EXPECT_DOUBLE_EQ(MaxDeposition(c.slope, c.maxSlope, c.factor), c.expected) << c.slope;

    // The same rule is now checked through the grid the module computes, which includes the nodata
    // cell outside the catchment.
    SnowRun run;
    run.AllMethodInputs();
    run["slope_angle"][2][2] = 27.5;
    run["slope_angle"][2][3] = 55.0;
    int code = -1;
    auto module = run.Make(Section(6), code);
    ASSERT_EQ(code, 0);
    double** grid = module->max_deposition.grid;
    EXPECT_DOUBLE_EQ(grid[2][2], 0.5);
    EXPECT_EQ(grid[2][3], 0.0);
    EXPECT_EQ(grid[1][1], Nodata);
    // This cell keeps the fixture's slope of 20, which gives about 0.636 with a maximum slope of
    // 55 and a factor of 1.
    EXPECT_DOUBLE_EQ(grid[3][1], 1.0 - 20.0 / 55.0);
}

// Each case registers a set of candidate grids and then checks which one is bound to each input,
// or which error code is raised when a required input has no candidate.
TEST(SnowModule, InputGridsFollowCouplingAndMethod)
{
    struct Case {
        const char* name;
        int method;
        bool coupled;
        std::vector<std::string> present;  // besides albedo, landuse1 and cloudiness
        int code;
        std::string precipitation, temperature, wind, humidity, radiation;  // identifiers, "" null
    };
    const std::vector<Case> cases = {
        {"coupled with throughfall", 3, true, {"throughfall0", "precipitation", "temperature", "wind_speed"}, 0,
         "throughfall0", "temperature", "wind_speed", "", ""},
        {"coupled without throughfall", 3, true, {"precipitation", "temperature", "wind_speed"}, 0, "precipitation",
         "temperature", "wind_speed", "", ""},
        {"not coupled ignores throughfall", 3, false, {"throughfall0", "precipitation", "temperature", "wind_speed"},
         0, "precipitation", "temperature", "wind_speed", "", ""},
        {"sub-canopy temperature preferred", 2, false,
         {"precipitation", "Snow_canopy_temperature", "corr_temperature", "wind_speed"}, 0, "precipitation",
         "Snow_canopy_temperature", "wind_speed", "", ""},
        {"corrected before plain temperature", 2, false,
         {"precipitation", "temperature", "corr_temperature", "wind_speed"}, 0, "precipitation", "corr_temperature",
         "wind_speed", "", ""},
        {"temperature_14 last", 1, false, {"precipitation", "temperature_14"}, 0, "precipitation", "temperature_14",
         "", "", ""},
        {"method 1 binds no wind", 1, false, {"precipitation", "temperature", "wind_speed"}, 0, "precipitation",
         "temperature", "", "", ""},
        {"method 10 binds no wind", 10, false, {"precipitation", "temperature", "wind_speed", "deposition_index"}, 0,
         "precipitation", "temperature", "", "", ""},
        {"energy balance", 5, false,
         {"precipitation", "temperature", "Snow_canopy_wind", "wind_speed", "air_humidity",
          "AspectCorrectedGlobalRadiation", "Snow_canopy_rad"},
         0, "precipitation", "temperature", "Snow_canopy_wind", "air_humidity", "Snow_canopy_rad"},
        {"no precipitation", 1, false, {"throughfall0", "temperature"}, 33, "", "", "", "", ""},
        {"coupled without either", 1, true, {"temperature"}, 33, "", "", "", "", ""},
        {"no temperature", 1, false, {"precipitation"}, 33, "", "", "", "", ""},
        {"method 2 without wind", 2, false, {"precipitation", "temperature"}, 33, "", "", "", "", ""},
        {"method 6 without humidity", 6, false,
         {"precipitation", "temperature", "wind_speed", "AspectCorrectedGlobalRadiation"}, 33, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnowRun run;
        run.Add("albedo", 0.6);
        run.Add("landuse1", 1.0);
        run.Add("cloudiness", 0.5);
        // Method 6 needs the slide and slope grids as well. They are added so that this case fails
        // on the humidity and not on one of them.
        if (c.method == 6)
            for (const char* id : {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4", "slope_angle"})
                run.Add(id, 0.0);
        for (const std::string& id : c.present) run.Add(id, 1.0);
        int code = -1;
        auto module = run.Make(Section(c.method), code);
        // Construction has to succeed even in the cases that expect an error, which ties the
        // failure to SetInputGrid.
        ASSERT_EQ(code, 0) << run.capture.Console();
        int failure = 0;
        // The failure code stays 0 when nothing is thrown. An exception of another type is not
        // caught here and fails the test.
        try {
            module->SetInputGrid(c.coupled);
        } catch (const KelvoError& error) {
            failure = error.code();
        }
        EXPECT_EQ(failure, c.code);
        if (c.code != 0) {
            if (c.method == 6) {
                // The message must name both the preferred grid and its fallback, so that a user
                // learns that either one would do.
                EXPECT_NE(run.capture.Console().find("Snow_canopy_rh"), std::string::npos) << run.capture.Console();
                EXPECT_NE(run.capture.Console().find("air_humidity"), std::string::npos);
            }
            // After a failure the bindings are not compared, since the inputs may be bound in
            // part.
            continue;
        }
        // The candidates in a case all hold 1.0, so values could not tell them apart; the
        // comparison is by address. An empty identifier means the input must be null, as for wind
        // with methods 1 and 10.
        auto expect = [&](double** grid, const std::string& id) {
            if (id.empty())
                EXPECT_EQ(grid, nullptr);
            else
                EXPECT_EQ(grid, run[id]) << id;
        };
        expect(module->precipitationInput, c.precipitation);
        expect(module->temperatureInput, c.temperature);
        expect(module->windInput, c.wind);
        expect(module->humidityInput, c.humidity);
        expect(module->radiationInput, c.radiation);
        EXPECT_EQ(module->canopyCoupling, c.coupled);
    }
}

TEST(SnowModule, MembersOfAResponseUnitTakeTheStatesOfItsMaster)
{
    SnowRun run(3, 4);
    run.CommonInputs();
    // Two units: unit 1 of row 1 (master (1,2)), unit 2 of rows 2..3 (master (3,4)).
    snowtest::Grid* units = run.Add("HydrologicResponseUnits", 2.0);
    // Nodata everywhere except at the master cells, which carry the number of their unit.
    snowtest::Grid* masters = run.Add("MasterHydrologicResponseUnits", Nodata);
    for (int c = 1; c <= 4; ++c) units->cells[1][c] = 1.0;
    masters->cells[1][2] = 1.0;
    masters->cells[3][4] = 2.0;
    // The first entry is a placeholder, so that a unit's number equals its index in the list. Row
    // and column of the other entries repeat the master cells marked above.
    std::vector<HRUEntry*> list = {new HRUEntry{}, new HRUEntry{1, "a", 1, 2, false},
                                   new HRUEntry{2, "b", 3, 4, false}};
    // The settings receive the address of the local list and are filled in before the module is
    // made.
    run.settings.SpinUpSwitch = 1;
    run.settings.HRUList = &list;
    int code = -1;
    auto module = run.Make(Section(3), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    std::vector<double**> grids = {module->snow_storage_total.grid, module->snowstorage_solid.grid,
                                   module->days_snow.grid, module->snow_fraction.grid,
                                   module->melt_from_snowcover.grid, module->albedo};
    // Each value encodes its origin: grid 2 at cell (3,4) holds 234. A state copied from the wrong
    // grid or cell is therefore visible at once. Nodata cells are left alone.
    for (std::size_t g = 0; g < grids.size(); ++g)
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c)
                if (grids[g][r][c] != Nodata) grids[g][r][c] = 100.0 * g + 10.0 * r + c;
    module->CopyMasterCellState();
    for (std::size_t g = 0; g < grids.size(); ++g) {
        SCOPED_TRACE(g);
        // Cell (1,3) belongs to unit 1 and takes the 12 of master (1,2); cell (2,1) belongs to
        // unit 2 and takes the 34 of master (3,4). The masters keep their own values.
        EXPECT_EQ(grids[g][1][3], 100.0 * g + 12);
        EXPECT_EQ(grids[g][1][2], 100.0 * g + 12);
        EXPECT_EQ(grids[g][2][1], 100.0 * g + 34);
        EXPECT_EQ(grids[g][3][4], 100.0 * g + 34);
    }
    // Cell (1,1) is part of unit 1 but has no data, and the copy must not give it a state.
    EXPECT_EQ(module->snowstorage_solid.grid[1][1], Nodata);

    // A unit outside the list is refused.
    units->cells[2][2] = 3.0;
    // The list ends at index 2, so unit 3 has no entry and the copy must stop with error 1151.
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { module->CopyMasterCellState(); }), 1151);
    // The module goes first, while the entries of the list still exist; they were allocated by the
    // test, which has to free them itself.
    module.reset();
    FreeHRUEntries(list);
}

}  // namespace

}  // namespace snow_module_test
}  // namespace
