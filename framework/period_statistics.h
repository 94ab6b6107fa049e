#pragma once
#include <cstdint>

#include "framework/output_cells.h"

// Cell loops of the per-step output: OpenMP loops over the rows of an entry that visit the
// valid cells (or the other cells) run by run. A value equal to nodata never enters a sum,
// a count, an extreme or a vegetation-period accumulator.
namespace period_statistics {

// Values added per cell since the period began, one row of ncols+1 counters per row of the
// entry from firstRow on.
struct PeriodCounts {
    std::uint32_t* values = nullptr;
    long firstRow = 0;
    long stride = 0;
    std::uint32_t* Row(long r) const { return values + (r - firstRow) * stride; }
};

// The statistics one call updates; a null grid is not kept.
struct Accumulators {
    double** sum = nullptr;
    PeriodCounts counts;  // kept with sum when values is set
    double** minimum = nullptr;
    double** maximum = nullptr;
};

// Valid cells of grid take level `level` of their stack cell.
void CopyStackLevel(const OutputCells& cells, RowSpan rows, double** grid, double*** stack, int level);

// The other cells of the column ranges of target take value.
void FillOtherCells(const OutputCells& cells, RowSpan rows, double** target, double value);

// Valid cells of target take the value of grid (the first values of a minimum or maximum).
void CopyValidCells(const OutputCells& cells, RowSpan rows, double** grid, double** target);

// Adds every value of grid that is not nodata to the sums (and counts one more value) and
// lowers or raises the minimum and maximum; an extreme that is still nodata takes the value.
void Accumulate(const OutputCells& cells, RowSpan rows, double** grid, double nodata, const Accumulators& into);

// Turns the period's sums into the values to write: the sum, or with mean the sum divided by
// the number of values added; nodata where no value was added.
void FinishPeriod(const OutputCells& cells, RowSpan rows, double** sum, const PeriodCounts& counts, bool mean,
                  double nodata);

// Valid cells of target become value.
void SetValidCells(const OutputCells& cells, RowSpan rows, double** target, double value);

// Vegetation period: adds the value of grid to the accumulator where VegetationStart is not
// negative and VegetationStop not positive (also a nodata stop that is not positive)
// and neither the value nor the accumulator is nodata.
void AccumulateVegetation(const OutputCells& cells, RowSpan rows, double** grid, double** start, double** stop,
                          double** accumulator, double nodata);

// Divides the accumulator by VegetationDuration; nodata where the duration is not positive.
void VegetationMean(const OutputCells& cells, RowSpan rows, double** accumulator, double** duration,
                    double nodata);

}  // namespace period_statistics
