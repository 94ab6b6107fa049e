// Steps of the silting-up module with built-in formulas and with statements on 1 to 4
// processes and with 1 and 4 threads: every cell's values equal, bit for bit, those of a run
// in which each process computes the whole raster alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <mpi.h>
#include <omp.h>

#include "setup/hru_entry.h"
#include "silting_up_fixture.h"
#include "support/error_code.h"
#include "support/mpi_world.h"

namespace {
namespace silting_up_module_mpi_test {

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;
using sutest::Nodata;

// Seven rows divide evenly by none of 2, 3 and 4, so the processes get blocks of unequal size.
constexpr int Rows = 7, Columns = 6;

// Gives contiguous blocks in rising rank order, since the integer quotient never falls with r.
// Three processes get rows 1-3, 4-5 and 6-7; four get 2, 2, 2 and 1 rows.
int Owner(int r) { return std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows); }

using Raster = std::vector<std::vector<double>>;  // grids, cell (r, c) at (r - 1) * Columns + c - 1

// Runs twelve hourly steps and returns, for each of seven grids, the sum over time in every cell.
// With split false each process computes all rows itself; with split true it computes the rows
// dealt to it and the parts are joined at the end.
Raster RunSteps(bool split, int threads, const sutest::Section& section)
{
    sutest::SuRun run(Rows, Columns);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            // Mixes untilled grass, as in cell (1, 3), with the tilled field, so both cases occur
            // side by side.
            run["landuse1"][r][c] = (r + c) % 4 == 0 ? 2.0 : 1.0;
            run["vegetation_coverage_degree1"][r][c] = 0.05 * ((r * c) % 7);
            run["[elevation_model]"][r][c] = 800.0 + 30.0 * r;
        }
    if (split) {
        run.DealRows(Owner);
        sutest::Grid* helper = run.Add("MPIHelper", 0.0);
        for (int r = 1; r <= Rows; ++r) {
            helper->cells[r][0] = 0.0;
            // Differs between processes: rank 0 gets the owner of the row, the others 1. The
            // owners must match those given to DealRows.
            helper->cells[r][1] = WorldRank() == 0 ? Owner(r) : 1.0;
            helper->cells[r][2] = Columns;
        }
    }
    int code = -1;
    auto m = run.Module(section, code);
    EXPECT_EQ(code, 0) << run.capture.Console();
    std::vector<double**> grids = {m->dispositionGrid,  m->rainPauseGrid,      m->kineticEnergyGrid,
                                   m->tillageTimeGrid,  m->directRunoffGrid,   run["precipitation"],
                                   run["SurfStorSiltingUp"]};
    // Full size on every process, with zeros left in rows it does not own; the joining below
    // relies on this.
    Raster sums(grids.size(), std::vector<double>(Rows * Columns, 0.0));
    omp_set_num_threads(threads);
    for (long hour = 1; hour <= 12; ++hour) {
        for (int r = 1; r <= Rows; ++r)
            for (int c = 1; c <= Columns; ++c)
                run["precipitation"][r][c] = hour % 4 == 3 ? 0.0 : 2.0 * hour + 3.0 * r + 0.7 * c;
        // 15 April 2003 is day 105, five days after the field's tillage day 100.
        m->RunTimeStep(hour, 15, 4, 2003);
        for (std::size_t g = 0; g < grids.size(); ++g)
            for (int r = run.settings.firstRow; r <= run.settings.lastRow; ++r)
                for (int c = 1; c <= Columns; ++c)
                    if (!(r == 1 && c == 1)) sums[g][(r - 1) * Columns + c - 1] += grids[g][r][c];
    }
    if (split)
        for (auto& values : sums) {
            std::vector<double> all(values.size());
            // One process at most contributes a nonzero value to a cell, and adding zeros is exact
            // in any order, so the reduction cannot change a bit. A separate receive buffer is
            // needed because MPI forbids the two to overlap.
            MPI_Allreduce(values.data(), all.data(), static_cast<int>(values.size()), MPI_DOUBLE, MPI_SUM,
                          MPI_COMM_WORLD);
            values = all;
        }
    return sums;
}

