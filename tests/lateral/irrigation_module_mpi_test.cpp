// The irrigation module on 1 to 4 processes: the routing links that must not be null, and steps
// whose grids, records and routing arrays equal, bit for bit, those of a run on the whole raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <mpi.h>

#include "framework/grid_memory.h"
#include "framework/riverflow_table.h"
#include "framework/statistic_registry.h"
#include "lateral/irrigation/irrigation_module.h"
#include "setup/tables/irrigation_table.h"
#include "support/error_code.h"
#include "support/module_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace irrigation_module_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;

constexpr double Nodata = -9999.0;
constexpr int Rows = 7, Columns = 6;

// Deals rows in contiguous blocks, in rank order. With 4 processes rows 1 to 7 go to 0, 0, 1, 1,
// 2, 2, 3. Row 1 belongs to process 0 on any split.
int Owner(int r) { return std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows); }

IrrigationEntry Entry(int method, int origin)
{
    IrrigationEntry entry;
    entry.method = method;
    entry.origin = origin;
    entry.MinETRtoETP = 0.6;
    // Element 0 is a filler, as events count from 1. On an hourly step 24 mm per day gives 1 mm on
    // April 15th, and 48 gives 2 mm on the 16th.
    entry.month = {0, 4, 4};
    entry.day = {0, 15, 16};
    entry.amount = {0.0, 24.0, 48.0};
    entry.tabcnt = method <= 2 ? 2 : 0;
    return entry;
}

// Zones 1 (left half) and 2 (right half), 1 draining into 2; cell (1,1) outside the catchment.
class IrrigationRun : public kelvotest::ModuleRaster {
public:
    explicit IrrigationRun(bool split, int spinUp = 0) : ModuleRaster({Rows, Columns, 100.0, Nodata, 2})
    {
        zones->cells[1][1] = Nodata;
        zoneTable[0].rel = 0.36;  // the catchment area [km2]
        Add("precipitation", 1.0);
        kelvotest::Grid* codes = Add("irrigation_codes", 0.0);
        Add("Max_Pumping", 0.8);
        Add("irrigation_amounts", 0.0);
        kelvotest::Grid* sb = Add("SB_1_grid", 0.2);
        Add("SBLOW_grid", 0.25);
        Add("SBHIGH_grid", 0.35);
        kelvotest::Grid* ratio = Add("ETR2ETP", 0.5);
        Add("root_depth1", 0.5);
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) {
                // Six neighbouring columns run through all five codes, so every row, and thus
                // every process, has cells of each entry.
                codes->cells[r][c] = (r * 3 + c) % 5;  // 0 none, 1..4 the entries
                // Ranges from 0.18 to 0.28 and so lies on both sides of SBLOW, 0.25. The ratio
                // below runs from 0 to 0.8, around the threshold of 0.6.
                sb->cells[r][c] = 0.18 + 0.02 * ((r + 2 * c) % 6);
                ratio->cells[r][c] = 0.1 * ((r * c) % 9);
            }
        irrigationTable = {IrrigationEntry{}, Entry(1, 2), Entry(3, 2), Entry(4, 1), Entry(2, 1)};
        // The code of element 0 holds the number of entries that follow.
        irrigationTable[0].code = 4;
        settings.irrigationTable = irrigationTable.data();
        settings.SpinUpSwitch = spinUp;
        if (split) Split();

        rivers.assign(3, RiverflowTableEntry{});
        for (int i = 1; i <= 2; ++i) {
            rivers[i].flowm3s = 0.5;
            rivers[i].area = 0.5 * zoneTable[0].rel;
            rivers[i].tg_index = i;
        }
        // These tables hold raw pointers into the member vectors, so the vectors must not
        // reallocate once the constructor is done.
        maxirrigRows = {maxirrigValues.data()};
        reservoirRows = {reservoirValues.data()};
        targetRows = {order.data(), drainsInto.data(), objects.data()};
        abfrelRows = {abfrelValues.data(), weights.data()};
    }

    // The module receives addresses of this run's log and registry, so the run has to outlive it.
    // The tests declare the run first, which destroys it last.
    std::unique_ptr<IrrigationModule> Module(int& code, const std::string& section = Section())
    {
        WriteControlFile(section);
        return std::make_unique<IrrigationModule>(code, &capture.log, &registry, StatisticRegistry::Capacity,
                                                  "irrigation", settings);
    }
    static std::string Section() { return "[irrigation]\n1 active\n60 minutes\ngw.txt 0\nsw.txt 0\n[end]\n"; }

    // Every process has to make these calls, even though the routing data matter on process 0: a
    // null pointer there ends all of them.
    void Link(IrrigationModule& m)
    {
        m.SetRiverflowTable(rivers.data());
        m.SetMaxIrrig(maxirrigRows.data(), reservoirRows.data());
        m.SetRoutingTarget(targetRows.data());
        m.SetAbfrel(abfrelRows.data());
    }
    // What routing makes available in a step [mm over the subbasin].
    void Available(long step)
    {
        // Three values replace three, so the storage the row pointers refer to stays in place.
        // Subbasin 1 may take 0.6 mm in step 1 and 1.1 mm in step 6.
        maxirrigValues = {0.0, 0.5 + 0.1 * step, 3.0};
        reservoirValues = {0.0, step % 2 == 0 ? 0.4 : 0.0, 0.2};
    }

    std::vector<double> maxirrigValues{0.0, 1.0, 1.0}, reservoirValues{0.0, 0.0, 0.0};
    std::vector<double*> maxirrigRows, reservoirRows, abfrelRows;
    std::vector<int*> targetRows;
    std::vector<RiverflowTableEntry> rivers;

