/*
 * Computes the result grid of one entity in each time step and feeds it to the zonal statistics.
 * Construction resolves the input grids, registers the result grid and finds the region and weight
 * grid pairs; the grids are then read through borrowed pointers. Compute stores the time and fills
 * the grid row by row in parallel, and WriteResults outputs the grid and books the statistics
 * under that stored time, so it belongs after Compute. Delete gives back the grid entry, the
 * matrix and the statistic through the owner, which must therefore outlive the entity.
 */
#include "meteo/superposition/superposition_entity.h"

#include <omp.h>

#include <algorithm>
#include <exception>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/statistic_rows.h"
#include "framework/zonal_statistic.h"
#include "meteo/superposition/regional_superposition.h"

namespace {

constexpr int SectionErrorCode = 17;
constexpr int NoFreeGridCode = 12;
constexpr int StatisticPrecision = 4;

// The computed cells of columns a..b of a row: in the catchment and owned by this process.
template <int Inputs>
void ComputeCells(const SuperpositionRow& row, int a, int b, const double* zoneRow, const double* ownerRow,
                  double* out, const RegionTable& regions, const double* weights, int stride, double nodata,
                  double rank)
{
    // Both column bounds are included. Cells that fail the test are not written, so they keep what
    // the grid held, at first the nodata or 0 set by Build.
    for (int c = a; c <= b; ++c)
        if (zoneRow[c] != nodata && (!ownerRow || ownerRow[c] == rank))
            out[c] = SuperposedValue<Inputs>(row, c, regions, weights, stride);
}

}  // namespace

// When a constructor throws, the destructor does not run, so the catch block has to release what
// Build already acquired. Delete copes with a half-built entity because it tests the result and
// the statistic first.
SuperpositionEntity::SuperpositionEntity(RegionalSuperposition& owner_, const SuperpositionBlock& block_)
    : owner(owner_), block(block_)
{
    try {
        Build();
    } catch (...) {
        Delete();
        throw;
    }
}

// The inputs are looked up before the entity registers its own grid: a grid registered earlier,
// such as another entity's result, can be an input, but the entity's own result cannot.
void SuperpositionEntity::Build()
{
    RegionalSuperposition& o = owner;
    const int stride = o.regions.count + 1;
    weights.assign(block.inputs.size() * static_cast<std::size_t>(stride), 0.0);
    for (std::size_t i = 0; i < block.inputs.size(); ++i) {
        inputGrids.push_back(o.RequiredGrid(block.inputs[i].gridName));
        // Copies element 0 too, so each input fills one row of stride elements. With 3 regions the
        // stride is 4, and the weight of input 1 for rank 2 lies at 1 * 4 + 2 = 6.
        std::copy(block.inputs[i].weights.begin(), block.inputs[i].weights.end(),
                  weights.begin() + static_cast<long>(i) * stride);
    }
    if (o.FindGrid(block.name.c_str(), false) > 0) {
        if (o.log)
            *o.log << "FATAL: entity " << block.name << " of section [" << o.ModuleName
                   << "]: a grid of this name exists already[end-entry]";
        throw KelvoError(SectionErrorCode);
    }

    gridIndex = o.FirstFreeEntry();
    // Entry 0 means that no grid entry is free.
    if (gridIndex == 0) {
        if (o.log)
            *o.log << "FATAL: no free grid anymore, allowed number of grids is "
                   << GridMemoryTable::GridMemorySize << "![end-entry]";
        throw KelvoError(NoFreeGridCode);
    }
    result = o.matrix(o.firstRow, o.lastRow, 1, o.ncols, o.nrows);
    o.RegisterGrid(gridIndex, block.outputGrid.c_str(), result, nullptr, 0, block.name.c_str(),
                   block.writeCode, o.firstRow, o.lastRow);
    // Cells outside the zones get nodata for good as far as ComputeRows is concerned; the others
    // start at 0, which remains where this process computes nothing.
    for (int r = o.firstRow; r <= o.lastRow; ++r)
        for (int c = 1; c <= o.ncols; ++c) result[r][c] = o.zoneGrid[r][c] == o.nodata ? o.nodata : 0.0;

    statistic = o.MakeZoneStatistic(zones, o.zoneTable, o.zoneCount, block.outputTable, block.statisticCode,
                                    StatisticPrecision, block.name.c_str(), o.ModuleName.c_str(), o.registry,
                                    o.registryCapacity);

    const char* regionNames[] = {"regression_regions", "regression_regions2", "regression_regions3"};
    const char* weightNames[] = {"regression_weights1", "regression_weights2", "regression_weights3"};
    // There are never more pairs than regions, and pairs count only up to the first gap: if the
    // second region or weight grid is absent, pairCount becomes 1 and the third pair is not looked
    // up. Without any pair the computed cells become 0.
    pairCount = std::min(o.regions.count, 3);
    for (int p = 0; p < pairCount; ++p) {
        const int region = o.FindGrid(regionNames[p], false);
        const int weight = o.FindGrid(weightNames[p], false);
        if (region == 0 || weight == 0) {
            pairCount = p;
            break;
        }
        regionGrids[static_cast<std::size_t>(p)] = o.gridMemory[region].grid;
        weightGrids[static_cast<std::size_t>(p)] = o.gridMemory[weight].grid;
    }
}

