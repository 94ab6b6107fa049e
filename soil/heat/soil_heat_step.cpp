/*
 * Runs one heat step of a column on the work arrays of HeatColumn. HeatProperties fills liquid
 * fractions, conductivities and heat capacities from the temperatures, SurfaceBoundary and
 * LowerBoundaryTemperature derive the two ends from these, and an explicit or implicit step
 * follows. TrialHeatStepCount goes through the same sequence to choose a step count and leaves h.T
 * alone; SoilHeatStep commits its result to h.T.
 */
#include "soil/heat/soil_heat_step.h"

#include <algorithm>

#include "setup/tables/soil_entry.h"

namespace {
constexpr double MeltingPointKelvin = 273.16;
constexpr double SurfaceAboveAir = 13.0;  // K, the snow surface is at most this much warmer than the air
}  // namespace

// One block holds twelve arrays of S + L + 2 values, each pointer shifted by S so that indexes -S
// to L + 1 are valid. Another array needs both the 12 and the list below extended, and storage_
// must not be resized while the pointers are in use.
HeatColumn::HeatColumn(int S, int L) : S(S), L(L), storage_(static_cast<std::size_t>(12) * (S + L + 2), 0.0)
{
    const std::size_t n = static_cast<std::size_t>(S + L + 2);
    double* base = storage_.data() + S;
    double** arrays[] = {&T, &Tnew, &liquid, &latent, &lambda, &C, &G, &rate, &work.a, &work.b, &work.c, &work.r};
    for (double** a : arrays) {
        *a = base;
        base += n;
    }
}

void HeatColumn::Clear() { std::fill(storage_.begin(), storage_.end(), 0.0); }

double NFactorOfCell(const SurfaceInputs& in, const HeatTransferParameters& heat)
{
    // A general land use factor wins over the seasonal ones. Otherwise the sign of the air
    // temperature picks the season, 0 degC counting as thawing, and the model parameter fills in
    // for an unset land use value.
    if (in.landuseNFactor >= -9999.0) return in.landuseNFactor;
    if (in.airTemperature < 0.0)
        return in.landuseFreezing >= -9999.0 ? in.landuseFreezing : heat.dTModNFactorFreezing;
    return in.landuseThawing >= -9999.0 ? in.landuseThawing : heat.dTModNFactorThawing;
}

double SnowLayerEnergyLimit(double m, double SE, double T0, double stepMinutes)
{
    // The energy per area is spread over the step in seconds, giving W/m2. A T0 below 0 raises the
    // limit, and stepMinutes must not be 0.
    return (m * SE * 337500.0 - (m * SE * 2100.0 + (1.0 - SE) * m * 4187.0) * T0) / (60.0 * stepMinutes);
}

UpperBoundary SurfaceBoundary(const SurfaceInputs& in, const HeatTransferParameters& heat, int t, const double* T,
                              const double* d, const double* theta, const double* liquid, const double* lambda)
{
    UpperBoundary u;
    const double air = in.airTemperature;
    // Without snow on top only the factor is set and the air temperature drives the boundary. The
    // energy balance pointer is not read on this path.
    if (!in.snowSurface || t > 0) {
        u.nFactor = NFactorOfCell(in, heat);
        return u;
    }
    const double E = *in.energyBalance;
    if (E == 0.0 && in.surftempKelvin < MeltingPointKelvin) {
        // With air at -5 degC and a surface of 250.16 K, the converted -23 degC is raised to -18.
        u.surfaceTemperature = std::max(in.surftempKelvin - MeltingPointKelvin, air - SurfaceAboveAir);
        u.nFactor = heat.dTModNFactorFreezing;
    } else if (E > 0.0) {
        double Tm = T[t];
        double dz = d[t];
        double flux = E;
        if (t <= -1) {
            // With two or more snow layers the upper two act as one, their mean temperature
            // weighted by heat capacity. If both hold no water, T[t] stays.
            double content = 0.0, weighted = 0.0;
            for (int i = t; i <= t + 1; ++i) {
                const double m = 1000.0 * d[i] * theta[i];
                const double c = heat.dTModCIce0 * (1.0 - liquid[i]) * m + heat.dTModCWater * liquid[i] * m;
                content += c;
                weighted += c * T[i];
            }
            if (content > 0.0) Tm = weighted / content;
            dz = d[t] + d[t + 1];
        } else {
            const double limit = SnowLayerEnergyLimit(1000.0 * d[0] * theta[0], liquid[0], T[0], in.stepMinutes);
            // The cut is also written back through the pointer, so the caller sees the reduced
            // energy balance, even after a mere trial.
            if (flux > limit) {
                flux = limit;
                *in.energyBalance = limit;
            }
        }
        const double Ts = flux * dz / (2.0 * lambda[t]) + Tm;
        // The lower bound of 0 is applied last and wins: with air at -20 degC the upper bound
        // would be -7, yet the result is 0.
        u.surfaceTemperature = std::max(0.0, std::min(Ts, air + SurfaceAboveAir));
        u.nFactor = heat.dTModNFactorThawing;
    } else {
        // A surface as warm as the top layer makes the explicit surface flux zero.
        u.surfaceTemperature = T[t];
        u.nFactor = 1.0;
    }
    return u;
}

