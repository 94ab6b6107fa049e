/*
 * Carries the weather of one forest cell through its canopy for a step and solves the temperature
 * of the canopy itself. The functions share no state but the cell record, which is input and
 * output at once. The interception step comes first: it saves air temperature, humidity and wind
 * above the canopy in separate fields, then overwrites the originals with the values below it. The
 * energy balance residual reads the saved fields, and the solver calls it with trial canopy
 * temperatures until the fluxes nearly balance.
 */
#include "snow/canopy_snow.h"

#include <algorithm>
#include <cmath>

#include "snow/canopy_cell_state.h"
#include "snow/snow_point_functions.h"

namespace {

constexpr double FreezingK = 273.16;
constexpr double StefanBoltzmann = 5.67e-8;  // W/(m2 K4)
constexpr double LoadPerLai = 4.4;           // mm of snow the canopy holds per unit LAI
constexpr double MeltUnloadRatio = 3.3;      // melt moves 1 part drip and 2.3 parts snow
constexpr double NoSolution = 666.0;
constexpr double LowestCanopyK = 240.0, HighestCanopyK = 350.0;
// Halving the 110 K between the two limits 34 times gives 6.4e-9 K, less than NarrowInterval, so
// the search ends long before this bound.
constexpr int MostHalvings = 300;
constexpr double SmallResidual = 1.0;       // W/m2
constexpr double NarrowInterval = 1e-8;     // K
constexpr double LowestSolvedCanopy = 3.0;  // m

double Transmissivity(double leafAreaIndex)
{
    return std::exp(-0.41 * leafAreaIndex);
}

double Fourth(double t)
{
    const double t2 = t * t;
    return t2 * t2;
}

// Sublimation [mm] of the load I [mm] below the maximum load imax during the step, with the
// sub-canopy temperature tc [K], humidity rh [%], the aged snow albedo, the short wave above
// the canopy and the ventilation Reynolds number.
double SublimationLoss(double load, double imax, double tc, double rh, double albedo, double shortwaveAbove,
                       double reynolds, double stepSeconds)
{
    // Saturated vapour density over ice in kg/m3; at 273.16 K the exponent is zero and the result
    // is about 0.00485.
    const double saturationDensity =
        611.15 * std::exp(22.452 * (tc - FreezingK) / (tc - 0.61)) * 0.622 / (287.0 * tc);
    const double diffusivity = 2.06e-5 * std::pow(tc / 273.0, 1.75);
    const double sherwood = 1.79 + 0.606 * std::sqrt(reynolds);
    const double omega = (51067.355 / (8.313 * tc) - 1.0) / (0.024 * tc * sherwood);
    const double massRate =
        (0.00314159 * (rh / 100.0 - 1.0) - 7.853975e-7 * (1.0 - albedo) * shortwaveAbove * omega) /
        (2835500.0 * omega + 1.0 / (diffusivity * saturationDensity * sherwood));
    // The exposed share is 0.01 at full load and about 0.025 at a tenth of it. It grows without
    // bound towards an empty canopy, so the load passed in must be above zero.
    const double exposure = 0.01 * std::pow(load / imax, -0.4);
    return -exposure * load * massRate / 4.801396716666667e-7 * stepSeconds;
}

}  // namespace

int CanopySnowInterceptionStep(CanopyCellState& cell)
{
    const double dt = cell.stepSeconds;
    const double lai = cell.leafAreaIndex;

    // Comes first, while the record still holds the temperature and snowfall above the canopy;
    // sublimation and melt then use the aged albedo.
    AlbedoAgeing(cell.canopySnowAlbedo, cell.canopySnowAge, cell.minAlbedo, cell.albedoRange,
                 cell.warmAlbedoDecay, cell.coldAlbedoDecay, cell.snowfall, cell.airTemperature, dt);

    const double shortwaveAbove = cell.shortwave;
    cell.shortwave *= Transmissivity(lai);

    // About 0.95 at a leaf area index of 4; the clamp gives 0 below about 0.15 and 1 above about
    // 4.7.
    const double closure = std::clamp(0.29 * std::log(lai) + 0.55, 0.0, 1.0);
    const double ta = cell.airTemperature;
    const double sky = IncomingLongwave(ta, cell.relativeHumidity, cell.stepPrecipitation, cell.cloudCover);
    cell.longwave = (1.0 - closure) * sky + closure * StefanBoltzmann * Fourth(ta);

    cell.aboveCanopyWindSpeed = cell.windSpeed;
    cell.windSpeed = cell.windSpeed * std::exp(-0.9 * lai * (1.0 - 0.6));
    // The upper bound is reached at 0.13 m/s below the canopy, so stronger wind does not raise the
    // sublimation further.
    const double reynolds = std::clamp(0.001 * cell.windSpeed / 1.3e-5, 0.7, 10.0);

    cell.aboveCanopyHumidity = cell.relativeHumidity;
    cell.aboveCanopyTemperature = ta;
    cell.relativeHumidity = std::min(100.0, (1.0 + 0.1 * closure) * cell.relativeHumidity);

    const double tc = ta - closure * (0.2 * (ta - cell.dailyMeanTemperature) + cell.dailyTemperatureShift);
    cell.airTemperature = tc;

    const double imax = LoadPerLai * lai;
    const double previous = cell.previousLoad;
    // The catch levels off as the canopy fills. With a leaf area index of 4, imax is 17.6 mm; an
    // empty canopy then keeps about 3.05 mm of 5 mm of snowfall and lets 1.95 mm through.
    const double intercepted = previous + 0.7 * (imax - previous) * (1.0 - std::exp(-cell.snowfall / imax));
    double load = intercepted;

    cell.sublimation = 0.0;
    if (load > 0.0) {
        const double loss =
            std::min(load, SublimationLoss(load, imax, tc, cell.relativeHumidity, cell.canopySnowAlbedo,
                                           shortwaveAbove, reynolds, dt));
        cell.sublimation = loss;
        load -= loss;
        if (load < 0.0) {
            cell.sublimation += load;
            load = 0.0;
        }
    }

    cell.meltDrip = cell.meltUnloading = 0.0;
    if (tc > FreezingK) {
        const double melt =
            MeltUnloadRatio * MeltTerm(static_cast<int>(dt), tc, cell.canopySnowAlbedo, cell.shortwave, 0.0,
                                       cell.meltTemperatureFactor, cell.meltRadiationFactor);
        // Melt cannot move more than the load: if 1.65 mm are left and melt asks for more, 0.5 mm
        // drip and 1.15 mm fall as snow.
        const double moved = std::min(load, melt);
        if (moved > 0.0) {
            cell.relativeHumidity = 100.0;
            load -= moved;
            cell.meltDrip = moved / MeltUnloadRatio;
            cell.meltUnloading = (MeltUnloadRatio - 1.0) * moved / MeltUnloadRatio;
            cell.rainfall += cell.meltDrip;
        }
    }
    cell.canopyLoad = load;
    // Takes the load before sublimation and melt; the load left over would count the sublimated
    // snow and the drip as snow on the ground.
    cell.snowfall = cell.snowfall - (intercepted - previous) + cell.meltUnloading;

    if (load == 0.0) {
        cell.canopySnowAge = 0.0;
        cell.canopySnowAlbedo = cell.minAlbedo;
    }
    return 1;
}

