/*
 * Computes how water and its tracers pass through one channel; the only state kept between calls
 * is in the arrays the caller hands in. SolveManning gives velocity and depth of a section, and
 * SubChannelCount turns the slowest and fastest travel times into a number of sub-channels. In a
 * step TranslateSubChannel comes first and shifts water through a register; what leaves it goes to
 * StoreSubChannel, which damps it in two storages. The small helpers fix the units and the result
 * for an empty volume.
 */
#include "routing/channels/channel_kernels.h"

#include <algorithm>
#include <climits>
#include <cmath>

double SolveManning(double Q, double width, double& h, double& R, double& v, double M,
                    double sqrtSlope, double tolerance, int maxIterations, int* iterations)
{
    int count = 0;
    double next = 0.0;
    double change = 0.0;
    do {
        // The starting velocity has to be above 0: with v = 0 the area, depth and next velocity
        // all become 0, the change is 0 and the loop ends after one pass with a dry section.
        const double A = v > 0.0 ? Q / v : 0.0;
        h = A / width;
        const double perimeter = 2.0 * h + width;
        if (perimeter > 0.0) {
            R = A / perimeter;
            next = R > 0.0 ? M * std::pow(R, 0.66667) * sqrtSlope : 0.0;
        } else {
            R = 0.0;
            next = 0.0;
        }
        change = std::fabs(v - next);
        // h and R come from the velocity before this update, so on return they lag v by one
        // iteration.
        v = next;
        ++count;
    } while (count < maxIterations && change > tolerance);
    if (iterations) *iterations = count;
    return next;
}

double CubicMetersToMillimeters(double Q, double area, double dtMinutes)
{
    // 1 m3/s is 60 m3 per minute, which over 1 km2 is 0.06 mm. For example 10 m3/s over 100 km2 in
    // 60 min gives 10 * 0.06 * 60 / 100 = 0.36 mm.
    return Q * 0.06 * dtMinutes / area;
}

double MillimetersToCubicMeters(double q, double area, double dtMinutes)
{
    return q * area * 16.6666667 / dtMinutes;
}

double MixConcentration(double c1, double c2, double V1, double V2)
{
    const double volume = std::fabs(V1) + std::fabs(V2);
    if (volume == 0.0) return 0.0;
    return (c1 * std::fabs(V1) + c2 * std::fabs(V2)) / volume;
}

double ConcentrationAfterLoss(double c, double V, double loss)
{
    if (V == loss) return 0.0;
    return c * V / (V - loss);
}

double MaxOfSubIntervals(const double* values, int nsub)
{
    double largest = values[1];
    for (int k = 2; k <= nsub; ++k) largest = std::max(largest, values[k]);
    return largest;
}

double DecayOverTravelTime(int d, double dtMinutes, int nsub, double halfLife)
{
    if (!(halfLife > 0.0)) return 1.0;
    // 1.442695041111 is about 1 / ln 2, so one half-life of travel gives 0.5: d = 24 at dtMinutes
    // = 60 and nsub = 1 is one day.
    return std::exp(-(d * dtMinutes / nsub / 60.0 / 24.0) / (halfLife * 1.442695041111));
}

long SubChannelCount(double tSlowest, double tFastest, double dtMinutes)
{
    const double step = dtMinutes / 60.0;
    if (!std::isfinite(tSlowest) || !std::isfinite(tFastest)) return -1;
    if (tSlowest <= tFastest + step) return 1;
    // Start near the closed form and walk to the smallest J that satisfies the rule itself.
    const double estimate = std::floor((tSlowest - tFastest) / step) - 1.0;
    if (!(estimate < static_cast<double>(INT_MAX))) return -1;
    // With tSlowest 10 h, tFastest 2 h and a 1 h step the estimate is 7. 10/7 exceeds 2/7 + 1
    // while 10/8 equals 2/8 + 1, so the result is 8.
    long J = std::max(2L, static_cast<long>(estimate));
    while (J > 2 && tSlowest / (J - 1) <= tFastest / (J - 1) + step) --J;
    while (!(tSlowest / J <= tFastest / J + step)) {
        if (++J > INT_MAX) return -1;
    }
    return J;
}

