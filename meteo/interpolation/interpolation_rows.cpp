/*
 * Fills the process's own rows of the result grid for one step. PlanStep looks at the record once,
 * before the threads start, and decides whether the cells keep their values, share one value or go
 * through MethodValue cell by cell. Each value then passes scaling, scenario change and scaling
 * grid in that order before it is stored. Threads share the grids but write to separate rows;
 * their counters are summed by the reduction, and their warnings are gathered in separate lists
 * that are joined and sorted after the parallel region.
 */
#include "meteo/interpolation/interpolation_rows.h"

#include <algorithm>
#include <exception>

#include <omp.h>

namespace {

// The two texts differ by one blank after the colon. A RadiusWarning stores only the pointer, so a
// prefix has to be a text that outlives the pass, as a literal does.
constexpr const char* WarningIdw = "WARNING:  at x=";
constexpr const char* WarningBlend = "WARNING: at x=";

// What every computed cell of the step does.
enum class StepMode {
    Nothing,   // no value this step: cells keep theirs
    Constant,  // every cell takes the one value of the record
    Method,    // by the method
};

struct StepPlan {
    StepMode mode = StepMode::Method;
    double constant = 0.0;
    // The method takes a cell's value from the stations within the maximum distance alone
    // (inverse-distance weighting): the one value of the record reaches no other cell either,
    // whether one station gives it or many.
    bool withinReach = false;
};

// The defaults mean "by the method", so each early return without a change of mode leaves the
// decision to MethodValue.
StepPlan PlanStep(const InterpolationInputs& in)
{
    StepPlan plan;
    // These two methods take their values from the regression alone, so equal station values are
    // not looked at.
    if (in.method == 2 || in.method == 10) {
        if (in.RegressionMissing()) plan.mode = StepMode::Nothing;
        return plan;
    }
    if (!in.equalValues) return plan;
    const StationSet& s = in.stations[0];
    // Stations are numbered from 1, which leaves 0 free to mean "none found". With stations 1 and
    // 2 invalid and 3 valid, first becomes 3 and ends the loop.
    int first = 0;
    for (int i = 1; i <= s.count && first == 0; ++i)
        if (s.Valid(i)) first = i;
    if (first == 0) {
        plan.mode = StepMode::Nothing;
    } else if (in.method != 12) {
        // Method 12 stays out of this branch because its value also depends on the cell's
        // elevation, even when all stations report the same.
        plan.mode = StepMode::Constant;
        plan.constant = s.value[first];
        // Without a regression, methods 3 and 11 fall back to plain inverse-distance weighting in
        // MethodValue, so the limit of method 1 holds for them too.
        plan.withinReach = in.method == 1 || ((in.method == 3 || in.method == 11) && in.RegressionMissing());
    }
    return plan;
}

// Raw value of cell (r, c) by the method; a cell without a station within reach is noted.
double MethodValue(const InterpolationInputs& in, const CellGrids& g, int r, int c, double* scratch,
                   bool radiusWarning, std::vector<RadiusWarning>& warnings)
{
    const double mx = g.coordX[r][c], my = g.coordY[r][c], ix = g.idwX[r][c], iy = g.idwY[r][c];
    const double nd = in.gridNodata, N = in.nodataBound;
    // A null prefix, as the spline methods pass it, suppresses the warning; the value is returned
    // either way.
    auto idw = [&](const char* prefix) {
        const double w = g.idwWeights ? g.idwWeights->Value(in, scratch, r, c, mx, my, ix, iy)
                                      : in.Idw(scratch, mx, my, ix, iy);
        if (prefix && radiusWarning && w < -N) warnings.push_back({r, c, ix, iy, prefix});
        return w;
    };
    switch (in.method) {
        case 1: return idw(WarningIdw);
        case 2:
        case 10: return RegressionValue(in.regression, N, nd, mx, my, g.elevation[r][c]);
        case 3:
        case 11: {
            if (in.RegressionMissing()) return idw(WarningBlend);
            const double reg = RegressionValue(in.regression, N, nd, mx, my, g.elevation[r][c]);
            return in.Blend(reg, idw(WarningBlend));
        }
        case 4: return ThiessenValue(in.stations[0], scratch, mx, my);
        case 5:
            return BilinearValue(in.rotatedStations[0], in.lookup->at(r, c), in.idw, in.anisotropyRatio, scratch,
                                 ix, iy);
        // One set of corners serves both files, which works only while both describe the same
        // stations in the same order.
        case 6: {
            const LookupCorners& corners = in.lookup->at(r, c);
            const double a =
                BilinearValue(in.rotatedStations[0], corners, in.idw, in.anisotropyRatio, scratch, ix, iy);
            const double b =
                BilinearValue(in.rotatedStations[1], corners, in.idw, in.anisotropyRatio, scratch, ix, iy);
            return in.WithAltitude(a, b, g.elevation[r][c]);
        }
        case 7: {
            const double spline = g.spline[r][c];
            return spline == nd ? idw(nullptr) : spline;
        }
        case 8: {
            const double s1 = g.spline[r][c], s2 = g.secondSpline[r][c];
            // The second spline is the change per metre and the first the value at altitude 0: s2
            // = -0.006, s1 = 20 and an elevation of 1000 give 14.
            return (s1 == nd || s2 == nd) ? idw(nullptr) : s2 * g.elevation[r][c] + s1;
        }
        // The grid read in is already in the result array; returning its value sends it through
        // the same post-processing as a computed one.
        case 9: return g.result[r][c];
        case 12: return ThiessenLapseRateValue(in.stations[0], in.lapseRate, mx, my, g.elevation[r][c]);
        default: return in.Missing();
    }
}

// The record's one value at cell (r, c), missing where the plan asks for a station within the
// maximum distance and none is.
double ConstantValue(const StepPlan& plan, const InterpolationInputs& in, const CellGrids& g, int r, int c,
                     double* scratch)
{
    if (!plan.withinReach) return plan.constant;
    // The weighting runs only to learn whether a station is within reach; its value is dropped.
    const double reach = g.idwWeights
                             ? g.idwWeights->Value(in, scratch, r, c, g.coordX[r][c], g.coordY[r][c],
                                                   g.idwX[r][c], g.idwY[r][c])
                             : in.Idw(scratch, g.coordX[r][c], g.coordY[r][c], g.idwX[r][c], g.idwY[r][c]);
    return in.Valid(reach) ? plan.constant : in.Missing();
}

}  // namespace

