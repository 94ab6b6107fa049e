// The time step of the radiation correction: the sub-intervals of a computed step with the
// sun's position, the terrain shadows traced on rank 0 and handed out, the incidence added
// per cell, and the correction factor and corrected temperature at the end.
#include <algorithm>
#include <cmath>
#include <string>

#include <mpi.h>

#include "evaporation/radiation_correction.h"
#include "evaporation/radiation_cell.h"
#include "evaporation/sub_interval.h"
#include "evaporation/terrain_shading.h"
#include "framework/grid_memory.h"
#include "framework/rank_zero.h"

namespace {

constexpr int NoCalendarDate = 17;
constexpr double SunshineWithoutGrid = 0.5;  // relative sunshine assumed without a grid

}  // namespace

// A positive SpinUpSwitch turns shading off for every method; AddSubInterval then neither traces
// nor clears, so Shadow keeps what it held.
bool RadiationCorrection::Shading() const { return (method == 1 || method == 2) && SpinUpSwitch <= 0; }

void RadiationCorrection::CopyTemperature(double** target)
{
    double** temperature = gridMemory[temperatureIndex].grid;
    const RadiationCells& k = cells;
#pragma omp parallel for schedule(runtime) if (k.threaded)
    for (long r = k.firstRow; r <= k.lastRow; ++r)
        for (const CellRun& run : k.Runs(r))
            std::copy(temperature[r] + run.first, temperature[r] + run.first + run.count, target[r] + run.first);
}

void RadiationCorrection::RunTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    // Comes before both early returns, so the copy is also refreshed on calls that the step
    // counter skips.
    if (temperatureNight) CopyTemperature(temperatureNight);
    if (active == 0) return;
    // The computed call itself counts as 1. With stepCount 3, the two calls after it raise the
    // counter to 3 and return, and the third computes again.
    if (stepCounter < stepCount) {
        ++stepCounter;
        return;
    }
    stepCounter = 1;
    SubModel::RunTimeStep(stepHour, stepDay, stepMonth, stepYear);
    if (stepMonth < 1 || stepMonth > 12 || stepDay < 1 || stepDay > 31)
        Fatal("FATAL: " + ModuleName + ": the step dated " + std::to_string(stepDay) + "." +
                  std::to_string(stepMonth) + "." + std::to_string(stepYear) + " " + std::to_string(stepHour) +
                  " h has no calendar date, so the sun cannot be placed (no meteorological variable dates "
                  "the steps?)",
              NoCalendarDate);

    horizontalReferenceSum = 0.0;
    SunriseSunset(stepDay, static_cast<int>(stepMonth), sunrise, sunset, latitude, longitude);
    // Brings both times into [0, 24), as DarkPart expects: -1.5 becomes 22.5 and 25 becomes 1. A
    // sunset smaller than the sunrise then means that the night does not span midnight on the
    // clock but the daylight does.
    sunrise = std::fmod(sunrise + 24.0, 24.0);
    sunset = std::fmod(sunset + 24.0, 24.0);
    StartStep();

    const double stepHours = timeInterval / 60.0;
    // End of the step in local hours: hour 12 with min_to_int_end 30 and an offset of 1 gives
    // 13.5.
    const double stepEnd = static_cast<double>(stepHour) + min_to_int_end / 60.0 + dataToLocalHours;
    for (int j = 0; j < splittings; ++j) AddSubInterval(stepEnd, stepHours, j, sunrise, sunset);

    FinishStep();
    OutputGrid(radiationCorrectionIndex, 1, 0);
    if (correctedTemperature) OutputGrid(correctedTemperatureIndex, 1, 0);
}

// Until FinishStep, radiationCorrection holds a running sum in Wh/m2 and not a factor, so it has
// to start from zero before the first sub-interval. The temperature pointer doubles as the switch
// for the temperature correction.
void RadiationCorrection::StartStep()
{
    const RadiationCells& k = cells;
    double** temperature = correctedTemperature ? gridMemory[temperatureIndex].grid : nullptr;
#pragma omp parallel for schedule(runtime) if (k.threaded)
    for (long r = k.firstRow; r <= k.lastRow; ++r) {
        for (const CellRun& run : k.Runs(r)) {
            const int end = run.first + run.count;
            std::fill(radiationCorrection[r] + run.first, radiationCorrection[r] + end, 0.0);
            std::fill(IeffMax[r] + run.first, IeffMax[r] + end, 0.0);
            if (temperature) std::copy(temperature[r] + run.first, temperature[r] + end, correctedTemperature[r] + run.first);
        }
        if (temperature)
            for (const CellRun& run : k.Others(r))
                std::fill(correctedTemperature[r] + run.first, correctedTemperature[r] + run.first + run.count, nodata);
    }
}

