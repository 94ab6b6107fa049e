// The glacier configuration of the snow module: "[ice_firn]" with its checks and texts, the
// glacier grids and statistics, the firn column of a cold start and the subbasin records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "framework/diagnostics_log.h"
#include "snow/ice_firn_section.h"
#include "snow/snow_step_fixture.h"

namespace {
namespace glacier_section_test {

namespace {

using snowtest::IceFirn;
using snowtest::Nodata;
using snowtest::Section;
using snowtest::SteppingRun;

Section DegreeDay()
{
    Section s(1);
    s.lines[2] = "0";
    s.lines[3] = "0";
    s.lines[4] = "0";
    return s;
}

// A run whose cells (2,2) and (2,3) are glacier cells of glacier 7 at 2400 m and 1900 m.
struct GlacierRun : SteppingRun {
    GlacierRun()
    {
        // Fraction 0 and a nodata code everywhere else leave (2,2) and (2,3) as the whole glacier,
        // so a test can remove or split it by changing these two cells.
        Add("GlacierizedCells", 0.0);
        Add("GlacierCodes", Nodata);
        for (int c : {2, 3}) {
            (*this)["GlacierizedCells"][2][c] = 0.5;
            (*this)["GlacierCodes"][2][c] = 7.0;
        }
        (*this)["[elevation_model]"][2][2] = 2400.0;
        (*this)["[elevation_model]"][2][3] = 1900.0;
    }
    // Makes the module from the grids as they stand, so changes to grids belong before this call.
    // The module stays in the run for the test to inspect, and the error code is returned, 0 for
    // success. The code starts at -1 so that one left unset is not taken for success.
    int Build(const IceFirn& iceFirn)
    {
        int code = -1;
        module = Make(DegreeDay().Text(iceFirn.Text()), code);
        return code;
    }
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Searches everything the run has written to its captured console so far, so each failure case
// needs a run of its own.
bool Logged(SteppingRun& run, const std::string& text)
{
    return Contains(run.capture.Console(), text);
}

TEST(GlacierSection, FailuresGiveTheirCodesAndTexts)
{
    // One way to spoil a configuration that otherwise builds: lines replaces or drops lines of the
    // "[ice_firn]" section by their number, change edits the grids, and code and text are what the
    // build must answer with.
    struct Case {
        const char* name;
        int method;
        std::map<int, std::string> lines;
        std::function<void(GlacierRun&)> change;
        int code;
        const char* text;
    };
    const auto none = [](GlacierRun&) {};
    const Case cases[] = {
        // The method is checked before the next line, which here could not be read.
        {"method 3", 3, {{2, IceFirn::Drop}}, none, 80, "Method for glacier melt must be 1(resp 11"},
        {"method 10", 10, {{2, IceFirn::Drop}}, none, 80, "Method for glacier melt must be 1(resp 11"},
        {"uncoded glacier cell",
         11,
         {},
         [](GlacierRun& r) { r["GlacierCodes"][2][3] = Nodata; },
         80,
         "no valid value in \nGlacierCodes (must be an integer ID for each separate glacier) at row 2 and "
         "col 3"},
        {"no glacier cell",
         11,
         {},
         [](GlacierRun& r) { r["GlacierizedCells"][2][2] = r["GlacierizedCells"][2][3] = 0.0; },
         80,
         "There are no glacierized cells in GlacierizedCells-grid (all nodata or equal to 0)!"},
        {"codes outside the subbasins",
         11,
         {},
         [](GlacierRun& r) { r["zonegrid_soilmodel"][2][2] = r["zonegrid_soilmodel"][2][3] = Nodata; },
         80,
         "contains nodata values only. \nDynamic glacier modelling will not be possible"},
        {"line 25", 11, {{25, "three"}}, none, 80, "Could not read the three parameters firn_levels (int),"},
        {"line 26", 11, {{26, "30 September"}}, none, 80, "Could not read the two parameters GMBEvalDay"},
        {"line 27", 11, {{27, "28.5 1.36"}}, none, 80, "Could not read the four parameters VAscaling"},
        {"no bands", 11, {{27, "28.5 1.36 0 1"}}, none, 80, "at least 1, here: 0"},
        // The yearly update falls on a day of every year.
        {"31 September", 11, {{26, "31 9"}}, none, 17,
         "31 is out of range for GMBEvalDay of month 9 (a whole number 1 to 30)"},
        {"29 February", 11, {{26, "29 2"}}, none, 17, "29 is out of range for GMBEvalDay of month 2 (a whole number 1 to 28)"},
        {"28 February", 11, {{26, "28 2"}}, none, 0, ""},
        {"month 13", 11, {{26, "1 13"}}, none, 17, "13 is out of range for GMBEvalMonth"},
        // Numbers of the bare lines are whole words; counts are whole numbers.
        {"decimal comma", 11, {{25, "3 3500 0,5"}}, none, 17, "0,5 is out of range for firn_levels, firn_base and deltafirnper100m (a finite number)"},
        {"day with a word", 11, {{26, "30x 9"}}, none, 17, "30x is out of range for GMBEvalDay and GMBEvalMonth"},
        {"bands with a fraction", 11, {{27, "28.5 1.36 5.5 2"}}, none, 17, "5.5 is out of range for numElevBands"},
        {"firn levels with a fraction", 11, {{25, "3.5 3500 0.5"}}, none, 17, "3.5 is out of range for firn_levels"},
        {"new glacier size nan", 11, {{53, "1000 nan"}}, none, 17, "nan is out of range for maxSnowPackToCreateGlacier"},
        {"negative debris scaling", 11, {{37, "-1"}}, none, 17, "-1 is out of range for debrisScaling"},
        {"negative melt factor", 11, {{5, "-2"}}, none, 17, "-2 is out of range for MF"},
        {"static needs ice_firn", 1, {}, none, 33, "ice_firn"},
        {"radiation", 12, {}, none, 33, "global_radiation or Ieff_max"},
        {"no dot in line 22",
         2,
         {{22, "qglac 2001"}},
         [](GlacierRun& r) { r.Add("ice_firn", 0.5); },
         80,
         "qglac needs a \".\""},
        {"missing value line", 11, {{40, IceFirn::Drop}}, none, 17, ""},
    };
    for (const Case& c : cases) {
        GlacierRun run;
        // The grids change before the build, since the glacier checks run on them while the module
        // is made.
        c.change(run);
        IceFirn iceFirn(c.method);
        for (const auto& [line, value] : c.lines) iceFirn.lines[line] = value;
        EXPECT_EQ(run.Build(iceFirn), c.code) << c.name << run.capture.Console();
        EXPECT_TRUE(Logged(run, c.text)) << c.name << run.capture.Console();
    }
}

// Method 3 is the one that fails with code 80 when the section is read, so a build with code 0
// shows that the section was passed over.
TEST(GlacierSection, WithoutGlacierGridsTheSectionIsNotRead)
{
    SteppingRun run;
    int code = -1;
    run.module = run.Make(DegreeDay().Text(IceFirn(3).Text()), code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    EXPECT_EQ(run.module->glacierFraction, nullptr);
    EXPECT_TRUE(run.module->glacierSubbasins.empty());
    // FindGrid gives 0 for a grid that is not registered, so entry numbers of registered grids are
    // above 0.
    EXPECT_EQ(run.module->FindGrid("melt_from_ice", false), 0);
}

TEST(GlacierSection, StaticGlaciersDeriveTheSnowOnIceStatistic)
{
    GlacierRun run;
    // In the static methods the ice_firn value tells the surface: 1.0 makes (2,2) ice, and 0.0
    // leaves the other cells without ice or firn.
    run.Add("ice_firn", 0.0)->cells[2][2] = 1.0;
    IceFirn iceFirn(1);
    // The name needs its dot, because the names of derived statistics are built by putting a
    // suffix in front of it.
    iceFirn.lines[22] = "qglac.stat 2001";
    ASSERT_EQ(run.Build(iceFirn), 0) << run.capture.Console();
    SnowModule& m = *run.module;
    // The module points at the ice_firn grid itself here, not at GlacierizedCells, although the
    // run holds both.
    EXPECT_EQ(m.glacierFraction, run["ice_firn"]);
    EXPECT_GT(m.FindGrid("melt_from_firn", false), 0);
    EXPECT_EQ(m.FindGrid("firn_WE_stack", false), 0);
    // The snow statistics come first; the glacier ones follow in their order.
    const std::size_t first = m.statistics.size() - 5;
    // A static method adds five statistics, so counting back from the end finds the first of them
    // whatever number of snow statistics precede it; the one tested is the third.
    ZonalStatistic& snowOnIce = *m.statistics[first + 2].stat;
    const std::string name = snowOnIce.FileName();
    // A shorter name would make the start position below wrap around, and substr would throw
    // instead of failing the check.
    ASSERT_GE(name.size(), 16u);
    // Compares the last 16 characters, the length of "qglac_qsgl_.stat", so that a directory in
    // front of the name does not matter.
    EXPECT_EQ(name.substr(name.size() - 16), "qglac_qsgl_.stat");
}

TEST(GlacierSection, DynamicGlaciersReadEveryLineAndInitialiseTheFirn)
{
    GlacierRun run;
    IceFirn iceFirn(11);
    ASSERT_EQ(run.Build(iceFirn), 0) << run.capture.Console();
    SnowModule& m = *run.module;
    EXPECT_EQ(m.firn_levels, 3);
    EXPECT_EQ(m.GMBEvalMonth, 9);
    EXPECT_EQ(m.VAexponent, 1.36);
    EXPECT_EQ(m.numElevBands, 3);
    EXPECT_EQ(m.maxSnowPackToCreateGlacier, 500.0);
    EXPECT_EQ(m.relSizeNewGlacier, 0.5);
    EXPECT_EQ(m.Qice_slr[1], 1.0);
    // Eight snow statistics and eight for dynamic glaciers, against the five that a static method
    // adds.
    EXPECT_EQ(m.statistics.size(), 8u + 8u);
    // 2400 m: (2400 - 2000) * 0.5 per level; 1900 m: none; no glacier: nodata.
    ASSERT_NE(m.firnStack, nullptr);
    // The cell at 1900 m lies below the firn base, where the formula would give (1900 - 2000) *
    // 0.5 = -50; the column must hold 0 there, not a negative store.
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(m.firnStack[2][2][k], 200.0);
        EXPECT_EQ(m.firnStack[2][3][k], 0.0);
        EXPECT_EQ(m.firnStack[3][3][k], Nodata);
    }
    // Level 0 holds the column's total, 3 * 200 = 600, and firnTotal repeats it per cell. Code
    // that changes a level has to bring both along.
    EXPECT_EQ(m.firnStack[2][2][0], 600.0);
    EXPECT_EQ(m.glacier.firnTotal[2][2], 600.0);
    EXPECT_EQ(m.glacier.firnTotal[2][3], 0.0);
    EXPECT_EQ(m.glacier.firnTotal[3][3], Nodata);
    const int stackEntry = m.FindGrid("firn_WE_stack", false);
    ASSERT_GT(stackEntry, 0);
    // The grid table refers to the module's own stack rather than to a copy, so changes to the
    // column show through the registered entry.
    EXPECT_EQ(run.table.entries()[stackEntry].stack, m.firnStack);
    // The grids of the last update start out equal to the current fractions and codes, so a cold
    // start shows no glacier change.
    EXPECT_EQ(m.glacier.cellsOld[2][2], 0.5);
    EXPECT_EQ(m.GlacierCodesOld.grid[2][3], 7.0);
    EXPECT_NE(m.glacier.solid, nullptr);
    EXPECT_NE(m.glacier.snowMelt, nullptr);
    // The registered grids go back with the module.
    run.module.reset();
    // The index was copied into a local, so it can still be used here, while m and the grids
    // reached through it are gone. The table belongs to the run and outlives the module.
    EXPECT_FALSE(run.table.entries()[stackEntry].identifier.has_value());
}

TEST(GlacierSection, DynamicGlaciersBuildTheirTableAndBands)
{
    // Glacier 7: (2,2) at 2400 m with firn, (2,3) at 1900 m without; halves of 100 m cells.
    GlacierRun run;
    ASSERT_EQ(run.Build(IceFirn(11)), 0) << run.capture.Console();
    GlacierList& list = run.module->glaciers;
    ASSERT_EQ(list.glacierTable.size(), 1u);
    const Glacier& g = list.glacierTable[0];
    EXPECT_EQ(g.code, 7);
    EXPECT_EQ(g.subbasin, 1);
    EXPECT_EQ(g.area, 0.01);
    EXPECT_DOUBLE_EQ(g.volume, 28.5 * std::pow(0.01, 1.36));
    EXPECT_EQ(g.oldArea, 0.0543);
    // The range spans the glacier's cells, 1900 m to 2400 m, and is the one divided into the three
    // bands.
    EXPECT_EQ(g.minElevation, 1900.0);
    EXPECT_EQ(g.maxElevation, 2400.0);
    ASSERT_EQ(g.bands.size(), 3u);
    EXPECT_EQ(g.extraWeightFactorBand0, 1);
    // Only the firn-free cell is changeable; it lies at the bottom of the range.
    ASSERT_EQ(g.bands[0].fractions.size(), 1u);
    // A band stores the address of the cell's fraction, not its value. Writing through it changes
    // the GlacierizedCells grid, and that grid has to stay in place as long as the bands are used.
    EXPECT_EQ(g.bands[0].fractions[0], &run["GlacierizedCells"][2][3]);
    EXPECT_EQ(g.assignedCells, 1);

    // A glacier code may not span two subbasins. Cell (2,2) comes first and ties glacier 7 to
    // subbasin 1, so the message names (2,3) as the cell that does not fit.
    GlacierRun twoSubbasins;
    twoSubbasins["zonegrid_soilmodel"][2][3] = 2.0;
    EXPECT_EQ(twoSubbasins.Build(IceFirn(11)), 84);
    EXPECT_TRUE(Logged(twoSubbasins, "whereas the cell in row 2 and col 3 belongs to subbasin 2."))
        << twoSubbasins.capture.Console();
}

TEST(GlacierSection, StoredGlacierGridsAreReadBack)
{
    // A cold start's firn column and glacier grids, changed and written, then read by a
    // second run with the read switch of line 24.
    GlacierRun cold;
    ASSERT_EQ(cold.Build(IceFirn(11)), 0) << cold.capture.Console();
    SnowModule& m = *cold.module;
    // Level 1 drops from 200 to 150, and level 0 is lowered by the same 50 to remain the total. A
    // cold start would compute 200 again, so 150 in the second run can only come from the file.
    m.firnStack[2][2][1] = 150.0;
    m.firnStack[2][2][0] = 550.0;
    // The two balance grids hold their value and their hole in opposite cells, so each one tests
    // both a value that is kept and a hole that is filled.
    m.GlacierMassBalance.grid[2][2] = -120.5;
    m.GlacierMassBalance.grid[2][3] = Nodata;
    m.OldGlacierMassBalance.grid[2][3] = 40.0;
    m.OldGlacierMassBalance.grid[2][2] = Nodata;
    m.glacier.solid[2][3] = 33.0;
    GlacierRun warm;
    // The files go into the directory of the second run, which is where its section looks for
    // them.
    const auto path = [&](const char* name) { return warm.capture.dir.file(name); };
    m.WriteStack(path("firnstack.asc").c_str(), m.firnStack, m.firn_levels, true, false, false);
    m.WriteGrid(path("balance31.asc").c_str(), m.GlacierMassBalance.grid, true, false, false);
    m.WriteGrid(path("balance33.asc").c_str(), m.OldGlacierMassBalance.grid, true, false, false);
    // One grid serves for all three files, which is why solid and total both read back as 33
    // below.
    for (const char* name : {"onglacier39.asc", "onglacier41.asc", "onglacier43.asc"})
        m.WriteGrid(path(name).c_str(), m.glacier.solid, true, false, false);

    IceFirn iceFirn(11);
    iceFirn.lines[24] = "1";
    iceFirn.lines[25] = "3 2000 0.5";  // as many firn levels as the stored stack
    ASSERT_EQ(warm.Build(iceFirn), 0) << warm.capture.Console();
    SnowModule& w = *warm.module;
    EXPECT_EQ(w.firn_levels, 3);
    EXPECT_EQ(w.firnStack[2][2][1], 150.0);
    // Level 2 was left alone in the first run, so it keeps the 200 of the cold start, and the
    // total is 150 + 200 + 200 = 550.
    EXPECT_EQ(w.firnStack[2][2][2], 200.0);
    EXPECT_EQ(w.glacier.firnTotal[2][2], 550.0);
    EXPECT_EQ(w.glacier.firnTotal[2][3], 0.0);
    // Nodata catchment cells are filled from their neighbours as the grids are read.
    EXPECT_EQ(w.GlacierMassBalance.grid[2][2], -120.5);
    EXPECT_EQ(w.OldGlacierMassBalance.grid[2][3], 40.0);
    EXPECT_NE(w.GlacierMassBalance.grid[2][3], Nodata);
    EXPECT_EQ(w.glacier.solid[2][3], 33.0);
    EXPECT_EQ(w.glacier.total[2][3], 33.0);
    ASSERT_EQ(w.glaciers.glacierTable.size(), 1u);
}

TEST(GlacierSection, StoredGlacierSnowTemperaturesKeepTheirNodata)
{
    // Energy-balance snow on dynamic glaciers: a cell without snow on its glacier part holds
    // nodata in the two temperature grids and keeps it when they are read back, while the
    // snow storages fill their holes.
    auto run = [](GlacierRun& r, const IceFirn& iceFirn) {
        // This build differs from GlacierRun::Build in using Section(5) and in adding a cloudiness
        // grid to the run.
        r.Add("cloudiness", 0.5);
        int code = -1;
        r.module = r.Make(Section(5).Text(iceFirn.Text()), code);
        return code;
    };
    GlacierRun cold;
    ASSERT_EQ(run(cold, IceFirn(11)), 0) << cold.capture.Console();
    SnowModule& m = *cold.module;
    // All three grids get the same value and the same hole, so any difference after reading comes
    // from how each kind of grid is treated, not from its data.
    for (SnowModule::SnowGrid* g :
         {&m.surftemp_onGlacier, &m.snowtemp_onGlacier, &m.SolidSnowStorage_onGlacier}) {
        g->grid[2][2] = 260.5;
        g->grid[2][3] = Nodata;
    }
    GlacierRun warm;
    const auto path = [&](const char* name) { return warm.capture.dir.file(name); };
    m.WriteStack(path("firnstack.asc").c_str(), m.firnStack, m.firn_levels, true, false, false);
    // The balances do not matter to this test, but the read switch covers these grids too, so
    // their files are written as well.
    for (const char* name : {"balance31.asc", "balance33.asc"})
        m.WriteGrid(path(name).c_str(), m.GlacierMassBalance.grid, true, false, false);
    for (const char* name : {"onglacier39.asc", "onglacier41.asc", "onglacier43.asc"})
        m.WriteGrid(path(name).c_str(), m.SolidSnowStorage_onGlacier.grid, true, false, false);
    m.WriteGrid(path("onglacier47.asc").c_str(), m.surftemp_onGlacier.grid, true, false, false);
    m.WriteGrid(path("onglacier49.asc").c_str(), m.snowtemp_onGlacier.grid, true, false, false);

    IceFirn iceFirn(11);
    iceFirn.lines[24] = "1";
    ASSERT_EQ(run(warm, iceFirn), 0) << warm.capture.Console();
    SnowModule& w = *warm.module;
    for (SnowModule::SnowGrid* g : {&w.surftemp_onGlacier, &w.snowtemp_onGlacier}) {
        EXPECT_EQ(g->grid[2][2], 260.5);
        // A temperature borrowed from a neighbour would describe snow that this cell does not
        // have, so the hole must survive the reading.
        EXPECT_EQ(g->grid[2][3], Nodata);
    }
    // The storage had its hole in the same cell, yet it comes back with a number.
    EXPECT_NE(w.SolidSnowStorage_onGlacier.grid[2][3], Nodata);
}

TEST(GlacierSection, MissingNewGlacierLineWarnsAndKeepsTheDefaults)
{
    GlacierRun run;
    IceFirn iceFirn(11);
    iceFirn.lines[53] = IceFirn::Drop;
    // Declared outside the block so that the text can still be read after the log has been closed.
    std::ostringstream console;
    {
        DiagnosticsLog log(run.capture.dir.file("warning.xml"), 4, &console);
        int code = -1;
        run.module = run.Make(DegreeDay().Text(iceFirn.Text()), code, &log);
        ASSERT_EQ(code, 0) << console.str();
        // The defaults 1000 and 0.25 differ from the 500 and 0.5 that the complete section sets,
        // so they show that no value was taken from it.
        EXPECT_EQ(run.module->maxSnowPackToCreateGlacier, 1000.0);
        EXPECT_EQ(run.module->relSizeNewGlacier, 0.25);
        // The module was made with a pointer to this log, so it is destroyed before the log leaves
        // its scope.
        run.module.reset();
    }
    EXPECT_TRUE(Contains(console.str(),
                         "warning: -------------\nCould not read the two optional parameters "
                         "maxSnowPackToCreateGlacier (double),\n"))
        << console.str();
}

TEST(GlacierSection, SubbasinRecordsClampTheFractions)
{
    GlacierRun run;
    // The three values cover a fraction above 1, an ordinary one and a hole; unclamped, the last
    // would put -9999 into the sums.
    run["GlacierizedCells"][2][2] = 1.4;
    run["GlacierizedCells"][2][3] = 0.3;
    run["GlacierizedCells"][2][4] = Nodata;
    ASSERT_EQ(run.Build(IceFirn(11)), 0) << run.capture.Console();
    const auto& records = run.module->glacierSubbasins;
    ASSERT_EQ(records.size(), 2u);
    // Eleven catchment cells: 1.4 counts 1, 0.3 counts 0.3 and 0.7, the others 1 each.
    EXPECT_TRUE(records[1].hasGlacier);
    // Cell (2,2) adds 1 and (2,3) adds 0.3. With 9.7 for the rest, the two sums make up the eleven
    // cells, so each cell is shared out exactly once.
    EXPECT_NEAR(records[1].glacierFractionSum, 1.3, 1e-12);
    EXPECT_NEAR(records[1].otherFractionSum, 0.7 + 9.0, 1e-12);
    // Records are looked up by subbasin number, which starts at 1, so entry 0 never receives a
    // glacier cell.
    EXPECT_FALSE(records[0].hasGlacier);
}

TEST(GlacierSection, ConfiguredGlacierCellsMeltInTheStep)
{
    // DDFfirn 2 and DDFice 3 (mm per degC and day), hourly steps at 6 degC without snow: the
    // firn of (2,2) melts, the firn-free (2,3) melts ice; both fractions 0.5.
    GlacierRun run;
    IceFirn iceFirn(11);
    iceFirn.lines[3] = "2";
    iceFirn.lines[2] = "3";
    ASSERT_EQ(run.Build(iceFirn), 0) << run.capture.Console();
    SnowModule& m = *run.module;
    m.SetInputGrid(false);
    for (int c : {2, 3}) run.Cell(2, c, 0.0, 0.0, 6.0, 0.0);
    run.Step();
    // 2 * 6 / 24 = 0.5 mm. The melt is a depth on the glacier part of the cell, so the fraction of
    // 0.5 does not enter; the ice melt of (2,3) is 0.75 mm in the same way.
    EXPECT_DOUBLE_EQ(m.melt_from_firn.grid[2][2], 2.0 * 6.0 / 24.0);
    EXPECT_EQ(m.melt_from_ice.grid[2][2], 0.0);
    EXPECT_DOUBLE_EQ(m.melt_from_ice.grid[2][3], 3.0 * 6.0 / 24.0);
    EXPECT_EQ(m.melt_from_firn.grid[2][3], 0.0);
    // The melted 0.5 mm leaves the column as well, 600 - 0.5 = 599.5, and level 0 of the stack
    // must still agree with the firnTotal grid after the step.
    EXPECT_DOUBLE_EQ(m.glacier.firnTotal[2][2], 600.0 - 2.0 * 6.0 / 24.0);
    EXPECT_DOUBLE_EQ(m.firnStack[2][2][0], m.glacier.firnTotal[2][2]);
}

}  // namespace

}  // namespace glacier_section_test
}  // namespace