private:
    void Split()
    {
        DealRows(Owner);
        // Exists in the split run alone. Column 1 differs by rank: with 4 processes, process 0
        // stores 3 for row 7 while the others store 1.
        kelvotest::Grid* helper = Add("MPIHelper", 0.0);
        for (int r = 1; r <= Rows; ++r) {
            helper->cells[r][0] = 0.0;
            helper->cells[r][1] = WorldRank() == 0 ? Owner(r) : 1.0;
            helper->cells[r][2] = Columns;
        }
    }

    std::vector<IrrigationEntry> irrigationTable;
    // Subbasin 1 comes before 2, into which it drains; the target 0 marks 2 as the outlet.
    std::vector<int> order{0, 1, 2, 0}, drainsInto{0, 2, 0}, objects{0, 1, 2};
    std::vector<double> abfrelValues{0, 0.5, 0.5}, weights{1, 1, 1};
};

using Values = std::vector<double>;

// Every step's grids (own rows, summed over processes), the records and the routing arrays of
// process 0, all in one list as process 0 holds it.
Values RunSteps(bool split)
{
    IrrigationRun run(split);
    int code = -1;
    auto m = run.Module(code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    run.Link(*m);
    Values grids, rankZero;
    for (long step = 1; step <= 6; ++step) {
        // The module adds its water to this grid, so it is refilled before each step. Steps 3 and
        // 6 are dry.
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c) run["precipitation"][r][c] = step % 3 == 0 ? 0.0 : 0.3 * r + 0.1 * c;
        // The step overwrites these arrays with its own results, so they too are set anew.
        run.Available(step);
        // The integer division puts steps 1 to 3 on April 15th and 4 to 6 on the 16th, so both
        // schedule events are used.
        m->RunTimeStep(step, 15 + step / 4, 4, 2003);
        // The first 42 values are precipitation, the next 42 irrigation amounts. Rows of other
        // processes stay 0.
        Values own(2 * Rows * Columns, 0.0);
        for (int r = run.settings.firstRow; r <= run.settings.lastRow; ++r)
            for (int c = 1; c <= Columns; ++c) {
                own[(r - 1) * Columns + c - 1] = run["precipitation"][r][c];
                own[Rows * Columns + (r - 1) * Columns + c - 1] = run["irrigation_amounts"][r][c];
            }
        // Each cell is non-zero in at most one process's list, so the sum passes its value on
        // unrounded. Without a split every process has computed the whole raster, and a sum would
        // multiply the values by the number of processes.
        if (split) {
            Values all(own.size());
            MPI_Allreduce(own.data(), all.data(), static_cast<int>(own.size()), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
            own = all;
        }
        grids.insert(grids.end(), own.begin(), own.end());
        if (WorldRank() == 0) {
            const IrrigationRecord* records = m->GetIrrigationRecord();
            for (int i = 0; i <= 2; ++i) {
                rankZero.insert(rankZero.end(), {records[i].n, records[i].sx, records[i].RelCellSum});
                rankZero.insert(rankZero.end(), {run.maxirrigValues[i], run.reservoirValues[i],
                                                 run.rivers[i].flowm3s, run.rivers[i].flow_mm[0]});
            }
        }
    }
    // Appended after the last step, so that the grids of step s start at (s - 1) * 84 in both
    // runs.
    grids.insert(grids.end(), rankZero.begin(), rankZero.end());
    // Process 0 computes the step; the others compare its values.
    int count = static_cast<int>(grids.size());
    // Process 0 holds 6 * 84 grid values plus 6 * 21 of its own, 630 in all; the others hold 504
    // and must learn the length before they can receive.
    MPI_Bcast(&count, 1, MPI_INT, 0, MPI_COMM_WORLD);
    grids.resize(count);
    MPI_Bcast(grids.data(), count, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    return grids;
}

// Stricter than ==, as 0.0 and -0.0 differ here, while a NaN equals a NaN with the same bits.
bool BitEqual(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(IrrigationModuleMpi, StepsGiveTheWholeRastersValuesOnAnySplit)
{
    const Values whole = RunSteps(false);
    const Values split = RunSteps(true);
    ASSERT_EQ(whole.size(), split.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        EXPECT_TRUE(BitEqual(whole[i], split[i])) << "value " << i << ": " << split[i] << " vs " << whole[i];
    // Water was given and rivers were drawn on, so equal values are no accident.
    const std::size_t cells = Rows * Columns;
    // Looks at the irrigation amounts of step 1, the second block of 42 values.
    EXPECT_GT(*std::max_element(whole.begin() + cells, whole.begin() + 2 * cells), 0.0);
}

TEST(IrrigationModuleMpi, BalanceOfOneStepCloses)
{
    IrrigationRun run(true);
    int code = -1;
    auto m = run.Module(code);
    ASSERT_EQ(code, 0) << run.capture.Console();
    run.Link(*m);
    run.Available(1);
    ASSERT_EQ(kelvotest::ErrorCodeOf([&] { m->RunTimeStep(1, 15, 4, 2003); }), 0) << run.capture.Console();
    // Precipitation grew by the irrigation water of every catchment cell, exactly.
    for (int r = run.settings.firstRow; r <= run.settings.lastRow; ++r)
        for (int c = 1; c <= Columns; ++c) {
            if (r == 1 && c == 1) {
                EXPECT_EQ(run["irrigation_amounts"][r][c], Nodata);
                continue;
            }
            // Exact comparison works because the module does this same single addition, starting
            // from 1.0.
            EXPECT_EQ(run["precipitation"][r][c], 1.0 + run["irrigation_amounts"][r][c]) << r << "," << c;
        }
}

struct NullCase {
    const char* name;
    int which;  // 0 maxirrig, 1 maxirrigFromReservoirs, 2 routing-target, 3 abfrel
    std::string text;
};

TEST(IrrigationModuleMpi, MissingRoutingArraysEndEveryProcessWith60)
{
    const std::string head = "FATAL: if irrigation is modelled, also routing has to be modelled!";
    const std::vector<NullCase> cases = {
        {"maxirrig", 0, head + "\n(Adress of array maxirrig[] is NULL\n"},
        {"reservoirs", 1, head + "\n(Adress of array maxirrigFromReservoirs[] is NULL\n"},
        {"target", 2, head + " \n(Adress of array routing-target is NULL)\n"},
        {"abfrel", 3, head + " \n(Adress of array abfrel is NULL)\n"},
    };
    for (const NullCase& k : cases) {
        // A fresh run for each case, since the module before it ended with an error.
        IrrigationRun run(true);
        int code = -1;
        auto m = run.Module(code);
        ASSERT_EQ(code, 0) << run.capture.Console();
        // Routing runs on process 0: only there are the arrays missing.
        const bool here = WorldRank() == 0;
        // Serves as a non-null pointer for several links; its contents play no part in these
        // cases.
        double** present = run.maxirrigRows.data();
        const int result = kelvotest::ErrorCodeOf([&] {
            switch (k.which) {
            case 0: m->SetMaxIrrig(here ? nullptr : present, present); break;
            case 1: m->SetMaxIrrig(present, here ? nullptr : present); break;
            case 2: m->SetRoutingTarget(here ? nullptr : run.targetRows.data()); break;
            default: m->SetAbfrel(here ? nullptr : present); break;
            }
        });
        // Processes other than 0 passed valid pointers, so they can return 60 only if the check is
        // shared between processes.
        EXPECT_EQ(result, 60) << k.name;
        if (WorldRank() == 0) {
            // The console shows the entry without its "FATAL: " mark.
            EXPECT_NE(run.capture.Console().find(k.text.substr(7)), std::string::npos) << k.name << run.capture.Console();
        }
    }
}

TEST(IrrigationModuleMpi, InactiveAndSpinUpModulesReadNothingAndHandOutNoRecord)
{
    // Two ways to be idle: 0 takes a section marked inactive, 1 an active section with the spin-up
    // switch set.
    for (int spinUp : {0, 1}) {
        IrrigationRun run(true, spinUp);
        int code = -1;
        const std::string section =
            spinUp ? IrrigationRun::Section() : "[irrigation]\n0 active\n60 minutes\n[end]\n";
        auto m = run.Module(code, section);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(m->GetIrrigationRecord(), nullptr);
        // Null links are no failure, and a step changes nothing.
        EXPECT_EQ(kelvotest::ErrorCodeOf([&] {
                      m->SetMaxIrrig(nullptr, nullptr);
                      m->SetRoutingTarget(nullptr);
                      m->SetAbfrel(nullptr);
                      m->RunTimeStep(1, 15, 4, 2003);
                  }),
                  0);
        // An active module would irrigate this cell on its owner: code 3 with ratio 0.4 is below
        // 0.6, and the demand of about 3.5 mm, capped by pumping, would make it 1.8.
        EXPECT_EQ(run["precipitation"][2][2], 1.0);
    }
}

}  // namespace

}  // namespace irrigation_module_mpi_test
}  // namespace
