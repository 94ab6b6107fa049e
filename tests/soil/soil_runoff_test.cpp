// Runoff of the subbasins: the linear storages against their closed form, the flow-time
// zones, the balance of a run from the cells' runoff to Qg, the storage section (round trip,
// warm start equal to a continuous run, its checks) and the outputs at the end of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "setup/hru_entry.h"
#include "soil/soil_runoff.h"
#include "soil_fixture.h"

namespace {
namespace soil_runoff_test {

namespace {

using soiltest::Nodata;
using soiltest::Section;
using soiltest::SoilRun;

TEST(SoilRunoff, LinearStorageFollowsTheClosedFormOfAPulse)
{
    const struct {
        double k;  // minutes
        std::vector<double> outflows;
    } cases[] = {{60.0, {6.321206, 2.325442, 0.855482, 0.314714}}, {120.0, {3.934693, 2.386512, 1.447493, 0.877949}}};
    for (const auto& c : cases) {
        const double a = LinearStorageFactor(60.0, c.k, false);
        double out = 0.0;
        for (std::size_t step = 0; step < c.outflows.size(); ++step) {
            out = LinearStorageOutflow(step == 0 ? 10.0 : 0.0, out, a);
            // Closed form of the step response: 10 (1 - a) a^(t-1).
            EXPECT_NEAR(out, 10.0 * (1.0 - a) * std::pow(a, static_cast<double>(step)), 1e-12);
            EXPECT_NEAR(out, c.outflows[step], 1e-6) << "k " << c.k << " step " << step;
        }
    }
}

TEST(SoilRunoff, LinearStorageConservesRandomInputAndPassesThroughWithoutRecession)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> mm(0.0, 20.0);
    const double a = LinearStorageFactor(60.0, 200.0, false);
    double in = 0.0, outSum = 0.0, out = 0.0;
    for (int step = 0; step < 500; ++step) {
        const double q = step % 3 == 0 ? mm(random) : 0.0;
        in += q;
        out = LinearStorageOutflow(q, out, a);
        outSum += out;
    }
    // What is left in the storage is a / (1 - a) times the last outflow.
    EXPECT_NEAR(in, outSum + a / (1.0 - a) * out, 1e-12 * in);

    const double through = LinearStorageFactor(60.0, 200.0, true);
    EXPECT_EQ(through, 0.0);
    EXPECT_EQ(LinearStorageOutflow(3.25, 99.0, through), 3.25);
}

TEST(SoilRunoff, TravelTimesGiveZonesAndZonesShiftTowardsTheOutlet)
{
    EXPECT_EQ(FlowTimeZone(3600.0, 60.0), 1);
    EXPECT_EQ(FlowTimeZone(3601.0, 60.0), 2);
    EXPECT_EQ(FlowTimeZone(1.0, 60.0), 1);
    EXPECT_LT(FlowTimeZone(0.0, 60.0), 1);
    EXPECT_LT(FlowTimeZone(-5.0, 60.0), 1);

    std::vector<ZoneRecord> zones = {{9, 9, 0, 0.1, 9}, {1, 1, 1, 0.2, 1}, {2, 2, 2, 0.3, 2}, {3, 3, 3, 0.4, 3}};
    ShiftZoneRecords(zones, 3);
    EXPECT_EQ(zones[0].sx, 9.0);  // zone 0 is never shifted
    EXPECT_EQ(zones[1].sx, 2.0);
    EXPECT_EQ(zones[2].sx, 3.0);
    EXPECT_EQ(zones[3].sx, 0.0);
    EXPECT_EQ(zones[3].RelCellSum, 0.0);
    EXPECT_EQ(zones[1].zoneCode, 1.0);  // zone number and area fraction stay
    EXPECT_EQ(zones[1].rel, 0.2);
    EXPECT_EQ(ZoneMean(ZoneRecord{0, 5, 0, 0, 0}), 0.0);
}

// A module of 3 x 6 cells in subbasins 1 and 2 with hourly steps and flow times.
struct RunoffRun {
    // units: the response units of a run that computes master cells only.
    explicit RunoffRun(const Section& section = Section{}, double travel = 7000.0,
                       std::vector<HRUEntry*>* units = nullptr, std::vector<IrrigationEntry>* irrigation = nullptr)
        : run(3, 6)
    {
        if (irrigation) {
            run.settings.irrigationTable = irrigation->data();
            run.Add("irrigation_codes", 1.0);
        }
        if (units) {
            run.settings.SpinUpSwitch = 1;
            run.settings.HRUList = units;
            run.Add("HydrologicResponseUnits", 0.0);
            run.Add("MasterHydrologicResponseUnits", 0.0);
        }
        precipitation = run.Add("precipitation", 0.0);
        flowTimes = run.Add("flow_times", travel);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 6; ++c) {
                precipitation->cells[r][c] = (r * 7 + c * 3) % 11 * 1.5;
                flowTimes->cells[r][c] = travel * ((r + c) % 3) + 1.0;
                run["real_transpiration0"][r][c] = run["real_transpiration1"][r][c] = 0.0;
            }
        int code = -1;
        module = run.Module(section, code);
        EXPECT_EQ(code, 0) << run.capture.Console();
        if (!module) return;
        module->SetInputGrid(1);
        int error = -1;
        module->InitTracers(error, 0, nullptr, nullptr, 0);
        EXPECT_EQ(error, 0) << run.capture.Console();
        module->SetMode(1);
    }
    // One step; returns the runoff the cells produced in it (mm x weight), per subbasin.
    std::vector<double> Step(long hour)
    {
        SoilModule& m = *module;
        std::vector<double> produced(3, 0.0);
        m.BeginTimeStep(hour % 24, 1, 6, 2019);
        for (int j = 0; j < m.GetSubStepCount(); ++j) {
            m.RunTimeStep(hour % 24, 1, 6, 2019);
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 6; ++c)
                    if (m.OwnCell(r, c))
                        produced[m.soilZoneIndex[static_cast<int>(m.soilZoneGrid[r][c])]] +=
                            m.grids.directflow.grid[r][c] + m.grids.interflow.grid[r][c] +
                            m.grids.baseflow.grid[r][c];
        }
        m.EndTimeStep(hour % 24, 1, 6, 2019);
        return produced;
    }
    double Area(int s) const
    {
        double a = 0.0;
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 6; ++c)
                if (module->OwnCell(r, c) && module->soilZoneIndex[static_cast<int>(module->soilZoneGrid[r][c])] == s)
                    a += 1.0;
        return a;
    }
    // Water still on its way: in the zones not yet at the outlet and in the two storages (mm x weight).
    double InTransit(int s)
    {
        SoilModule& m = *module;
        const int k = m.GetSubStepCount();
        double v = 0.0;
        for (auto* records : {&m.zoneFZT_QD, &m.zoneFZT_QI})
            for (std::size_t z = 2; z < (*records)[0][s].size(); ++z) v += (*records)[0][s][z].sx / k;
        const double dt = m.timeInterval;
        const double a = std::exp(-dt / m.parameters.subbasins.kelsqd[s]);
        const double b = std::exp(-dt / m.parameters.subbasins.kelsqi[s]);
        return v + (a / (1.0 - a) * m.QDd[0][s] + b / (1.0 - b) * m.QIi[0][s]) * Area(s);
    }
    SoilRun run;
    soiltest::WorkingDirectory here{run.capture.dir.path()};  // for "modell_0.log"
    kelvotest::Grid* precipitation = nullptr;
    kelvotest::Grid* flowTimes = nullptr;
    std::unique_ptr<SoilModule> module;
};

