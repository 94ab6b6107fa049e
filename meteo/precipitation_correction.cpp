/*
 * Multiplies precipitation by a factor that depends on air temperature and wind speed. The
 * constructor reads the laws from the control file, then links interpolators and grids and so
 * settles gridMode. In station mode CorrectStations changes the current station record and the
 * altitude regression before they are interpolated; in grid mode CorrectGrid changes the finished
 * grid cell by cell. Both work in place, so each may run only once on the same data. Missing
 * temperature counts as rain and missing wind as calm in both paths.
 */
#include "meteo/precipitation_correction.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <new>
#include <string>

#include "framework/diagnostics_log.h"
#include "framework/grid_memory.h"
#include "framework/kelvo_error.h"
#include "framework/sub_model.h"
#include "meteo/interpolation/meteo_interpolation.h"
#include "meteo/regression_refit.h"
#include "setup/grid_value_ranges.h"

namespace {

constexpr int OtherFailureCode = 103;
// No number is below minus infinity, so a MissingTest with this bound reacts to the grid nodata
// value alone.
constexpr double NoBound = -std::numeric_limits<double>::infinity();

}  // namespace

PrecipitationCorrection::PrecipitationCorrection(int& errorCode, DiagnosticsLog* diagnostics,
                                                 MeteoInterpolation* const* interpolators,
                                                 const std::vector<std::string>& variableNames, const std::string& controlFile,
                                                 int variableCount, const SubModelSettings& settings)
    : ModelObject(diagnostics, controlFile, settings.WriteAsciiGrids, settings.WriteDoubleGrids,
                  settings.WriteNetcdfGrids, settings.InitialStateDirectory, settings.DefaultOutputDirectory)
{
    errorCode = 0;
    ModuleName = "precipitation_correction";
    // doIt is still 0 here, so both correction calls return at once.
    if (!settings.zoneIndexOfCode) return;
    TakeGridGeometry(settings);
    regionCount = std::max(1, settings.regionCount);
    try {
        ReadSection();
        if (doIt != 0) LinkVariables(interpolators, variableNames, variableCount);
    } catch (const KelvoError& failure) {
        errorCode = failure.code();
    } catch (const std::bad_alloc&) {
        // An exception thrown inside a handler is not caught by the handlers beside it; the inner
        // try keeps a KelvoError from memory_error from leaving the constructor.
        try {
            memory_error(1);
        } catch (const KelvoError& failure) {
            errorCode = failure.code();
        }
    } catch (const std::exception& failure) {
        if (log) *log << "FATAL: " << failure.what() << " in " << ModuleName << "[end-entry]";
        errorCode = OtherFailureCode;
    }
    // A failure inside ReadSection can leave the control file open. Clearing the pointer after
    // closing prevents a second close through a stale handle.
    if (errorCode != 0 && ControlFile) {
        std::fclose(ControlFile);
        ControlFile = nullptr;
    }
}

void PrecipitationCorrection::ReadSection()
{
    OpenControlFile("FATAL: error opening ");
    FindSection("[precipitation_correction]", true);
    doIt = static_cast<int>(ReadCode(ControlFile, "do_it fuer ", lineBuffer1, ValueRange::OneOf({0, 1})));
    // A threshold of the air temperature in degC (273.15, in kelvin, lies far outside); factors
    // and their rise with the wind that are not negative keep the precipitation from turning
    // negative.
    double* const targets[] = {&laws.threshold, &laws.rainConstant, &laws.rainSlope, &laws.snowConstant,
                               &laws.snowSlope};
    // keys[i] names the value stored in targets[i], so both arrays must keep the same order and
    // length.
    const char* const keys[] = {"Grenztemperatur", "Konstante Regen", "Anstieg Regen", "Konstante Schnee",
                                "Anstieg Schnee"};
    for (int i = 0; i < 5; ++i)
        *targets[i] = ReadReal(ControlFile, (std::string(keys[i]) + " fuer ").c_str(), lineBuffer1,
                               DocumentedKeyRange("[precipitation_correction]", keys[i]));
    CloseControlFile("FATAL: error closing");
}

