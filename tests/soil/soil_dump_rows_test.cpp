// Dump mode in the cell loop of the soil model: a year without events gives the same grids
// bit for bit as a run without dump mode; a repaired cell differs alone and the run goes on;
// "-closeAfterDump" fails the sub-step with 199 and its FATAL entry.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/kelvo_error.h"
#include "soil_fixture.h"

namespace {
namespace soil_dump_rows_test {

namespace {

using soiltest::Section;
using soiltest::SoilRun;
using soiltest::WorkingDirectory;

// A module on 3 x 4 cells with heat transfer and daily steps; precipitation, demand and air
// temperature vary from cell to cell and from day to day (SetDay).
struct DumpRun {
    DumpRun() : run(3, 4), here(run.capture.dir.path())
    {
        precipitation = run.Add("precipitation", 0.0)->cells;
        air = run.Add("temperature", 0.0)->cells;
        Section section;
        section.interval = "1440";
        section.extra = soiltest::HeatSection("3600", "21600");
        int code = -1;
        module = run.Module(section, code);
        EXPECT_EQ(code, 0) << run.capture.Console();
        if (module) module->SetInputGrid(1);
    }
    void SetDay(int day)
    {
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) {
                precipitation[r][c] = (day * 7 + r * 5 + c * 3) % 13 < 4 ? 0.7 * ((day + r + c) % 30) : 0.0;
                air[r][c] = 8.0 - 14.0 * std::cos(2.0 * M_PI * day / 365.0) + 0.5 * c;
                run["pot_transpiration1"][r][c] = air[r][c] > 5.0 ? 0.1 * ((r + c + day) % 40) : 0.0;
                run["potential_evaporation"][r][c] = 0.05 * ((r * c + day) % 20);
                run["root_depth1"][r][c] = 0.1 * ((r + 2 * c) % 9);
                run["vegetation_coverage_degree1"][r][c] = 0.1 * ((r + c) % 10);
                for (const char* id : {"real_transpiration0", "real_transpiration1", "real_evaporation"})
                    run[id][r][c] = 0.0;
            }
    }
    void Step(int day)
    {
        SetDay(day);
        const long month = 1 + day / 31 % 12, dayOfMonth = 1 + day % 28;
        module->BeginTimeStep(0, dayOfMonth, month, 2019);
        module->ComputeSoilColumnsRows(0, dayOfMonth, month, 2019);
    }
    // Every state stack and output grid the step writes, cell by cell.
    std::vector<double> Results()
    {
        std::vector<double> v;
        const SoilGrids& g = module->grids;
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) {
                for (const SoilGrid* s : {&g.theta, &g.hydraulicHeads, &g.qDown, &g.soilTemperature})
                    v.insert(v.end(), s->stack[r][c], s->stack[r][c] + module->L + 1);
                for (const SoilGrid* s :
                     {&g.directflow, &g.interflow, &g.baseflow, &g.groundwaterRecharge, &g.groundwaterLevel,
                      &g.groundwaterDistance, &g.thetaInGWLevel, &g.totalInfiltration, &g.infiltrationExcess,
                      &g.thawDepth, &g.SB1, &g.SB2})
                    if (s->grid) v.push_back(s->grid[r][c]);
                for (const char* id : {"real_transpiration0", "real_transpiration1", "real_evaporation"})
                    v.push_back(run[id][r][c]);
            }
        return v;
    }
    SoilRun run;
    WorkingDirectory here;  // dump files land in the run's folder
    double** precipitation = nullptr;
    double** air = nullptr;
    std::unique_ptr<SoilModule> module;
};

// The dump files of the working directory, sorted.
std::vector<std::string> DumpFiles()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(".")) {
        while (const dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, "MPI_", 4) == 0) names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SoilDumpRows, AYearWithoutEventsGivesTheSameGridsAsARunWithoutDumpMode)
{
    DumpRun plain, dumped;
    ASSERT_TRUE(plain.module && dumped.module);
    dumped.module->SetDumpOptions(true, true, false, 0);
    for (int day = 0; day < 365; ++day) {
        plain.Step(day);
        dumped.Step(day);
        ASSERT_TRUE(SameBits(plain.Results(), dumped.Results())) << "day " << day;
    }
    EXPECT_EQ(dumped.module->dump.count.load(), 0);
}

