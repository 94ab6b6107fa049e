// Tracers through the soil model: the initial stacks split at the groundwater table, the
// initial and the equilibrium runoff concentration of every subbasin, the tracer the soil loses
// carried by its runoff, the file names and the
// control-point file (1e9 for a layer without water), and the storage section of a warm start with two tracers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "setup/hru_entry.h"
#include "setup/tables/soil_entry.h"
#include "soil_fixture.h"

namespace {
namespace soil_tracer_module_test {

namespace {

using soiltest::Section;

constexpr double Concentration = 3.5;

TracerInfo Tracer(const std::string& name, bool evaporating, double soilini, double gwini)
{
    TracerInfo t;
    t.name = name;
    t.evaporating = evaporating ? 1 : 0;
    t.max_conc = evaporating ? 0.0 : 1e6;
    t.soilini = soilini;
    t.gwini = gwini;
    t.half_time = -9999.0;
    t.path = "out/";
    t.statext = "stat";
    t.gridext = "asc";
    return t;
}

Section HourlySection()
{
    Section s;
    s.table = {"1.5 3", "4 2", "1 1", "0.5 0.5", "0.2 0.3", "0.1 0.1"};  // kelsqd, kelsqi in hours
    s.control = "2 3";
    return s;
}

// 3 x 6 cells in subbasins 1 and 2, rain at the tracers' input concentration, nothing
// evaporating or transpiring; tracer 1 is held as amounts, tracer 2 evaporates.
struct TracerRun {
    // units: the response units of a run that computes master cells only.
    TracerRun(double soilini, double gwini, const std::string& path = "out/",
              std::vector<HRUEntry*>* units = nullptr)
        : run(3, 6)
    {
        mkdir((run.capture.dir.path() + "/out").c_str(), 0755);
        if (units) {
            run.settings.SpinUpSwitch = 1;
            run.settings.HRUList = units;
            run.Add("HydrologicResponseUnits", 0.0);
            run.Add("MasterHydrologicResponseUnits", 0.0);
        }
        kelvotest::Grid* precipitation = run.Add("precipitation", 0.0);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 6; ++c) {
                precipitation->cells[r][c] = (r * 7 + c * 3) % 11 * 1.5;
                for (const char* id : {"real_transpiration0", "real_transpiration1", "pot_transpiration0",
                                       "pot_transpiration1", "potential_evaporation"})
                    run[id][r][c] = 0.0;
            }
        run.Add("concflux_tracer_1_input", Concentration);
        run.Add("concflux_tracer_2_snow_model", Concentration);
        table = {TracerInfo{}, Tracer("Chloride", false, soilini, gwini), Tracer("O18", true, soilini, gwini)};
        table[1].path = table[2].path = path;
        int code = -1;
        module = run.Module(HourlySection(), code);
        EXPECT_EQ(code, 0) << run.capture.Console();
        if (!module) return;
        module->SetInputGrid(1);
        module->InitTracers(error, 2, table.data(), &run.registry, StatisticRegistry::Capacity);
        module->SetMode(1);
    }
    void Step(long hour)
    {
        SoilModule& m = *module;
        m.BeginTimeStep(hour % 24, 1, 6, 2019);
        for (int j = 0; j < m.GetSubStepCount(); ++j) m.RunTimeStep(hour % 24, 1, 6, 2019);
        m.EndTimeStep(hour % 24, 1, 6, 2019);
    }
    soiltest::SoilRun run;
    soiltest::WorkingDirectory here{run.capture.dir.path()};
    std::vector<TracerInfo> table;
    std::unique_ptr<SoilModule> module;
    int error = -1;
};

TEST(SoilTracerModule, InitialStacksSplitAtTheTableAndQgStartsAtTheGroundwaterConcentration)
{
    const double soilini = 2.0, gwini = 7.0;
    TracerRun tr(soilini, gwini);
    ASSERT_TRUE(tr.module);
    ASSERT_EQ(tr.error, 0) << tr.run.capture.Console();
    SoilModule& m = *tr.module;
    int split = 0;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 6; ++c) {
            if (!m.OwnCell(r, c)) {
                EXPECT_EQ(m.soilTracers[1].stack.stack[r][c][1], -9999.0);
                continue;
            }
            const int g = static_cast<int>(m.grids.groundwaterLevel.grid[r][c]);
            split += g > 1;
            for (int l = 1; l <= m.L; ++l) {
                const double initial = l < g ? soilini : gwini;
                const double water = m.grids.theta.stack[r][c][l] * 1000.0 * m.SoilType(r, c).thickness[l];
                EXPECT_DOUBLE_EQ(m.soilTracers[1].stack.stack[r][c][l], water * initial) << r << c << l;
                EXPECT_EQ(m.soilTracers[2].stack.stack[r][c][l], initial);
            }
            EXPECT_DOUBLE_EQ(m.soilTracers[1].stack.grid[r][c], gwini);
        }
    EXPECT_GT(split, 0);
    for (int s = 1; s <= 2; ++s)
        for (int t = 1; t <= 2; ++t) EXPECT_NEAR(m.Qg[t][s], gwini, 1e-12) << t << " " << s;
}

// Soil, groundwater and rain all at one concentration: once the zones and storages hold only
// such water, every subbasin's runoff carries it.
TEST(SoilTracerModule, RunoffOfUniformConcentrationReachesQgUnchanged)
{
    TracerRun tr(Concentration, Concentration);
    ASSERT_TRUE(tr.module);
    ASSERT_EQ(tr.error, 0) << tr.run.capture.Console();
    SoilModule& m = *tr.module;
    for (long h = 0; h < 24; ++h) tr.Step(h);
    for (int s = 1; s <= 2; ++s) {
        ASSERT_GT(m.QDd[0][s], 0.0);
        ASSERT_GT(m.QBb[0][s], 0.0);
        for (int t = 1; t <= 2; ++t) {
            EXPECT_NEAR(m.QDd[t][s], Concentration, 1e-9) << t << " " << s;
            if (m.QIi[0][s] > 0.0) {
                EXPECT_NEAR(m.QIi[t][s], Concentration, 1e-9) << t << " " << s;
            }
            EXPECT_NEAR(m.QBb[t][s], Concentration, 1e-9) << t << " " << s;
            EXPECT_NEAR(m.Qg[t][s], Concentration, 1e-9) << t << " " << s;
        }
    }
}

// Without rain the tracer a subbasin's soil loses in a step is what its runoff carries into
// the linear storages and off with the base flow: the mean loss of its cells' stacks equals
// the water times the concentration of direct flow, interflow and base flow. The soil starts
// at 2 above the groundwater table and 7 below it: in the first step the base flow leaves
// the layers above the table, at 2, not at the concentration of the table's layer.
TEST(SoilTracerModule, TheTracerTheSoilLosesIsWhatItsRunoffCarries)
{
    TracerRun tr(2.0, 7.0);
    ASSERT_TRUE(tr.module);
    ASSERT_EQ(tr.error, 0) << tr.run.capture.Console();
    SoilModule& m = *tr.module;
    double** rain = tr.run["precipitation"];
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 6; ++c) rain[r][c] = 0.0;
    const auto stacks = [&](int s) {  // mean over the subbasin's cells (columns 1-3 and 4-6)
        double sum = 0.0;
        int cells = 0;
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 6; ++c) {
                if (!m.OwnCell(r, c) || (c <= 3 ? 1 : 2) != s) continue;
                for (int l = 0; l <= m.L; ++l) sum += m.soilTracers[1].stack.stack[r][c][l];
                ++cells;
            }
        return sum / cells;
    };
    for (long h = 0; h < 6; ++h) {
        const double before[] = {0.0, stacks(1), stacks(2)};
        tr.Step(h);
        for (int s = 1; s <= 2; ++s) {
            ASSERT_GT(m.QBb[0][s], 0.0);
            const double carried = m.QD[0][s] * m.QD[1][s] + m.QI[0][s] * m.QI[1][s] + m.QBb[0][s] * m.QBb[1][s];
            EXPECT_NEAR(before[s] - stacks(s), carried, 1e-9 * before[s]) << "hour " << h << " subbasin " << s;
        }
    }
}