Section HourlySection()
{
    Section s;
    s.table = {"1.5 3", "4 2", "1 1", "0.5 0.5", "0.2 0.3", "0.1 0.1"};  // kelsqd, kelsqi in hours
    return s;
}

TEST(SoilRunoff, RunoffOfTheCellsReachesQgOrIsStillInTheZonesAndStorages)
{
    RunoffRun rr(HourlySection());
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    EXPECT_EQ(m.lastFlowTimeZone[1], 4.0);  // 14001 s
    EXPECT_EQ(m.lastFlowTimeZone[2], 4.0);
    // The pre-fill: the outlet zone weighs the whole subbasin from the first step on.
    EXPECT_EQ(m.zoneFZT_QD[0][1][1].RelCellSum, rr.Area(1));
    std::vector<double> produced(3, 0.0), delivered(3, 0.0);
    for (long h = 0; h < 72; ++h) {
        const std::vector<double> p = rr.Step(h);
        for (int s = 1; s <= 2; ++s) {
            produced[s] += p[s];
            delivered[s] += m.Qg[0][s] * rr.Area(s);
            EXPECT_EQ(m.Qg[0][s], m.QDd[0][s] + m.QIi[0][s] + m.QBb[0][s]);
        }
    }
    for (int s = 1; s <= 2; ++s) {
        EXPECT_GT(produced[s], 1.0);
        EXPECT_NEAR(produced[s], delivered[s] + rr.InTransit(s), 1e-9 * produced[s]) << "subbasin " << s;
    }
    // Without a storage recession (pass-through) and with every cell in zone 1, Qg equals the
    // mean runoff of the step's cells.
    RunoffRun through(HourlySection(), 10.0);
    ASSERT_TRUE(through.module);
    through.module->SetRunoffPassThrough(1);
    for (long h = 0; h < 3; ++h) {
        const std::vector<double> p = through.Step(h);
        for (int s = 1; s <= 2; ++s) EXPECT_NEAR(through.module->Qg[0][s] * through.Area(s), p[s], 1e-12 * (1 + p[s]));
    }
}

