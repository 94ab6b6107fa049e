// The MPI calls of the river cells, counted through the profiling interface: without
// re-infiltration (modes 0 and 1) the preparation makes none and a sub-step no more than
// without rivers; and lists of river cells that do not match between processes stop every
// process at the preparation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <mpi.h>

#include "framework/kelvo_error.h"
#include "soil_fixture.h"
#include "support/mpi_world.h"

namespace {
namespace soil_river_mpi_calls_mpi_test {

namespace {

// Counts the MPI calls of this process alone. It is never reset, so a test takes the difference of
// two readings, and whatever ran before the first reading drops out.
long mpiCalls = 0;

}  // namespace

extern "C" {
// Defining the MPI_ name here puts this function in front of the library's, and handing on to the
// PMPI_ name keeps the call's effect and return code. Only functions wrapped in this block are
// counted; one that the soil code newly calls needs its own wrapper, or the zero expected for
// modes 0 and 1 no longer covers it.
int MPI_Barrier(MPI_Comm comm)
{
    ++mpiCalls;
    return PMPI_Barrier(comm);
}
int MPI_Bcast(void* buffer, int count, MPI_Datatype type, int root, MPI_Comm comm)
{
    ++mpiCalls;
    return PMPI_Bcast(buffer, count, type, root, comm);
}
int MPI_Reduce(const void* in, void* out, int count, MPI_Datatype type, MPI_Op op, int root, MPI_Comm comm)
{
    ++mpiCalls;
    return PMPI_Reduce(in, out, count, type, op, root, comm);
}
int MPI_Allreduce(const void* in, void* out, int count, MPI_Datatype type, MPI_Op op, MPI_Comm comm)
{
    ++mpiCalls;
    return PMPI_Allreduce(in, out, count, type, op, comm);
}
int MPI_Alltoall(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
                 MPI_Datatype outType, MPI_Comm comm)
{
    ++mpiCalls;
    return PMPI_Alltoall(in, inCount, inType, out, outCount, outType, comm);
}
int MPI_Isend(const void* buffer, int count, MPI_Datatype type, int to, int tag, MPI_Comm comm,
              MPI_Request* r)
{
    ++mpiCalls;
    return PMPI_Isend(buffer, count, type, to, tag, comm, r);
}
int MPI_Irecv(void* buffer, int count, MPI_Datatype type, int from, int tag, MPI_Comm comm, MPI_Request* r)
{
    ++mpiCalls;
    return PMPI_Irecv(buffer, count, type, from, tag, comm, r);
}
// Adds one however many requests it waits for; each Isend and Irecv has already been counted on
// its own.
int MPI_Waitall(int count, MPI_Request requests[], MPI_Status* statuses)
{
    ++mpiCalls;
    return PMPI_Waitall(count, requests, statuses);
}
}

namespace {

using kelvotest::WorldRank;
using kelvotest::WorldSize;

constexpr int Rows = 6, Columns = 4;

// A river down column 2 over every row, owned by process 0; each process holds its rows.
struct RiverModule {
    explicit RiverModule(const std::string& mode) : run(Rows, Columns, 6)
    {
        for (const char* id : {"precipitation", "river_width", "kolmation"}) run.Add(id, 1.0);
        // Integer division gives contiguous blocks of rows: with 4 processes, rows 1 to 6 go to 0,
        // 0, 1, 2, 2, 3. With more than 6 processes some hold no row. Row 1 goes to process 0 for
        // any world size.
        auto holder = [](int r) { return std::min(WorldSize() - 1, (r - 1) * WorldSize() / Rows); };
        run.DealRows(holder);
        double** depth = run.Add("river_depth", 0.0)->cells;
        double** codes = run.Add("river_links", soiltest::Nodata)->cells;
        RiverLink& link = links.links.emplace_back(1, 0);
        for (int r = 1; r <= Rows; ++r) {
            depth[r][2] = 0.5;
            codes[r][2] = 1.0;
            // Uses the same holder as DealRows above, so that the river's list and the grids agree
            // on which process has the cell.
            link.AddCell(LinkCell{r, 2, 1, holder(r), 0, 0.0, r - 1});
        }
        links.BuildTables(WorldRank(), WorldSize());
        soiltest::Section section;
        section.surface = mode;
        run.WriteControlFile(section.Text());
        // Starts at -1 so that the 0 expected below must have been set by the constructor; `error`
        // further down works the same way.
        int code = -1;
        module = std::make_unique<SoilModule>(
            code, &run.capture.log, &run.registry, StatisticRegistry::Capacity, "unsatzon_model",
            run.settings, links.LinkCellsByLinkOwner, links.LinkCellsByRegionRank, links.links, 1);
        EXPECT_EQ(code, 0) << run.capture.Console();
        if (!module) return;
        module->SetInputGrid(1);
        module->groundwaterSwitch = 1;
        int error = -1;
        module->InitTracers(error, 0, nullptr, &run.registry, StatisticRegistry::Capacity);
        EXPECT_EQ(error, 0) << run.capture.Console();
        module->SetMode(1);
    }
    // Declared before `module`, which gets pointers into it: members are destroyed in reverse
    // order, so the module goes first.
    soiltest::SoilRun run;
    RiverLinks links;
    std::unique_ptr<SoilModule> module;
};

TEST(SoilRiverMpiCalls, WithoutReinfiltrationRiverCellsMakeNoMpiCall)
{
    // Indexed by mode; mode 0 is the reference for the other two.
    long stepCalls[3] = {0, 0, 0};
    for (int mode : {0, 1, 2}) {
        RiverModule m(std::to_string(mode));
        ASSERT_TRUE(m.module);
        soiltest::WorkingDirectory here(m.run.capture.dir.path());
        // Read after the module is built, so that calls made during set-up are not charged to the
        // preparation.
        const long start = mpiCalls;
        m.module->prepareMPIReinfiltration();
        const long prepared = mpiCalls;
        m.module->BeginTimeStep(0, 1, 6, 2020);
        m.module->RunTimeStep(0, 1, 6, 2020);
        // Covers BeginTimeStep as well as RunTimeStep. The count need not be zero, since a
        // sub-step may communicate for other reasons; only its difference from mode 0 matters.
        stepCalls[mode] = mpiCalls - prepared;
        if (mode < 2)
            EXPECT_EQ(prepared - start, 0) << "mode " << mode;
        else
            EXPECT_GT(prepared - start, 0);
    }
    EXPECT_EQ(stepCalls[1], stepCalls[0]);
    EXPECT_GT(stepCalls[2], stepCalls[0]);  // the exchanges and the river table
}

TEST(SoilRiverMpiCalls, RiverCellListsThatDoNotMatchStopEveryProcess)
{
    RiverModule m("2");
    // Checked first because a process without river cells has nothing to remove, and pop_back on
    // an empty vector is undefined.
    ASSERT_TRUE(m.module);
    // Every process holding river cells sends one cell less than process 0, their owner, expects.
    if (!m.links.LinkCellsByLinkOwner.empty() && !m.links.LinkCellsByLinkOwner[0].empty())
        m.links.LinkCellsByLinkOwner[0].pop_back();
    // Stays 0 if nothing is thrown, which fails the check for 1152 on that process.
    int thrown = 0;
    try {
        m.module->prepareMPIReinfiltration();
    } catch (const KelvoError& e) {
        thrown = e.code();
    }
    EXPECT_EQ(thrown, 1152);
    // Process 0 compares the lists as owner of the river, so the message is looked for there. As
    // it holds row 1 itself, its own list is short too, even in a run with one process.
    if (WorldRank() == 0) {
        EXPECT_NE(m.run.capture.Console().find("river cells from process 0, which sends"), std::string::npos)
            << m.run.capture.Console();
    }
}

}  // namespace

}  // namespace soil_river_mpi_calls_mpi_test
}  // namespace