SuperpositionEntity::~SuperpositionEntity()
{
    Delete();
}

void SuperpositionEntity::Compute(long hour_, long day_, long month_, long year_)
{
    // Kept for WriteResults, which passes the time on to the statistic.
    year = year_, month = month_, day = day_, hour = hour_;
    statistic->Reset();
    ComputeRows();
}

// Each row is handled by one thread, which writes only that row of the result, so the cells need
// no lock. Example with two pairs and inputs 10 and 20: a region weighting them 0.5 and 0.5 gives
// 15, one weighting them 1 and 0 gives 10; with pair weights 0.7 and 0.3 the cell becomes 10.5 + 3
// = 13.5.
void SuperpositionEntity::ComputeRows()
{
    const RegionalSuperposition& o = owner;
    const int inputCount = static_cast<int>(inputGrids.size());
    const int stride = o.regions.count + 1;
    const RegionTable regions = o.regions;
    const double rank = o.mpiRank, nd = o.nodata;
    double** zone = o.zoneGrid;
    double** owners = o.MPIRegions;
    const double* weightTable = weights.data();
    const int first = o.firstRow, last = o.lastRow;
    const int(*columns)[2] = o.rowColumnRanges;
    // An exception must not leave the parallel region, so it is stored here under a critical
    // section and rethrown after the region; of several, the last one stored is kept.
    std::exception_ptr failure;
#pragma omp parallel
    {
        try {
            // One set of row pointers per thread, since threads work on different rows at the same
            // time. The vector is not resized later, so row.inputs stays valid.
            std::vector<const double*> inputRows(static_cast<std::size_t>(inputCount));
            SuperpositionRow row;
            row.pairCount = pairCount;
            row.inputCount = inputCount;
            row.inputs = inputRows.data();
#pragma omp for schedule(runtime)
            for (int r = first; r <= last; ++r) {
                for (int p = 0; p < pairCount; ++p) {
                    row.regionCode[static_cast<std::size_t>(p)] = regionGrids[static_cast<std::size_t>(p)][r];
                    row.regionWeight[static_cast<std::size_t>(p)] =
                        weightGrids[static_cast<std::size_t>(p)][r];
                }
                for (int i = 0; i < inputCount; ++i)
                    inputRows[static_cast<std::size_t>(i)] = inputGrids[static_cast<std::size_t>(i)][r];
                const double* zoneRow = zone[r];
                // Without an ownership grid every cell inside the zones is computed.
                const double* ownerRow = owners ? owners[r] : nullptr;
                double* out = result[r];
                const int a = columns[r][0], b = columns[r][1];
                // The common counts of inputs fixed, so that the input loop unrolls.
                switch (inputCount) {
                    case 1:
                        ComputeCells<1>(row, a, b, zoneRow, ownerRow, out, regions, weightTable, stride, nd,
                                        rank);
                        break;
                    case 2:
                        ComputeCells<2>(row, a, b, zoneRow, ownerRow, out, regions, weightTable, stride, nd,
                                        rank);
                        break;
                    case 3:
                        ComputeCells<3>(row, a, b, zoneRow, ownerRow, out, regions, weightTable, stride, nd,
                                        rank);
                        break;
                    // With 0 as template argument the input count is taken from the row at run
                    // time.
                    default:
                        ComputeCells<0>(row, a, b, zoneRow, ownerRow, out, regions, weightTable, stride, nd,
                                        rank);
                }
            }
        } catch (...) {
#pragma omp critical
            failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void SuperpositionEntity::WriteResults()
{
    RegionalSuperposition& o = owner;
    o.OutputGrid(gridIndex, 1, 0);
    const double rank = o.mpiRank;
    statistic_rows::ForEachRow(o.firstRow, o.lastRow, true, {statistic.get()}, [&](int r) {
        for (int c = o.rowColumnRanges[r][0]; c <= o.rowColumnRanges[r][1]; ++c) {
            const double z = o.zoneGrid[r][c];
            // The same cells as in ComputeCells, so the statistic receives only values this
            // process computed. The zone code, cut to an int, is the index into zoneIndexOfCode.
            if (z == o.nodata || (o.MPIRegions && o.MPIRegions[r][c] != rank)) continue;
            statistic->AddValue(r, c, o.zoneIndexOfCode[static_cast<int>(z)], result[r][c], 1.0);
        }
    });
    // Closes the step after all rows are added; the order here is year to hour, the reverse of
    // Compute's parameters.
    statistic->CompleteStep(year, month, day, hour, 1);
}

void SuperpositionEntity::FlushStatistics()
{
    if (statistic) statistic->WriteBuffer();
}

// Can run more than once, as the destructor calls it again: a null result and an empty statistic
// are skipped.
void SuperpositionEntity::Delete()
{
    RegionalSuperposition& o = owner;
    if (result) {
        // The entry is released before the matrix is freed, so that the grid table does not refer
        // to freed memory. The bounds must still be those used for the allocation in Build.
        o.ReleaseGrid(gridIndex);
        o.free_matrix(result, o.firstRow, o.lastRow, 1, o.ncols, o.nrows);
        result = nullptr;
    }
    if (statistic) statistic->Finish();
    statistic.reset();
    zones.clear();
}
