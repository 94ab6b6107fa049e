// Dump mode of the soil column step on columns built here (snow layers included): the file
// names, the binary layout read back by a reader of the test's own, the checks, the readable
// companion, the limits of the count with repair, and many events on several threads.
#include "soil/column/soil_dump.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "setup/tables/soil_entry.h"
#include "soil/heat/soil_heat.h"
#include "soil/column/soil_snow_column.h"
#include "support/test_files.h"
#include "support/test_log.h"
#include "soil_fixture.h"

namespace {
namespace soil_dump_test {

namespace {

using soiltest::WorkingDirectory;

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A column of S snow and L soil layers, every array indexed -S..L through its pointer, with
// distinct values per array and layer; heat arrays too.
struct TestColumn {
    TestColumn(int S, int L) : S(S), L(L), storage(21 * static_cast<std::size_t>(S + L + 1))
    {
        double* arrays[21];
        for (int a = 0; a < 21; ++a) {
            arrays[a] = storage.data() + static_cast<std::size_t>(a) * (S + L + 1) + S;
            for (int k = -S; k <= L; ++k) arrays[a][k] = 100.0 * (a + 1) + k;
        }
        c.S = S;
        c.L = L;
        c.rin = arrays[0];
        c.rex = arrays[1];
        c.psi0 = arrays[2];
        c.theta0 = arrays[3];
        c.thetaI = arrays[4];
        c.H = arrays[5];
        c.z = arrays[6];
        c.liquid = arrays[7];
        c.q = arrays[8];
        c.qi = arrays[9];
        thetaSat = arrays[10];
        c.thetaSat = thetaSat;
        c.d = arrays[11];
        c.thetaW = arrays[12];
        c.thetaRes = arrays[13];
        c.T = arrays[14];
        c.theta = arrays[15];
        c.lambda = arrays[16];
        c.latent = arrays[17];
        c.C = arrays[18];
        c.G = arrays[19];
        c.Tnew = arrays[20];
        // A sane state: wet soil below saturation, occupied snow layers, a smooth profile
        // between an air side of -2 degC and a lower boundary of 6 degC.
        for (int k = -S; k <= L; ++k) {
            thetaSat[k] = 0.43;
            c.theta[k] = 0.3;
            c.T[k] = k;
        }
    }
    void NoHeat()
    {
        c.T = nullptr;
        c.Tnew = c.liquid = c.latent = c.lambda = c.C = c.G = nullptr;
    }
    int S, L;
    std::vector<double> storage;
    double* thetaSat;
    DumpColumn c;
};

// The snow stacks, cell values and land use of cell (1, 1) of the dump's grids.
struct SnowCell {
    explicit SnowCell(int S, int V = 1)
    {
        double*** stacks[4];
        double** cellGrids[4];
        for (int i = 0; i < 4; ++i) {
            levels[i].resize(static_cast<std::size_t>(S) + 1);
            for (int j = 0; j <= S; ++j) levels[i][static_cast<std::size_t>(j)] = 10.0 * (i + 1) + j + 0.125;
            levelRow[i][1] = levels[i].data();
            stackRows[i][1] = levelRow[i];
            stacks[i] = stackRows[i];
            cellValue[i][1] = 1000.0 + i;
            cellRow[i][1] = cellValue[i];
            cellGrids[i] = cellRow[i];
        }
        grids.snowSolid = stacks[0];
        grids.snowLiquid = stacks[1];
        grids.snowDensity = stacks[2];
        grids.snowThickness = stacks[3];
        grids.upperIndexSnow = cellGrids[0];
        grids.snowstorageSolid = cellGrids[1];
        grids.snowstorageLiquid = cellGrids[2];
        grids.snowStorageTotal = cellGrids[3];
        grids.landuse.assign(static_cast<std::size_t>(V) + 1, nullptr);
        for (int l = 1; l <= V && l < 4; ++l) {
            landuseValue[l][1] = 7.0 + l;
            landuseRow[l][1] = landuseValue[l];
            grids.landuse[static_cast<std::size_t>(l)] = landuseRow[l];
        }
    }
    std::vector<double> levels[4];
    double* levelRow[4][2] = {};
    double** stackRows[4][2] = {};
    double cellValue[4][2] = {};
    double* cellRow[4][2] = {};
    double landuseValue[4][2] = {};
    double* landuseRow[4][2] = {};
    SoilDumpGrids grids;
};

// The values of the step as the snapshot takes them.
DumpStepValues StepValues(const std::vector<double>& uptake)
{
    DumpStepValues v;
    v.rootLayers = 3;
    v.meanSuction = 1.5;
    v.inputRate = 2e-7;
    v.baseflow = 3e-8;
    v.uptake = uptake.data();
    v.uptakeAll = 0.75;
    v.waterSteps = 4.0;
    v.waterStep = 900.0;
    v.top = -2;
    v.heatSteps = 8.0;
    v.heatPerWaterStep = 2;
    v.heatStep = 450.0;
    v.airTemperature = -2.0;
    v.surfaceTemperature = -1.5;
    return v;
}

// Reads a binary dump file in its layout: each value where the writer put it.
struct DumpFile {
    DumpFile(const std::string& bytes, int S, int L, int V, bool heat, bool snow) : n(S + L + 1)
    {
        const char* p = bytes.data();
        const auto i32 = [&] {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            p += 4;
            return v;
        };
        const auto f64 = [&] {
            double v;
            std::memcpy(&v, p, 8);
            p += 8;
            return v;
        };
        const auto array = [&](int count) {
            std::vector<double> v(static_cast<std::size_t>(count));
            for (double& x : v) x = f64();
            return v;
        };
        rootLayers = i32();
        meanSuction = f64();
        inputRate = f64();
        baseflow = f64();
        uptake = array(V + 1);
        for (const char* name : {"rin", "rex", "psi0", "theta0", "thetaI", "H", "z", "q", "qi", "thetaSat",
                                 "d", "thetaW", "thetaRes", "theta"})
            arrays[name] = array(n);
        if (heat) {
            for (const char* name : {"SE", "T", "lambda", "dEdT", "C", "G", "Tnew"}) arrays[name] = array(n);
            heatStep = f64();
        }
        if (snow) {
            for (const char* name : {"swes", "swel", "density", "thickness"}) arrays[name] = array(S + 1);
            snowCell = array(4);
        }
        soilIndex = i32();
        landuse = array(V);
        for (int& d : date) d = i32();
        waterSteps = f64();
        waterStep = f64();
        top = i32();
        if (heat) {
            heatSteps = f64();
            heatPerWaterStep = i32();
            air = f64();
            surfaceTemperature = f64();
        }
        consumed = static_cast<std::size_t>(p - bytes.data());
    }
    int n;
    int rootLayers, soilIndex, top, heatPerWaterStep = 0, date[4];
    double meanSuction, inputRate, baseflow, heatStep = 0, waterSteps, waterStep, heatSteps = 0, air = 0,
                                             surfaceTemperature = 0;
    std::vector<double> uptake, landuse, snowCell;
    std::map<std::string, std::vector<double>> arrays;
    std::size_t consumed;
};

TEST(SoilDump, FileNamesCarryTheFlagsInTheirOrder)
{
    struct Case {
        DumpFlags flags;
        int rank, row, column, step;
        long year, month, day, hour;
        const char* name;
    };
    DumpFlags theta;
    theta.theta = true;
    theta.thetaIndex = -1;
    DumpFlags all;
    all.heat = all.theta = all.dgw = all.thetaSnow = true;
    all.heatIndex = 4;
    all.thetaIndex = 2;
    all.thetaSnowIndex = 0;
    DumpFlags snowAndDgw;
    snowAndDgw.dgw = snowAndDgw.thetaSnow = true;
    snowAndDgw.thetaSnowIndex = -3;
    DumpFlags heat;
    heat.heat = true;
    heat.heatIndex = 10;
    const Case cases[] = {
        {theta, 0, 12, 7, 2, 2019, 3, 5, 6, "MPI_0_theta(-1)_dump_row_12_col_7_substep_2_2019030506.dmp"},
        {all, 3, 1, 140, 17, 1990, 12, 31, 24,
         "MPI_3_heat(4)_theta(2)_dgw_thetasnow(0)_dump_row_1_col_140_substep_17_1990123124.dmp"},
        {snowAndDgw, 1, 0, 5, 1, 812, 1, 1, 0,
         "MPI_1_dgw_thetasnow(-3)_dump_row_0_col_5_substep_1_812010100.dmp"},
        {heat, 0, 2, 3, 1, 2020, 10, 11, 12, "MPI_0_heat(10)_dump_row_2_col_3_substep_1_2020101112.dmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoilDumpFileName(c.rank, c.flags, c.row, c.column, c.step, c.year, c.month, c.day, c.hour),
                  c.name);
}

// One event on a column of 10 soil layers, one vegetation layer, without heat and snow: a
// file of 1324 bytes holding the snapshot taken before the step, not the changed column, and
// the land use as it is when the file is written.
TEST(SoilDump, TheBinaryFileHoldsTheSnapshotAndTheCurrentLandUse)
{
    kelvotest::TempDir dir;
    WorkingDirectory here(dir.path());
    const int S = 0, L = 10, V = 1;
    TestColumn col(S, L);
    col.NoHeat();
    SnowCell cell(S, V);
    SoilDumpControl control;
    SoilColumnDump dump(S, L, V, false, false, cell.grids, control);
    dump.BeginSubStep(6, 5, 3, 2019);
    dump.BeginCell(1, 1, 2);
    const std::vector<double> uptake = {0.0, 0.25};
    DumpStepValues v = StepValues(uptake);
    v.top = 0;
    dump.Snapshot(col.c, v, 2);
    const std::vector<double> theta0(col.c.theta0 - S, col.c.theta0 + L + 1);
    const std::vector<double> thetaI(col.c.thetaI - S, col.c.thetaI + L + 1);
    const std::vector<double> heads(col.c.H - S, col.c.H + L + 1);
    // The step changes the column; water content 0.5 in layer 3 is an event.
    for (int k = 0; k <= L; ++k)
        const_cast<double*>(col.c.theta0)[k] = const_cast<double*>(col.c.H)[k] = -1.0;
    col.c.theta[3] = 0.5;
    cell.landuseValue[1][1] = 42.0;
    double B = 0.0;
    const DumpFlags flags = dump.AfterWaterStep(col.c, B, DumpHeatBounds{}, 0.0);
    ASSERT_TRUE(flags.theta);
    EXPECT_EQ(flags.thetaIndex, 3);
    EXPECT_EQ(control.count.load(), 1);
    const std::string bytes = Bytes("MPI_0_theta(3)_dump_row_1_col_1_substep_2_2019030506.dmp");
    ASSERT_EQ(bytes.size(), 1324u);
    EXPECT_EQ(SoilDumpFileSize(S, L, V, false, false), 1324u);
    EXPECT_FALSE(kelvotest::FileExists("MPI_0_theta(3)_dump_row_1_col_1_substep_2_2019030506.dmp_asc"));
    const DumpFile f(bytes, S, L, V, false, false);
    EXPECT_EQ(f.consumed, bytes.size());
    EXPECT_EQ(f.rootLayers, 3);
    EXPECT_EQ(f.meanSuction, 1.5);
    EXPECT_EQ(f.inputRate, 2e-7);
    EXPECT_EQ(f.baseflow, 3e-8);
    EXPECT_EQ(f.uptake, (std::vector<double>{0.75, 0.25}));
    EXPECT_EQ(f.arrays.at("theta0"), theta0);
    EXPECT_EQ(f.arrays.at("thetaI"), thetaI);
    EXPECT_EQ(f.arrays.at("H"), heads);
    EXPECT_EQ(f.arrays.at("theta")[3], 0.3);  // before the step
    EXPECT_EQ(f.arrays.at("thetaRes")[4], 1404.0);
    EXPECT_EQ(f.soilIndex, 2);
    EXPECT_EQ(f.landuse, std::vector<double>{42.0});
    EXPECT_EQ((std::vector<int>(f.date, f.date + 4)), (std::vector<int>{6, 5, 3, 2019}));
    EXPECT_EQ(f.waterSteps, 4.0);
    EXPECT_EQ(f.waterStep, 900.0);
    EXPECT_EQ(f.top, 0);
}

// With heat transfer and 5 snow layers the file grows by seven heat arrays, the heat values and
// the snow stacks; the reader finds the snow and heat values of the snapshot and the surface
// temperature of the end of the step. The readable companion lists current and kept values
// in six digits, each followed by a tab.
TEST(SoilDump, HeatAndSnowLayersAddTheirValuesAndAReadableCompanion)
{
    kelvotest::TempDir dir;
    WorkingDirectory here(dir.path());
    const int S = 5, L = 10, V = 1;
    TestColumn col(S, L);
    SnowCell cell(S, V);
    cell.levels[0][1] = 12.345678;
    SoilDumpControl control;
    SoilColumnDump dump(S, L, V, true, true, cell.grids, control);
    dump.BeginSubStep(0, 1, 1, 2001);
    dump.BeginCell(1, 1, 1);
    const std::vector<double> uptake = {0.0, 0.0};
    dump.Snapshot(col.c, StepValues(uptake), 1);
    cell.levels[0][1] = 2.0;  // the current solid snow of level 1
    col.c.T[L] = 80.0;        // out of range
    double B = 0.0;
    const DumpFlags flags = dump.AfterWaterStep(col.c, B, DumpHeatBounds{-2.0, 6.0}, 0.5);
    ASSERT_TRUE(flags.heat);
    EXPECT_EQ(flags.heatIndex, L);
    const std::string name = "MPI_0_heat(10)_dump_row_1_col_1_substep_1_2001010100.dmp";
    const std::string bytes = Bytes(name);
    // 8 int32 and 376 float64: 3 + 2 + 14 * 16 + 1 + 2, heat 7 * 16 + 4, snow 4 * 6 + 4.
    EXPECT_EQ(bytes.size(), 8u * 4 + 376u * 8);
    EXPECT_EQ(SoilDumpFileSize(S, L, V, true, true), bytes.size());
    const DumpFile f(bytes, S, L, V, true, true);
    ASSERT_EQ(f.consumed, bytes.size());
    EXPECT_EQ(f.arrays.at("swes")[1], 12.345678);
    EXPECT_EQ(f.arrays.at("thickness")[S], 40.0 + S + 0.125);
    EXPECT_EQ(f.snowCell, (std::vector<double>{1000.0, 1001.0, 1002.0, 1003.0}));
    EXPECT_EQ(f.arrays.at("T")[S + L], L);  // column index L: before the step
    EXPECT_EQ(f.arrays.at("C")[0], 1900.0 - S);
    EXPECT_EQ(f.heatStep, 450.0);
    EXPECT_EQ(f.heatSteps, 8.0);
    EXPECT_EQ(f.heatPerWaterStep, 2);
    EXPECT_EQ(f.air, -2.0);
    EXPECT_EQ(f.surfaceTemperature, 0.5);
    EXPECT_EQ(f.top, -2);

    std::istringstream text(kelvotest::ReadFile(name + "_asc"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + 8 + 14);
    EXPECT_EQ(lines[0],
              "this file contains some values in human readabel format for layered snow model and heat "
              "transfer model");
    EXPECT_EQ(lines[1], "     swes 2\t12.125\t13.125\t14.125\t15.125\t");
    EXPECT_EQ(lines[2], "dump.swes 12.3457\t12.125\t13.125\t14.125\t15.125\t");
    EXPECT_EQ(lines[5].substr(0, 15), "     thickSnow ");
    EXPECT_EQ(lines[8].substr(0, 14), "dump.densSnow ");
    EXPECT_EQ(lines[9].rfind("     theta_sl 0.3\t", 0), 0u);
    EXPECT_EQ(lines[13].rfind("     temper_sl -4\t-3\t", 0), 0u);
    EXPECT_NE(lines[13].find("\t80\t"), std::string::npos);
    EXPECT_NE(lines[14].find("\t10\t"), std::string::npos);
    EXPECT_EQ(lines[21], "    Tsurf 0.5\t");
    EXPECT_EQ(lines[22], "dump.Tsurf -1.5\t");
}

// The checks after a water step on a column of two snow and four soil layers with heat.
TEST(SoilDump, ChecksFlagWaterContentsSnowLayersBaseflowAndTemperatures)
{
    const int S = 2, L = 4, V = 1;
    struct Case {
        const char* what;
        void (*change)(DumpColumn& c, double& B);
        bool dgw, theta, thetaSnow, heat;
        int index;  // of the flag that is set
    };
    const Case cases[] = {
        {"a sane column", [](DumpColumn&, double&) {}, false, false, false, false, 0},
        {"-9999 marks an empty snow layer",
         [](DumpColumn& c, double&) { c.theta[-1] = c.theta[0] = -9999.0; }, false, false, false, false, 0},
        {"0.001 above saturation", [](DumpColumn& c, double&) { c.theta[2] = 0.43 + 0.001; }, false, false,
         false, false, 0},
        {"0.0011 above saturation", [](DumpColumn& c, double&) { c.theta[2] = 0.43 + 0.0011; }, false, true,
         false, false, 2},
        {"negative water content", [](DumpColumn& c, double&) { c.theta[4] = -1e-6; }, false, true, false,
         false, 4},
        {"baseflow 10", [](DumpColumn&, double& B) { B = 10.0; }, false, false, false, false, 0},
        {"baseflow above 10", [](DumpColumn&, double& B) { B = 10.5; }, true, false, false, false, 0},
        {"baseflow below -10", [](DumpColumn&, double& B) { B = -10.5; }, true, false, false, false, 0},
        {"an occupied snow layer above an empty one", [](DumpColumn& c, double&) { c.theta[0] = -9999.0; },
         false, false, true, false, 0},
        {"above 70 degC", [](DumpColumn& c, double&) { c.T[3] = 70.5; }, false, false, false, true, 3},
        {"below -70 degC in a snow layer", [](DumpColumn& c, double&) { c.T[-1] = -70.5; }, false, false,
         false, true, -1},
        {"a peak by 0.0011", [](DumpColumn& c, double&) { c.T[2] = 3.0 + 0.0011; }, false, false, false, true,
         2},
        {"a peak by 0.001", [](DumpColumn& c, double&) { c.T[2] = 3.0 + 0.001; }, false, false, false, false,
         0},
        {"a trough", [](DumpColumn& c, double&) { c.T[1] = -0.01; }, false, false, false, true, 1},
        {"layer L above the lower boundary", [](DumpColumn& c, double&) { c.T[4] = 6.002; }, false, false,
         false, true, 4},
        {"layer L between its neighbour and the lower boundary", [](DumpColumn& c, double&) { c.T[4] = 5.5; },
         false, false, false, false, 0},
        {"the top layer below the boundary temperature", [](DumpColumn& c, double&) { c.T[-1] = -7.0; },
         false, false, false, true, -1},
    };
    SnowCell cell(S, V);
    SoilDumpControl control;
    SoilColumnDump dump(S, L, V, true, true, cell.grids, control);
    dump.BeginCell(1, 1, 1);
    const std::vector<double> uptake = {0.0, 0.0};
    for (const Case& cs : cases) {
        // Profile: the top layer t = -1 at -1 degC rising by 1 K per layer to 4 degC in layer L,
        // -6 degC above the top (n-factor times surface temperature), 6 degC below layer L.
        TestColumn col(S, L);
        col.c.T[-2] = -9999.0;
        col.c.theta[-2] = -9999.0;
        for (int k = -1; k <= L; ++k) col.c.T[k] = k;
        DumpStepValues v = StepValues(uptake);
        v.top = -2;
        dump.Snapshot(col.c, v, 1);
        double B = 1e-6;
        cs.change(col.c, B);
        const DumpFlags f = dump.Check(col.c, B, DumpHeatBounds{-6.0, 6.0});
        EXPECT_EQ(f.dgw, cs.dgw) << cs.what;
        EXPECT_EQ(f.theta, cs.theta) << cs.what;
        EXPECT_EQ(f.thetaSnow, cs.thetaSnow) << cs.what;
        EXPECT_EQ(f.heat, cs.heat) << cs.what;
        if (cs.theta) {
            EXPECT_EQ(f.thetaIndex, cs.index) << cs.what;
        }
        if (cs.heat) {
            EXPECT_EQ(f.heatIndex, cs.index) << cs.what;
        }
        if (cs.thetaSnow) {
            EXPECT_EQ(f.thetaSnowIndex, 0) << cs.what;
        }
    }
}

// A pack with ice on levels 1 and 3 but not on level 2, loaded by the snow kernel: the empty
// level lies at column index -1 below the occupied one at -2, a thetasnow event at -1, while
// its -9999 never counts as a water content below 0.
TEST(SoilDump, AnIceGapInThePackAsTheSnowKernelLoadsItIsAThetasnowEvent)
{
    const int S = 3, L = 4, V = 1;
    SoilEntry snow;
    snow.ReadSoilBlock(nullptr,
                       "1 snow { method = MultipleHorizons; layers = 3; ksat = 1e-4; theta_sat = 0.9; "
                       "theta_res = 0.02; alpha = 5; Par_n = 2; thickness = 0.1; DryDensity = 250; }");
    double solid[] = {0, 20.0, 0, 30.0}, liquid[] = {0, 2.0, 0, 3.0}, density[] = {0, 0.3, 0.3, 0.3},
           thickness[] = {0, NoHeatValue, 0.1, NoHeatValue}, temperature[] = {0, -2.0, -2.0, -1.0};
    const SnowStacksOfCell stacks{solid, liquid, density, thickness, temperature};
    TestColumn col(S, L);
    col.NoHeat();
    std::vector<double> T(S + L + 1, -1.0);
    EXPECT_EQ(EnterSnowLayers(S, snow, stacks, const_cast<double*>(col.c.d), col.c.theta, T.data() + S), 1);
    ASSERT_EQ(col.c.theta[-1], NoHeatValue);
    ASSERT_GT(col.c.theta[-2], 0.0);
    ASSERT_GT(col.c.theta[0], 0.0);
    SnowCell cell(S, V);
    SoilDumpControl control;
    SoilColumnDump dump(S, L, V, false, true, cell.grids, control);
    dump.BeginCell(1, 1, 1);
    const std::vector<double> uptake = {0.0, 0.0};
    dump.Snapshot(col.c, StepValues(uptake), 1);
    const DumpFlags f = dump.Check(col.c, 0.0, DumpHeatBounds{});
    EXPECT_TRUE(f.thetaSnow);
    EXPECT_EQ(f.thetaSnowIndex, -1);
    EXPECT_FALSE(f.theta || f.heat || f.dgw);
}

// A repair sets back exactly the flagged values: water contents to 0 or saturation,
// temperatures into -70..70 or to the nearest neighbour value, the base flow to +-10; every
// other value stays as it was, bit for bit.
TEST(SoilDump, RepairChangesOnlyTheFlaggedValues)
{
    const int S = 0, L = 5, V = 1;
    SnowCell cell(S, V);
    SoilDumpControl control;
    SoilColumnDump dump(S, L, V, true, false, cell.grids, control);
    TestColumn col(S, L);
    for (int k = 0; k <= L; ++k) col.c.T[k] = 1.0 + 0.1 * k;
    const std::vector<double> uptake = {0.0, 0.0};
    DumpStepValues v = StepValues(uptake);
    v.top = 0;
    dump.Snapshot(col.c, v, 1);
    col.c.theta[1] = -0.02;
    col.c.theta[2] = 0.5;
    col.c.theta[3] = 0.43 + 0.001;  // within the tolerance
    col.c.T[2] = 75.0;
    col.c.T[4] = 2.0;   // above every neighbour: back to the largest, 1.5 of layer 5
    col.c.T[5] = 1.25;  // between layer 4's snapshot value and the lower boundary: kept
    const std::vector<double> before(col.storage);
    double B = -12.0;
    const DumpHeatBounds bounds{0.5, 1.0};
    const DumpFlags f = dump.Check(col.c, B, bounds);
    ASSERT_TRUE(f.theta && f.heat && f.dgw);
    dump.Repair(f, col.c, B, bounds);
    EXPECT_EQ(B, -10.0);
    std::vector<double> expected(before);
    const auto at = [&](const double* array, int k) {
        return static_cast<std::size_t>(array + k - col.storage.data());
    };
    expected[at(col.c.theta, 1)] = 0.0;
    expected[at(col.c.theta, 2)] = 0.43;
    expected[at(col.c.T, 2)] = 70.0;
    expected[at(col.c.T, 4)] = 1.5;
    EXPECT_EQ(col.storage, expected);
}

// Maximum 3 with repair: events 1 to 3 write their files, the 4th is counted and repaired
// without a file; the repair is logged below the maximum, with the closing remark at it and
// no more after it. Maximum 0 writes every event and logs no repair.
TEST(SoilDump, TheMaximumLimitsFilesAndRepairMessagesButNotCountsOrRepairs)
{
    for (const long maximum : {3L, 0L}) {
        kelvotest::TempDir dir;
        WorkingDirectory here(dir.path());
        kelvotest::LogCapture capture;
        const int S = 0, L = 4, V = 1;
        SnowCell cell(S, V);
        cell.grids.landuse[1] = nullptr;  // rows other than 1: no land use (nodata in the files)
        SoilDumpControl control;
        control.repairAfterDump = true;
        control.maxDumpFiles = maximum;
        control.log = &capture.log;
        SoilColumnDump dump(S, L, V, false, false, cell.grids, control);
        dump.BeginSubStep(1, 2, 3, 2004);
        const std::vector<double> uptake = {0.0, 0.0};
        for (int event = 1; event <= 4; ++event) {
            TestColumn col(S, L);
            col.NoHeat();
            dump.BeginCell(event, 1, 1);
            dump.Snapshot(col.c, StepValues(uptake), 1);
            col.c.theta[2] = 0.6;
            double B = 0.0;
            dump.AfterWaterStep(col.c, B, DumpHeatBounds{}, 0.0);
            EXPECT_EQ(col.c.theta[2], 0.43) << "event " << event;
            const bool file = kelvotest::FileExists("MPI_0_theta(2)_dump_row_" + std::to_string(event) +
                                                    "_col_1_substep_1_2004030201.dmp");
            EXPECT_EQ(file, maximum == 0 || event <= maximum) << "event " << event;
        }
        EXPECT_EQ(control.count.load(), 4);
        const std::string console = capture.Console();
        std::size_t messages = 0;
        for (std::size_t at = console.find("-repairAfterDump active!"); at != std::string::npos;
             at = console.find("-repairAfterDump active!", at + 1))
            ++messages;
        EXPECT_EQ(messages, maximum == 0 ? 0u : 3u) << console;
        EXPECT_EQ(console.find("continuing from now on without that message...") != std::string::npos,
                  maximum == 3)
            << console;
        if (maximum == 3) {
            EXPECT_GT(console.find("continuing from now on"),
                      console.rfind("setting the misbehaving parameter"));
        }
    }
}

// With close after dump an event asks the run to stop, with the first cell of the sub-step,
// and repairs nothing; the next sub-step starts without the request.
TEST(SoilDump, CloseAfterDumpAsksTheRunToStopAtTheFirstCell)
{
    kelvotest::TempDir dir;
    WorkingDirectory here(dir.path());
    const int S = 0, L = 4, V = 1;
    SnowCell cell(S, V);
    cell.grids.landuse[1] = nullptr;  // rows other than 1: no land use (nodata in the files)
    SoilDumpControl control;
    control.closeAfterDump = control.repairAfterDump = true;
    SoilColumnDump dump(S, L, V, false, false, cell.grids, control);
    dump.BeginSubStep(1, 2, 3, 2004);
    const std::vector<double> uptake = {0.0, 0.0};
    for (const int row : {5, 2, 7}) {
        TestColumn col(S, L);
        col.NoHeat();
        dump.BeginCell(row, 3, 1);
        dump.Snapshot(col.c, StepValues(uptake), 1);
        double B = 11.0;
        dump.AfterWaterStep(col.c, B, DumpHeatBounds{}, 0.0);
        EXPECT_EQ(B, 11.0);
    }
    EXPECT_TRUE(dump.stopRequested);
    EXPECT_EQ(dump.stopRow, 2);
    EXPECT_EQ(dump.stopColumn, 3);
    dump.BeginSubStep(2, 2, 3, 2004);
    EXPECT_FALSE(dump.stopRequested);
}

// A dump file that cannot be created leaves one WARNING naming it; the event still counts.
TEST(SoilDump, AFileThatCannotBeWrittenIsNamedInAWarning)
{
    kelvotest::TempDir dir;
    WorkingDirectory here(dir.path());
    kelvotest::LogCapture capture;
    const std::string name = "MPI_0_dgw_dump_row_1_col_1_substep_1_2004030201.dmp";
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);  // a directory stands where the file would go
    const int S = 0, L = 4, V = 1;
    SnowCell cell(S, V);
    SoilDumpControl control;
    control.log = &capture.log;
    control.moduleName = "unsatzon_model";
    SoilColumnDump dump(S, L, V, false, false, cell.grids, control);
    dump.BeginSubStep(1, 2, 3, 2004);
    dump.BeginCell(1, 1, 1);
    TestColumn col(S, L);
    col.NoHeat();
    const std::vector<double> uptake = {0.0, 0.0};
    dump.Snapshot(col.c, StepValues(uptake), 1);
    double B = 20.0;
    dump.AfterWaterStep(col.c, B, DumpHeatBounds{}, 0.0);
    EXPECT_EQ(control.count.load(), 1);
    const std::string console = capture.Console();
    EXPECT_NE(console.find("unsatzon_model: cannot write the dump file " + name), std::string::npos)
        << console;
    EXPECT_EQ(console.find("WARNING"), console.rfind("WARNING"));
}

// Four threads with one dump object each and 400 events, maximum 150: exactly 150 files,
// each complete, and the count 400.
TEST(SoilDump, ThreadsWriteExactlyTheFirstEventsUpToTheMaximum)
{
    kelvotest::TempDir dir;
    WorkingDirectory here(dir.path());
    const int S = 0, L = 6, V = 1, events = 400;
    const long maximum = 150;
    SnowCell cell(S, V);
    cell.grids.landuse[1] = nullptr;  // rows other than 1: no land use (nodata in the files)
    SoilDumpControl control;
    control.maxDumpFiles = maximum;
    std::vector<std::unique_ptr<SoilColumnDump>> dumps;
    for (int i = 0; i < 4; ++i)
        dumps.push_back(std::make_unique<SoilColumnDump>(S, L, V, false, false, cell.grids, control));
    const std::vector<double> uptake = {0.0, 0.0};
    // Thread i takes the events i, i + 4, ...
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            SoilColumnDump& dump = *dumps[static_cast<std::size_t>(i)];
            dump.BeginSubStep(0, 1, 1, 2000);
            TestColumn col(S, L);
            col.NoHeat();
            for (int e = i; e < events; e += 4) {
                dump.BeginCell(e, 1, 1);
                col.c.theta[1] = 0.3;
                dump.Snapshot(col.c, StepValues(uptake), 1);
                col.c.theta[1] = -0.5;
                double B = 0.0;
                dump.AfterWaterStep(col.c, B, DumpHeatBounds{}, 0.0);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(control.count.load(), events);
    int files = 0;
    for (int e = 0; e < events; ++e) {
        const std::string name =
            "MPI_0_theta(1)_dump_row_" + std::to_string(e) + "_col_1_substep_1_2000010100.dmp";
        if (!kelvotest::FileExists(name)) continue;
        ++files;
        EXPECT_EQ(Bytes(name).size(), SoilDumpFileSize(S, L, V, false, false)) << name;
    }
    EXPECT_EQ(files, maximum);
}

}  // namespace

}  // namespace soil_dump_test
}  // namespace
