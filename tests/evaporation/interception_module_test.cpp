/*
 * Runs the interception module on a small artificial catchment and checks its set-up, its time
 * steps and the snow in the canopy, then tests GridStack on its own. A module test builds a
 * ModuleRun, creates the module from the text of a control file section, writes forcing for a
 * step, runs it and reads the results back from the catchment's grid table by identifier. The main
 * check is a balance: storage before plus input must equal storage after plus what left the cell.
 * The module updates its grids in place, so the old state has to be copied before the step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "evaporation/interception_fixture.h"
#include "evaporation/interception_grid_stack.h"
#include "evaporation/interception_module.h"
#include "framework/grid_memory.h"
#include "support/test_files.h"

namespace {
namespace interception_module_test {

namespace {

using kelvotest::InterceptionCatchment;
// Grids are indexed from 1, so the loops below run from 1 up to and including these bounds.
constexpr int Rows = InterceptionCatchment::Rows, Columns = InterceptionCatchment::Columns;

// One module on the test catchment.
struct ModuleRun {
    explicit ModuleRun(InterceptionCatchment::Options options = {}) : catchment(dir.path(), options) {}

    // The code starts at -1, so the expectation also fails if set-up never writes it. On failure
    // the console text is shown, as it holds the reason. The returned reference stays valid until
    // the next Make or FailureCode call replaces the module.
    InterceptionModule& Make(const std::string& section)
    {
        int code = -1;
        module = catchment.Module(section, code);
        EXPECT_EQ(code, 0) << catchment.console.str();
        return *module;
    }
    // Counterpart of Make for sections that may be refused: it expects nothing and hands the code
    // back. The module object is kept also after a failure, because the tests still ask it for its
    // method.
    int FailureCode(const std::string& section)
    {
        int code = 0;
        module = catchment.Module(section, code);
        return code;
    }
    double** Grid(const std::string& id) const { return catchment.Grid(id); }
    void Step(int s)
    {
        // The forcing has to be in the grids before the module runs, since the step reads it from
        // there. s counts hours: s = 30 becomes hour 6 of day 2, in March 2020.
        catchment.Force(s);
        module->RunTimeStep(s % 24, 1 + s / 24, 3, 2020);
    }
    // Copy of a grid's inside cells.
    std::vector<double> Values(const std::string& id) const
    {
        // Cells are gathered row by row in a fixed order, so index i means the same cell in every
        // vector taken from this catchment. Being a copy, the result keeps the old state when a
        // later step overwrites the grid.
        std::vector<double> v;
        double** g = Grid(id);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                if (InterceptionCatchment::Inside(r, c)) v.push_back(g[r][c]);
        return v;
    }
    // Last line's values of a statistics file (after the date).
    std::vector<double> LastStatistics(const std::string& name) const
    {
        std::istringstream lines(kelvotest::ReadFile(dir.file(name)));
        std::string line, last;
        // Empty lines are passed over, so a line break at the end of the file does not hide the
        // last record.
        while (std::getline(lines, line))
            if (!line.empty()) last = line;
        std::istringstream fields(last);
        std::vector<double> values;
        // The first four fields are the date and are dropped. Reading stops at the end of the line
        // or at the first field that is not a number.
        double value;
        for (int i = 0; fields >> value; ++i)
            if (i >= 4) values.push_back(value);
        return values;
    }

    // The order of these members matters. The catchment is constructed with the directory's path,
    // so the directory must exist first; on destruction the module goes first, then the catchment,
    // and the directory last.
    kelvotest::TempDir dir;
    InterceptionCatchment catchment;
    std::unique_ptr<InterceptionModule> module;
};

// Gives an empty string for an entry without identifier, which is how the tests recognise a free
// entry. The cast only allows the call through a const catchment; nothing is changed here.
std::string Identifier(const InterceptionCatchment& catchment, int index)
{
    const GridEntry& entry = const_cast<GridMemoryTable&>(catchment.memory).entries()[index];
    return entry.identifier.value_or("");
}

// Searches the entries 1 to 999. Because entry 0 is never looked at, 0 can stand for "not
// registered", and the tests use it that way after a release or a failed set-up.
int IndexOf(const InterceptionCatchment& catchment, const std::string& id)
{
    for (int i = 1; i < 1000; ++i)
        if (Identifier(catchment, i) == id) return i;
    return 0;
}

TEST(InterceptionSetUp, LayerGridsEveryThirdEntryThenTheCanopyGridsInTheirOrder)
{
    InterceptionCatchment::Options options;
    options.layers = 2;
    ModuleRun run(options);
    // The first free entry must be found before Make, because the module registers its grids from
    // there on and the entry would no longer be free.
    int s = 1;
    while (!Identifier(run.catchment, s).empty()) ++s;
    InterceptionModule& module = run.Make(InterceptionCatchment::Section(32));
    EXPECT_EQ(module.GetMethod(), 32);
    EXPECT_EQ(module.LayerCount(), 2);
    // Two layers give three groups, k = 0 to 2, with index 0 for the whole cell and 1 and 2 for
    // the layers. At three grids a group they fill the entries s to s + 8.
    for (int k = 0; k <= 2; ++k) {
        EXPECT_EQ(Identifier(run.catchment, s + 3 * k), "interception_storage" + std::to_string(k));
        EXPECT_EQ(Identifier(run.catchment, s + 3 * k + 1), "interception_evaporation" + std::to_string(k));
        EXPECT_EQ(Identifier(run.catchment, s + 3 * k + 2), "throughfall" + std::to_string(k));
    }
    // The position in this list is the grid's offset from the first canopy entry. The file name
    // checks below rely on it: offset 2 is the age and offset 10 the IR radiation.
    const char* canopy[] = {"Snow_canopy_load",
                            "Snow_canopy_albedo",
                            "Snow_canopy_age",
                            "Snow_canopy_sublim",
                            "Snow_canopy_unload_solid",
                            "Snow_canopy_unload_liquid",
                            "Snow_canopy_temperature",
                            "Snow_canopy_rh",
                            "Snow_canopy_rad",
                            "Snow_canopy_wind",
                            "Snow_canopy_IR_radiation",
                            "Canopy_Energy_balance",
                            "CEB_Canopy_Temperature",
                            "CEB_Canopy_Temperature_Old",
                            "CEB_DUMMY"};
    // Nine layer grids come first, 3 x (2 + 1), so the canopy grids start at s + 9.
    const int j = s + 9;
    for (int i = 0; i < 15; ++i) EXPECT_EQ(Identifier(run.catchment, j + i), canopy[i]);
    const GridEntry* entries = run.catchment.memory.entries();
    // Offset 3 is the storage of layer 1 (3 x 1 + 0) and offset 8 the throughfall of layer 2 (3 x
    // 2 + 2).
    EXPECT_EQ(entries[s + 3].fileName.value_or(""), "storage_Layer_1.asc");
    EXPECT_EQ(entries[s + 8].fileName.value_or(""), "throughfall_Layer_2.asc");
    EXPECT_EQ(entries[j + 10].fileName.value_or(""), "SCN_IR");
    EXPECT_EQ(entries[j + 2].fileName.value_or(""), "scn_age.asc");
    // Headers of the layer statistics name their layer; the layer files get the layer in the name.
    EXPECT_NE(kelvotest::ReadFile(run.dir.file("throughfall_Layer_2.sta")).find("throughfall_in_mm_layer_2_"),
              std::string::npos);
    EXPECT_NE(kelvotest::ReadFile(run.dir.file("scn_temp.sta")).find("SCN_sub-canopy_temperature"),
              std::string::npos);
    // Albedo starts at 0.2, the other canopy grids at 0; outside the catchment nodata.
    EXPECT_EQ(run.Grid("Snow_canopy_albedo")[3][3], 0.2);
    EXPECT_EQ(run.Grid("Snow_canopy_load")[3][3], 0.0);
    EXPECT_EQ(run.Grid("Snow_canopy_albedo")[1][1], InterceptionCatchment::Nodata);
    // Deleting the module must free its entries in the table: neither a layer grid nor the last of
    // the canopy grids may be found afterwards.
    module.DeleteModule();
    EXPECT_EQ(IndexOf(run.catchment, "throughfall0"), 0);
    EXPECT_EQ(IndexOf(run.catchment, "CEB_DUMMY"), 0);
}

TEST(InterceptionSetUp, FailuresGiveTheirCodesAndTexts)
{
    struct Case {
        std::string section;
        // Identifiers of grids the catchment leaves out, so that the module misses them during
        // set-up.
        std::vector<std::string> skip;
        bool energyGrids;
        int code;
        std::string text;
    };
    const std::string s32 = InterceptionCatchment::Section(32);
    // Codes group the causes: 1161 for an unknown method, 1160 for a grid the energy balance
    // needs, 33 for another missing input grid and 17 for a control file that cannot be read as
    // expected. The last section breaks off after the first file name, where its write code should
    // follow.
    const Case cases[] = {
        {InterceptionCatchment::Section(13),
         {},
         true,
         1161,
         "FATAL: method 13 is not supported in interception model (use one of 1, 2, 11, 12, 21, 22, 31, 32)"},
        {s32, {"albedo"}, true, 1160, "FATAL: Albedo not available in advanced snow interception model"},
        {s32, {"snow_storage_total"}, true, 1160, "FATAL: total snow storage not available"},
        {s32, {"surftemp"}, true, 1160, "FATAL: snow surface temperatur not available"},
        {s32, {}, false, 1160, "FATAL: Albedo not available"},  // the first missing is reported
        {"[other]\n1\n", {}, true, 17, "FATAL: error in control file, "},
        {InterceptionCatchment::Section(2), {"pot_transpiration0"}, true, 33, "pot_transpiration0 not found"},
        {InterceptionCatchment::Section(22), {"cloudiness"}, true, 33, "cloudiness not found"},
        {"[interception_model]\n1\n60\n2\nthroughfall.asc\n", {}, true, 17, "write code outflow grid for "},
    };
    for (const Case& c : cases) {
        InterceptionCatchment::Options options;
        options.skipGrids = c.skip;
        options.energyBalanceGrids = c.energyGrids;
        ModuleRun run(options);
        EXPECT_EQ(run.FailureCode(c.section), c.code) << c.text;
        // The console copy shows the entry without its level prefix.
        const std::string text = c.text.rfind("FATAL: ", 0) == 0 ? c.text.substr(7) : c.text;
        EXPECT_NE(run.catchment.console.str().find(text), std::string::npos) << run.catchment.console.str();
        // A module whose set-up failed reports method 0, the same as one that is switched off.
        EXPECT_EQ(run.module->GetMethod(), 0);
        EXPECT_EQ(IndexOf(run.catchment, "throughfall0"), 0);  // nothing stays registered
    }
}

TEST(InterceptionSetUp, CanopyGridsNeedFifteenEntriesBelowTheLast)
{
    // With one layer, six layer grids are registered before the canopy grids. For 985 they take
    // 979 to 984 and the fifteen canopy grids 985 to 999, which just fits. For 986 the last canopy
    // grid would need entry 1000, so set-up ends with code 12.
    for (const int firstFree : {985, 986}) {
        ModuleRun run;
        GridEntry* entries = run.catchment.memory.entries();
        // Only entries still free get a filler name, so the catchment's own input grids stay
        // available to the module.
        for (int i = 1; i < firstFree; ++i)
            if (!entries[i].identifier) entries[i].identifier = "filler" + std::to_string(i);
        // The six layer grids come first, so the canopy grids start six entries later.
        for (int i = firstFree - 6; i < firstFree; ++i) entries[i].identifier.reset();
        const int code = run.FailureCode(InterceptionCatchment::Section(22));
        EXPECT_EQ(code, firstFree == 985 ? 0 : 12) << firstFree;
        if (code) {
            EXPECT_NE(run.catchment.console.str().find("no free grid left1000"), std::string::npos);
        }
    }
}

TEST(InterceptionSetUp, LayerGridBeyondTheLastEntryIsRefused)
{
    ModuleRun run;
    GridEntry* entries = run.catchment.memory.entries();
    // Entries 997 to 999 stay free and take the three grids of index 0. The first grid of layer 1
    // would then need entry 1000 and is refused.
    for (int i = 1; i < 997; ++i)
        if (!entries[i].identifier) entries[i].identifier = "filler" + std::to_string(i);
    EXPECT_EQ(run.FailureCode(InterceptionCatchment::Section(2)), 12);
    EXPECT_NE(run.catchment.console.str().find("no free grid in memory,(max. 1000)!"), std::string::npos);
    EXPECT_FALSE(entries[997].identifier.has_value());  // the three made before are released
}

TEST(InterceptionSetUp, InputIsSnowcoverOutflowOnlyForUncoupledMethods)
{
    struct Case {
        int method;
        bool snowcover;
        std::string input;
    };
    // Method 2 takes the snow cover outflow if that grid exists and falls back to precipitation.
    // Method 12 runs before the snow model, so it takes precipitation even when the outflow grid
    // is there.
    for (const Case& c : {Case{2, true, "snowcover_outflow"}, Case{2, false, "precipitation"},
                          Case{12, false, "precipitation"}, Case{12, true, "precipitation"}}) {
        InterceptionCatchment::Options options;
        options.snowcoverOutflow = c.snowcover;
        ModuleRun run(options);
        run.Make(InterceptionCatchment::Section(c.method));
        const std::vector<double> before = run.Values("interception_storage1");
        run.Step(1);
        const std::vector<double> input = run.Values(c.input), after = run.Values("interception_storage1"),
                                  e = run.Values("interception_evaporation1"), t = run.Values("throughfall1");
        // The balance reveals which grid was used as input: it closes only with the water the
        // module really took.
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(before[i] + input[i], after[i] + e[i] + t[i], 1e-12) << c.method << " " << c.input;
    }
}

TEST(InterceptionSetUp, InactiveModuleHasMethodZeroAndDoesNothing)
{
    ModuleRun run;
    // Method 13 is refused with code 1161 when it is read, so a code of 0 here shows that reading
    // stops at the 0 of the switch.
    InterceptionModule& module = run.Make("[interception_model]\n0 off\n60\n13 not read\n");
    EXPECT_EQ(module.GetMethod(), 0);
    // Starting from -1 shows that InitTracers sets the code to 0 itself, even when the module is
    // inactive.
    int code = -1;
    module.InitTracers(code, 1, run.catchment.tracers.data(), &run.catchment.registry, 200);
    EXPECT_EQ(code, 0);
    module.RunTimeStep(1, 1, 1, 2020);
    module.FlushStatistics();
    EXPECT_EQ(IndexOf(run.catchment, "throughfall0"), 0);
}

TEST(InterceptionSetUp, ReadGridFlagReadsTheStateGrids)
{
    ModuleRun run;
    std::ostringstream grid;
    // The 6 columns and 7 rows in this header are fixed text and have to agree with the loops over
    // Rows and Columns below.
    grid << "ncols 6\nnrows 7\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c)
            grid << (InterceptionCatchment::Inside(r, c) ? 0.1 * r + 0.01 * c : -9999.0)
                 << (c == Columns ? "\n" : " ");
    for (const char* name :
         {"storage.asc", "storage_Layer_1.asc", "scn_load.asc", "scn_albedo.asc", "scn_age.asc"})
        kelvotest::WriteFile(run.dir.file(name), grid.str());
    run.Make(InterceptionCatchment::Section(22, 1));
    for (const char* id : {"interception_storage0", "interception_storage1", "Snow_canopy_load",
                           "Snow_canopy_albedo", "Snow_canopy_age"})
        EXPECT_NEAR(run.Grid(id)[4][2], 0.42, 1e-12) << id;
    // The sublimation gets no file here, so it keeps its starting value of 0 although reading is
    // switched on.
    EXPECT_EQ(run.Grid("Snow_canopy_sublim")[4][2], 0.0);
}

TEST(InterceptionStep, SingleLayerBalanceClosesOnEveryCellOverThirtySteps)
{
    for (const int method : {1, 2}) {
        ModuleRun run;
        run.Make(InterceptionCatchment::Section(method));
        for (int s = 1; s <= 30; ++s) {
            const std::vector<double> before = run.Values("interception_storage1");
            // Force and RunTimeStep are called apart instead of through Step, because the module
            // lowers pot_transpiration1 during the step. Its original value can only be read
            // between the two calls.
            run.catchment.Force(s);
            const std::vector<double> pt = run.Values("pot_transpiration1"),
                                      pi = run.Values("potential_InterceptionEvap1");
            run.module->RunTimeStep(s % 24, 1 + s / 24, 3, 2020);
            const std::vector<double> p = run.Values("precipitation"),
                                      after = run.Values("interception_storage1"),
                                      e = run.Values("interception_evaporation1"),
                                      t = run.Values("throughfall1"),
                                      ptAfter = run.Values("pot_transpiration1");
            for (std::size_t i = 0; i < p.size(); ++i) {
                ASSERT_NEAR(before[i] + p[i], after[i] + e[i] + t[i], 1e-12) << s;
                // Method 1 limits the evaporation by the potential transpiration, method 2 by the
                // separate potential interception evaporation.
                ASSERT_LE(e[i], (method == 1 ? pt[i] : pi[i]) + 1e-15);
                // Energy spent on interception is no longer available for transpiration. With e =
                // 0.3 and pt = 0.2 the remainder is held at 0 instead of becoming -0.1.
                ASSERT_NEAR(ptAfter[i], std::max(0.0, pt[i] - e[i]), 1e-12);
            }
            // With a single layer the grids of index 0 must match those of layer 1 exactly, so
            // they are compared without tolerance.
            EXPECT_EQ(run.Values("throughfall0"), t);
            EXPECT_EQ(run.Values("interception_storage0"), after);
            EXPECT_EQ(run.Values("pot_transpiration0"), ptAfter);
        }
        // Outside the catchment but inside a row's range: nodata fluxes.
        EXPECT_EQ(run.Grid("throughfall0")[4][4], InterceptionCatchment::Nodata);
        EXPECT_EQ(run.Grid("interception_evaporation1")[4][4], InterceptionCatchment::Nodata);
    }
}

TEST(InterceptionStep, LayeredBalanceClosesAlsoWithALayerWithoutLandUse)
{
    InterceptionCatchment::Options options;
    options.layers = 2;
    ModuleRun run(options);
    run.Make(InterceptionCatchment::Section(12));
    // Column 2 has no upper layer.
    run.catchment.Fill("landuse1", [](int r, int c) {
        // The condition covers both parts of the "or": cells outside the catchment and column 2
        // get nodata, the others land use 2.
        return !InterceptionCatchment::Inside(r, c) || c == 2 ? InterceptionCatchment::Nodata : 2.0;
    });
    for (int s = 1; s <= 10; ++s) {
        const std::vector<double> s1 = run.Values("interception_storage1"),
                                  s2 = run.Values("interception_storage2");
        run.Step(s);
        const std::vector<double> p = run.Values("precipitation"), t0 = run.Values("throughfall0"),
                                  n1 = run.Values("interception_storage1"),
                                  n2 = run.Values("interception_storage2"),
                                  e1 = run.Values("interception_evaporation1"),
                                  e2 = run.Values("interception_evaporation2"),
                                  e0 = run.Values("interception_evaporation0");
        for (std::size_t i = 0; i < p.size(); ++i) {
            // The balance spans both layers at once: precipitation either reaches the ground as
            // throughfall0, changes one of the two storages or evaporates from one of them. What
            // passes from layer 1 to layer 2 is internal and does not appear.
            ASSERT_NEAR(p[i], t0[i] + (n1[i] - s1[i]) + (n2[i] - s2[i]) + e1[i] + e2[i], 1e-12);
            ASSERT_NEAR(e0[i], e1[i] + e2[i], 1e-12);
        }
    }
    // A layer without land use stores nothing and hands the precipitation on unchanged.
    EXPECT_EQ(run.Grid("interception_storage1")[3][2], 0.0);
    EXPECT_EQ(run.Grid("throughfall1")[3][2], run.Grid("precipitation")[3][2]);
}

TEST(InterceptionStep, CapacityGridHoldsEachCellsLargestLayerCapacity)
{
    // Two layers, the upper one missing in column 2, row 1 fully glaciated: a grid
    // "interception_capacity" receives per cell the largest of IntercepCap x LAI (land use 2,
    // 0.2 mm) and 0.3 mm x LAI (land use 1) over its layers with land use, 0 on the glacier.
    InterceptionCatchment::Options options;
    options.layers = 2;
    options.glacier = true;
    ModuleRun run(options);
    // The starting value -1 cannot be a capacity, so it shows at the end which cells the module
    // has written and which it left alone.
    double** capacity = run.catchment.Add("interception_capacity", [](int, int) { return -1.0; });
    run.Make(InterceptionCatchment::Section(31));
    run.catchment.Fill("landuse1", [](int r, int c) {
        return !InterceptionCatchment::Inside(r, c) || c == 2 ? InterceptionCatchment::Nodata : 2.0;
    });
    run.Step(1);
    int checked = 0;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            if (!InterceptionCatchment::Inside(r, c)) continue;
            double expected = 0.0;
            // The condition r > 1 skips the layers in the glaciated row, so the expected capacity
            // there stays 0.
            for (int k = 1; r > 1 && k <= 2; ++k) {
                const double landuse = run.Grid("landuse" + std::to_string(k))[r][c];
                const double lai = run.Grid("leaf_area_index" + std::to_string(k))[r][c];
                // A layer with nodata as land use is skipped. With LAI 4 under land use 2 above
                // and LAI 2 under land use 1 below, the capacities are 0.8 and 0.6 mm, and the
                // grid must hold 0.8, not their sum.
                if (landuse > 0) expected = std::max(expected, (landuse == 2.0 ? 0.2 : 0.3) * lai);
            }
            EXPECT_DOUBLE_EQ(capacity[r][c], expected) << r << " " << c;
            ++checked;
        }
    // Makes sure that the loop really compared cells and did not pass by skipping them.
    EXPECT_GT(checked, 20);
    EXPECT_EQ(capacity[1][1], -1.0);  // outside the catchment: untouched
}

TEST(InterceptionStep, GlacierCellsKeepNoInterceptionAndWeighTheStatistics)
{
    // After the snow model (method 2) the glacier cell's throughfall is 0: the snow model has
    // handled its water. Before the snow model (method 12) the throughfall is the snow
    // model's precipitation: the glacier receives the input untouched.
    for (const int method : {12, 2}) {
        InterceptionCatchment::Options options;
        options.glacier = true;  // row 1 fully glaciated, row 2 half
        ModuleRun glaciated(options);
        glaciated.Make(InterceptionCatchment::Section(method, 0, 0.5, 2001));
        // The rain is summed because in a dry run throughfall 0 and throughfall equal to the input
        // would be the same, and the two methods could not be told apart.
        double rain = 0.0;
        for (int s = 1; s <= 3; ++s) {
            glaciated.Step(s);
            double** input = glaciated.Grid("precipitation");
            for (int c = 3; c <= 5; ++c) {
                rain += input[1][c];
                EXPECT_EQ(glaciated.Grid("throughfall0")[1][c], method > 10 ? input[1][c] : 0.0) << method;
                EXPECT_EQ(glaciated.Grid("interception_storage0")[1][c], 0.0) << method;
                EXPECT_EQ(glaciated.Grid("interception_storage1")[1][c], 0.0) << method;
                EXPECT_EQ(glaciated.Grid("interception_evaporation0")[1][c], 0.0) << method;
            }
        }
        EXPECT_GT(rain, 0.0);
    }
    InterceptionCatchment::Options options;
    options.glacier = true;
    ModuleRun run(options);
    run.Make(InterceptionCatchment::Section(2, 0, 0.5, 2001));
    for (int s = 1; s <= 3; ++s) run.Step(s);
    // Zone means: the glacier share of a cell adds 0 with its fraction as weight.
    double sx[3] = {0, 0, 0}, weight[3] = {0, 0, 0};
    double** storage = run.Grid("interception_storage0");
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            if (!InterceptionCatchment::Inside(r, c)) continue;
            const int zone = c <= 3 ? 1 : 2;
            // Share of glacier in the cell. A cell of row 2 with a storage of 0.4 mm adds 0.5 x
            // 0.4 = 0.2 to the sum but still counts with the full weight 1, which lowers the zone
            // mean.
            const double e = r == 1 ? 1.0 : (r == 2 ? 0.5 : 0.0);
            sx[zone] += (1 - e) * storage[r][c];
            weight[zone] += 1.0;
            sx[0] += (1 - e) * storage[r][c];
            weight[0] += 1.0;
        }
    // The statistics must be flushed before the file is read, or its last line may not be there
    // yet.
    run.module->FlushStatistics();
    const std::vector<double> line = run.LastStatistics("storage.sta");
    ASSERT_EQ(line.size(), 3u);
    // The file lists zone 1 first, so position 0 in the line belongs to index 1 of the sums. The
    // tolerance is wide because the values have passed through text.
    EXPECT_NEAR(line[0], sx[1] / weight[1], 1e-5);
    EXPECT_NEAR(line[1], sx[2] / weight[2], 1e-5);
}

TEST(InterceptionStep, NonEvaporatingTracerKeepsItsMassThroughTheStorage)
{
    ModuleRun run;
    run.Make(InterceptionCatchment::Section(2));
    int code = -1;
    // Tracers are set up after the module and before the first step; the loop below reads the
    // tracer storage before it runs a step.
    run.module->InitTracers(code, 1, run.catchment.tracers.data(), &run.catchment.registry, 200);
    ASSERT_EQ(code, 0) << run.catchment.console.str();
    for (int s = 1; s <= 10; ++s) {
        const std::vector<double> before = run.Values("concstor_tracer_1_interception_model");
        run.Step(s);
        const std::vector<double> after = run.Values("concstor_tracer_1_interception_model"),
                                  out = run.Values("concflux_tracer_1_interception_model"),
                                  ci = run.Values("concflux_tracer_1_input"), p = run.Values("precipitation"),
                                  t = run.Values("throughfall1");
        for (std::size_t i = 0; i < p.size(); ++i)
            ASSERT_NEAR(before[i] + ci[i] * p[i], after[i] + out[i] * t[i], 1e-12) << s;
    }
    run.module->FreeStatisticItems();
}

TEST(InterceptionCanopy, SparseCanopyPassesTheValuesAboveIt)
{
    ModuleRun run;
    // The 100.0 replaces the 0.5 used in other tests and makes the canopy count as too sparse in
    // every cell. Albedo and load then keep their starting values, while air values and
    // precipitation pass through unchanged, which is why exact equality is expected.
    run.Make(InterceptionCatchment::Section(22, 0, 100.0));
    run.Step(1);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            if (!InterceptionCatchment::Inside(r, c)) continue;
            EXPECT_EQ(run.Grid("Snow_canopy_albedo")[r][c], 0.2);
            EXPECT_EQ(run.Grid("Snow_canopy_load")[r][c], 0.0);
            EXPECT_EQ(run.Grid("Snow_canopy_temperature")[r][c], run.Grid("temperature")[r][c]);
            EXPECT_EQ(run.Grid("Snow_canopy_wind")[r][c], run.Grid("wind_speed")[r][c]);
            EXPECT_EQ(run.Grid("Snow_canopy_unload_liquid")[r][c], run.Grid("precipitation")[r][c]);
        }
}

TEST(InterceptionCanopy, CanopyWaterBalanceAndEnergyBalanceOnTheGrid)
{
    ModuleRun run;
    run.Make(InterceptionCatchment::Section(32));
    int canopyCells = 0;
    for (int s = 1; s <= 5; ++s) {
        const std::vector<double> load = run.Values("Snow_canopy_load");
        run.Step(s);
        const std::vector<double> p = run.Values("precipitation"),
                                  liquid = run.Values("Snow_canopy_unload_liquid"),
                                  solid = run.Values("Snow_canopy_unload_solid"),
                                  sublim = run.Values("Snow_canopy_sublim"),
                                  loadNow = run.Values("Snow_canopy_load");
        // Precipitation and the old load must reappear as liquid or solid unloading, sublimation
        // or the new load. Interception evaporation is no part of this balance.
        for (std::size_t i = 0; i < p.size(); ++i)
            ASSERT_NEAR(p[i] + load[i], liquid[i] + solid[i] + sublim[i] + loadNow[i], 1e-10) << s;
    }
    double** residual = run.Grid("Canopy_Energy_balance");
    double** canopyT = run.Grid("CEB_Canopy_Temperature");
    double** subCanopy = run.Grid("Snow_canopy_temperature");
    double** lai = run.Grid("leaf_area_index1");
    double** z0 = run.Grid("RoughnessLength1");
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            // Only cells with enough leaf area and roughness are checked for the energy balance;
            // sparser ones are left out.
            if (!InterceptionCatchment::Inside(r, c) || !(lai[r][c] > 0.5 && z0[r][c] > 0.05)) continue;
            ++canopyCells;
            if (r % 2 == 0) {  // no snow on the ground
                EXPECT_EQ(residual[r][c], 0.0);
                // Without snow on the ground the canopy takes the temperature of the air below it.
                // The canopy grid is in kelvin and the air grid in degrees Celsius, hence the
                // 273.16.
                EXPECT_NEAR(canopyT[r][c], subCanopy[r][c] + 273.16, 1e-9);
            } else {
                EXPECT_TRUE(std::fabs(residual[r][c]) < 1.0 || residual[r][c] == 666.0) << residual[r][c];
            }
        }
    EXPECT_GT(canopyCells, 5);
}

TEST(GridStack, KeepsTheNewestGridsUpToItsCapacity)
{
    GridStack stack(24, 1, 2, 2, 3);
    // An empty stack has no mean and answers with NaN, not with 0, which could pass for a real
    // temperature.
    EXPECT_TRUE(std::isnan(stack.CellMean(1, 1)));
    for (int i = 1; i <= 25; ++i) {
        // Slot gives the grid to fill next, and its values count only after Push. Both cells are
        // therefore written between the two calls.
        double** grid = stack.Slot();
        grid[1][1] = i;
        grid[2][3] = 2.0 * i;
        stack.Push();
        if (i == 24) {
            // The mean of 1 to 24 is 300 / 24 = 12.5. The 25th grid then replaces the first, and 2
            // to 25 give 324 / 24 = 13.5.
            EXPECT_DOUBLE_EQ(stack.CellMean(1, 1), 12.5);
        }
    }
    EXPECT_EQ(stack.Count(), 24);
    EXPECT_DOUBLE_EQ(stack.CellMean(1, 1), 13.5);  // mean of 2..25: the first grid is gone
    EXPECT_DOUBLE_EQ(stack.CellMean(2, 3), 27.0);
    // A step longer than a day: capacity 1, the mean is the step's own temperature.
    GridStack daily(static_cast<int>(1440 / 2880.0), 1, 1, 1, 1);
    EXPECT_EQ(daily.Capacity(), 1);
    daily.Slot()[1][1] = 4.0;
    daily.Push();
    daily.Slot()[1][1] = -3.0;
    daily.Push();
    EXPECT_EQ(daily.CellMean(1, 1), -3.0);
}

}  // namespace

}  // namespace interception_module_test
}  // namespace