// The water a cell irrigated from groundwater receives (the irrigation module adds it to the
// precipitation) is pumped from the base flow of its subbasin: the subbasin's runoff is the
// runoff of its cells less the pumped water, and the amounts stay for the irrigation module.
TEST(SoilRunoff, WaterPumpedForIrrigationLeavesTheSubbasinsBaseFlow)
{
    std::vector<IrrigationEntry> irrigation(3);
    irrigation[0].code = 2;
    irrigation[1].origin = 1;  // groundwater
    irrigation[2].origin = 2;  // surface water: taken from the rivers, not from the base flow
    for (int k : {1, 4}) {
        Section section = HourlySection();
        RunoffRun rr(section, 10.0, nullptr, &irrigation);
        ASSERT_TRUE(rr.module);
        SoilModule& m = *rr.module;
        m.SetRunoffPassThrough(1);
        m.SetSubStepCount(k);
        ASSERT_NE(m.grids.irrigationAmounts.grid, nullptr);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 6; ++c) rr.run["irrigation_codes"][r][c] = (r + c) % 2 ? 2.0 : 1.0;
        rr.Step(0);
        for (long h = 1; h < 4; ++h) {
            // Amounts of 1 to 3 thousandths of a mm per step, below the subbasins' base flow.
            std::vector<double> pumped(3, 0.0), baseflow(3, 0.0);
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 6; ++c) {
                    if (!m.OwnCell(r, c)) continue;
                    const int s = m.soilZoneIndex[static_cast<int>(m.soilZoneGrid[r][c])];
                    m.grids.irrigationAmounts.grid[r][c] = 0.001 * ((r + c) % 3 + 1);
                    if ((r + c) % 2 == 0) pumped[s] += m.grids.irrigationAmounts.grid[r][c];
                }
            const std::vector<double> produced = rr.Step(h);
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 6; ++c) {
                    if (!m.OwnCell(r, c)) continue;
                    baseflow[m.soilZoneIndex[static_cast<int>(m.soilZoneGrid[r][c])]] +=
                        k * m.grids.baseflow.grid[r][c];
                    EXPECT_EQ(m.grids.irrigationAmounts.grid[r][c], 0.001 * ((r + c) % 3 + 1)) << r << "," << c;
                }
            for (int s = 1; s <= 2; ++s) {
                ASSERT_GT(baseflow[s], 2.0 * pumped[s]) << "subbasin " << s;
                EXPECT_NEAR(m.Qg[0][s] * rr.Area(s), produced[s] - pumped[s], 1e-12 * produced[s])
                    << "subbasin " << s << ", " << k << " sub-steps, hour " << h;
            }
        }
    }
}

// Pumping more than a subbasin's base flow (1,000 mm in one step from a few cells) leaves the
// base flow at 0 and owes the rest: the subbasin gives it from its base flow in the steps
// after, so over the run the subbasins deliver what their cells produced less all the water
// pumped, less what is still owed. A warm start keeps what is owed; a section written while
// nothing is owed holds no such line, and reading it owes nothing.
TEST(SoilRunoff, WaterPumpedBeyondTheBaseFlowIsOwedAndTakenFromTheNextBaseFlow)
{
    std::vector<IrrigationEntry> irrigation(2);
    irrigation[0].code = 1;
    irrigation[1].origin = 1;  // groundwater
    for (int k : {1, 4}) {
        RunoffRun rr(HourlySection(), 10.0, nullptr, &irrigation);
        RunoffRun warm(HourlySection(), 10.0, nullptr, &irrigation);
        ASSERT_TRUE(rr.module && warm.module);
        SoilModule& m = *rr.module;
        for (RunoffRun* run : {&rr, &warm}) {
            run->module->SetRunoffPassThrough(1);
            run->module->SetSubStepCount(k);
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 6; ++c) run->run["irrigation_codes"][r][c] = (r + c) % 4 == 0 ? 1.0 : m.nodata;
        }
        std::vector<double> produced(3, 0.0), pumped(3, 0.0), delivered(3, 0.0), owedAfterPumping(3, 0.0);
        for (long h = 0; h < 40; ++h) {
            for (RunoffRun* run : {&rr, &warm})
                for (int r = 1; r <= 3; ++r)
                    for (int c = 1; c <= 6; ++c)
                        if (run->module->OwnCell(r, c))
                            run->module->grids.irrigationAmounts.grid[r][c] = h == 1 && (r + c) % 4 == 0 ? 1000.0 : 0.0;
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 6; ++c)
                    if (m.OwnCell(r, c))
                        pumped[m.soilZoneIndex[static_cast<int>(m.soilZoneGrid[r][c])]] +=
                            m.grids.irrigationAmounts.grid[r][c];
            const std::vector<double> p = rr.Step(h);
            warm.Step(h);
            for (int s = 1; s <= 2; ++s) {
                produced[s] += p[s];
                delivered[s] += m.Qg[0][s] * rr.Area(s);
                EXPECT_GE(m.QBb[0][s], 0.0);
                if (h == 1) {
                    EXPECT_EQ(m.QBb[0][s], 0.0) << "subbasin " << s;
                    EXPECT_GT(m.baseflowOwed[s], 0.0) << "subbasin " << s;
                    owedAfterPumping[s] = m.baseflowOwed[s];
                }
            }
            if (h == 2) {  // a warm start with the water still owed
                warm.module->WriteStorageContent(false);
                std::fill(warm.module->baseflowOwed.begin(), warm.module->baseflowOwed.end(), 0.0);
                warm.module->ReadStorageContent();
            }
            for (int s = 1; s <= 2; ++s) EXPECT_EQ(warm.module->Qg[0][s], m.Qg[0][s]) << "step " << h;
        }
        for (int s = 1; s <= 2; ++s) {
            EXPECT_LT(m.baseflowOwed[s], owedAfterPumping[s]) << "subbasin " << s;  // partly given back
            EXPECT_NEAR(delivered[s], produced[s] - pumped[s] + m.baseflowOwed[s] * rr.Area(s), 1e-9 * pumped[s])
                << "subbasin " << s << ", " << k << " sub-steps";
        }
    }
    // Nothing owed: no line; a section without it owes nothing.
    RunoffRun plain(HourlySection());
    ASSERT_TRUE(plain.module);
    plain.Step(0);
    plain.module->WriteStorageContent(false);
    EXPECT_EQ(kelvotest::ReadFile(plain.run.capture.dir.file("store.txt_0")).find("owed"), std::string::npos);
    plain.module->baseflowOwed[1] = 3.0;
    plain.module->ReadStorageContent();
    EXPECT_EQ(plain.module->baseflowOwed[1], 0.0);
}

