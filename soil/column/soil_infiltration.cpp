/*
 * Splits the inflow of a water step into infiltration and excess. Inflow faster than the
 * conductivity takes the ponding path, other inflow is limited by pore space alone, and the
 * saturation flag carries the outcome into the next call.
 */
#include "soil/column/soil_infiltration.h"

#include <algorithm>
#include <cmath>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_water_flux.h"

InfiltrationResult Infiltration(const SoilEntry& soil, int clayLayer, double groundwaterDistance,
                                double conductivityFactor, const double* d, const double* z,
                                const double* theta, double p, double dt, double& saturated)
{
    double h = -groundwaterDistance;
    if (clayLayer >= 1) h = std::max(z[0] - z[clayLayer - 1], d[1] + 0.01);
    h = std::min(h, 1.0);
    const double m = IntegrateOverDepth(soil, theta, 2, 0.0, h, 1.0);  // no zone: saturated
    const int second = soil.LayerCount >= 2 ? 2 : 1;
    const double V = (1.0 - m) * soil.theta_sat[second];
    const double Vmm = 1000.0 * V;
    const double Kf = conductivityFactor * soil.GetKsat()[1] * 1000.0 * dt;  // mm per water step
    InfiltrationResult r{p, 0.0, h};
    if (p > Kf && Kf > 0.0 && V > 0.0) {
        const double Vs = Vmm * soil.suction;  // mm: fillable pores times the wetting-front suction
        double D = 0.0;                        // share of the step before the surface saturates
        if (saturated < 0.5) {
            // p > Kf keeps the divisor positive. With p = 20, Kf = 10 and Vs = 10, D is 0.5: half
            // the step passes before ponding, and the capacity below becomes about 18.5 mm. Above
            // 1, ponding is not reached and all inflow enters.
            D = Vs / p / (p / Kf - 1.0);
            if (D > 1.0) {
                saturated = 0.0;
                return r;
            }
        }
        const double a = Kf * (1.0 - D);
        const double pD = p * D;
        const double capacity =
            std::max(0.0, std::min(p, a / 2.0 + std::sqrt(a * a / 4.0 + (2.0 * Vs + pD) * a + pD * pD)));
        r.infiltration = std::min(capacity, Vmm);
        r.excess = p - r.infiltration;
        saturated = 1.0;
        return r;
    }
    // Without free pores nothing enters and the whole inflow becomes excess.
    if (Vmm < p) {
        r.infiltration = Vmm;
        r.excess = p - Vmm;
        saturated = 1.0;
    } else {
        saturated = 0.0;
    }
    return r;
}
