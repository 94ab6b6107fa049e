#pragma once
// Per-cell terms of the snow model's statistics: the glacier share of a cell, the change of
// its glacier mass balance over a step and its record of a snow tracer. Plain functions.
#include <vector>

#include "framework/zone_record.h"
#include "framework/zone_sums.h"

// Glacier share of a cell, the glacier grid's value clamped to 0..1 (nodata and NaN give 0).
double GlacierShareOfCell(double fraction);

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
// and its statistic do not depend on the number of processes.
class GlacierMeltSums {
public:
    explicit GlacierMeltSums(int subbasinCount);
    GlacierMeltSums(const GlacierMeltSums&) = delete;
    GlacierMeltSums& operator=(const GlacierMeltSums&) = delete;

    // A new step: every sum 0.
    void Reset() { sums.Reset(); }
    // A cell of subbasin s in row: weight 1, area weight area and its glacier part's melt,
    // each already multiplied by the area weight and the glacier share (mm).
    void AddCell(int row, int s, double area, double ice, double firn, double snow)
    {
        sums.Add(row, s, 1.0, ice, area);
        sums.Add(row, firnBlock + s, 0.0, firn, 0.0);
        sums.Add(row, snowBlock + s, 0.0, snow, 0.0);
    }
    // A cell without glacier: weight 1 and area weight area, no melt.
    void AddCell(int row, int s, double area) { sums.Add(row, s, 1.0, 0.0, area); }
    // Collective: the sums of all processes' cells on process 0.
    void SumOnProcessZero() { sums.SumOnProcessZero(); }

    double N(int s) const { return records[static_cast<std::size_t>(s)].n; }
    double RelCellSum(int s) const { return records[static_cast<std::size_t>(s)].RelCellSum; }
    double Ice(int s) const { return records[static_cast<std::size_t>(s)].sx; }
    double Firn(int s) const { return records[static_cast<std::size_t>(firnBlock + s)].sx; }
    double Snow(int s) const { return records[static_cast<std::size_t>(snowBlock + s)].sx; }

private:
    // Three blocks of records 0..subbasinCount: weights and ice melt, firn melt, snow-on-ice melt.
    const int firnBlock, snowBlock;  // index of the firn and snow-on-ice records of subbasin 0
    std::vector<ZoneRecord> records;
    ZoneSums sums;
};