namespace {

// Re-samples count old values (water volumes and tracer masses) starting at first onto
// newCount positions from first: new position k takes the part of every old position that
// its interval [k, k+1) * count / newCount covers. Both counts are above 0.
void Resample(double* const* reg, int tracers, int first, int count, int newCount, double* scratch)
{
    // New positions overlay the old ones in reg, so old water and masses go to scratch before
    // anything is written.
    double* water = scratch;
    for (int x = 0; x < count; ++x) water[x] = reg[0][first + x];
    for (int t = 1; t <= tracers; ++t) {
        double* mass = scratch + static_cast<long>(t) * count;
        for (int x = 0; x < count; ++x) mass[x] = reg[t][first + x] * water[x];
    }
    // Old position i covers [i*newCount, (i+1)*newCount), new position k [k*count, (k+1)*count).
    const long long oldWidth = newCount, newWidth = count;
    for (int k = 0; k < newCount; ++k) {
        // Integer bounds make the overlaps of one old position add up to exactly oldWidth, so no
        // water is lost. Old water 3, 6 onto three positions: the intervals [0,2), [2,4), [4,6)
        // take 2, 1 + 2 and 4, again 9 in total.
        const long long from = k * newWidth, to = from + newWidth;
        double volume = 0.0;
        for (int t = 1; t <= tracers; ++t) reg[t][first + k] = 0.0;
        for (long long i = from / oldWidth; i < count && i * oldWidth < to; ++i) {
            const long long overlap = std::min(to, (i + 1) * oldWidth) - std::max(from, i * oldWidth);
            const double part = static_cast<double>(overlap) / static_cast<double>(oldWidth);
            volume += water[i] * part;
            for (int t = 1; t <= tracers; ++t)
                reg[t][first + k] += scratch[static_cast<long>(t) * count + i] * part;
        }
        reg[0][first + k] = volume;
        for (int t = 1; t <= tracers; ++t)
            reg[t][first + k] = volume != 0.0 ? reg[t][first + k] / volume : 0.0;
    }
}

}  // namespace

void TranslateSubChannel(SubChannelRegister r, double* const* inflow, int tracers, int nsub,
                         int delta, const double* decay, double* scratch)
{
    const int first = r.base + nsub + 1;  // first position of the water in transit
    const int write = first + delta;
    // A step leaves endIndex at first + delta - 1, so stored is the previous step's travel time.
    // The clamp keeps it within the block.
    const int stored = std::clamp(r.endIndex - first + 1, 0, r.blockLength - nsub);

    double spillWater = 0.0;
    double spillMass[10] = {};
    if (stored != delta) {
        if (delta > 0 && stored > 0) {
            Resample(r.reg, tracers, first, stored, delta, scratch);
        } else if (delta > 0) {
            for (int t = 0; t <= tracers; ++t) std::fill(r.reg[t] + first, r.reg[t] + write, 0.0);
        } else {
            // No travel time left: the water in transit leaves with this step's inflow.
            for (int x = first; x < first + stored; ++x) {
                spillWater += r.reg[0][x];
                for (int t = 1; t <= tracers; ++t) spillMass[t] += r.reg[t][x] * r.reg[0][x];
            }
        }
    }

    for (int t = 0; t <= tracers; ++t)
        std::copy(inflow[t] + 1, inflow[t] + nsub + 1, r.reg[t] + write);
    if (stored > 0 && delta == 0) {
        for (int x = write; x < write + nsub; ++x) {
            const double water = r.reg[0][x] + spillWater / nsub;
            for (int t = 1; t <= tracers; ++t) {
                const double mass = r.reg[t][x] * r.reg[0][x] + spillMass[t] / nsub;
                r.reg[t][x] = water != 0.0 ? mass / water : 0.0;
            }
            r.reg[0][x] = water;
        }
    }

    const int last = r.base + r.blockLength;
    double* water = r.reg[0];
    // Ascending order is needed because source and target overlap. The reads reach nsub positions
    // past the block, into the tail that the inflow may have filled.
    for (int x = r.base + 1; x <= last; ++x) water[x] = water[x + nsub];
    for (int t = 1; t <= tracers; ++t) {
        double* values = r.reg[t];
        const double factor = decay[t];
        for (int x = r.base + 1; x <= last; ++x) values[x] = values[x + nsub] * factor;
    }
    r.endIndex = write - 1;
}

void StoreSubChannel(const double* const* translated, SubChannelStorages storages,
                     double* const* out, int tracers, int nsub, double share, double fh,
                     double fv)
{
    // With a steady inflow a storage gives back what it gets: for fh = 0.8, share = 0.25, x = 4
    // and a previous outflow of 3, main is 0.15 * 4 + 0.8 * 3 = 3.
    const double toMain = (1.0 - fh) * (1.0 - share), toFlood = (1.0 - fv) * share;
    for (int k = 1; k <= nsub; ++k) {
        const double x = translated[0][k];
        const double freshMain = toMain * x, keptMain = fh * storages.main[k];
        const double freshFlood = toFlood * x, keptFlood = fv * storages.flood[k];
        const double main = freshMain + keptMain, flood = freshFlood + keptFlood;
        for (int t = 1; t <= tracers; ++t) {
            double& cm = storages.mainConcentration[t][k];
            double& cf = storages.floodConcentration[t][k];
            cm = MixConcentration(translated[t][k], cm, freshMain, keptMain);
            cf = MixConcentration(translated[t][k], cf, freshFlood, keptFlood);
            out[t][k] = MixConcentration(cm, cf, main, flood);
        }
        storages.main[k] = main;
        storages.flood[k] = flood;
        out[0][k] = main + flood;
    }
}