// A base flow that owes more than 100 mm over its subbasin warns once, naming the subbasin,
// however long it owes; pumping within the base flow, or beyond it by less, does not warn.
TEST(SoilRunoff, ABaseFlowOwingMoreThanTheBoundWarnsOncePerSubbasin)
{
    std::vector<IrrigationEntry> irrigation(2);
    irrigation[0].code = 1;
    irrigation[1].origin = 1;  // groundwater
    const struct {
        double pumped;  // mm per step on a quarter of the cells, steps 1 to 3
        bool owes, warns;
    } cases[] = {{0.001, false, false}, {50.0, true, false}, {1000.0, true, true}};
    for (const auto& c : cases) {
        RunoffRun rr(HourlySection(), 10.0, nullptr, &irrigation);
        ASSERT_TRUE(rr.module);
        SoilModule& m = *rr.module;
        m.SetRunoffPassThrough(1);
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 6; ++col) rr.run["irrigation_codes"][r][col] = (r + col) % 4 == 0 ? 1.0 : m.nodata;
        std::vector<double> most(3, 0.0);
        for (long h = 0; h < 8; ++h) {
            for (int r = 1; r <= 3; ++r)
                for (int col = 1; col <= 6; ++col)
                    if (m.OwnCell(r, col))
                        m.grids.irrigationAmounts.grid[r][col] = h >= 1 && h <= 3 && (r + col) % 4 == 0 ? c.pumped : 0.0;
            rr.Step(h);
            for (int s = 1; s <= 2; ++s) most[s] = std::max(most[s], m.baseflowOwed[s]);
        }
        const std::string log = rr.run.capture.File();
        for (int s = 1; s <= 2; ++s) {
            EXPECT_EQ(most[s] > 0.0, c.owes) << c.pumped << " mm, subbasin " << s << ": " << most[s];
            EXPECT_EQ(most[s] > 100.0, c.warns) << c.pumped << " mm, subbasin " << s << ": " << most[s];
            const std::string warning =
                "level=\"2\" description= \"the base flow of subbasin " + std::to_string(m.parameters.subbasins.code[s]) +
                " owes ";  // a WARNING
            int count = 0;
            for (std::size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++count;
            EXPECT_EQ(count, c.warns ? 1 : 0) << c.pumped << " mm, subbasin " << s << "\n" << log;
        }
    }
}

