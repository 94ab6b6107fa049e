/*
 * Builds lakes directly from small rasters and checks their level/volume table, their water
 * balance and the channel that joins two of them. The raster fixture owns the soil grids and hands
 * pointers to them to a Reservoir, which reads its cells there and writes its volume back as
 * ponding water. A test therefore fills the grids first, then creates the lake, then reads rules
 * or runs steps. Expected values come from hand formulas over cells of known area and elevation,
 * not from stored results. Lake tables are written to the working directory, so the fixtures
 * change into a temporary one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "framework/tracer_info.h"
#include "routing/reservoirs_and_lakes/reservoir.h"
#include "support/test_files.h"
#include "support/test_grid.h"
#include "support/test_log.h"

namespace {
namespace lake_test {

namespace {

using kelvotest::Grid;
using kelvotest::LogCapture;

// Runs a test in its temporary directory, where the lake tables are written.
struct InDirectory {
    std::string before;
    // Remembers the old working directory and enters the given one; the destructor goes back. The
    // directory belongs to the whole process, so two of these must be undone in reverse order of
    // creation.
    explicit InDirectory(const std::string& path)
    {
        char buffer[4096];
        before = getcwd(buffer, sizeof buffer);
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(before.c_str()), 0); }
};

// A raster of lake cells with the grids of the soil model; every cell starts in subbasin 1
// and outside every lake.
struct LakeRasterFixture {
    // The constructor does not check rows against this bound: a fifth row would write past the end
    // of ranges.
    static constexpr int MaxRows = 4;
    int rows, columns;
    double cellsize;
    LogCapture capture;
    // Declared after capture on purpose: it needs capture's directory when it is built, and
    // members are destroyed in reverse order, so the process has left that directory before
    // capture goes away.
    InDirectory here{capture.dir.path()};
    Grid lake, maxPonding, ponding, zone, elevation, evaporation, precipitation, flux, baseflow, glacier;
    // First and last column of each row, both inclusive. Rows and columns count from 1, so entry 0
    // stays {0, 0}.
    int ranges[MaxRows + 1][2] = {};
    // Maps zone codes 0 to 10 to themselves. Setup passes 10 as the highest code, which makes 11
    // the first code beyond the table.
    int zoneIndex[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // One entry; the concentration list in Setup and the exchange and sum arrays of the tests have
    // length one to match.
    std::vector<TracerInfo> tracers{1};

    LakeRasterFixture(int rows, int columns, double cellsize)
        : rows(rows), columns(columns), cellsize(cellsize), lake(rows, columns, -9999.0),
          maxPonding(rows, columns, 0.0), ponding(rows, columns, 0.0), zone(rows, columns, 1.0),
          elevation(rows, columns, 0.0), evaporation(rows, columns, 0.0), precipitation(rows, columns, 0.0),
          flux(rows, columns, 0.0), baseflow(rows, columns, 0.0), glacier(rows, columns, 0.0)
    {
        for (int r = 1; r <= rows; ++r) ranges[r][0] = 1, ranges[r][1] = columns;
    }
    // Cell (r, c) of lake number at elevation z [m] with its top at top [m].
    void Cell(int r, int c, int number, double z, double top)
    {
        lake.cells[r][c] = number;
        elevation.cells[r][c] = z;
        // The grid holds a depth in mm, not a level: a cell at 100.5 m with its top at 102 m gets
        // 1500. The lake's top is thus elevation plus this depth / 1000, and must come out the
        // same for the cells of one lake.
        maxPonding.cells[r][c] = (top - z) * 1000.0;
    }
    // Fills the setup with raw pointers into this fixture's grids, ranges and tracers. The fixture
    // must outlive each Reservoir made from it, and a later change to a grid is seen by the lake
    // at its next step.
    ReservoirSetup Setup(int subbasinCode)
    {
        ReservoirSetup s;
        s.log = &capture.log;
        s.tracers = tracers.data();
        s.subbasinCode = subbasinCode;
        s.raster = {columns, rows, cellsize, -9999.0, ranges, zoneIndex, 10};
        s.lakeFlag = 1;
        s.grids.lake = lake.cells;
        s.grids.maxPonding = maxPonding.cells;
        s.grids.ponding = ponding.cells;
        s.grids.zone = zone.cells;
        s.grids.elevation = elevation.cells;
        s.grids.realTranspiration = evaporation.cells;
        s.grids.precipitation = precipitation.cells;
        s.grids.surfaceFlux = flux.cells;
        s.grids.baseflow = baseflow.cells;
        s.grids.glacier = glacier.cells;
        s.grids.concentration.assign(1, nullptr);
        s.outputDirectory = capture.dir.path() + "/";
        return s;
    }
    // A lake element read from its entry and set up as the routing subbasin does.
    std::unique_ptr<Reservoir> Lake(int number, int subbasinCode, double V0, const std::string& more = "")
    {
        auto sp = std::make_unique<Reservoir>();
        sp->Init(Setup(subbasinCode));
        std::istringstream in(" file = lake" + std::to_string(number) + ".txt V0 = " + std::to_string(V0) +
                              " C0 = 0 0 0 0 0 0 0 0 0" + more);
        sp->ReadParameters(number, in);
        sp->BuildLakeVolumeTable();
        sp->DistributeLakeVolume(sp->storedVolume);
        return sp;
    }
    // Tries to set up an empty lake and returns the code of the KelvoError it throws, or 0 if it
    // is accepted. Other exceptions pass through and fail the test.
    int Code(int number, int subbasinCode)
    {
        try {
            Lake(number, subbasinCode, 0.0);
        } catch (const KelvoError& e) {
            return e.code();
        }
        return 0;
    }
};

// Hands the text to ReadRules as a C stream. text is taken by value because fmemopen needs a
// writable buffer, which has to live until fclose.
void ReadRulesFrom(Reservoir& sp, std::string text)
{
    std::FILE* file = fmemopen(&text[0], text.size(), "r");
    sp.ReadRules(file);
    std::fclose(file);
}

// Four 100 m cells at 100, 100.5, 101 and 101.5 m with their tops at 102 m.
struct FourCellLake : LakeRasterFixture {
    const double z[4] = {100.0, 100.5, 101.0, 101.5};
    FourCellLake() : LakeRasterFixture(1, 4, 100.0)
    {
        for (int c = 1; c <= 4; ++c) Cell(1, c, 7, z[c - 1], 102.0);
    }
    // Exact volume below level L: 1e4 m2 times the depth over each cell, with cells above L adding
    // 0. At 101.5 m the depths are 1.5, 1, 0.5 and 0, which gives 30,000 m3.
    double VolumeAt(double L) const
    {
        double V = 0.0;
        for (double e : z) V += 1e4 * std::max(0.0, L - e);
        return V;
    }
};

TEST(LakeTable, VolumesAndLevelsMatchTheCellsOfTheLake)
{
    FourCellLake f;
    auto sp = f.Lake(7, 1, 0.0);
    const LakeTable& t = sp->Table();
    // Depth 2 m in steps of 0.01 m gives 200 intervals and so 201 rows, from the top in row 0 down
    // to the bottom in row 200.
    ASSERT_EQ(t.rows, 201);
    for (int i = 0; i < t.rows; ++i) {
        EXPECT_NEAR(t.volumes[i], f.VolumeAt(t.levels[i]), 1e-9 * 5e4) << i;
        if (i > 0) {
            EXPECT_LT(t.levels[i], t.levels[i - 1]);
        }
    }
    EXPECT_EQ(t.levels[200], 100.0);
    EXPECT_EQ(t.volumes[200], 0.0);
    EXPECT_NEAR(t.volumes[0], 50000.0, 1e-9);
    EXPECT_NEAR(sp->LevelToVolume(101.5), 30000.0, 1e-6);
    // About 101.333 m, below the fourth cell at 101.5 m. Only three cells are wet, and their
    // elevations sum to 301.5.
    const double L = 304.0 / 3.0;  // 1e4 * (3 L - 301.5) = 25000
    EXPECT_NEAR(sp->VolumeToLevel(25000.0), L, 1e-9);
    // 10,000 m3 more than the full 50,000, over four wet cells of 1e4 m2, raise the level by 0.25
    // m above 102.
    EXPECT_NEAR(sp->VolumeToLevel(60000.0), 102.25, 1e-9);  // above the top along the first interval

    sp->DistributeLakeVolume(25000.0);
    EXPECT_NEAR(sp->Level(), L, 1e-9);
    for (int c = 1; c <= 4; ++c) EXPECT_NEAR(f.ponding.cells[1][c], std::max(0.0, L - f.z[c - 1]) * 1000.0, 1e-6);
    EXPECT_EQ(f.ponding.cells[1][4], 0.0);
    double sum[1];
    sp->SumLakeCellVolume(sum);
    EXPECT_NEAR(sum[0], 25000.0, 1e-9 * 25000.0);

    std::istringstream file(kelvotest::ReadFile(f.capture.dir.file("W_V_Table_07.dat")));
    std::string line1, line2, line3;
    std::getline(file, line1);
    std::getline(file, line2);
    std::getline(file, line3);
    EXPECT_EQ(line1, "waterlevel-volume-table lake 7");
    EXPECT_EQ(line2, "Level[m a.s.l.]\tVolume[m^3]");
    EXPECT_EQ(line3, "102\t50000");
}

// The level/volume table interpolates linearly between rows 0.01 m apart; cells whose
// elevations lie between two rows bend the volume there. The cells take the volume itself, as
// one level.
TEST(LakeTable, TheCellsHoldTheVolumeTheyAreGiven)
{
    LakeRasterFixture f(1, 4, 100.0);
    const double z[4] = {100.0034, 100.5049, 100.5071, 101.2127};
    for (int c = 1; c <= 4; ++c) f.Cell(1, c, 5, z[c - 1], 102.0);
    auto sp = f.Lake(5, 1, 0.0);
    double worst = 0.0;
    // The lake is full at 57,719 m3, so the last part of the loop also covers volumes above the
    // table. The step of 173 m3 makes the level stop at many places between two rows.
    for (double V = 0.0; V <= 80000.0; V += 173.0) {  // to above the top
        sp->DistributeLakeVolume(V);
        double held[1];
        sp->SumLakeCellVolume(held);
        // The tolerance is relative, with a floor of 1 m3 so that V = 0 does not ask for a
        // tolerance of zero.
        EXPECT_NEAR(held[0], V, 1e-9 * std::max(V, 1.0)) << V;
        worst = std::max(worst, std::fabs(held[0] - V));
        // One water level over the wet cells, 0 in the dry ones.
        double level = -1.0;
        for (int c = 1; c <= 4; ++c) {
            const double p = f.ponding.cells[1][c];
            if (p <= 0.0) continue;
            // The first wet cell sets the level that the other wet cells are compared with; -1
            // marks that none was found yet.
            if (level < 0.0) level = z[c - 1] + p / 1000.0;
            EXPECT_NEAR(z[c - 1] + p / 1000.0, level, 1e-9) << V;
        }
        // The element's level is the table's, within its interpolation.
        if (V > 0.0) {
            EXPECT_NEAR(sp->Level(), level, 0.01) << V;
        }
    }
    std::printf("largest difference between the volume given and held: %.3g m3\n", worst);
}

TEST(LakeTable, RowsFollowTheDepthOfTheLake)
{
    // One row more than the depth in 0.01 m steps: 2.5 m gives 251. A lake 20 m deep gets 1021
    // rows, not 2001, so the spacing is not 0.01 m throughout. A depth of 5 mm still gets two
    // rows, its top and its bottom. The row count depends on the depth alone: 120 to 100 m and
    // 10020 to 10000 m agree.
    const struct {
        double top, bottom;
        int rows;
    } cases[] = {{102.0, 99.5, 251}, {120.0, 100.0, 1021}, {102.0, 100.0, 201}, {104.0, 100.0, 401},
                 {102.0, 101.995, 2}, {-8.0, -10.0, 201}, {10020.0, 10000.0, 1021}};
    for (const auto& c : cases) {
        const LakeTable t = LakeTableLevels(c.top, c.bottom);
        ASSERT_EQ(t.rows, c.rows) << c.top << " " << c.bottom;
        EXPECT_EQ(t.levels.front(), c.top);
        EXPECT_EQ(t.levels.back(), c.bottom);
        for (int i = 1; i < t.rows; ++i) EXPECT_LT(t.levels[i], t.levels[i - 1]) << i;
    }
    EXPECT_EQ(LakeTableFileName(7), "W_V_Table_07.dat");
    EXPECT_EQ(LakeTableFileName(123), "W_V_Table_123.dat");
}

TEST(LakeTable, LakeBelowSeaLevelGetsItsOwnTop)
{
    LakeRasterFixture f(1, 2, 100.0);
    // With both levels negative, a search for the top that started at 0 would find 0 instead of
    // -8. The full volume is 1e4 m2 times depths of 2 and 1.5 m.
    f.Cell(1, 1, 3, -10.0, -8.0);
    f.Cell(1, 2, 3, -9.5, -8.0);
    auto sp = f.Lake(3, 1, 0.0);
    EXPECT_EQ(sp->Table().levels.front(), -8.0);
    EXPECT_EQ(sp->Table().levels.back(), -10.0);
    EXPECT_NEAR(sp->Table().volumes.front(), 1e4 * 3.5, 1e-6);
}

TEST(LakeTable, CellsOutsideTheZoneGridCountInTheBoxWithoutBeingChecked)
{
    FourCellLake f;
    // A lake cell between the others without zone: its different top is not examined.
    f.zone.cells[1][2] = -9999.0;
    // The differing top of 103 m would be refused with code 213 if the cell had a zone. Here it
    // becomes the lake's top, and the cell still holds water: 50,000 m3 at 102 m includes its
    // 15,000.
    f.Cell(1, 2, 7, 100.5, 103.0);
    auto sp = f.Lake(7, 1, 0.0);
    EXPECT_EQ(sp->Table().levels.front(), 103.0);
    EXPECT_NEAR(sp->LevelToVolume(102.0), 50000.0, 1e-6);
}

TEST(LakeTable, SetUpRefusesInconsistentLakes)
{
    // Each change is applied to a fresh lake before set-up. The messages are searched for as parts
    // of the console text, so some entries give only a fragment.
    const struct {
        const char* what;
        void (*change)(FourCellLake&);
        int code;
        const char* message;
    } cases[] = {
        {"a top 0.5 m higher", [](FourCellLake& f) { f.Cell(1, 2, 7, 100.5, 102.5); }, 213,
         "Error in initialization for lake 7.All Cells for a lake must have the same Altitude value for DEM + "
         "MAXPOND\nValue at row 1, col 2 is 102.5\nbut first value of dhm for this lake was 102\n"},
        {"a cell in subbasin 2", [](FourCellLake& f) { f.zone.cells[1][3] = 2.0; }, 224,
         "error in routing description or LAKE grid:\n Lake 7 must be located completely within subbasin 1."},
        {"a cell of a code beyond the zone table", [](FourCellLake& f) { f.zone.cells[1][3] = 11.0; }, 224,
         " Lake 7 must be located completely within subbasin 1."},
        {"no cell", [](FourCellLake& f) { f.lake.Fill(8.0); }, 224, "no cell of the LAKE grid carries lake 7"},
        {"no depth",
         [](FourCellLake& f) {
             // Top equal to elevation means a ponding depth of 0 in all four cells, so no table
             // can be built between top and bottom.
             for (int c = 1; c <= 4; ++c) f.Cell(1, c, 7, 100.0, 100.0);
         },
         213, "lake 7: its top 100 m equals its bottom"},
        {"every cell wholly under glacier", [](FourCellLake& f) { f.glacier.Fill(1.0); }, 213,
         "lake 7: every cell of the lake lies wholly under glacier"},
        {"table file cannot be written", [](FourCellLake&) { mkdir("W_V_Table_07.dat", 0755); }, 225,
         "error opening W_V_Table_07.dat for writing the waterlevel-volume-relation to disk."},
    };
    for (const auto& c : cases) {
        FourCellLake f;
        c.change(f);
        EXPECT_EQ(f.Code(7, 1), c.code) << c.what;
        EXPECT_NE(f.capture.Console().find(c.message), std::string::npos) << c.what << "\n" << f.capture.Console();
    }
}

TEST(Lake, BalanceErrorStaysZeroWhileTheCellsTakeWhatTheGridsSay)
{
    FourCellLake f;
    auto sp = f.Lake(7, 1, 20000.0);
    ReadRulesFrom(*sp, "[abstraction_rule_reservoir_7]\n2\n0 0\n1e5 2\n");
    const double dts = 3600.0;
    for (int step = 0; step < 30; ++step) {
        // What the soil model does to the lake cells between two routing steps: every third
        // step no flux through the surface, but baseflow drains the ponding water.
        const double p = 3.0 * (step % 2), e = 0.5;            // mm, mm
        const double q = step % 3 == 2 ? 0.0 : -1e-8;          // m/s
        const double b = step % 3 == 2 ? 0.4 : 0.0;            // mm per step
        for (int c = 1; c <= 4; ++c) {
            f.precipitation.cells[1][c] = p;
            f.evaporation.cells[1][c] = e;
            f.flux.cells[1][c] = q;
            f.baseflow.cells[1][c] = b;
            // The ponding water changes by just the amounts written in the grids, and only where
            // there is water. The lake rebuilds its fluxes from the grids, so Err stays 0 only if
            // both sides agree. The surface flux is a rate: -1e-8 m/s over 3600 s is -0.036 mm.
            if (f.ponding.cells[1][c] > 0.0) f.ponding.cells[1][c] += p - e + q * dts * 1000.0 - b;
        }
        // Counted after the cells have changed, because the fluxes apply to cells that are wet
        // when the step begins. In step 0, 20,000 m3 wet three cells (level about 101.167 m), so
        // evaporation is 0.5 mm over 3e4 m2, 15 m3, and the ground water term is -1.08 m3.
        const double wet = [&] {
            double a = 0.0;
            for (int c = 1; c <= 4; ++c) a += f.ponding.cells[1][c] > 0.0 ? 1e4 : 0.0;
            return a;
        }();
        const double before = sp->storedVolume;
        double exchange[1] = {0.5 + 0.1 * step};
        sp->ComputeTimeStep(nullptr, nullptr, exchange, nullptr, 0, 60.0, 10.0, 5.0, 2001, 3, 1 + step / 24,
                            step % 24 + 1);
        EXPECT_NEAR(sp->Balance(Reservoir::Err, 0), 0.0, 1e-9 * before) << step;
        EXPECT_NEAR(sp->Balance(Reservoir::PREC, 0), p * wet / 1000.0, 1e-9) << step;
        EXPECT_NEAR(sp->Balance(Reservoir::ETR, 0), e * wet / 1000.0, 1e-9) << step;
        EXPECT_NEAR(sp->Balance(Reservoir::QGW, 0), q * wet * dts - b / 1000.0 * wet, 1e-9) << step;
        EXPECT_NEAR(sp->Balance(Reservoir::dV, 0), sp->storedVolume - before, 1e-9 * before) << step;
        // Index 1 holds the same term in mm over the lake's area.
        EXPECT_NEAR(sp->Balance(Reservoir::dV, 1), sp->Balance(Reservoir::dV, 0) / sp->Area() * 1000.0, 1e-9);
        EXPECT_GT(sp->outflow, 0.0);
        double sum[1];
        sp->SumLakeCellVolume(sum);
        EXPECT_NEAR(sum[0], sp->storedVolume, 1e-9 * before);
    }
}

TEST(Lake, AboveItsTableALakeSpillsOnlyHalfAMetreAboveTheThreshold)
{
    // Rule rows 2: the threshold is the table level of row 2, 101.98 m; a rule of 0 m3/s.
    const struct {
        // Half a metre above the threshold is 102.48 m: 102.40 lies below it and releases nothing,
        // 102.52 lies above it.
        double level, expected;
    } cases[] = {{102.40, 0.0}, {102.52, 3.0}};
    for (const auto& c : cases) {
        FourCellLake f;
        auto sp = f.Lake(7, 1, 0.0, " dTmin = 3600");
        ReadRulesFrom(*sp, "[abstraction_rule_reservoir_7]\n2\n0 0\n1000 0\n");
        // The inflow of 3 m3/s over the single sub-step of 3600 s brings back the 10,800 m3
        // subtracted here, so the lake is judged at the level of the case.
        sp->storedVolume = sp->LevelToVolume(c.level) - 3.0 * 3600.0;  // X = V + inflow * dTmin
        EXPECT_NEAR(sp->ComputeOutflow(nullptr, nullptr, 0, 2001, 3, 1, 12, 3.0, 60.0), c.expected, 1e-12)
            << c.level;
    }
}

// Lakes 7 (row 1) and 8 (row 2), four 200 m cells each at 100 m with tops at 105 m; lake 7 in
// subbasin 1 drains through a channel to lake 8 in subbasin 2.
struct TwoLakes : LakeRasterFixture {
    // The maps are declared before the lakes, so they still exist while the lakes are destroyed.
    ReservoirMap reservoirs;
    ConnectionMap connections;
    std::unique_ptr<Reservoir> upper, lower;
    static constexpr double Area = 4 * 200.0 * 200.0;
    TwoLakes(double upperLevel, double lowerLevel, double bottom, const std::string& dTmin = "", double width = 20.0)
        : LakeRasterFixture(2, 4, 200.0)
    {
        for (int c = 1; c <= 4; ++c) {
            Cell(1, c, 7, 100.0, 105.0);
            Cell(2, c, 8, 100.0, 105.0);
            // Must come before lake 8 is created: a cell outside the lake's own subbasin is
            // refused with code 224.
            zone.cells[2][c] = 2.0;
        }
        upper = Lake(7, 1, Area * (upperLevel - 100.0), dTmin);
        lower = Lake(8, 2, Area * (lowerLevel - 100.0));
        ReadRulesFrom(*upper, "[abstraction_rule_reservoir_7]\n0\nHydraulicConnection { TargetReservoir = 8; "
                              "ChannelWidth = " + std::to_string(width) + ";\nChannelBottom = " +
                                  std::to_string(bottom) + "; ChannelLength = 350; RoughnessCoeff = 30; }\n");
        // Both lakes enter the same map, through which the upper one finds its target by the
        // number 8.
        upper->RegisterInReservoirMap(reservoirs);
        lower->RegisterInReservoirMap(reservoirs);
        upper->RegisterInConnectionMap(connections);
        lower->RegisterInConnectionMap(connections);
    }
    // One step: the upper lake, then the lower one receiving its outflow.
    void Step(long hour)
    {
        double exchange[1] = {0.0};
        upper->ComputeTimeStep(nullptr, nullptr, exchange, nullptr, 0, 60.0, 0.0, 0.0, 2001, 3, 1, hour);
        exchange[0] = upper->outflow;
        lower->ComputeTimeStep(nullptr, nullptr, exchange, nullptr, 0, 60.0, 0.0, 0.0, 2001, 3, 1, hour);
    }
};

TEST(HydraulicConnection, ChannelFlowFollowsTheStricklerFormula)
{
    // h is the upper lake's depth over the channel bottom (102 - 101 m), S the level difference of
    // 0.35 m over the length of 350 m. R is the flow area divided by the wetted bed and two sides,
    // 20 / 22 m.
    const double h = 1.0, B = 20.0, S = 0.35 / 350.0;
    const double R = B * h / (2.0 * h + B);
    const double q = 30.0 * B * h * std::pow(R, 2.0 / 3.0) * std::sqrt(S);
    EXPECT_NEAR(q, 17.80558, 1e-5);
    // In the last case the flow runs backwards, yet the depth is still taken at the upper lake:
    // 101.65 - 100.65 = 1 m. The size is therefore q again, with the sign turned.
    const struct {
        const char* what;
        double upper, lower, bottom, expected;
    } cases[] = {{"down to the lower lake", 102.0, 101.65, 101.0, q},
                 {"bottom above the level", 102.0, 101.65, 102.1, 0.0},
                 {"target lake higher", 101.65, 102.0, 100.65, -q}};
    for (const auto& c : cases) {
        // One sub-step per step: the outflow is the flow of the first sub-step.
        TwoLakes lakes(c.upper, c.lower, c.bottom, " dTmin = 3600");
        lakes.Step(12);
        EXPECT_NEAR(lakes.upper->outflow, c.expected, 1e-9) << c.what;
        // The keys are the subbasins the lakes were set up in, not their numbers 7 and 8; only the
        // upper lake has a connection.
        EXPECT_EQ(lakes.connections.at(1), true);
        EXPECT_EQ(lakes.connections.at(2), false);
    }
}

TEST(HydraulicConnection, ConservesWaterAndEqualisesTheLevels)
{
    // The target level is held over a step, so that the upper lake never falls below it in the
    // step: the difference of the levels may change its sign but never grows.
    TwoLakes lakes(103.0, 101.0, 100.5, "", 2.0);
    const double total = lakes.upper->storedVolume + lakes.lower->storedVolume;
    double difference = 2.0;
    for (long step = 0; step < 72; ++step) {
        lakes.Step(step % 24 + 1);
        // The sum can only hold if the lower lake releases nothing and the upper lake's outflow
        // arrives in full.
        EXPECT_NEAR(lakes.upper->storedVolume + lakes.lower->storedVolume, total, 1e-9 * total);
        const double now = lakes.upper->Level() - lakes.lower->Level();
        EXPECT_LE(std::fabs(now), std::fabs(difference) + 1e-9) << step;
        difference = now;
    }
    EXPECT_LT(std::fabs(difference), 0.01);
}

TEST(HydraulicConnection, TargetThatIsNoReservoirIsRefused)
{
    TwoLakes lakes(103.0, 101.0, 100.5);
    ReservoirMap alone;
    // Replaces the map given in the constructor, which did contain lake 8. The target is looked up
    // when the outflow is computed, so that is where the error appears.
    lakes.upper->RegisterInReservoirMap(alone);
    try {
        lakes.upper->ComputeOutflow(nullptr, nullptr, 0, 0, 0, 0, 0, 0.0, 60.0);
        FAIL() << "accepted";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 29);
    }
    EXPECT_NE(lakes.capture.Console().find("reservoir 7: its TargetReservoir 8 is no reservoir of the run"),
              std::string::npos);
}

}  // namespace

namespace {

TEST(Lake, NodataOfTheSoilGridsStaysOutOfTheLakeFluxes)
{
    FourCellLake f;
    auto sp = f.Lake(7, 1, 25000.0);  // cells 1 to 3 wet
    f.evaporation.Fill(-9999.0);
    f.evaporation.cells[1][2] = 2.0;
    f.precipitation.Fill(-9999.0);
    f.flux.Fill(-9999.0);
    f.baseflow.Fill(0.5);  // mm per step
    f.baseflow.cells[1][3] = -9999.0;
    double exchange[1] = {0.0};
    sp->ComputeTimeStep(nullptr, nullptr, exchange, nullptr, 0, 60.0, 0.0, 0.0, 2001, 3, 1, 12);
    // Only cell 2 has a value: 2 mm over 1e4 m2 is 20 m3. A nodata value taken as a number would
    // give a large negative flux.
    EXPECT_NEAR(sp->Balance(Reservoir::ETR, 0), 2.0 * 1e4 / 1000.0, 1e-12);
    EXPECT_EQ(sp->Balance(Reservoir::PREC, 0), 0.0);
    // Cells 1 and 2 count. Cell 3 is nodata, and cell 4 has a baseflow but is dry, so 2 x 5 m3
    // leave the lake.
    EXPECT_NEAR(sp->Balance(Reservoir::QGW, 0), -2.0 * 0.5 / 1000.0 * 1e4, 1e-12);
    // Missing flux values do not shrink the lake: the three wet cells keep their full area.
    EXPECT_EQ(sp->Area(), 3e4);
}

// On a cell partly under glacier the soil holds its ponding water as a depth over the part
// beside the glacier: the lake's water, area and fluxes there are those of that part, and a cell
// wholly under glacier holds none.
TEST(Lake, OnCellsPartlyUnderGlacierTheLakeLiesBesideTheGlacier)
{
    FourCellLake f;  // cells at 100, 100.5, 101 and 101.5 m
    const double share[4] = {0.25, 0.0, 1.0, 0.5};
    // Set before the lake is created, since the free part of each cell enters the volume table.
    for (int c = 1; c <= 4; ++c) f.glacier.cells[1][c] = share[c - 1];
    auto sp = f.Lake(7, 1, 25000.0);
    // 1e4 m2 x (0.75 (L - 100) + (L - 100.5) + 0.5 (L - 101.5)) = 25000 m3
    const double L = 305.0 / 3.0;
    const double ponding[4] = {(L - 100.0) * 1000.0, (L - 100.5) * 1000.0, 0.0, (L - 101.5) * 1000.0};
    for (int c = 1; c <= 4; ++c) EXPECT_NEAR(f.ponding.cells[1][c], ponding[c - 1], 1e-6) << c;
    double held[1];
    sp->SumLakeCellVolume(held);
    EXPECT_NEAR(held[0], 25000.0, 1e-9 * 25000.0);
    EXPECT_NEAR(sp->Level(), L, 0.01);
    // Cell 1 counts with 0.75 of its area and cell 2 in full; cell 3 is under ice and cell 4 has
    // its bottom at just this level. The result is 21,250 m3.
    EXPECT_NEAR(sp->LevelToVolume(101.5), 1e4 * (0.75 * 1.5 + 1.0), 1e-6);

    ReadRulesFrom(*sp, "[abstraction_rule_reservoir_7]\n2\n0 0\n1e5 2\n");
    f.precipitation.Fill(4.0);
    f.evaporation.Fill(1.0);
    double exchange[1] = {0.0};
    sp->ComputeTimeStep(nullptr, nullptr, exchange, nullptr, 0, 60.0, 0.0, 0.0, 2001, 3, 1, 12);
    // The free parts 0.75 + 1 + 0 + 0.5 of 1e4 m2. Rain of 4 mm on them is 90 m3, evaporation of 1
    // mm is 22.5 m3.
    EXPECT_NEAR(sp->Area(), 2.25e4, 1e-9);
    EXPECT_NEAR(sp->Balance(Reservoir::PREC, 0), 4.0 * 2.25e4 / 1000.0, 1e-9);
    EXPECT_NEAR(sp->Balance(Reservoir::ETR, 0), 1.0 * 2.25e4 / 1000.0, 1e-9);
}

}  // namespace

}  // namespace lake_test
}  // namespace