// Stricter than ==, as 0.0 and -0.0 differ, while a NaN equals another with the same bits.
bool BitEqual(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSplitEqualsWhole(const sutest::Section& section)
{
    const Raster whole = RunSteps(false, 1, section);
    for (int threads : {1, 4}) {
        const Raster split = RunSteps(true, threads, section);
        for (std::size_t g = 0; g < whole.size(); ++g)
            for (std::size_t i = 0; i < whole[g].size(); ++i)
                EXPECT_TRUE(BitEqual(split[g][i], whole[g][i]))
                    << "grid " << g << " cell " << i << " threads " << threads << ": " << split[g][i] << " vs "
                    << whole[g][i];
    }
    // The cells differ, so equal values are no accident.
    EXPECT_NE(whole[2][8], whole[2][9]);
    // Index 8 is row 2, column 3, and grid 4 the direct runoff: the comparison covers cells where
    // water really runs off.
    EXPECT_GT(whole[4][8], 0.0);
}

TEST(SiltingUpModuleMpi, BuiltInFormulasGiveTheWholeRastersValuesOnAnySplit)
{
    ExpectSplitEqualsWhole(sutest::Section{});
}

TEST(SiltingUpModuleMpi, StatementsGiveTheWholeRastersValuesOnAnySplit)
{
    sutest::Section section;
    section.head = "3\nsdisp.txt 0\n";
    // Resembles the built-in formulas, with A = 1 and B = 2 from the soil table, so X is 65 and
    // the factor in Y is 12. The 0.01 inside log10 matters in dry hours: log10(0) times the false
    // condition would be no finite number and fail the step. O+1 likewise keeps the negative power
    // finite where O is 0.
    section.tail = "SiltingUpExpressions {\n X = A*65; Y = B*6*K^0.52*(100*L)^(-0.64);\n"
                   " Z = 0.013*(100*L)^(-1.03)*K^0.7*(O+1)^(-0.19); W = (P>0.05)*(11.89+8.73*log10(P+0.01));\n"
                   " V = (Y+(X-Y)*exp(-Z*Q))*R/60;\n}\n";
    ExpectSplitEqualsWhole(section);
}

// The split and its run, for the failure tests.
struct SplitRun {
    sutest::SuRun run{Rows, Columns};
    SplitRun()
    {
        run.DealRows(Owner);
    }
};

TEST(SiltingUpModuleMpi, AStatementFailingInOneCellStopsEveryProcessWithOneEntry)
{
    SplitRun split;
    sutest::Section section;
    section.head = "3\nsdisp.txt 0\n";
    section.tail = "SiltingUpExpressions { W=10; Z=factorial(P); V=Q; }\n";
    int code = -1;
    auto m = split.run.Module(section, code);
    // Construction succeeds, since the statement is well formed; it fails later on the values of
    // single cells.
    ASSERT_EQ(code, 0) << split.run.capture.Console();
    // Whole millimetres everywhere but in two cells of rows 5 and 6.
    split.run["precipitation"][5][3] = 4.5;
    // Rows 5 and 6 belong to different processes when there are three, so two may fail in the same
    // step. From two processes on, neither row belongs to rank 0, which still has to print the
    // entry, and just once.
    split.run["precipitation"][6][1] = 2.5;
    omp_set_num_threads(4);
    EXPECT_EQ(kelvotest::ErrorCodeOf([&] { m->RunTimeStep(1, 15, 4, 2003); }), 403);
    const std::string console = split.run.capture.Console();
    const std::string entry = "expression Z=factorial(P) could not be parsed correctly. Parser message: Error: "
                              "Integer value expected in function factorial (col 15)";
    if (WorldRank() == 0) {
        EXPECT_NE(console.find(entry), std::string::npos) << console;
        EXPECT_EQ(console.find(entry), console.rfind(entry));
    }
}

TEST(SiltingUpModuleMpi, AFollowerTakesItsMastersValuesFromAnotherProcess)
{
    SplitRun split;
    sutest::Grid* units = split.run.Add("HydrologicResponseUnits", Nodata);
    sutest::Grid* masters = split.run.Add("MasterHydrologicResponseUnits", Nodata);
    // Sized in advance because list keeps pointers to the elements; growing the vector would leave
    // them dangling. Slot 0 stays empty so that a unit's id, starting at 1, is also its index in
    // list.
    std::vector<HRUEntry> store(Rows * Columns + 1);
    std::vector<HRUEntry*> list(1, nullptr);
    for (int r = 1; r <= Rows; ++r)
        for (int c = 1; c <= Columns; ++c) {
            if ((r == 1 && c == 1) || (r == Rows && c == Columns)) continue;
            HRUEntry& u = store[list.size()];
            u.id = list.size();
            u.row = r;
            u.column = c;
            list.push_back(&u);
            units->cells[r][c] = masters->cells[r][c] = static_cast<double>(u.id);
        }
    // Cell (1, 2) is the first one listed and has id 1. The last cell takes that id but has no
    // list entry and no master value of its own.
    units->cells[Rows][Columns] = units->cells[1][2];  // follows a cell of the first row
    split.run.settings.SpinUpSwitch = 1;
    split.run.settings.HRUList = &list;
    int code = -1;
    auto m = split.run.Module(sutest::Section{}, code);
    ASSERT_EQ(code, 0) << split.run.capture.Console();
    ASSERT_EQ(kelvotest::ErrorCodeOf([&] { m->RunTimeStep(1, 15, 4, 2003); }), 0);
    // The master's value, sent by its owner, reaches the follower on any number of processes.
    double master = WorldRank() == Owner(1) ? m->directRunoffGrid[1][2] : 0.0;
    // Every process has to join the broadcast before the check, as the master's value is known
    // just to the owner of row 1.
    MPI_Bcast(&master, 1, MPI_DOUBLE, Owner(1), MPI_COMM_WORLD);
    if (WorldRank() == Owner(Rows)) {
        EXPECT_EQ(m->directRunoffGrid[Rows][Columns], master);
    }
}

}  // namespace

}  // namespace silting_up_module_mpi_test
}  // namespace