TEST(SoilRunoff, ZoneListingAndMissingFlowTimes)
{
    {
        RunoffRun rr(HourlySection(), 3600.0);  // travel times 1, 3601 and 7201 s
        ASSERT_TRUE(rr.module);
        std::ifstream log(rr.run.capture.dir.file("modell_0.log"));
        std::stringstream text;
        text << log.rdbuf();
        EXPECT_NE(text.str().find("flow time distribution:\nTG\t   1\t(  3\tZonen):"), std::string::npos) << text.str();
    }
    SoilRun run(3, 6);
    soiltest::WorkingDirectory here(run.capture.dir.path());
    run.Add("precipitation", 1.0);
    int code = -1;
    auto m = run.Module(HourlySection(), code);
    ASSERT_EQ(code, 0);
    int error = -1;
    m->InitTracers(error, 0, nullptr, nullptr, 0);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(m->lastFlowTimeZone[1], 1.0);
    EXPECT_EQ(m->zoneFZT_QD[0][1][1].rel, 1.0);
    EXPECT_EQ(m->zoneFZT_QI[0][2][1].rel, 1.0);
    std::ifstream log(run.capture.dir.file("modell_0.log"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("flow time distribution will not be calculated since no flow time grid was provided\n"),
              std::string::npos);
}

TEST(SoilRunoff, NonPositiveTravelTimesDrainInZoneOneWithOneWarning)
{
    SoilRun run(3, 6);
    run.Add("precipitation", 1.0);
    kelvotest::Grid* times = run.Add("flow_times", 0.0);
    times->cells[2][2] = Nodata;
    times->cells[3][6] = 7200.0;
    int code = -1;
    auto m = run.Module(HourlySection(), code);
    ASSERT_EQ(code, 0);
    int error = -1;
    m->InitTracers(error, 0, nullptr, nullptr, 0);
    ASSERT_EQ(error, 0) << run.capture.Console();
    EXPECT_EQ(times->cells[2][2], 1.0);
    EXPECT_EQ(times->cells[2][1], 1.0);
    EXPECT_EQ(times->cells[3][6], 2.0);
    EXPECT_NE(run.capture.Console().find("16 cells of the soil model have no positive flow travel time"),
              std::string::npos)
        << run.capture.Console();
}

TEST(SoilRunoff, GlacierCellsWeighInTheSubbasinWithoutRunoff)
{
    RunoffRun rr(HourlySection(), 10.0);
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    kelvotest::Grid glacier(3, 6, 0.0);
    for (int r = 1; r <= 3; ++r)
        for (int c = 4; c <= 6; ++c) glacier.cells[r][c] = 1.0;  // subbasin 2 fully glacierized
    glacier.cells[2][2] = 0.4;
    m.inputs.glacier = glacier.cells;
    m.SetRunoffPassThrough(1);
    const std::vector<double> p = rr.Step(0);
    EXPECT_EQ(m.QD[0][2], 0.0);
    EXPECT_EQ(m.QI[0][2], 0.0);
    EXPECT_EQ(m.zoneFZT_QD[0][2][1].RelCellSum, 9.0);
    // Subbasin 1: 0.4 of cell (2,2) runs off nothing, the cell still weighs 1.
    double expected = 0.0;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
            if (m.OwnCell(r, c))
                expected += (m.grids.directflow.grid[r][c]) * (r == 2 && c == 2 ? 0.6 : 1.0);
    EXPECT_NEAR(m.QD[0][1], expected / rr.Area(1), 1e-12);
}

// The glacier update at the end of a step moves soil water under a grown share (negative) or
// out from under a shrunk one (positive): the share a cell was booked with less its share now,
// times its soil water, summed per subbasin.
TEST(SoilRunoff, GlacierResizingBooksEachCellsChangeOfShareTimesItsSoilWater)
{
    SoilRun run(3, 6);
    run.Add("precipitation", 2.0);
    run.Add("ice_firn", 0.0);
    run.Add("GlacierMassBalance", 0.0);
    double** glacier = run.Add("GlacierizedCells", 0.0)->cells;
    run.Add("GlacierizedCellsOld", 0.0);
    Section section = HourlySection();
    section.statistics[4] = "soil.sb2 2001";
    soiltest::WorkingDirectory here(run.capture.dir.path());
    int code = -1;
    auto m = run.Module(section, code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    m->SetInputGrid(1);
    int error = -1;
    m->InitTracers(error, 0, nullptr, nullptr, 0);
    m->SetMode(1);
    auto share = [](int r, int c, int step) { return step == 0 ? ((r * 5 + c * 3) % 4) * 0.25 : ((r + 2 * c) % 3) * 0.3; };
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 6; ++c) glacier[r][c] = share(r, c, 0);
    m->BeginTimeStep(0, 1, 6, 2019);
    for (int j = 0; j < m->GetSubStepCount(); ++j) m->RunTimeStep(0, 1, 6, 2019);
    std::vector<double> expected(3, 0.0);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 6; ++c) {
            glacier[r][c] = share(r, c, 1);  // as the glacier update leaves it
            if (m->OwnCell(r, c))
                expected[m->soilZoneIndex[static_cast<int>(m->soilZoneGrid[r][c])]] +=
                    (share(r, c, 0) - share(r, c, 1)) * m->grids.SB2.grid[r][c];
        }
    m->EndTimeStep(0, 1, 6, 2019);
    const std::vector<ZoneRecord>& sums = m->statistics.glacierResizing.zones;
    ASSERT_GE(sums.size(), 3u);
    for (int s = 1; s <= 2; ++s) {
        EXPECT_NE(expected[s], 0.0) << s;
        EXPECT_NEAR(sums[s].sx, expected[s], 1e-12 * std::fabs(expected[s])) << "subbasin " << s;
    }
}