void RadiationCorrection::AddSubInterval(double stepEnd, double stepHours, int j, double rise, double set)
{
    const SubInterval interval = NthSubInterval(stepEnd, stepHours, splittings, j);
    const Darkness dark = DarkPart(interval, rise, set);
    double directRadiation = 0.0;  // Ieff, Wh/m2
    double azimuth = 0.0, elevation = 0.0, zenith = 0.0, cz = 1.0;
    // At night the defaults stay: zero radiation adds nothing to the reference or to any cell, and
    // the sun angles stored below are 0 instead of those of an earlier sub-interval.
    if (!dark.night) {
        SunPosition(day, static_cast<int>(month), azimuth, elevation, latitude, longitude,
                    SunTime(interval, dark));
        zenith = pi / 2.0 - elevation;
        cz = std::cos(zenith);
        directRadiation =
            ClearSkyDirectRadiation(interval.end - interval.start, 1.0 - dark.fraction, elevation, cz);
    }
    sunAzimuth = azimuth;
    sunElevation = elevation;
    darkFraction = dark.fraction;
    litFraction = 1.0 - dark.fraction;
    nightFlag = dark.night ? 1 : 0;
    // The cosine projects the beam onto a horizontal plane: 500 Wh/m2 at a zenith angle of 60
    // degrees adds 250. FinishStep divides by this sum, so it must cover the same sub-intervals as
    // the cell sums.
    horizontalReferenceSum += directRadiation * cz;

    if (Shading()) {
        if (dark.night)
            ClearShadow();
        else
            TraceAndShareShadow(azimuth, elevation);
    }
    // Every rank has to get here in each sub-interval, night included; a rank that returned
    // earlier would leave the others waiting.
    if (mpiSize > 1) MPI_Barrier(MPI_COMM_WORLD);
    // Without direct radiation no cell gains anything.
    if (directRadiation > 0.0)
        AddIncidence(cells, Shadow, sunshineIndex > 0 ? gridMemory[sunshineIndex].grid : nullptr,
                     SunDirection(azimuth, zenith), directRadiation, radiationCorrection);
    OutputGrid(shadowIndex, 1, j < splittings - 1 ? 1 : 0);
}

void RadiationCorrection::ClearShadow()
{
    // In a run of night sub-intervals only the first one after a trace does the clearing.
    if (!shadowMarked) return;
    const RadiationCells& k = cells;
    for (long r = k.firstRow; r <= k.lastRow; ++r)
        for (const CellRun& run : k.Runs(r)) std::fill(Shadow[r] + run.first, Shadow[r] + run.first + run.count, 0.0);
    // Tracing fills Shadow over the catchment of the whole raster where shadowRaster exists, so
    // clearing the own rows alone would leave old marks in the other rows.
    if (shadowRaster)
        for (long r = 1; r <= nrows; ++r)
            for (const CellRun& run : shadowRaster->catchment.Valid(r))
                std::fill(Shadow[r] + run.first, Shadow[r] + run.first + run.count, 0.0);
    shadowMarked = false;
}

void RadiationCorrection::TraceAndShareShadow(double azimuth, double elevation)
{
    OnRankZero(mpiRank, mpiSize, [&] {
        ShadowRaster& raster = *shadowRaster;
        // TraceShadows does not assign the start cells of its rays, so a 1 from the previous sun
        // position could survive without this reset.
        std::fill(raster.shadow.begin(), raster.shadow.end(), 0);
        TraceShadows({nrows, ncols, cellsize, raster.height.data()}, azimuth, elevation, raster.shadow.data());
        const unsigned char* traced = raster.shadow.data();
        for (long r = 1; r <= nrows; ++r) {
            // The array counts from 0 but rows and columns from 1. With 100 columns, row 2 and
            // column 1 give (2 - 1) * 100 - 1 + 1 = 100, the first cell of the second row.
            const unsigned char* row = traced + (r - 1) * ncols - 1;  // row[c], c from 1
            // Cells outside the catchment lie at minus infinity, so a ray carrying terrain marks
            // them 1 as it passes. Copying only the valid runs keeps those marks out of Shadow.
            for (const CellRun& run : raster.catchment.Valid(r))
                for (int c = run.first; c < run.first + run.count; ++c) Shadow[r][c] = row[c];
        }
    });
    // Stands outside the rank 0 block because the other ranks take part in receiving their rows.
    MPIScatterGrid(shadowIndex, nullptr);
    shadowMarked = true;
}

void RadiationCorrection::FinishStep()
{
    const RadiationCells& k = cells;
    const double reference = horizontalReferenceSum;
    double** sunshine = sunshineIndex > 0 ? gridMemory[sunshineIndex].grid : nullptr;
    double** temperature = correctedTemperature ? gridMemory[temperatureIndex].grid : nullptr;
#pragma omp parallel for schedule(runtime) if (k.threaded)
    for (long r = k.firstRow; r <= k.lastRow; ++r)
        for (const CellRun& run : k.Runs(r))
            for (int c = run.first; c < run.first + run.count; ++c) {
                const double sum = radiationCorrection[r][c];
                // The sum must be saved before the factor overwrites it in radiationCorrection.
                IeffMax[r][c] = sum;
                // A sum of 600 against a reference of 800 gives 0.75. A step without direct
                // radiation has reference 0; the factor is then 0 without a division, and
                // CorrectedTemperature is told so by its last argument.
                const double factor = reference > 0.0 ? sum / reference : 0.0;
                radiationCorrection[r][c] = factor;
                if (!temperature) continue;
                const double s = sunshine ? sunshine[r][c] : SunshineWithoutGrid;
                correctedTemperature[r][c] =
                    CorrectedTemperature(temperature[r][c], factor, TkorrScaling, s, reference > 0.0);
            }
}