// A member of a response unit takes its master's tracer loads with its water: direct flow,
// interflow and the base flow handed down, so its subbasin books the master's concentrations.
TEST(SoilTracerModule, ResponseUnitMembersTakeTheirMastersTracerLoads)
{
    // Unit 1: master (1,2), members (2,1) and (3,6), the latter in the other subbasin.
    std::vector<HRUEntry> units(2);
    units[1].row = 1, units[1].column = 2;
    std::vector<HRUEntry*> list = {&units[0], &units[1]};
    TracerRun tr(2.0, 7.0, "out/", &list);
    ASSERT_TRUE(tr.module);
    ASSERT_EQ(tr.error, 0) << tr.run.capture.Console();
    SoilModule& m = *tr.module;
    for (const auto& [r, c] : {std::pair{2, 1}, std::pair{3, 6}}) {
        tr.run["HydrologicResponseUnits"][r][c] = 1.0;
        tr.run["MasterHydrologicResponseUnits"][r][c] = m.nodata;
    }
    // The master's column holds three times the tracer of the others.
    for (int l = 1; l <= m.L; ++l) m.soilTracers[1].stack.stack[1][2][l] *= 3.0;
    m.soilTracers[2].stack.stack[1][2][m.L] *= 3.0;
    for (long h = 0; h < 6; ++h) tr.Step(h);
    for (std::size_t t = 1; t <= 2; ++t) {
        auto& set = m.soilTracers[t];
        EXPECT_NE(set.baseflow.grid[1][2], set.baseflow.grid[3][3]) << "tracer " << t << ": cells that differ";
        for (const auto& [r, c] : {std::pair{2, 1}, std::pair{3, 6}})
            for (SoilGrid* grid : {&set.directflow, &set.interflow, &set.baseflow})
                EXPECT_EQ(grid->grid[r][c], grid->grid[1][2]) << "tracer " << t << ", member (" << r << "," << c << ")";
    }
}