TEST(SoilRunoff, ResponseUnitMembersTakeTheirMastersStateAndABadUnitIndexFails)
{
    // Unit 1: master (1,2), members (2,1) and (3,2); unit 2: master (1,5), member (3,6) in
    // the other subbasin. Every other cell is a master of its own. The cells' precipitation
    // differs, so a member shows its master's values only when they were copied.
    std::vector<HRUEntry> units(3);
    units[1].row = 1, units[1].column = 2, units[2].row = 1, units[2].column = 5;
    std::vector<HRUEntry*> list = {&units[0], &units[1], &units[2]};
    RunoffRun rr(HourlySection(), 7000.0, &list);
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    double** index = rr.run["HydrologicResponseUnits"];
    double** masters = rr.run["MasterHydrologicResponseUnits"];
    const struct {
        int row, column, unit;
    } members[] = {{2, 1, 1}, {3, 2, 1}, {3, 6, 2}};
    for (const auto& member : members) {
        index[member.row][member.column] = member.unit;
        masters[member.row][member.column] = m.nodata;
    }
    rr.Step(0);
    for (const auto& member : members) {
        const HRUEntry& unit = units[static_cast<std::size_t>(member.unit)];
        for (SoilGrid* grid : {&m.grids.directflow, &m.grids.interflow, &m.grids.infiltrationExcess})
            EXPECT_EQ(grid->grid[member.row][member.column], grid->grid[unit.row][unit.column])
                << "member (" << member.row << "," << member.column << ")";
        for (int layer = 1; layer <= m.L; ++layer)
            EXPECT_EQ(m.grids.theta.stack[member.row][member.column][layer],
                      m.grids.theta.stack[unit.row][unit.column][layer])
                << "layer " << layer;
    }
    EXPECT_NE(m.grids.theta.stack[3][3][1], m.grids.theta.stack[1][2][1]) << "a master keeps its own values";

    index[3][6] = 3.0;  // outside the list of two units
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { rr.Step(1); }), 1151);
    EXPECT_NE(rr.run.capture.Console().find("response unit index 3 of the cell in row 3, column 6 lies outside the "
                                            "list of 2 response units"),
              std::string::npos)
        << rr.run.capture.Console();
}

std::string ReadText(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

TEST(SoilStorageSection, AWarmStartFromTheSectionContinuesLikeAContinuousRun)
{
    RunoffRun continuous(HourlySection());
    RunoffRun warm(HourlySection());
    ASSERT_TRUE(continuous.module && warm.module);
    SoilModule& c = *continuous.module;
    SoilModule& w = *warm.module;
    for (long h = 0; h < 5; ++h) {
        continuous.Step(h);
        warm.Step(h);
    }
    w.WriteStorageContent(false);
    // What the section restores is lost in between.
    for (auto* records : {&w.zoneFZT_QD, &w.zoneFZT_QI})
        for (auto& zones : (*records)[0])
            for (ZoneRecord& z : zones) z.n = z.sx = z.RelCellSum = z.rel = 0.0;
    w.QDd[0][1] = w.QIi[0][2] = 0.0;
    w.ReadStorageContent();
    for (long h = 5; h < 10; ++h) {
        continuous.Step(h);
        warm.Step(h);
        for (int s = 1; s <= 2; ++s) {
            EXPECT_EQ(w.Qg[0][s], c.Qg[0][s]) << "step " << h << " subbasin " << s;
            EXPECT_EQ(w.QDd[0][s], c.QDd[0][s]);
            EXPECT_EQ(w.QIi[0][s], c.QIi[0][s]);
        }
    }
    // Two sections written one after the other leave one section in the file.
    w.WriteStorageContent(false);
    w.WriteStorageContent(false);
    const std::string text = ReadText(warm.run.capture.dir.file("store.txt_0"));
    EXPECT_EQ(text.find("[unsatzon_model]"), 0u);
    EXPECT_EQ(text.find("[unsatzon_model]", 1), std::string::npos);
    EXPECT_NE(text.find("1\t2\t(code)\n90 180 (kelsqd in min)\n"), std::string::npos) << text;
}

TEST(SoilStorageSection, ReadingChecksTheParametersAndTheZonesOfTheControlFile)
{
    RunoffRun rr(HourlySection());
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    rr.Step(0);
    m.WriteStorageContent(false);
    const std::string file = rr.run.capture.dir.file("store.txt_0");
    const std::string original = ReadText(file);
    const std::string Owed = "(water pumped for irrigation owed by the base flow [mm over the subbasin], subbasins 1..2)\n";
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = original;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    const struct {
        std::string text;
        int code;
        std::string message;
    } cases[] = {
        {replaced("90 180 (kelsqd", "90.0009 180 (kelsqd"), 0, ""},
        {replaced("90 180 (kelsqd", "90.01 180 (kelsqd"), 71,
         "error in storage file content reading m:\nvalue in actual control is:   90\nbut value in storage "
         "file is: 90.01\nKelvo throws..."},
        {replaced("2 2 (inverse", "0 2 (inverse"), 71, "reading kelsqlat:"},
        {replaced("1 4 (zone 1 and maxzeit)", "1 5 (zone 1 and maxzeit)"), 71,
         "reading maxzeit of actual subbasin:\nvalue in actual control is:   4\nbut value in storage file is: 5"},
        {"[routing_model]\n1 (routing subbasin with tributaries 1)\n", 71,
         "error locking for the section [unsatzon_model] in "},
        {replaced("0 (number of tracers)", "1 (number of tracers)"), 71, "reading number of tracers:"},
        {original + Owed + "0.5 2\n", 0, ""},
        {original + Owed + "0.5 -2\n", 71, "position 2: -2 is out of range for base flow owed (>= 0)"},
        {original + Owed + "0.5\n", 71, file + ", position 2: end of file is out of range for base flow owed"},
        {original + Owed + "0,5 1\n", 71, file + ", position 1: 0,5 is out of range for base flow owed"},
    };
    for (const auto& c : cases) {
        WriteText(file, c.text);
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] { m.ReadStorageContent(); }), c.code) << c.message;
        if (c.code != 0) {
            EXPECT_NE(rr.run.capture.Console().find(c.message), std::string::npos) << c.message;
        }
    }
    std::remove(file.c_str());
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { m.ReadStorageContent(); }), 64);
}