// Returns the position of the first matching name, or 0 for none; 0 is free for this because
// element 0 is unused.
int PrecipitationCorrection::IndexOf(const std::vector<std::string>& names, int count, const char* name) const
{
    for (int i = 1; i <= count && i < static_cast<int>(names.size()); ++i)
        if (names[static_cast<std::size_t>(i)] == name) return i;
    return 0;
}

// The interpolators and grids of the three variables and the mode: the grid is corrected
// when precipitation is not interpolated, when temperature or wind exist only as grids, or
// when one of the three is read from grid files.
void PrecipitationCorrection::LinkVariables(MeteoInterpolation* const* interpolators, const std::vector<std::string>& names,
                                            int count)
{
    const int p = IndexOf(names, count, "precipitation");
    precipitationGrid = RequiredGrid("precipitation");
    if (p > 0) {
        precipitation = interpolators[p];
        // Values below the negated bound are missing: with a nodataBound of 9998, anything under
        // -9998.
        precipitationMissing = {-precipitation->nodataBound, nodata};
    } else {
        gridMode = true;
        // The bound of the last interpolator; without any only the grid nodata is missing.
        const double bound = count > 0 && interpolators[count] ? -interpolators[count]->nodataBound : NoBound;
        precipitationMissing = {bound, nodata};
    }
    // Links one driving variable. An interpolated one must have its grid, whatever the mode; one
    // without an interpolator may lack a grid too, and its pointers then stay null, which selects
    // rain or calm later. gridMode is only ever switched on here, so the order of the two calls
    // does not affect the mode.
    auto link = [&](const char* name, MeteoInterpolation*& interpolator, double**& grid, MissingTest& missing) {
        const int k = IndexOf(names, count, name);
        if (k > 0) {
            interpolator = interpolators[k];
            grid = RequiredGrid(name);
            missing = {-interpolator->nodataBound, nodata};
            if (interpolator->method == 9) gridMode = true;
            return;
        }
        missing = {NoBound, nodata};
        const int index = FindGrid(name, false);
        if (index > 0) {
            grid = gridMemory[index].grid;
            gridMode = true;
        }
    };
    link("temperature", temperature, temperatureGrid, temperatureMissing);
    link("wind_speed", wind, windGrid, windMissing);
    // Past this point precipitation is set, because its absence has already switched on gridMode.
    // In grid mode the method and station count are not needed.
    if (gridMode) return;
    precipitationMethod = precipitation->method;
    if (precipitationMethod == 9) {
        gridMode = true;
        return;
    }
    // Methods 2 and 10 take their value from the regression alone, so CorrectStations skips the
    // station values for them.
    const bool regressionOnly = precipitationMethod == 2 || precipitationMethod == 10;
    stationCount = regressionOnly ? 1 : precipitation->stations[0].count;
}

// Has to be called before CorrectStations when the method uses a regression, since the refit
// receives this value; until then it is 0.
void PrecipitationCorrection::SetMaxElevation(double metres)
{
    maxElevation = metres;
}

// Returns one factor per point, in the order of the points. Values the interpolators report as
// missing keep the defaults set at the start.
std::vector<double> PrecipitationCorrection::FactorsAt(const std::vector<std::array<double, 3>>& points) const
{
    const std::size_t n = points.size();
    // One degree above the threshold is enough to select the rain law. With threshold 0.5, T
    // starts at 1.5, and with W = 0 the factor is rainConstant.
    std::vector<double> T(n, laws.threshold + 1.0), W(n, 0.0);
    if (temperature) {
        const std::vector<double> values = temperature->ValuesAtPoints(points);
        for (std::size_t k = 0; k < n; ++k)
            if (!(values[k] < -temperature->nodataBound)) T[k] = values[k];
    }
    if (wind) {
        const std::vector<double> values = wind->ValuesAtPoints(points);
        for (std::size_t k = 0; k < n; ++k)
            if (!(values[k] < -wind->nodataBound)) W[k] = values[k];
    }
    std::vector<double> factors(n);
    for (std::size_t k = 0; k < n; ++k) factors[k] = CorrectionFactor(laws, T[k], W[k]);
    return factors;
}