// A water content of 0.6 in layer 4 of cell (2, 3), above saturation (0.43), under a saturated
// layer 3 that cannot take the excess: with repair the
// cell's dump file is written, the layer is set back to saturation after the water step and
// the run goes on; every other cell is the same as without dump mode.
TEST(SoilDumpRows, ARepairedCellDiffersAloneAndTheRunGoesOn)
{
    DumpRun plain, repaired;
    ASSERT_TRUE(plain.module && repaired.module);
    repaired.module->SetDumpOptions(true, false, true, 0);
    plain.Step(100);
    repaired.Step(100);
    for (DumpRun* run : {&plain, &repaired}) {
        run->module->grids.theta.stack[2][3][3] = 0.43;  // saturated: it takes none of the excess
        run->module->grids.theta.stack[2][3][4] = 0.6;
    }
    plain.Step(101);
    repaired.Step(101);
    EXPECT_GT(plain.module->grids.theta.stack[2][3][4], 0.431);
    EXPECT_LE(repaired.module->grids.theta.stack[2][3][4], 0.43);
    EXPECT_EQ(repaired.module->dump.count.load(), 1);
    const std::vector<std::string> files = DumpFiles();
    ASSERT_EQ(files.size(), 2u);  // the binary file and its readable companion, of 18 April
    EXPECT_EQ(files[0], "MPI_0_theta(4)_dump_row_2_col_3_substep_1_2019041800.dmp");
    const std::vector<double> a = plain.Results(), b = repaired.Results();
    const std::size_t perCell = a.size() / 12;
    for (std::size_t cell = 0; cell < 12; ++cell) {
        const bool same =
            std::memcmp(a.data() + cell * perCell, b.data() + cell * perCell, perCell * sizeof(double)) == 0;
        EXPECT_EQ(same, cell != 6) << "cell " << cell;  // (2, 3) is the 7th cell
    }
    for (int day = 102; day < 110; ++day) repaired.Step(day);
    EXPECT_EQ(repaired.module->dump.count.load(), 1);
}

// Every computed cell (11 of 12) has an event in one sub-step on 4 threads, maximum 5 with
// repair: the count is exact, exactly 5 cells have their two files, each binary file complete,
// and every cell is repaired.
TEST(SoilDumpRows, EventsOnSeveralThreadsAreCountedExactlyAndWriteCompleteFiles)
{
    DumpRun run;
    ASSERT_TRUE(run.module);
    run.module->SetDumpOptions(true, false, true, 5);
    {
        soiltest::OmpThreads team(4);
        run.Step(100);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) {
                run.module->grids.theta.stack[r][c][3] = 0.43;
                run.module->grids.theta.stack[r][c][4] = 0.6;
            }
        run.Step(101);
    }
    EXPECT_EQ(run.module->dump.count.load(), 11);
    const std::vector<std::string> files = DumpFiles();
    ASSERT_EQ(files.size(), 10u);
    for (const std::string& name : files) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "_asc") == 0) continue;
        EXPECT_EQ(kelvotest::ReadFile(name).size(), SoilDumpFileSize(0, run.module->L, 1, true, false))
            << name;
    }
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            if (run.module->OwnCell(r, c)) {
                EXPECT_LE(run.module->grids.theta.stack[r][c][4], 0.431) << r << " " << c;
            }
}

TEST(SoilDumpRows, CloseAfterDumpFailsTheSubStepWith199AfterTheCellLoop)
{
    DumpRun run;
    ASSERT_TRUE(run.module);
    run.module->SetDumpOptions(true, true, true, 0);
    run.Step(100);
    run.module->grids.theta.stack[3][2][4] = 0.6;  // above saturation
    run.module->grids.theta.stack[2][4][5] = 0.6;
    try {
        run.Step(101);
        FAIL() << "no failure";
    } catch (const KelvoError& e) {
        EXPECT_EQ(e.code(), 199);
    }
    // The first event in time writes the one dump file of the process; no repair after a stop.
    EXPECT_GE(run.module->dump.count.load(), 1);
    const std::vector<std::string> files = DumpFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].rfind("MPI_0_theta(", 0), 0u) << files[0];
    EXPECT_TRUE(files[0].find(")_dump_row_2_col_4_substep_1_2019041800.dmp") != std::string::npos ||
                files[0].find(")_dump_row_3_col_2_substep_1_2019041800.dmp") != std::string::npos)
        << files[0];
    const std::string console = run.run.capture.Console();
    EXPECT_NE(console.find("command line option -closeAfterDump active!"), std::string::npos) << console;
    EXPECT_NE(console.find("a dumpfile has been written and Kelvo aborts now."), std::string::npos);
    EXPECT_EQ(console.find("-repairAfterDump active!"), std::string::npos);
}