TEST(SoilStorageSection, AFileThatCannotBeWrittenGivesAWarningAndTheRunGoesOn)
{
    Section section = HourlySection();
    section.storage = "missing_directory/store.txt";
    RunoffRun rr(section);
    ASSERT_TRUE(rr.module);
    rr.Step(0);
    rr.module->CloseModule(false);
    EXPECT_NE(rr.run.capture.Console().find("couldn't write the storage content file"), std::string::npos)
        << rr.run.capture.Console();
}

TEST(SoilOutputs, ControlPointRowsModelEndLinesAndACancelledRun)
{
    Section section = HourlySection();
    section.control = "2 2";
    {
        RunoffRun rr(section);
        ASSERT_TRUE(rr.module);
        SoilModule& m = *rr.module;
        const std::string theta = rr.run.capture.dir.file("theta.txt");
        const std::string header = ReadText("theta.txt");
        m.FlushStatistics();  // empty buffers: no file access
        EXPECT_EQ(ReadText("theta.txt"), header);
        rr.Step(5);
        double water = 0.0;
        for (int l = 1; l <= m.L; ++l) water += m.grids.theta.stack[2][2][l] * 0.2 * 1000.0;
        m.FlushStatistics();
        const std::string rows = ReadText("theta.txt").substr(header.size());
        char expected[64];
        std::snprintf(expected, sizeof expected, "2019\t6\t1\t5\t%g\t", m.grids.theta.stack[2][2][1]);
        EXPECT_EQ(rows.find(expected), 0u) << rows;
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\t'), 3 + m.L);
        m.CloseModule(false);
        const std::string log = ReadText("modell_0.log");
        char line[160];
        std::snprintf(line, sizeof line,
                      "(mpi_rank 0) soil water content (control point r=2 c=2) at model-end: %lf mm\n", water);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_NE(log.find("mean soil water content for all cells at model-end: "), std::string::npos);
        EXPECT_FALSE(ReadText("store.txt_0").empty());
    }
    RunoffRun cancelled(section);
    ASSERT_TRUE(cancelled.module);
    cancelled.Step(0);
    cancelled.module->SetMode(0);
    cancelled.module->CloseModule(false);
    EXPECT_EQ(ReadText("modell_0.log").find("model-end"), std::string::npos);
    EXPECT_TRUE(ReadText("store.txt_0").empty());
}

// The values of the last line of a control-point file, the date included.
std::vector<double> LastRow(const std::string& text)
{
    std::string line = text.substr(0, text.size() - 1);
    line = line.substr(line.rfind('\n') + 1);
    std::vector<double> values;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) values.push_back(std::strtod(field.c_str(), nullptr));
    return values;
}

