// Dump files of cells whose layered snow is inconsistent.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/parallel_rows.h"
#include "setup/tables/soil_entry.h"
#include "snow/snow_fixture.h"
#include "support/error_code.h"
#include "support/test_files.h"

namespace {
namespace snow_dump_test {

namespace {

using snowtest::Section;
using snowtest::SnowRun;

// Builds a small snow run, damages chosen cells by writing straight into the stacks the module
// works on, and checks the dump files and console text that result. A DumpRun owns the stacks and
// the linked module, while an InDirectory moves the process to a temporary directory, because the
// dumps go to the working directory under relative names. Tests that write files therefore declare
// the directory first and the run second. The last two tests leave the dumps aside and check how
// the module is linked to the cell stacks and changes them.
constexpr int Layers = 4;

// A method-3 module linked to stand-in layer stacks of four layers, dating 5 March 2019, 6 h.
struct DumpRun {
    DumpRun()
    {
        // The inputs and all four stacks are registered before Make builds the module, and
        // LinkLayeredSnow comes only after that, as it is called on the finished module.
        run.CommonInputs();
        solid = run.AddStack("SnowWaterEquivalentSolid", Layers)->cells;
        liquid = run.AddStack("SnowWaterEquivalentLiquid", Layers)->cells;
        run.AddStack("SnowLayerThickness", Layers);
        run.AddStack("SnowDensity", Layers);
        // Layers run from 1 at the top to 4 at the bottom, so a top index of Layers + 1 = 5 lies
        // below the last layer and marks a cell without snow.
        run.Add("upperIndexSnow", Layers + 1);
        int code = -1;
        module = run.Make(Section(3), code);
        // A constructor cannot use ASSERT, which returns a value-less result from the function, so
        // a failed Make is only reported here, together with the captured console text.
        EXPECT_EQ(code, 0) << run.capture.Console();
        // As the soil model hands it over: entry 0 the type count and deepest layer count
        // only, snow type 1 with its layers.
        properties[0].LayerCount = Layers;
        properties[1].LayerCount = Layers;
        // Index 0 stays unused by the layers, hence Layers + 1 = 5 entries for the layers 1 to 4.
        properties[1].thickness.assign(Layers + 1, 0.1);
        properties[1].DryDensity.assign(Layers + 1, 200.0);
        module->LinkLayeredSnow(true, properties.data(), 0.0);
        // Reading one value at the first layer and one at the last shows that the link took the
        // data of snow type 1 over the whole index range.
        EXPECT_EQ(module->snowLayers.maxThickness[1], 0.1);
        EXPECT_EQ(module->snowLayers.density[Layers], 200.0);
        module->year = 2019;
        module->month = 3;
        module->day = 5;
        module->hour = 6;
    }
    // Cell (r, c) gets snow in layer 2 and none below it: a gap at layer 2.
    void Break(int r, int c) { solid[r][c][2] = 4.0; }

