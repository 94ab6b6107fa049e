// The yearly change of a glacier cell's snow into firn and of deep snow into new glacier.
#include "snow/glacier_yearly.h"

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
