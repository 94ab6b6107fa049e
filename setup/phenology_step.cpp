// Dynamic phenology, once a day: the start of the season, the per-cell fix-point days and
// the leaf fall of land uses of methods 3 to 6 follow the daily mean temperature of each
// cell, through forcing units above a base temperature and the chilling of the past winter.
#include <algorithm>
#include <cmath>

#include "framework/grid_memory.h"
#include "setup/model_settings.h"
#include "setup/landuse_grid_cells.h"

namespace {

constexpr double StressCeiling = 150.0;  // root-zone value at which the stress factor is 1
constexpr int ColdDaysToLeafFall = 5;

// Forcing units of a day with mean temperature t above the base temperature.
double ForcingUnits(double t, double base)
{
    return t > base ? 28.4 / (1.0 + std::exp(-0.185 * (t - base - 18.4))) : 0.0;
}

// Chilling units of a day: a triangle over low..optimum..high temperatures.
double ChillingUnits(double t, double low, double optimum, double high)
{
    if (t <= low) return 0.0;
    if (t <= optimum) return t < high ? (t - low) / (optimum - low) : 0.0;
    return t < high ? (t - high) / (optimum - high) : 0.0;
}

// The cell's state of one layer, referring into the phenology grids.
struct CellState {
    double& forcing;
    double& start;
    double& chilling;
    double& threshold;
    double* q;       // fix-point days, levels 0..levels; null without them
    int levels;
    double nodata;
    double* leafFall;   // null without the grid
    double* coldDays;   // level 0 of the 7-day mean's stack
    bool& coldDayCounted;  // the counter has taken this day already (one counter per cell)
    double movingAverage;  // nodata: no daily mean in the last seven days
    bool temperatureKnown; // the day's mean exists; without it no units are summed

    // The fix point whose interval holds day d.
    int CurrentFixPoint(int d) const
    {
        if (d <= q[1] || q[1] <= 0.0) return 1;
        int i = 2;
        while (i <= levels && !(d <= q[i] || q[i] <= 0.0) && i + 1 <= levels && q[i + 1] != nodata) ++i;
        return std::min(i, levels);
    }
    void SetDay(int level, double day) const
    {
        if (q && level >= 0 && level <= levels) q[level] = day;
    }
    // A new season: no leaf fall yet, and no cold day counted toward it.
    void ResetLeafFall() const
    {
        if (leafFall) *leafFall = 0.0;
        if (coldDays) *coldDays = 0.0;
    }
    void ResetFixPoints(const LanduseEntry& e) const
    {
        for (int t = 1; q && t <= std::min(e.FixPointCount, levels); ++t) q[t] = e.JulDays[t];
    }
    // A start of the season on day d moves the current fix point and the next to it.
    void StartSeason(const LanduseEntry& e, int d) const
    {
        start = d;
        if (!q) return;
        const int i = CurrentFixPoint(d);
        SetDay(i, d);
        if (i + 1 <= e.FixPointCount) SetDay(i + 1, d + e.JulDays[i + 1]);
    }
};

void Rule1(const LanduseEntry& e, CellState& s, int d, double t, double stress)
{
    if (s.start < 0.0 && d >= e.DP1_t1_dorm) {
        if (s.temperatureKnown) s.forcing += ForcingUnits(t, e.DP1_T_Bf) * stress;
        if (s.forcing > e.FStar) {
            s.start = d;
            if (e.method == 6) s.StartSeason(e, d);
        }
    }
    if (d == e.JDReset_TStart) {
        s.forcing = 0.0;
        s.start = -1.0;
        s.ResetLeafFall();
        s.ResetFixPoints(e);
    }
}

void Rule2(const LanduseEntry& e, CellState& s, int d, double t, double stress)
{
    if (s.start < 0.0 && d >= e.DP2_t1_dorm) {
        if (s.temperatureKnown) s.forcing += ForcingUnits(t, e.DP2_T_Bf) * stress;
        if (s.forcing > s.threshold) s.start = d;
    }
    if (s.temperatureKnown && (d >= e.DP2_t0_dorm || d < e.DP2_t1_dorm)) s.chilling += ChillingUnits(t, e.DP2_Offset_1, e.DP2_T_Bc, e.DP2_Offset_2);
    if (d == e.JDReset_TStart) {
        s.forcing = 0.0;
        s.start = -1.0;
    }
    if (d == e.DP2_t0_dorm - 1) s.chilling = 0.0;
    if (d == e.DP2_t1_dorm - 1) s.threshold = e.DP2_Par_a * std::exp(e.DP2_Par_b * s.chilling);
}

void Rule3(const LanduseEntry& e, CellState& s, int d, double t, double stress)
{
    const int n = std::min(e.FixPointCount, s.levels);
    const int i = s.CurrentFixPoint(d);
    if (i <= n && e.JulDays[i] <= d && e.ForcingThreshold[i] > 0.0) {
        s.SetDay(i, e.JulDays[i]);
        s.SetDay(0, e.ForcingThreshold[i]);
    }
    if (s.temperatureKnown) s.forcing += std::max(t - e.DP1_T_Bf, 0.0) * stress;
    if (s.q[i] < 0.0) {
        const double threshold = i <= n ? e.ForcingThreshold[i] : -1.0;
        if (threshold <= s.forcing) {
            s.SetDay(i, d);
            s.SetDay(0, threshold);
        }
    }
    if (d == 1) {
        s.forcing = 0.0;
        s.SetDay(0, 0.0);
        for (int k = 1; k <= n; ++k)
            s.SetDay(k, e.ForcingThreshold[k] < 0.0 || e.JulDays[k] < 2 ? e.JulDays[k] : -1.0);
    }
}

void Rule4(const LanduseEntry& e, CellState& s, int d, double t, double stress)
{
    if (s.start < 0.0 && d >= e.DP4_t1_dorm) {
        if (s.temperatureKnown) s.forcing += (t >= e.DP4_T1 ? t - e.DP4_T1 : 0.0) * stress;
        if (s.forcing > s.threshold) s.StartSeason(e, d);
    }
    if (s.temperatureKnown && (d >= e.DP4_t0_dorm || s.start < 0.0) && t <= e.DP4_T0) s.chilling += 1.0;
    if (d == e.JDReset_TStart) {
        s.forcing = 0.0;
        s.start = -1.0;
        s.ResetLeafFall();
        s.ResetFixPoints(e);
    }
    if (d == e.DP4_t0_dorm - 1) s.chilling = 0.0;
    if (d >= e.DP4_t1_dorm - 1 && s.start < 0.0)
        s.threshold = s.chilling > 0.0 ? e.DP4_Par_a + e.DP4_Par_b * std::log(s.chilling) : e.DP4_Par_a;
    if (!(d >= e.DP4_t_xs1 && s.leafFall && *s.leafFall <= 0.0 && s.start > 0.0)) return;
    if (s.coldDays && !s.coldDayCounted && s.movingAverage != s.nodata) {
        *s.coldDays = s.movingAverage >= e.DP4_T_xylstop ? 0.0 : *s.coldDays + 1.0;
        s.coldDayCounted = true;
    }
    const int n = std::min(e.FixPointCount, s.levels);
    const int j = e.DP4_SPSLF;
    const double tableDay = j >= 0 && j <= e.FixPointCount ? e.JulDays[j] : -1.0;
    const bool coldEnough = s.coldDays && *s.coldDays >= ColdDaysToLeafFall;
    if (!coldEnough && d < tableDay) return;
    if (s.q && j >= 1 && j <= n) {
        if (j < n) s.q[j + 1] += d - s.q[j];  // the next fix point keeps its distance
        s.q[j] = d;
        for (int k = 1; k < j; ++k)
            if (s.q[k] > d || s.q[k] < 0.0 || s.q[k] < s.q[k - 1]) s.q[k] = d - 1;
    }
    *s.leafFall = d;
}

}  // namespace