// The residual falls as the canopy temperature rises, because emission, sensible heat and storage
// all grow with it, so the solver has at most one root to find.
double CanopyEnergyBalanceResidual(CanopyCellState& cell)
{
    const double tau = Transmissivity(cell.leafAreaIndex);
    const double ta = cell.aboveCanopyTemperature;
    const double u = cell.aboveCanopyWindSpeed == 0.0 ? 0.01 : cell.aboveCanopyWindSpeed;
    const double tc = cell.canopyTemperature;
    ++cell.residualEvaluations;

    const double sky =
        IncomingLongwave(ta, cell.aboveCanopyHumidity, cell.stepPrecipitation, cell.cloudCover);
    cell.longwave = sky;

    const double ac = cell.canopyAlbedo, ag = cell.groundAlbedo;
    // The last factor adds the light that passed the canopy and comes back from the ground, with
    // the repeated reflections between the two.
    const double shortwaveAbsorbed =
        (1.0 - ac) * cell.shortwaveAbove * (1.0 - tau) * (1.0 + tau * ag / (1.0 - (1.0 - tau) * ac * ag));
    const double tg =
        cell.surfaceTemperatureBelow > -9999.0 ? cell.surfaceTemperatureBelow : cell.airTemperature - 0.5;
    // The canopy emits both upwards and downwards, hence the factor 2.
    const double longwaveNet =
        (StefanBoltzmann * Fourth(tg) + sky - 2.0 * StefanBoltzmann * Fourth(tc)) * (1.0 - tau);
    const double sensible =
        cell.airDensity * cell.heatCapacityAir * (tc - ta) * 0.16 * u / std::log(15.0 * 0.67 / 0.123);
    const double storage =
        (0.001 * cell.leafAreaIndex * 900.0 * 2800.0 + 0.0015 * cell.canopyHeight * 900.0 * 2800.0) *
        (tc - cell.previousCanopyTemperature) / cell.stepSeconds;
    return shortwaveAbsorbed + longwaveNet - sensible - storage;
}

int SolveCanopyTemperature(CanopyCellState& cell)
{
    cell.residualEvaluations = 0;
    const double start = cell.canopyTemperature;
    cell.canopyTemperature = LowestCanopyK;
    // The limits are evaluated for low canopies too, because the call also puts the long wave of
    // the sky into cell.longwave, which the last statement of this function needs.
    const double lowResidual = CanopyEnergyBalanceResidual(cell);
    cell.canopyTemperature = HighestCanopyK;
    const double highResidual = CanopyEnergyBalanceResidual(cell);
    cell.canopyTemperature = start;

    if (cell.canopyHeight > LowestSolvedCanopy) {
        if (lowResidual * highResidual >= 0.0) {
            cell.canopyTemperature = cell.airTemperature;
            CanopyEnergyBalanceResidual(cell);
            cell.balanceResidual = NoSolution;
        } else {
            double low = LowestCanopyK, high = HighestCanopyK, middle = low, residual = lowResidual;
            for (int step = 0; step < MostHalvings; ++step) {
                middle = 0.5 * (low + high);
                cell.canopyTemperature = middle;
                residual = CanopyEnergyBalanceResidual(cell);
                if (std::fabs(residual) < SmallResidual) break;
                // Moves the limit whose residual has the same sign as the middle, so the root
                // stays between low and high.
                if ((residual < 0.0) == (lowResidual < 0.0))
                    low = middle;
                else
                    high = middle;
                if (high - low < NarrowInterval) break;
            }
            cell.canopyTemperature = middle;
            cell.balanceResidual = residual;
        }
        cell.canopyMinusAir = cell.canopyTemperature - cell.aboveCanopyTemperature;
    }
    const double tau = Transmissivity(cell.leafAreaIndex);
    cell.longwave =
        (1.0 - tau) * 0.98 * StefanBoltzmann * Fourth(cell.canopyTemperature) + tau * cell.longwave;
    return 1;
}