RowPassReport InterpolateRows(const InterpolationInputs& in, const CellGrids& g, bool radiusWarning)
{
    const StepPlan plan = PlanStep(in);
    RowPassReport report;
    report.computed = plan.mode != StepMode::Nothing;
    // Station arrays start at 1, hence the extra element. The larger count is taken because method
    // 6 uses the same array for both files: 12 stations each give 13 elements.
    const int scratchSize = std::max(in.stations[0].count, in.stations[1].count) + 1;
    const double ownRank = g.rank, nd = in.gridNodata;

    // A list per thread lets MethodValue append without a lock.
    std::vector<std::vector<RadiusWarning>> threadWarnings(omp_get_max_threads());
    std::exception_ptr failure;
    long withoutValue = 0, neverValued = 0, outOfBounds = 0;
#pragma omp parallel reduction(+ : withoutValue, neverValued, outOfBounds)
    {
        try {
            std::vector<double> scratch(scratchSize);  // one per thread, for every row it takes
            std::vector<RadiusWarning>& warnings = threadWarnings[omp_get_thread_num()];
#pragma omp for schedule(runtime) nowait
            for (int r = g.firstRow; r <= g.lastRow; ++r) {
                double* row = g.result[r];
                for (int c = g.columnRanges[r][0]; c <= g.columnRanges[r][1]; ++c) {
                    // This test comes before the look at the mode, so foreign cells are set to
                    // nodata even in a step that computes nothing.
                    if (g.zone[r][c] == nd || g.mpiRegions[r][c] != ownRank ||
                        (g.masterUnits && g.masterUnits[r][c] == nd)) {
                        row[c] = nd;
                        continue;
                    }
                    if (plan.mode == StepMode::Nothing) {
                        if (row[c] == nd) ++neverValued;
                        continue;
                    }
                    double value = plan.mode == StepMode::Constant
                                       ? ConstantValue(plan, in, g, r, c, scratch.data())
                                       : MethodValue(in, g, r, c, scratch.data(), radiusWarning, warnings);
                    // No station within reach: the cell keeps its value (a read grid keeps its own).
                    if (!in.Valid(value) && in.method != 9) {
                        ++withoutValue;
                        if (row[c] == nd) ++neverValued;
                        continue;
                    }
                    value = ScaleAndLimit(value, in.post);
                    if (in.scenario.Active())
                        value = ApplyScenario(
                            value, ScenarioValue(in.scenario, r, c, g.coordX[r][c], g.coordY[r][c]), in.scenario);
                    if (g.scalingGrid) value *= g.scalingGrid[r][c];
                    // Both changes come after ScaleAndLimit and can push a value out of bounds
                    // again. With an upper bound of 100, 98 times a grid factor of 1.1 is 107.8:
                    // the cell gets 100 and is counted.
                    if (in.scenario.Active() || g.scalingGrid) {
                        const double bounded = WithinPhysicalBounds(value, in.post);
                        if (bounded != value) ++outOfBounds;
                        value = bounded;
                    }
                    row[c] = value;
                }
            }
        } catch (...) {
#pragma omp critical
            failure = std::current_exception();
        }
    }
    // Rethrown only once all threads have ended; if several failed, the last one stored is
    // reported.
    if (failure) std::rethrow_exception(failure);
    report.cellsWithoutValue = withoutValue;
    report.cellsNeverValued = neverValued;
    report.cellsKeptWithinBounds = outOfBounds;

    for (auto& w : threadWarnings) report.warnings.insert(report.warnings.end(), w.begin(), w.end());
    // Which thread took which row depends on the schedule; sorting makes the order independent of
    // it. A cell adds at most one warning, so there are no ties.
    std::sort(report.warnings.begin(), report.warnings.end(), [](const RadiusWarning& a, const RadiusWarning& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    return report;
}