void HeatProperties(HeatColumn& h, const HeatCellInputs& in, int t, const double* T)
{
    const HeatTransferParameters& p = *in.heat;
    const int top = t - 1;
    // The order matters: the conductivity needs the liquid fractions, and LatentHeat turns the
    // slopes in h.latent into heat capacities before MixThermalProperty receives them.
    in.soil->FreezingFractions(0, h.liquid, h.latent, T, in.theta);
    if (in.snow) in.snow->FreezingFractions(-h.S, h.liquid, h.latent, T, in.theta);
    ThermalConductivity(-h.S + 1, top, h.L, h.lambda, in.layers, h.liquid, in.theta, p.dTModLamWat, p.dTModLamIce);
    LatentHeat(top, h.L, in.theta, in.thetaRes, h.latent, p.dTModLatHeat, p.dTModRhoWater);
    in.soil->MixThermalProperty(0, T, h.C, h.liquid, h.latent, p.dTModRhoWater, p.dTModCWater, p.dTModCIce0,
                                p.dTModCIce20, in.theta);
    if (in.snow)
        in.snow->MixThermalProperty(-h.S, T, h.C, h.liquid, h.latent, p.dTModRhoWater, p.dTModCWater,
                                    p.dTModCIce0, p.dTModCIce20, in.theta);
}

double LowerBoundaryTemperature(const HeatColumn& h, const HeatCellInputs& in, const double* T)
{
    // The flux variant reads lambda of layer L, so HeatProperties has to run first.
    return in.lowerFlux ? FluxBoundaryTemperature(*in.lowerFlux, in.d[h.L], h.lambda[h.L], T[h.L])
                        : in.lowerTemperature;
}

int TrialHeatStepCount(HeatColumn& h, const HeatCellInputs& in, int t, double stepSeconds)
{
    const int top = t - 1;
    for (int k = -h.S; k <= h.L; ++k) h.Tnew[k] = h.T[k];
    HeatProperties(h, in, t, h.Tnew);
    const UpperBoundary u = SurfaceBoundary(in.surface, *in.heat, t, h.Tnew, in.d, in.theta, h.liquid, h.lambda);
    const double Tb = LowerBoundaryTemperature(h, in, h.Tnew);
    const double air = in.surface.airTemperature;
    HeatFluxes(top, h.L, h.G, h.lambda, in.d, h.Tnew, Tb, air, u.nFactor, u.surfaceTemperature);
    TemperatureChange(top, h.L, h.rate, h.G, in.d, h.C, stepSeconds);
    ApplyTemperatureChange(top, h.L, h.Tnew, h.T, h.rate, h.G, Tb, air, u.surfaceTemperature, false);
    const int n = HeatStepCount(h.rate[t], h.T[t], air, stepSeconds, in.heat->dTModShortestStep,
                                in.heat->dTModLongestStep);
    // Drops the trial temperatures again; the other work arrays keep their trial values.
    for (int k = top; k <= h.L; ++k) h.Tnew[k] = h.T[k];
    return n;
}

UpperBoundary SoilHeatStep(HeatColumn& h, const HeatCellInputs& in, int t, double stepSeconds)
{
    const int top = t - 1;
    HeatProperties(h, in, t, h.T);
    const UpperBoundary u = SurfaceBoundary(in.surface, *in.heat, t, h.T, in.d, in.theta, h.liquid, h.lambda);
    const double Tb = LowerBoundaryTemperature(h, in, h.T);
    const double air = in.surface.airTemperature;
    if (in.heat->method < 11) {
        HeatFluxes(top, h.L, h.G, h.lambda, in.d, h.T, Tb, air, u.nFactor, u.surfaceTemperature);
        TemperatureChange(top, h.L, h.rate, h.G, in.d, h.C, stepSeconds);
        for (int k = t; k <= h.L; ++k) h.Tnew[k] = h.T[k];
        ApplyTemperatureChange(top, h.L, h.Tnew, h.T, h.rate, h.G, Tb, air, u.surfaceTemperature, true);
    } else {
        const bool surface = u.surfaceTemperature > NoHeatValue;
        // A known surface temperature is used unscaled, otherwise the air temperature times
        // nFactor. Methods from 12 on add the heat carried by water. This branch does not write
        // h.G or h.rate, which keep their earlier values.
        SolveHeatConduction(top, h.L, h.lambda, h.C, stepSeconds, surface ? 1.0 : u.nFactor,
                            surface ? u.surfaceTemperature : air, Tb, in.d, h.T, h.work, h.Tnew,
                            in.heat->method >= 12 ? in.advection : nullptr);
    }
    for (int k = t; k <= h.L; ++k) h.T[k] = h.Tnew[k];
    return u;
}
