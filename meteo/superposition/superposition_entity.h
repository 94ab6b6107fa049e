#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/zone_record.h"
#include "meteo/superposition/superposition_block.h"

class RegionalSuperposition;
class ZonalStatistic;

// The rows of the grids one row of a superposition reads.
struct SuperpositionRow {
    static constexpr int MostPairs = 3;
    int pairCount = 0;                                    // region and weight grid pairs used, 0..3
    std::array<const double*, MostPairs> regionCode{};    // per pair: region codes of the row
    std::array<const double*, MostPairs> regionWeight{};  // per pair: weights of those regions
    const double* const* inputs = nullptr;                // per input: its row
    int inputCount = 0;
};

// Superposed value of cell c of a row: for every pair whose region code is a region of the
// table, the inputs mixed with that region's weights, times the pair's weight at the cell.
// weights[i * stride + rank]: weight of input i in the region of that rank (stride: region
// count + 1). Inputs > 0 fixes the number of inputs for the compiler; 0 takes row.inputCount.
template <int Inputs = 0>
inline double SuperposedValue(const SuperpositionRow& row, int c, const RegionTable& regions,
                              const double* weights, int stride)
{
    const int inputCount = Inputs > 0 ? Inputs : row.inputCount;
    double result = 0.0;
    for (int p = 0; p < row.pairCount; ++p) {
        const int rank = regions.RankOfValue(row.regionCode[static_cast<std::size_t>(p)][c]);
        if (rank == 0) continue;
        const double w = row.regionWeight[static_cast<std::size_t>(p)][c];
        for (int i = 0; i < inputCount; ++i) result += row.inputs[i][c] * weights[i * stride + rank] * w;
    }
    return result;
}

// One entity of the regional superposition: its result grid, registered under the entity's
// name, and its zonal statistics.
class SuperpositionEntity {
public:
    // Builds the entity of a parsed block; throws the code of a failure (33 input grid
    // missing, 12 grid memory full, 17 a grid of the entity's name exists, statistics codes).
    SuperpositionEntity(RegionalSuperposition& owner, const SuperpositionBlock& block);
    virtual ~SuperpositionEntity();
    SuperpositionEntity(const SuperpositionEntity&) = delete;
    SuperpositionEntity& operator=(const SuperpositionEntity&) = delete;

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
    std::vector<double**> inputGrids;                      // borrowed, per input
    std::vector<double> weights;                           // input i, rank k at i * (regions + 1) + k
    std::array<double**, 3> regionGrids{}, weightGrids{};  // borrowed pairs; null when absent
    int pairCount = 0;
    double** result = nullptr;  // own rows, columns 1..ncols
    int gridIndex = 0;
    std::vector<ZoneRecord> zones;
    std::unique_ptr<ZonalStatistic> statistic;
    long year = 0, month = 0, day = 0, hour = 0;
};