TEST(SoilTracerModule, FileNamesAndTheControlPointFile)
{
    TracerRun tr(Concentration, Concentration);
    ASSERT_TRUE(tr.module);
    ASSERT_EQ(tr.error, 0) << tr.run.capture.Console();
    SoilModule& m = *tr.module;
    EXPECT_EQ(m.statisticItems[1].statisticFileName, "out/Chlunsat.stat");
    EXPECT_EQ(m.soilTracers[1].point.fileName, "out/Chlpoint.stat");
    // The control cell is a glacier cell, so that its column stays as set: layer 2 without water.
    kelvotest::Grid glacier(3, 6, 0.0);
    glacier.cells[2][3] = 1.0;
    m.inputs.glacier = glacier.cells;
    m.grids.theta.stack[2][3][2] = 0.0;
    tr.Step(0);
    m.FlushStatistics();
    std::ifstream file(tr.run.capture.dir.file("out/Chlpoint.stat"));
    std::string header, row;
    std::getline(file, header);
    std::getline(file, row);
    std::string expected = "YY\tMM\tDD\tHH\ttracer concentration for tracer 1 (Chloride) [2][3]";
    for (int l = 1; l <= m.L; ++l) expected += "[" + std::to_string(l) + "]\t";
    EXPECT_EQ(header, expected);
    std::istringstream values(row);
    long year, month, dayOfMonth, hour;
    values >> year >> month >> dayOfMonth >> hour;
    EXPECT_EQ(year, 2019);
    EXPECT_EQ(month, 6);
    int layers = 0;
    for (double v; values >> v; ++layers) EXPECT_NEAR(v, layers == 1 ? 1e9 : Concentration, 1e-5) << layers;
    EXPECT_EQ(layers, m.L);
}

TEST(SoilTracerModule, AControlPointFileThatCannotBeCreatedFailsWith65)
{
    TracerRun tr(1.0, 1.0, "no/such/directory/");
    ASSERT_TRUE(tr.module);
    EXPECT_EQ(tr.error, 65);
    EXPECT_NE(tr.run.capture.Console().find("error opening tracer concentration file no/such/directory/Chlpoint.stat"),
              std::string::npos)
        << tr.run.capture.Console();
}

// The storage section carries the tracers' zones and storage outflows bit for bit.
TEST(SoilTracerModule, AWarmStartFromTheSectionContinuesTheTracersLikeAContinuousRun)
{
    TracerRun continuous(2.0, 7.0), warm(2.0, 7.0);
    ASSERT_TRUE(continuous.module && warm.module);
    SoilModule& c = *continuous.module;
    SoilModule& w = *warm.module;
    for (long h = 0; h < 5; ++h) {
        continuous.Step(h);
        warm.Step(h);
    }
    w.WriteStorageContent(false);
    for (int t = 1; t <= 2; ++t) {
        for (auto* records : {&w.zoneFZT_QD, &w.zoneFZT_QI})
            for (auto& zones : (*records)[t])
                for (ZoneRecord& z : zones) z.n = z.sx = z.RelCellSum = z.rel = 0.0;
        for (int s = 1; s <= 2; ++s) w.QDd[t][s] = w.QIi[t][s] = 0.0;
    }
    w.ReadStorageContent();
    for (long h = 5; h < 10; ++h) {
        continuous.Step(h);
        warm.Step(h);
        for (int s = 1; s <= 2; ++s)
            for (int t = 1; t <= 2; ++t) {
                EXPECT_EQ(w.Qg[t][s], c.Qg[t][s]) << "step " << h << " subbasin " << s << " tracer " << t;
                EXPECT_EQ(w.QDd[t][s], c.QDd[t][s]);
                EXPECT_EQ(w.QIi[t][s], c.QIi[t][s]);
            }
    }
    EXPECT_NE(c.Qg[1][1], 7.0);  // the runoff moved away from its start
}

}  // namespace

}  // namespace soil_tracer_module_test
}  // namespace
