// The routing module's lake model: its section, and the lake cells of every process brought
// to process 0, where the lakes are routed, and their ponding water handed back.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/water_reaching_ground.h"
#include "routing/routing_module.h"

namespace {
constexpr int ControlLineLength = 1200;  // characters of a control-file line
}  // namespace

void RoutingModule::ReadLakeModelSection(const char* section)
{
    if (FindGrid("lake_codes", false) == 0) {
        if (log)
            *log << "INFO: no LAKE-grid was found in " << ModuleName << "\n"
                 << "Lake modelling is switched off for " << ModuleName << ".\n" << "[end-entry]";
        return;
    }
    FindSection(section, true);
    lakeActivity = static_cast<int>(ReadInteger(ControlFile, "flow control parameter for ", lineBuffer1));
    if (SpinUpSwitch != 0 && HRUList) {
        lakeActivity = 0;
        readStates = 0;
        return;
    }
    if (lakeActivity == 0) {
        readStates = 0;
        return;
    }
    for (int skip = 0; skip < 3; ++skip)
        if (!std::fgets(lineBuffer1, ControlLineLength, ControlFile)) ControlFileError("readgrids for ", section);
    readStates = static_cast<int>(ReadInteger(ControlFile, "readgrids for ", lineBuffer1));
}

void RoutingModule::InitLakeModel(bool canopyCoupled)
{
    // Whether to take part is known alike on every process: the routing section's activity
    // and the grid memory of the run.
    if (lakeExchange <= 0 || sectionActivity == 0 || FindGrid("lake_codes", false) == 0) return;
    if (mpiSize > 1) MPI_Bcast(&lakeActivity, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (lakeActivity == 0) return;
    lakeCellsPerProcess.assign(static_cast<size_t>(mpiSize) + 1, 0);

    LakeExchangeEntries& e = lakeEntries;
    e.lake = RequireGrid("lake_codes");
    e.ponding = RequireGrid("ponding_storage");
    e.transpiration = RequireGrid("real_transpiration0");
    e.surfaceFlux = FindGrid("q_downext", false);
    e.baseflow = FindGrid("baseflow", false);
    e.precipitation = WaterReachingGroundEntry(*this, canopyCoupled);
    e.concentration.assign(static_cast<size_t>(m) + 1, 0);
    for (int t = 1; t <= m; ++t)
        e.concentration[t] = RequireGrid(("concstor_tracer_" + std::to_string(t) + "_unsatzon_model").c_str());

    lakeCellsPerProcess[mpiRank] = CountOwnSelectedCells(e.lake);
    if (mpiSize > 1)
        MPI_Allreduce(MPI_IN_PLACE, lakeCellsPerProcess.data(), mpiSize, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    for (int r = 0; r < mpiSize; ++r)
        *log << "DEBUG: lakeCellsPerMPIRank[" << r << "] " << static_cast<int64_t>(lakeCellsPerProcess[r])
             << "[end-entry]";
    lakeCellsExchanged = true;
    // Process 0 placed the lakes' water before it held the cells of the other processes: it
    // takes their cells now and places the water again, which the owners take after the
    // initial routing.
    GatherLakeCells();
    if (mpiRank == 0 && mpiSize > 1 && MPIRegions)
        for (size_t d = 1; d < subbasins.size(); ++d) subbasins[d]->PlaceLakeWater();
}

void RoutingModule::GatherLakeCells()
{
    if (!lakeCellsExchanged) return;
    const LakeExchangeEntries& e = lakeEntries;
    const long* counts = lakeCellsPerProcess.data();
    MPIGatherCellValues(e.ponding, e.lake, counts);
    MPIGatherCellValues(e.transpiration, e.lake, counts);
    if (e.surfaceFlux > 0) MPIGatherCellValues(e.surfaceFlux, e.lake, counts);
    if (e.baseflow > 0) MPIGatherCellValues(e.baseflow, e.lake, counts);
    MPIGatherCellValues(e.precipitation, e.lake, counts, precOnLakes);
    for (int t = 1; t <= m; ++t) MPIGatherCellValues(e.concentration[t], e.lake, counts);
    // Where nothing is exchanged process 0 owns every lake cell: its precipitation is copied
    // as the exchange copies process 0's own cells.
    if (mpiRank == 0 && (mpiSize == 1 || !MPIRegions) && precOnLakes) {
        double** lake = gridMemory[e.lake].grid;
        double** source = gridMemory[e.precipitation].grid;
        for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r)
            for (int c = rowColumnRanges ? std::max(1, rowColumnRanges[r][0]) : 1;
                 c <= (rowColumnRanges ? std::min(ncols, rowColumnRanges[r][1]) : ncols); ++c)
                if (lake[r][c] > nodata) precOnLakes[r][c] = source[r][c];
    }
}

void RoutingModule::ReturnLakePonding()
{
    if (!lakeCellsExchanged) return;
    const LakeExchangeEntries& e = lakeEntries;
    MPIScatterCellValues(e.ponding, e.lake, lakeCellsPerProcess.data());
    for (int t = 1; t <= m; ++t) MPIScatterCellValues(e.concentration[t], e.lake, lakeCellsPerProcess.data());
}
