/*
 * Mixes the input grids of one entity cell by cell into a result grid that it owns and registers
 * with the owner. Construction borrows the input, region and weight grids and creates the
 * statistic; Compute then fills the result for one time step, and WriteResults outputs it and adds
 * its cells to the statistic. The time set by Compute is used by WriteResults, so the two run in
 * that order. All grids and the ownership map are reached through the owner, which has to stay
 * alive until Delete has run.
 */
#include "meteo/superposition_entity.h"

#include <omp.h>

#include <algorithm>
#include <exception>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/zonalstatistic.h"
#include "meteo/regional_superposition.h"

namespace {

constexpr int SectionErrorCode = 17;
constexpr int NoFreeGridCode = 12;
constexpr int StatisticPrecision = 4;

}  // namespace

cSuperposition::cSuperposition(RegionalSuperposition& owner_, const SuperpositionBlock& block_)
    : owner(owner_), block(block_)
{
    // A throwing constructor skips the destructor, so the grid entry and matrix that Build may
    // have taken are released here before the exception goes on.
    try {
        Build();
    } catch (...) {
        Delete();
        throw;
    }
}

void cSuperposition::Build()
{
    RegionalSuperposition& o = owner;
    // One weight row per input with an unused element 0: for 2 regions the stride is 3, and input
    // 2 has its weight for rank 1 at 2 * 3 + 1 = 7.
    const int stride = o.regions.count + 1;
    weights.assign(block.inputs.size() * static_cast<std::size_t>(stride), 0.0);
    for (std::size_t i = 0; i < block.inputs.size(); ++i) {
        inputGrids.push_back(o.gridMemory[o.RequireGrid(block.inputs[i].gridName.c_str())].grid);
        std::copy(block.inputs[i].weights.begin(), block.inputs[i].weights.end(),
                  weights.begin() + static_cast<long>(i) * stride);
    }
    // The result is registered under the entity's name, so that name must still be free; nothing
    // has been allocated at this point.
    if (o.FindGrid(block.name.c_str(), false) > 0) {
        if (o.log)
            *o.log << "FATAL: entity " << block.name << " of section [" << o.ModuleName
                   << "]: a grid of this name exists already[end-entry]";
        throw KelvoError(SectionErrorCode);
    }

    gridIndex = o.FirstFreeEntry();
    if (gridIndex == 0) {
        if (o.log)
            *o.log << "FATAL: no free grid anymore, allowed number of grids is " << GridMemoryTable::GridMemorySize
                   << "![end-entry]";
        throw KelvoError(NoFreeGridCode);
    }
    result = o.matrix(o.firstRow, o.lastRow, 1, o.ncols, o.nrows);
    o.RegisterGrid(gridIndex, block.outputGrid.c_str(), result, nullptr, 0, block.name.c_str(), block.writeCode,
                   o.firstRow, o.lastRow);
    // Sets every cell of the own rows, also those outside the column ranges, which ComputeRows
    // does not visit.
    for (int r = o.firstRow; r <= o.lastRow; ++r)
        for (int c = 1; c <= o.ncols; ++c) result[r][c] = o.zoneGrid[r][c] == o.nodata ? o.nodata : 0.0;

    statistic = o.MakeZoneStatistic(zones, o.zoneTable, o.zoneCount, block.outputTable, block.statisticCode,
                                    StatisticPrecision, block.name.c_str(), o.ModuleName.c_str(), o.registry,
                                    o.registryCapacity);

    const char* regionNames[] = {"regression_regions", "regression_regions2", "regression_regions3"};
    const char* weightNames[] = {"regression_weights1", "regression_weights2", "regression_weights3"};
    pairCount = std::min(o.regions.count, 3);
    for (int p = 0; p < pairCount; ++p) {
        const int region = o.FindGrid(regionNames[p], false);
        const int weight = o.FindGrid(weightNames[p], false);
        if (region == 0 || weight == 0) {
            // The pairs are used from the front without gaps, so the first missing grid ends the
            // list and later pairs are ignored.
            pairCount = p;
            break;
        }
        regionGrids[static_cast<std::size_t>(p)] = o.gridMemory[region].grid;
        weightGrids[static_cast<std::size_t>(p)] = o.gridMemory[weight].grid;
    }
}

cSuperposition::~cSuperposition() { Delete(); }