TEST(SoilOutputs, ControlPointDetailRowsHoldTheCellsFluxesLandUseAndLayerTerms)
{
    Section section = HourlySection();
    section.control = "2 2";
    RunoffRun rr(section);
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    const char* layerGrids[] = {"leaf_area_index1",           "vegetation_coverage_degree1", "SurfaceCanopyResistance1",
                                "SurfaceIntercepResistance1", "root_depth1",                 "RoughnessLength1"};
    for (int i = 0; i < 6; ++i) rr.run[layerGrids[i]][2][2] = 0.25 + i;
    rr.run["albedo"][2][2] = 0.17;
    rr.run["SurfaceEvaporationResistance"][2][2] = 42.0;
    // Interflow leaves layers above less conductive ones, on a steep cell.
    for (int l = 1; l <= m.L; ++l) rr.run.soils[1].ksat[static_cast<std::size_t>(l)] = 1e-4 * std::pow(0.5, l);
    m.grids.tangensBeta.grid[2][2] = 0.5;
    for (long h = 0; h < 5; ++h) rr.Step(h);
    const double before = rr.run["real_transpiration0"][2][2];
    rr.Step(5);
    const double evapotranspiration = rr.run["real_transpiration0"][2][2] - before;
    m.FlushStatistics();

    const std::vector<double> other = LastRow(ReadText("other.txt"));
    ASSERT_EQ(other.size(), 4u + 6 * m.V + 18) << ReadText("other.txt");
    EXPECT_EQ(std::vector<double>(other.begin(), other.begin() + 4), (std::vector<double>{2019, 6, 1, 5}));
    const double* v = other.data() + 3;  // v[1] is the first value
    const SoilGrids& g = m.grids;
    auto near = [](double printed, double value) { return std::abs(printed - value) <= 1e-5 * std::abs(value) + 1e-12; };
    EXPECT_TRUE(near(v[1], g.directflow.grid[2][2])) << v[1];
    EXPECT_TRUE(near(v[2], g.interflow.grid[2][2])) << v[2];
    EXPECT_TRUE(near(v[3], g.baseflow.grid[2][2])) << v[3];
    // With one water step the flux through the surface is what infiltrated.
    EXPECT_GT(g.totalInfiltration.grid[2][2], 0.0);
    EXPECT_TRUE(near(v[4], g.totalInfiltration.grid[2][2])) << v[4] << " " << g.totalInfiltration.grid[2][2];
    EXPECT_EQ(v[5], Nodata);  // no river exchange without the groundwater model
    EXPECT_EQ(v[6], Nodata);
    EXPECT_TRUE(near(v[14], g.groundwaterDistance.grid[2][2]));
    EXPECT_TRUE(near(v[15], g.groundwaterLevel.grid[2][2]));
    EXPECT_EQ(v[17], 0.17);
    EXPECT_EQ(v[18], 42.0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[19 + i], 0.25 + i) << layerGrids[i];

    // The layer terms add up to the cell's evapotranspiration and interflow of the sub-step.
    const std::vector<double> etr = LastRow(ReadText("etr.txt"));
    ASSERT_EQ(etr.size(), 4u + m.L + 1);
    double extracted = 0.0;
    for (std::size_t i = 4; i < etr.size(); ++i) extracted += etr[i];
    EXPECT_GT(evapotranspiration, 0.0);
    EXPECT_NEAR(extracted, evapotranspiration, 1e-5 * evapotranspiration);
    const std::vector<double> interflow = LastRow(ReadText("interflow.txt"));
    ASSERT_EQ(interflow.size(), 4u + m.L);
    double lateral = 0.0;
    for (std::size_t i = 4; i < interflow.size(); ++i) lateral += interflow[i];
    EXPECT_GT(g.interflow.grid[2][2], 0.0);
    EXPECT_NEAR(lateral, g.interflow.grid[2][2], 1e-5 * g.interflow.grid[2][2]);
}

TEST(SoilOutputs, BaseFlowOfCellsIrrigatedFromGroundwaterLacksTheirIrrigationWater)
{
    std::vector<IrrigationEntry> irrigation(3);
    irrigation[0].code = 2;
    irrigation[1].origin = 1;  // groundwater
    irrigation[2].origin = 2;
    Section section = HourlySection();
    RunoffRun rr(section, 7000.0, nullptr, &irrigation);
    ASSERT_TRUE(rr.module);
    SoilModule& m = *rr.module;
    ASSERT_NE(m.grids.irrigationAmounts.grid, nullptr);
    // Irrigation code of each cell of row 2, columns 2..5: origin 1, another origin, nodata, outside the table.
    const double codes[] = {1.0, 2.0, Nodata, 3.0};
    for (int c = 2; c <= 5; ++c) {
        rr.run["irrigation_codes"][2][c] = codes[c - 2];
        m.grids.baseflow.grid[2][c] = 0.5;
        m.grids.irrigationAmounts.grid[2][c] = 0.8;  // mm per step
    }
    // 4 sub-steps: a quarter of the step's 0.8 mm in each (base flow in mm per sub-step).
    EXPECT_DOUBLE_EQ(m.CellBaseflow(2, 2, 4), 0.5 - 0.2);
    for (int c = 3; c <= 5; ++c) EXPECT_EQ(m.CellBaseflow(2, c, 4), 0.5) << "column " << c;
}

TEST(SoilTimeStep, ProgressLineEveryStepOrAtHoursDivisibleByTheDivisor)
{
    const struct {
        int divisor;
        std::vector<long> hours;  // of the steps whose line is written
    } cases[] = {{1, {0, 1, 2, 23, 24, 25}}, {24, {0, 24}}};
    for (const auto& c : cases) {
        SoilRun run(3, 6);
        soiltest::WorkingDirectory here(run.capture.dir.path());
        run.settings.stepDivisor = c.divisor;
        run.Add("precipitation", 1.0);
        run.Add("flow_times", 100.0);
        int code = -1;
        auto m = run.Module(HourlySection(), code);
        ASSERT_EQ(code, 0);
        for (long h : {0L, 1L, 2L, 23L, 24L, 25L}) m->BeginTimeStep(h, 1, 6, 2019);
        const std::string file = run.capture.File();
        for (long h : {0L, 1L, 2L, 23L, 24L, 25L}) {
            const std::string line = "      unsatzon_model 1.6.2019 " + std::to_string(h) + ". h (time of meteo data)+ft,";
            const bool written = std::find(c.hours.begin(), c.hours.end(), h) != c.hours.end();
            EXPECT_EQ(file.find(line) != std::string::npos, written) << "divisor " << c.divisor << " hour " << h;
        }
    }
}

}  // namespace

}  // namespace soil_runoff_test
}  // namespace