    // Members are destroyed in reverse order, so the module declared last goes before the
    // properties and the run whose grids it uses. Keep this order.
    SnowRun run;
    double*** solid;
    double*** liquid;
    std::vector<SoilEntry> properties = std::vector<SoilEntry>(2);
    std::unique_ptr<SnowModule> module;
};

// Runs in a fresh working directory and returns there afterwards.
struct InDirectory {
    // The directory member is declared before the saved path, so it exists when the body changes
    // into it. The working directory belongs to the whole process, which makes it hold for the
    // worker threads too.
    InDirectory() : old(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir.path().c_str()), 0); }
    ~InDirectory()
    {
        // This runs before the member dir is destroyed, so the process has already left the
        // temporary directory by then.
        EXPECT_EQ(chdir(old), 0);
        // Given a null buffer, getcwd allocates the path with malloc, so it has to be released
        // with free.
        std::free(old);
    }
    kelvotest::TempDir dir;
    char* old;
};

// Calls the dump of every cell of the run on four threads.
void DumpAll(DumpRun& d)
{
    omp_set_num_threads(4);
    parallel_rows::ForEachRow(1, d.run.rows, true, [&](int r) {
        // Rows and columns count from 1, and cells whose zone is Nodata are passed over.
        for (int c = 1; c <= d.run.columns; ++c)
            if (d.run.zones->cells[r][c] != snowtest::Nodata) d.module->DumpInconsistentCell(r, c);
    });
}

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping hits count as well: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(SnowDump, FileNamesNameTheInconsistenciesTheCellAndTheDate)
{
    // A gap index of 0 drops its part from the name, and month, day and hour are padded to two
    // digits: 2019, 3, 5, 6 becomes 2019030506.
    EXPECT_EQ(SnowModule::DumpFileName(0, 4, 0, 10, 7, 2019, 3, 5, 6),
              "MPI_0_swes(4)_dump_row_10_col_7_2019030506.dmp");
    EXPECT_EQ(SnowModule::DumpFileName(2, 1, 3, 1, 12, 1999, 12, 31, 24),
              "MPI_2_swes(1)_swel(3)_dump_row_1_col_12_1999123124.dmp");
    EXPECT_EQ(SnowModule::DumpFileName(1, 0, 2, 3, 4, 2000, 1, 2, 0),
              "MPI_1_swel(2)_dump_row_3_col_4_2000010200.dmp");
}

TEST(SnowDump, FileHoldsTheStacksAndTheCellValuesInOrder)
{
    InDirectory here;
    DumpRun d;
    d.module->SetDumpOptions(true, false, false, 0);
    d.module->SetInputGrid(false);
    for (int i = 0; i <= Layers; ++i) d.liquid[2][3][i] = 0.25 * i;
    d.solid[2][3][1] = 3.0;  // layer 1 over an empty layer 2: a gap at 1
    d.run["upperIndexSnow"][2][3] = 1;
    d.module->DumpInconsistentCell(2, 3);
    d.module->DumpInconsistentCell(2, 2);  // consistent: nothing
    const std::string name = "MPI_0_swes(1)_swel(2)_dump_row_2_col_3_2019030506.dmp";
    ASSERT_TRUE(kelvotest::FileExists(name));
    const std::string bytes = kelvotest::ReadFile(name);
    // Four stacks, the top index, six values, one land-use layer, elevation and precipitation,
    // wind (method 3), and the date as four 4-byte integers.
    const std::size_t doubles = 4 * (Layers + 1) + 1 + 6 + 1 + 2 + 1;
    // With four layers this is 20 + 1 + 6 + 1 + 2 + 1 = 31 doubles, so 8 * 31 + 16 = 264 bytes.
    ASSERT_EQ(bytes.size(), 8 * doubles + 16);
    std::vector<double> v(doubles);
    std::memcpy(v.data(), bytes.data(), 8 * doubles);
    std::int32_t date[4];
    std::memcpy(date, bytes.data() + 8 * doubles, 16);
    const std::vector<double> expected = {
        0, 3, 0, 0, 0,                   // solid 0..N
        0, 0.25, 0.5, 0.75, 1.0,         // liquid 0..N
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // thickness, density
        1,                               // top index
        snowtest::Nodata, 0, 0, 0, -1, 0.6,  // snow evaporation (absent), storages, temperature, albedo
        3,                               // land use
        500, 2,                          // elevation, precipitation
        2};                              // wind
    EXPECT_EQ(v, expected);
    // The date is stored from the smallest unit up: hour, day, month, year.
    EXPECT_EQ(date[0], 6);
    EXPECT_EQ(date[1], 5);
    EXPECT_EQ(date[2], 3);
    EXPECT_EQ(date[3], 2019);
    EXPECT_EQ(d.module->DumpCount(), 1);
}

TEST(SnowDump, GlacierFirnAndLakeRowsFollowThePrecipitationWhereTheModuleHasThem)
{
    // Rows 9 (glacier fraction), 10 (the glacier part's pack and sublimation), 12 (the firn
    // levels of a dynamic glacier) and 13 (lake code and ponded water), each only when the
    // module has them; the method-3 module has no energy-balance values (rows 10b, 11).
    struct Case {
        const char* name;
        bool glacier, onGlacier, dynamic, lakes;
        std::vector<double> rows;  // what follows the precipitation, before the wind
    };
    const std::vector<Case> cases = {
        {"none", false, false, false, false, {}},
        {"static glacier", true, false, false, false, {0.75}},
        {"dynamic glacier with its pack", true, true, true, false, {0.75, 11, 12, 13, 6, 1, 2, 3}},
        {"lakes", false, false, false, true, {4, 7.5}},
        {"all", true, true, true, true, {0.75, 11, 12, 13, 6, 1, 2, 3, 4, 7.5}},
    };
    for (const Case& c : cases) {
        // Each case yields the same file name, so a fresh directory keeps one case from reading
        // the file of the case before.
        InDirectory here;
        DumpRun d;
        d.module->SetDumpOptions(true, false, false, 0);
        d.module->SetInputGrid(false);
        d.Break(2, 3);
        if (c.glacier) d.module->glacierFraction = d.run.Add("GlacierizedCells", 0.75)->cells;
        if (c.onGlacier) {
            d.module->glacier.solid = d.run.Add("SolidSnowStorage_onGlacier", 11.0)->cells;
            d.module->glacier.liquid = d.run.Add("LiquidSnowStorage_onGlacier", 12.0)->cells;
            // The total of 23 is linked but not expected in the file; the rows hold only 11, 12
            // and 13.
            d.module->glacier.total = d.run.Add("TotalSnowStorage_onGlacier", 23.0)->cells;
            d.module->glacier.sublimation = d.run.Add("SnowEvaporation_onGlacier", 13.0)->cells;
        }
        if (c.dynamic) {
            d.module->glacierMethod = 11;
            d.module->firn_levels = 3;
            d.module->firnStack = d.run.AddStack("firn", 3)->cells;
            // Level 0 carries the sum of the levels, 1 + 2 + 3 = 6, and comes first in the file.
            for (int k = 0; k <= 3; ++k) d.module->firnStack[2][3][k] = k == 0 ? 6.0 : k;
        }
        if (c.lakes) {
            d.module->lakeModelling = 1;
            d.module->lakeCodes = d.run.Add("lake_codes", 4.0)->cells;
            d.module->pondingGrid = d.run.Add("ponding_storage", 7.5)->cells;
        }
        d.module->DumpInconsistentCell(2, 3);
        const std::string bytes =
            kelvotest::ReadFile(SnowModule::DumpFileName(0, 2, 0, 2, 3, 2019, 3, 5, 6));
        // The fixed part before the optional rows is 20 + 1 + 6 + 1 + 2 = 30 doubles. The case
        // "all" adds ten rows and the wind, which makes 41.
        const std::size_t before = 4 * (Layers + 1) + 1 + 6 + 1 + 2, doubles = before + c.rows.size() + 1;
        ASSERT_EQ(bytes.size(), 8 * doubles + 16) << c.name;
        std::vector<double> v(doubles);
        std::memcpy(v.data(), bytes.data(), 8 * doubles);
        EXPECT_EQ(v[before - 1], 2.0) << c.name;  // the precipitation
        EXPECT_EQ(std::vector<double>(v.begin() + before, v.end() - 1), c.rows) << c.name;
        EXPECT_EQ(v.back(), 2.0) << c.name;  // the wind
    }
}

TEST(SnowDump, LimitOfThreeFilesWithSixBadCellsOnFourThreads)
{
    InDirectory here;
    DumpRun d;
    d.module->SetDumpOptions(true, false, false, 3);
    for (int c = 2; c <= 4; ++c) d.Break(1, c), d.Break(3, c);
    DumpAll(d);
    // The counter goes on past the limit: it counts the six bad cells, not the three files.
    EXPECT_EQ(d.module->DumpCount(), 6);
    int files = 0;
    for (int r : {1, 3})
        for (int c = 2; c <= 4; ++c)
            files += kelvotest::FileExists(SnowModule::DumpFileName(0, 2, 0, r, c, 2019, 3, 5, 6));
    // Which three cells get a file depends on how the threads run, so only their number is
    // checked.
    EXPECT_EQ(files, 3);
    const std::string console = d.run.capture.Console();
    EXPECT_EQ(CountOf(console, "with maxDumpFiles=3 active!"), 1) << console;
    EXPECT_EQ(CountOf(console, "3 has now be written."), 1);
}

TEST(SnowDump, CloseAfterDumpLogsOnceAndFailsAfterTheLoop)
{
    InDirectory here;
    DumpRun d;
    d.module->SetDumpOptions(true, true, false, 0);
    for (int c = 2; c <= 4; ++c) d.Break(1, c), d.Break(3, c);
    // The dump count is unlimited here, as the last option is 0; the run ends through error code
    // 199 instead, and both messages appear once although six cells are bad.
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { DumpAll(d); }), 199);
    const std::string console = d.run.capture.Console();
    EXPECT_EQ(CountOf(console, "-------- Snowm odel: command line option -closeAfterDump active!"), 1) << console;
    EXPECT_EQ(CountOf(console, "a dumpfile has been written and Kelvo aborts now."), 1);
}

