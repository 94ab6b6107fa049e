/*
 * Moves water between a column and the groundwater for one water step, then places the table.
 * ExchangeWithGroundwater changes c.theta in place and returns the table's layer with its Theta;
 * TableElevation turns such a pair into a height, reading the contents as the exchange left them.
 */
#include "soil/column/soil_water_terms.h"

#include <algorithm>
#include <cmath>

#include "setup/tables/soil_entry.h"
#include "soil/column/soil_column.h"

double BaseflowRate(double maxBaseflow, double k, double groundwaterDistance, int subSteps, double F, int waterSteps)
{
    // 2 mm at distance 0, with 24 sub-steps of one 3600 s water step (F = 3.6e6), give 2 / 8.64e7
    // = 2.3e-8 m/s.
    return maxBaseflow * std::exp(k * groundwaterDistance) / (subSteps * F * waterSteps);
}

GroundwaterExchangeResult ExchangeWithGroundwater(double B, double dt, const SoilEntry& soil, SoilColumnArrays& c,
                                                  double* b)
{
    const int L = c.L;
    GroundwaterExchangeResult r{1, 0.0, B, 0.0};
    for (int k = 0; k <= L; ++k) b[k] = 0.0;
    if (B < 0.0) {
        int o = L;
        while (o >= 1 && c.theta[o] > 0.9995 * c.thetaSat[o]) --o;
        double rest = B;
        while (rest < 0.0 && o >= 1) {
            // The inflow rate that just fills the layer in dt: 0.05 of free pore space in 0.2 m
            // over 3600 s takes 2.8e-6 m/s.
            const double capacity = (c.thetaSat[o] - c.theta[o]) * c.d[o] / dt;
            if (-rest >= capacity) {
                b[o] = capacity;
                c.theta[o] = c.thetaSat[o];
                rest += capacity;
                --o;
            } else {
                b[o] = -rest;
                c.theta[o] += -rest * dt / c.d[o];
                rest = 0.0;
            }
        }
        if (rest < 0.0) {
            b[0] = -rest;
            r.surfaceOutflow = -rest;
        }
    }
    int level = L;
    while (level >= 2 && c.theta[level] > 0.9995 * c.thetaSat[level]) --level;
    r.Theta = c.theta[level];
    if (B >= 0.0) {
        double x = B;
        for (int k = level; k <= L; ++k) {
            const double f = soil.ThetaAt345(k);
            if (c.theta[k] > f) {
                if (c.theta[k] - x * dt / c.d[k] >= f) {
                    c.theta[k] -= x * dt / c.d[k];
                    r.Theta = c.theta[k];
                    b[k] = x;
                    x = 0.0;
                    break;
                }
                b[k] = (c.theta[k] - f) * c.d[k] / dt;
                x -= b[k];
                c.theta[k] = f;
            }
            // The layer is left: the next one holds the table (the last layer stands for itself).
            r.Theta = c.theta[std::min(k + 1, L)];
            ++level;
        }
        // Draining past the last layer leaves level at L + 1. The demand not met stays in x and is
        // taken off drained.
        level = std::min(level, L);
        r.drained = B - x;
    }
    r.groundwaterLevel = level;
    return r;
}

double TableElevation(int layer, double Theta, const SoilEntry& soil, const SoilColumnArrays& c)
{
    const int l = layer;
    const double f = soil.ThetaAt345(l);
    if (l == 1 && c.theta[1] > 0.9995 * c.thetaSat[1]) return c.z[0];
    if (c.thetaSat[l] - Theta <= 0.0001) return c.z[l - 1];
    if (Theta > f) {
        // Linear from f at the lower boundary to saturation at the upper: f 0.25, saturation 0.45,
        // Theta 0.35 and d 0.2 put the table 0.1 m above z[l].
        const double h = c.z[l] + c.d[l] * (Theta - f) / (c.thetaSat[l] - f);
        return l > 1 ? std::min(h, c.z[l - 1]) : h;
    }
    return c.z[l];
}