void cSuperposition::Compute(long hour_, long day_, long month_, long year_)
{
    year = year_, month = month_, day = day_, hour = hour_;
    RegionalSuperposition& o = owner;
    // The ownership map is looked up at compute time and stored in the owner, where the other
    // entities find it too. As long as no such grid exists, the lookup is repeated in each step
    // and the cells are computed without an ownership test.
    if (!o.MPIRegions) {
        const int index = o.FindGrid("MPIRegions", false);
        if (index > 0) o.MPIRegions = o.gridMemory[index].grid;
    }
    statistic->Reset();
    ComputeRows();
}

// A pair whose region code is not in the table adds nothing, and the rest is not rescaled: if a
// known region mixes its inputs to 15 with pair weight 0.7 and the second pair is unknown, the
// cell becomes 10.5.
void cSuperposition::ComputeRows()
{
    const RegionalSuperposition& o = owner;
    const int inputCount = static_cast<int>(inputGrids.size());
    const int stride = o.regions.count + 1;
    const double rank = o.mpiRank, nd = o.nodata;
    double** zone = o.zoneGrid;
    double** owners = o.MPIRegions;
    std::exception_ptr failure;
#pragma omp parallel
    {
        try {
            // Buffer for the input values of one cell, one per thread so that threads do not
            // overwrite each other's values.
            std::vector<double> values(static_cast<std::size_t>(inputCount));
#pragma omp for schedule(runtime)
            for (int r = o.firstRow; r <= o.lastRow; ++r) {
                SuperpositionCellInputs cell;
                cell.pairCount = pairCount;
                for (int c = o.rowColumnRanges[r][0]; c <= o.rowColumnRanges[r][1]; ++c) {
                    if (zone[r][c] == nd || (owners && owners[r][c] != rank)) continue;
                    for (int p = 0; p < pairCount; ++p) {
                        // Points at the cell itself, because SuperposedValue reads the code and
                        // the weight without a column index.
                        cell.regionCode[static_cast<std::size_t>(p)] = regionGrids[static_cast<std::size_t>(p)][r] + c;
                        cell.regionWeight[static_cast<std::size_t>(p)] = weightGrids[static_cast<std::size_t>(p)][r] + c;
                    }
                    for (int i = 0; i < inputCount; ++i) values[static_cast<std::size_t>(i)] = inputGrids[i][r][c];
                    result[r][c] = SuperposedValue(cell, o.regions, values.data(), weights.data(), stride, inputCount);
                }
            }
        } catch (...) {
#pragma omp critical
            failure = std::current_exception();
        }
    }
    // Runs on the calling thread once the parallel region has ended, since an exception must not
    // cross its border.
    if (failure) std::rethrow_exception(failure);
}

void cSuperposition::WriteResults()
{
    RegionalSuperposition& o = owner;
    o.OutputGrid(gridIndex, 1, 0);
    const double rank = o.mpiRank;
    for (int r = o.firstRow; r <= o.lastRow; ++r)
        for (int c = o.rowColumnRanges[r][0]; c <= o.rowColumnRanges[r][1]; ++c) {
            const double z = o.zoneGrid[r][c];
            // Repeats the cell test of ComputeRows, so that cells of other processes do not enter
            // this process's statistic.
            if (z == o.nodata || (o.MPIRegions && o.MPIRegions[r][c] != rank)) continue;
            statistic->AddValue(r, c, o.zoneIndexOfCode[static_cast<int>(z)], result[r][c], 1.0);
        }
    statistic->CompleteStep(year, month, day, hour, 1);
}

void cSuperposition::FlushStatistics()
{
    // After Delete there is no statistic left, and the call does nothing.
    if (statistic) statistic->WriteBuffer();
}

// Called by the destructor and after a failed Build, so each part is released only if it exists.
// The grid entry goes before its matrix, and the statistic is finished before it is destroyed; the
// zones it was made with are cleared last.
void cSuperposition::Delete()
{
    RegionalSuperposition& o = owner;
    if (result) {
        o.ReleaseGrid(gridIndex);
        o.free_matrix(result, o.firstRow, o.lastRow, 1, o.ncols, o.nrows);
        result = nullptr;
    }
    if (statistic) statistic->Finish();
    statistic.reset();
    zones.clear();
}