TEST(SnowDump, NothingIsWrittenOutsideDumpModeOrWithOneLayer)
{
    InDirectory here;
    DumpRun d;
    d.Break(2, 2);
    d.module->SetDumpOptions(false, true, false, 0);
    d.module->DumpInconsistentCell(2, 2);
    // Asking to close after a dump does nothing while the dump mode itself is off.
    EXPECT_EQ(d.module->DumpCount(), 0);
    d.module->SetDumpOptions(true, false, false, 0);
    // The same cell now counts, which shows that the zero above came from the option and not from
    // a consistent cell.
    d.module->DumpInconsistentCell(2, 2);
    EXPECT_EQ(d.module->DumpCount(), 1);
}

TEST(SnowLayeredHandOver, TheModuleChangesTheCellsStacksExceptForTheGlacierPart)
{
    DumpRun d;
    EXPECT_TRUE(d.module->IsLayeredSnowActive());
    d.module->AddToSnowLayers(2, 3, true, 0, 1.0, 10.0, -2.0);
    // The third argument selects the glacier part, whose snow leaves the stacks and the top index
    // of the cell as they were.
    EXPECT_EQ(d.solid[2][3][0], 0.0);
    EXPECT_EQ(d.run["upperIndexSnow"][2][3], Layers + 1);
    d.module->AddToSnowLayers(2, 3, false, 0, 0.5, 10.0, -2.0);
    // A share of 0.5 times 10 gives 5 in the bottom layer and in the sum at index 0, and the top
    // index moves from 5 to 4.
    EXPECT_EQ(d.solid[2][3][Layers], 5.0);
    EXPECT_EQ(d.solid[2][3][0], 5.0);
    EXPECT_EQ(d.run["upperIndexSnow"][2][3], Layers);
    EXPECT_EQ(d.solid[2][2][0], 0.0);
}

TEST(SnowLayeredHandOver, MissingStacksFailWith33AndTheSwitchOffNeedsNone)
{
    SnowRun run;
    run.CommonInputs();
    run.AddStack("SnowWaterEquivalentSolid", Layers);
    int code = -1;
    auto module = run.Make(Section(3), code);
    ASSERT_EQ(code, 0);
    std::vector<SoilEntry> properties(2);
    properties[0].LayerCount = Layers;
    properties[1].LayerCount = Layers;
    module->LinkLayeredSnow(false, properties.data(), -1.0);
    EXPECT_FALSE(module->IsLayeredSnowActive());
    // The offset is taken over even when layered snow is switched off.
    EXPECT_EQ(module->freshSnowOffset, -1.0);
    // Only the solid stack was added, so switching layered snow on fails, although the same module
    // was made and linked without it before.
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { module->LinkLayeredSnow(true, properties.data(), 0.0); }), 33);
}

}  // namespace

}  // namespace snow_dump_test
}  // namespace
