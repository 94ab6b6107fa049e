#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/zone_record.h"
#include "meteo/superposition_block.h"

class RegionalSuperposition;
class zonalstatistic;

// The grids one cell of a superposition reads.
struct SuperpositionCellInputs {
    int pairCount = 0;                            // region and weight grid pairs used, 1..3
    std::array<const double*, 3> regionCode{};    // per pair: region code of the cell
    std::array<const double*, 3> regionWeight{};  // per pair: weight of that region at the cell
};

// Superposed value of one cell: for every pair whose region code is a region of the table,
// the inputs mixed with that region's weights, times the pair's weight at the cell.
// inputs[i]: value of input i at the cell; weights[i * stride + rank]: weight of input i in
// the region of that rank (stride: region count + 1).
inline double SuperposedValue(const SuperpositionCellInputs& cell, const RegionTable& regions, const double* inputs,
                              const double* weights, int stride, int inputCount)
{
    double result = 0.0;
    for (int p = 0; p < cell.pairCount; ++p) {
        const int rank = regions.RankOfValue(*cell.regionCode[static_cast<std::size_t>(p)]);
        if (rank == 0) continue;
        const double w = *cell.regionWeight[static_cast<std::size_t>(p)];
        for (int i = 0; i < inputCount; ++i) result += inputs[i] * weights[i * stride + rank] * w;
    }
    return result;
}

// One entity of the regional superposition: its result grid, registered under the entity's
// name, and its zonal statistics.
class cSuperposition {
public:
    // Builds the entity of a parsed block; throws the code of a failure (33 input grid
    // missing, 12 grid memory full, 17 a grid of the entity's name exists, statistics codes).
    cSuperposition(RegionalSuperposition& owner, const SuperpositionBlock& block);
    virtual ~cSuperposition();
    cSuperposition(const cSuperposition&) = delete;
    cSuperposition& operator=(const cSuperposition&) = delete;

    virtual void WriteResults();
    virtual void FlushStatistics();
    virtual void Compute(long hour, long day, long month, long year);
    virtual void Delete();

    const std::string& Name() const { return block.name; }
    double** ResultGrid() const { return result; }

private:
    void Build();
    void ComputeRows();

    RegionalSuperposition& owner;
    SuperpositionBlock block;
    std::vector<double**> inputGrids;                // borrowed, per input
    std::vector<double> weights;                     // input i, rank k at i * (regions + 1) + k
    std::array<double**, 3> regionGrids{}, weightGrids{};  // borrowed pairs; null when absent
    int pairCount = 0;
    double** result = nullptr;  // own rows, columns 1..ncols
    int gridIndex = 0;
    std::vector<ZoneRecord> zones;
    std::unique_ptr<zonalstatistic> statistic;
    long year = 0, month = 0, day = 0, hour = 0;
};
