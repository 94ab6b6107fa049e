#pragma once
// Per-cell terms of the snow model's statistics: the change of a cell's glacier mass balance
// over a step and its record of a snow tracer. Plain functions.
#include <vector>

#include "framework/zone_record.h"
#include "framework/zone_sums.h"

// What a step adds to a cell's glacier mass balance [mm]: snowfall and rainfall in, the snow
// melt of the glacier part and the firn and ice melt out, the snow the slides brought
// (deposition + mobile mass - input mass, 0 without slides) in and the glacier part's
// sublimation (0 without its grid) out.
double GlacierMassBalanceChange(double snowfall, double rainfall, double glacierSnowMelt, double firnMelt,
                                double iceMelt, double slideGain, double glacierSublimation);

// Adds a snow-covered cell to the zone record of a tracer: concentration C, area weight A and
// snow water M [mm]. An evaporating tracer is weighted by the snow water, any other by area.
void AddSnowTracerRecord(ZoneRecord& zone, bool evaporating, double concentration, double area, double snowWater);

// Per subbasin 1..subbasinCount, the sums that feed the glacier runoff: the cells' weights
// (n), their area weights (RelCellSum) and the area-weighted ice, firn and snow-on-ice melt of
// the glacier part of every cell (the rest of a cell counting 0). Added cell by cell in raster
// order; with several processes process 0 adds them again in that order, so the glacier runoff
// and its statistic do not depend on the number of processes. The weights do not change in a
// run: they are added in the first step only, and each further step adds the glacier cells.
class GlacierMeltSums {
public:
    explicit GlacierMeltSums(int subbasinCount);
    GlacierMeltSums(const GlacierMeltSums&) = delete;
    GlacierMeltSums& operator=(const GlacierMeltSums&) = delete;

    // A new step: the melt sums 0; true while the weights are still to be added.
    bool BeginStep()
    {
        melt.Reset();
        addingWeights = !weightsSummed;
        if (addingWeights) weights.Reset();
        return addingWeights;
    }
    // A cell of subbasin s in row: weight 1 and area weight area (while BeginStep says so).
    void AddWeight(int row, int s, double area) { weights.Add(row, s, 1.0, 0.0, area); }
    // The melt of a cell's glacier part, each already multiplied by the area weight and the
    // glacier share (mm).
    void AddMelt(int row, int s, double ice, double firn, double snow) { melt.Add(row, s, firn, ice, snow); }
    // Collective: the sums of all processes' cells on process 0.
    void SumOnProcessZero();

    double N(int s) const { return weightRecords[static_cast<std::size_t>(s)].n; }
    double RelCellSum(int s) const { return weightRecords[static_cast<std::size_t>(s)].RelCellSum; }
    double Ice(int s) const { return meltRecords[static_cast<std::size_t>(s)].sx; }
    double Firn(int s) const { return meltRecords[static_cast<std::size_t>(s)].n; }
    double Snow(int s) const { return meltRecords[static_cast<std::size_t>(s)].RelCellSum; }

private:
    // Per subbasin 0..subbasinCount: the weights (n, -, area weights) and the three melt sums
    // (firn, ice, snow on ice).
    std::vector<ZoneRecord> weightRecords, meltRecords;
    ZoneSums weights, melt;
    bool addingWeights = false, weightsSummed = false;
};
