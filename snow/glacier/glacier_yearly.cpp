// The yearly change of a glacier cell's snow into firn and of deep snow into new glacier.
#include "snow/glacier/glacier_yearly.h"

#include <algorithm>

bool LastStepOfDay(double hour, double intervalMinutes, double shiftHours)
{
    constexpr double MinutesPerDay = 1440.0;
    // A daily step is the last of its day whatever hour it is stamped with.
    if (intervalMinutes >= MinutesPerDay) return true;
    return hour + (intervalMinutes + shiftHours) / 60.0 > 24.001;
}

double MoveExcessSnowToGlacier(CellSnowPacks p, double K, double maxPack)
{
    if (!p.TG || !(p.T > maxPack) || !(K > 0.0)) return 0.0;
    const double e = p.T - maxPack;
    const double ratio = (1.0 - K) / K;
    const double solidShare = p.S * e / p.T, liquidShare = p.L * e / p.T;
    *p.TG += ratio * e;
    *p.SG += ratio * solidShare;
    *p.LG += ratio * liquidShare;
    p.T -= e;
    p.S -= solidShare;
    p.L -= liquidShare;
    return e;
}

double AgeFirnColumn(double* column, int levels, double fresh)
{
    double sum = 0.0;
    for (int j = levels - 1; j >= 1; --j) {
        column[j + 1] = column[j];
        sum += column[j + 1];
    }
    if (levels >= 1) column[1] = fresh;
    column[0] = sum + fresh;
    return column[0];
}

double NewFirnColumn(double* column, int levels, double fresh)
{
    for (int j = 2; j <= levels; ++j) column[j] = 0.0;
    if (levels >= 1) column[1] = fresh;
    column[0] = fresh;
    return fresh;
}

namespace {
double Share(double k)
{
    return k > 0.0 ? std::min(k, 1.0) : 0.0;  // nodata and negative shares: no glacier
}

double FirnLevel(double v)
{
    return v > 0.0 ? v : 0.0;
}
}  // namespace

bool CarryWaterOverShareChange(CellSnowPacks p, double* firn, int levels, double K, double Knew)
{
    const double k0 = Share(K), k1 = Share(Knew);
    if (k0 == k1) return false;
    const int first = levels >= 1 ? 1 : 0;
    double F = 0.0;
    for (int j = first; j <= levels; ++j) {
        firn[j] = FirnLevel(firn[j]);
        F += firn[j];
    }
    double none = 0.0;
    double& TG = p.TG ? *p.TG : none;
    double& LG = p.LG ? *p.LG : none;
    double& SG = p.SG ? *p.SG : none;
    if (k1 > k0) {
        // The glacier part's depths spread over the larger part; the gained area's snow
        // becomes the youngest firn.
        const double keep = k0 / k1, gained = (k1 - k0) / k1;
        TG *= keep;
        LG *= keep;
        SG *= keep;
        for (int j = first; j <= levels; ++j) firn[j] *= keep;
        firn[first] += gained * p.T;
        if (k1 >= 1.0) p.T = p.L = p.S = 0.0;
    } else {
        // The lost area's glacier snow and firn join the snow of the rest of the cell.
        const double lost = k0 - k1, rest = 1.0 - k1;
        p.T = ((1.0 - k0) * p.T + lost * (TG + F)) / rest;
        p.L = ((1.0 - k0) * p.L + lost * LG) / rest;
        p.S = p.T - p.L;
        if (k1 <= 0.0) {
            TG = LG = SG = 0.0;
            for (int j = first; j <= levels; ++j) firn[j] = 0.0;
        }
    }
    F = 0.0;
    for (int j = first; j <= levels; ++j) F += firn[j];
    firn[0] = F;
    return true;
}