void PrecipitationCorrection::CorrectStations()
{
    if (doIt == 0 || gridMode || !precipitation) return;
    // Methods 3 and 11 combine station values with the regression, so both steps run for them; 2
    // and 10 need only the refit, the others only the station values.
    if (precipitationMethod != 2 && precipitationMethod != 10) CorrectStationValues();
    if (precipitationMethod == 2 || precipitationMethod == 3 || precipitationMethod == 10 ||
        precipitationMethod == 11)
        RefitRegression();
}

// The current record of the first station file, corrected in place.
void PrecipitationCorrection::CorrectStationValues()
{
    StationInput& stations = precipitation->stations[0];
    std::vector<std::array<double, 3>> points(static_cast<std::size_t>(stationCount));
    // Station arrays start at 1 and points at 0, so station i belongs to points[i - 1] and later
    // to factors[i - 1].
    for (int i = 1; i <= stationCount; ++i)
        points[static_cast<std::size_t>(i - 1)] = {stations.x[static_cast<std::size_t>(i)],
                                                   stations.y[static_cast<std::size_t>(i)],
                                                   stations.altitude[static_cast<std::size_t>(i)]};
    const std::vector<double> factors = FactorsAt(points);
    const double lowest = -precipitation->nodataBound;
    for (int i = 1; i <= stationCount; ++i) {
        // A reference, so the product replaces the measured value. With factor 1.1, a value of 2
        // becomes 2.2; a second call on the same record would make it 2.42.
        double& P = stations.values[static_cast<std::size_t>(i)];
        if (!(P < lowest)) P *= factors[static_cast<std::size_t>(i - 1)];
    }
    // Equal measured values may differ once corrected by different laws.
    stations.equalValues = EqualValuesFlag(stations.values, stationCount, precipitation->nodataBound);
}

// Fetches the current regression, lets the free function of the same name refit it with factors
// for the altitudes it asks for, and stores A, B and L2 back. The leading :: is needed because
// this method hides that function.
void PrecipitationCorrection::RefitRegression()
{
    RegressionParameters p;
    precipitation->GetRegressionParameters(1, p.L1, p.L2, p.A, p.B);
    ::RefitRegression(p, precipitation->nodataBound, maxElevation, [&](const std::vector<double>& altitudes) {
        std::vector<std::array<double, 3>> points;
        points.reserve(altitudes.size());
        // Only the altitude is known here; nodata in x and y tells FactorsAt so.
        for (double z : altitudes) points.push_back({nodata, nodata, z});
        return FactorsAt(points);
    });
    precipitation->SetRegressionParameters(1, p.A, p.B, p.L2);
}

// Does not test gridMode, so the caller has to choose: after CorrectStations in station mode, this
// call would correct the precipitation twice.
void PrecipitationCorrection::CorrectGrid()
{
    if (doIt == 0 || !precipitationGrid) return;
    if (!MPIRegions) return;
    const double rank = mpiRank;
    const CorrectionLaws k = laws;
    const MissingTest pMissing = precipitationMissing, tMissing = temperatureMissing, wMissing = windMissing;
#pragma omp parallel for schedule(runtime)
    // Each thread writes only to the precipitation rows it was given and just reads the shared
    // laws and tests, so no locking is needed.
    for (int r = firstRow; r <= lastRow; ++r) {
        double* P = precipitationGrid[r];
        const double* T = temperatureGrid ? temperatureGrid[r] : nullptr;
        const double* W = windGrid ? windGrid[r] : nullptr;
        const double* owner = MPIRegions[r];
        for (int c = rowColumnRanges[r][0]; c <= rowColumnRanges[r][1]; ++c) {
            // Cells of other processes are left to their owners.
            if (owner[c] != rank) continue;
            // A null pointer stands for a variable without a grid. With rain law 1.02 + 0.01 * W,
            // threshold 0.5, T = 3 and W = 4, the factor is 1.06 and P = 5 becomes 5.3.
            P[c] = CorrectedCell(k, P[c], pMissing, T ? T + c : nullptr, tMissing, W ? W + c : nullptr,
                                 wMissing);
        }
    }
}

// The pointers are borrowed, so they are cleared and not freed. Afterwards both correction calls
// return early, on the null interpolator or the null grid.
void PrecipitationCorrection::DeleteModule()
{
    precipitation = temperature = wind = nullptr;
    precipitationGrid = temperatureGrid = windGrid = nullptr;
    ModelObject::DeleteModule();
}