void ModelSettings::PhenologyStep(int dayOfYear, int layers)
{
    const LanduseParameterGrids& p = landuseParameters;
    const int d = dayOfYear;
    const int count = landuseTable[0].code;
    for (int l = 1; l <= count; ++l) {
        LanduseEntry& e = landuseTable[l];
        if ((e.method == 4 && e.DP2_t0_dorm == d) || (e.method == 6 && e.DP4_t0_dorm == d)) e.StartLimitFlag = false;
    }
    double** zone = gridMemory[1].grid;
    const double rank = mpiRank;
    const int lastOwnRow = rowColumnRanges ? lastRow : firstRow - 1;
#pragma omp parallel for schedule(runtime) if (lastOwnRow - firstRow >= landuse_grid_cells::MinimumParallelRows)
    for (int r = firstRow; r <= lastOwnRow; ++r) {
        const int last = std::min(ncols, rowColumnRanges[r][1]);
        for (int c = std::max(1, rowColumnRanges[r][0]); c <= last; ++c) {
            if (!(zone[r][c] > nodata) || (MPIRegions && MPIRegions[r][c] != rank)) continue;
            const double t = p.temperatureAverage[r][c];
            bool coldDayCounted = false;
            for (int k = 1; k <= layers; ++k) {
                const double value = landuseLayers[k][r][c];
                if (!(value >= 1.0 && value < count + 1.0)) continue;
                const LanduseEntry& e = landuseTable[static_cast<int>(value)];
                if (e.method < 3 || e.method > 6) continue;
                double stress = 1.0;
                if (e.StressFactorDynPhen > 0.0) {
                    const double h = p.meanTheta ? p.meanTheta[r][c] : 0.0;
                    const double g = p.meanTheta && h >= e.HReduDry ? (h - e.HReduDry) / (StressCeiling - e.HReduDry) : 0.0;
                    stress = 1.0 + e.StressFactorDynPhen * g;
                }
                CellState s{p.forcingSum.grids[k][r][c],
                            p.phenologyStart.grids[k][r][c],
                            p.chillingSum.grids[k][r][c],
                            p.forcingThreshold.grids[k][r][c],
                            p.startTimes.empty() ? nullptr : p.startTimes[k][r][c],
                            p.maxFixPoints,
                            nodata,
                            p.leafFallDay ? &p.leafFallDay[r][c] : nullptr,
                            p.movingAverageStack ? &p.movingAverageStack[r][c][0] : nullptr,
                            coldDayCounted,
                            p.movingAverage ? p.movingAverage[r][c] : 0.0,
                            t != nodata};
                if (e.method == 3 || e.StartLimitFlag)
                    Rule1(e, s, d, t, stress);
                else if (e.method == 4)
                    Rule2(e, s, d, t, stress);
                else if (e.method == 5 && s.q)
                    Rule3(e, s, d, t, stress);
                else if (e.method == 6)
                    Rule4(e, s, d, t, stress);
            }
        }
    }
}
