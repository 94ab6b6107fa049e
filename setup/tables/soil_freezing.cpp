// Freezing curves of a soil layer: liquid water in frozen soil is treated like water held at
// the suction f*|T|. The tables are built once at start-up; the per-cell operations only
// read the entry.
#include <algorithm>
#include <cmath>

#include "setup/tables/soil_entry.h"

namespace {

constexpr double IceReferenceTemperature = -20.0;  // degC at which ice takes the value d

// Lower element of the interval holding the position y of a table with elements 0..n; y
// below 0 takes the first interval, y at or beyond n (or not a number) the last.
int LowerElement(double y, int n)
{
    // The range is tested on the double before the cast, because converting a value that is too
    // large for int, or not a number, is undefined.
    const double whole = std::trunc(y);
    if (whole >= 0.0 && whole < n) return static_cast<int>(whole);
    return whole < 0.0 ? 0 : n - 1;
}

}  // namespace

// Needs alpha, Par_n and Par_m of layer j. S and its slope come straight from the van Genuchten
// formula with f * |t| as the suction. P is found afterwards by inverting the slope curve on the
// cold side of its peak, so the first loop has to finish before the second starts.
void SoilEntry::BuildFreezingCurveTables(int j, double f)
{
    const int n = std::max(FreezingTableLength, 0);
    const std::size_t needed = static_cast<std::size_t>(j) + 1;
    for (std::vector<std::vector<double>>* table :
         {&FrozenLiquidTable, &FrozenLiquidSlopeTable, &FreezingDepressionTable}) {
        // The outer tables only grow, so layers can be built in any order without losing those
        // already there.
        if (table->size() < needed) table->resize(needed);
        (*table)[j].resize(static_cast<std::size_t>(n) + 1);
    }
    std::vector<double>& S = FrozenLiquidTable[j];
    std::vector<double>& Ds = FrozenLiquidSlopeTable[j];
    std::vector<double>& P = FreezingDepressionTable[j];
    const double a = alpha[j];
    const double vgN = Par_n[j];
    const double vgM = Par_m[j];
    const double tMin = FreezingTableMinTemperature;
    // tMin is negative by default, and so is dT: -10 degC over 1000 intervals gives steps of -0.01
    // K, and a larger i is colder.
    const double dT = tMin / n;

    S[0] = 1.0;
    Ds[0] = 0.0;
    double slopeMax = 0.0;
    double tPeak = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double t = i * dT;
        const double u = std::fabs(f * t * a);
        const double un = std::pow(u, vgN);
        S[i] = std::pow(1.0 / (1.0 + un), vgM);
        Ds[i] = std::pow(1.0 + un, -vgM - 1.0) * std::pow(u, vgN - 1.0) * vgM * vgN * a * f;
        if (Ds[i] > slopeMax) {
            slopeMax = Ds[i];
            tPeak = t;
        }
    }

    const double A = 1.15;
    const double B = A + 0.15;
    for (int i = 0; i <= n; ++i) {
        const double g = n > 0 ? (static_cast<double>(i) / n) * slopeMax : 0.0;
        double t = tMin;
        // Searches from the cold end for the interval in which the slope reaches g and
        // interpolates there. Ds[k] >= g > Ds[k + 1] keeps the divisor above zero. If even the
        // coldest element is not below g, t stays at tMin.
        if (Ds[n] < g) {
            int k = n - 1;
            while (k > 0 && !(Ds[k] >= g)) --k;
            const double w = (g - Ds[k + 1]) / (Ds[k] - Ds[k + 1]);
            t = k * w * dT + (1.0 - w) * (k + 1) * dT;
        }
        // The factor on tPeak rises linearly from 1 at tPeak to A at B * tPeak, so the three cases
        // join without a jump. With tPeak = -1 and t = -1.15 the factor is 1.075 and P is -0.075.
        if (t >= tPeak)
            P[i] = 0.0;
        else if (B * tPeak <= t)
            P[i] = t - (1.0 + (A - 1.0) * (t - tPeak) / ((B - 1.0) * tPeak)) * tPeak;
        else
            P[i] = t - A * tPeak;
    }
}

void SoilEntry::FreezingFractions(int k, double* L, double* D, const double* T, const double* W) const
{
    if (!T) return;
    const int n = FreezingTableLength;
    const double tMin = FreezingTableMinTemperature;
    for (int i = 1; i <= LayerCount; ++i) {
        const double t = T[k + i];
        double& liquid = L[k + i];
        double& slope = D[k + i];
        if (t > 0.0 || t <= tMin) {
            liquid = t > 0.0 ? 1.0 : 0.0;
            slope = 0.0;
            continue;
        }
        const std::vector<double>& P = FreezingDepressionTable[i];
        // Relative saturation scaled to table intervals. Between -1 and 0 the cast gives q = 0
        // with a negative e, which extends the first interval; a value that is not a number ends
        // in the last branch.
        const double s = (W[k + i] - theta_res[i]) / (theta_sat[i] - theta_res[i]) * n;
        double depression;
        if (s <= -1.0) {
            depression = std::fabs(P[0]);
        } else if (s < n) {
            const int q = static_cast<int>(s);
            const double e = s - q;
            depression = std::fabs(P[q + 1] * e + P[q] * (1.0 - e));
        } else {
            depression = std::fabs(P[n]);
        }
        const double x = t + depression;
        if (x >= 0.0) {
            liquid = 1.0;
            slope = 0.0;
            continue;
        }
        // With 1000 intervals down to -10 degC, x = -2.505 gives y = 250.5, halfway between
        // elements 250 and 251.
        const double y = x * n / tMin;
        const double e = y - std::trunc(y);
        const int lower = LowerElement(y, n);
        const std::vector<double>& S = FrozenLiquidTable[i];
        const std::vector<double>& Ds = FrozenLiquidSlopeTable[i];
        liquid = S[lower + 1] * e + S[lower] * (1.0 - e);
        slope = Ds[lower + 1] * e + Ds[lower] * (1.0 - e);
    }
}

void SoilEntry::MixThermalProperty(int k, const double* T, double* C, const double* F, const double* E,
                                   double a, double b, double c, double d, const double* W) const
{
    for (int i = 1; i <= LayerCount; ++i) {
        const double t = T[k + i];
        double ice;
        // At -5 degC the ice value is 0.25 * d + 0.75 * c.
        if (t < IceReferenceTemperature)
            ice = d;
        else if (t >= 0.0)
            ice = c;
        else
            ice = (t / IceReferenceTemperature) * d + (t / -IceReferenceTemperature + 1.0) * c;
        C[k + i] = W[k + i] * a * (F[k + i] * b + (1.0 - F[k + i]) * ice) +
                   DryDensity[i] * DryHeatCapacity[i] + E[k + i];
    }
}