// Two cells of a row on one thread, both with a dump event (layer 4 above saturation under a
// saturated layer 3): the first with three snow layers in its column, the second with one.
// The second cell's dump file holds nothing of the first: byte for byte the file it has when
// the first cell has no snow, and the slots of the snow layers above its pack hold the
// column's first values (0) in the suctions and water contents the step sets itself.
TEST(SoilDumpRows, ACellsDumpHoldsNothingOfTheThreadsPreviousCell)
{
    const auto dumpOfSecondCell = [](bool deepPackBefore, int& S, int& L, int& V) {
        SoilRun run;
        WorkingDirectory here(run.capture.dir.path());
        Section section;
        section.interval = "1440";
        section.extra = soiltest::HeatSection("3600", "21600") + soiltest::LayeredSnowSection() +
                        "[LayeredSnowProperties]\n1 type\n" + soiltest::SnowType(1, 3);
        run.Add("temperature", -3.0);
        run.Add("precipitation", 0.0);
        run.Add("rain_fraction", 0.0);
        for (const char* id : {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total", "melt_from_snowcover"})
            run.Add(id, 0.0);
        int code = -1;
        auto m = run.Module(section, code);
        EXPECT_EQ(code, 0) << run.capture.Console();
        if (!m) return std::string();
        m->SetInputGrid(1);
        m->SetDumpOptions(true, false, false, 0);
        S = m->S, L = m->L, V = m->V;
        m->BeginTimeStep(0, 1, 3, 2021);
        SnowLayerGrids& g = m->snowLayers;
        for (int c = 1; c <= 2; ++c) {
            EXPECT_TRUE(m->OwnCell(2, c));
            const int firstLevel = c == 1 && deepPackBefore ? 1 : S;  // the second cell: the lowest level alone
            for (int j = firstLevel; j <= S; ++j) {
                g.solid.stack[2][c][j] = 20.0;
                g.temperature.stack[2][c][j] = -1.0;
            }
            m->grids.theta.stack[2][c][3] = 0.43;
            m->grids.theta.stack[2][c][4] = 0.6;
        }
        {
            soiltest::OmpThreads team(1);
            m->ComputeSoilColumnsRows(0, 1, 3, 2021);
        }
        for (const std::string& name : DumpFiles())
            if (name.find("_dump_row_2_col_2_substep_1_") != std::string::npos &&
                name.compare(name.size() - 4, 4, ".dmp") == 0)
                return kelvotest::ReadFile(name);
        ADD_FAILURE() << "no dump file of cell (2, 2)";
        return std::string();
    };
    int S = 0, L = 0, V = 0;
    const std::string afterDeepPack = dumpOfSecondCell(true, S, L, V);
    const std::string afterBareCell = dumpOfSecondCell(false, S, L, V);
    ASSERT_EQ(S, 3);
    ASSERT_EQ(afterDeepPack.size(), SoilDumpFileSize(S, L, V, true, true));
    EXPECT_TRUE(afterDeepPack == afterBareCell) << "the dump depends on the cell before it";
    // The column arrays follow s1..s4 and the uptake, each over -S..L: psi0, theta0 and thetaI
    // are the 3rd to 5th, thetaW the 12th.
    const std::size_t n = static_cast<std::size_t>(S + L + 1);
    const std::size_t arrays = 4 + 3 * 8 + 8 * static_cast<std::size_t>(V + 1);
    for (std::size_t array : {2, 3, 4, 11})
        for (int k = -S; k <= -1; ++k) {  // the pack of the second cell is level S, column index 0
            double value = 0.0;
            std::memcpy(&value, afterDeepPack.data() + arrays + (array * n + static_cast<std::size_t>(k + S)) * 8, 8);
            EXPECT_EQ(value, 0.0) << "array " << array << " index " << k;
        }
}

}  // namespace

}  // namespace soil_dump_rows_test
}  // namespace
