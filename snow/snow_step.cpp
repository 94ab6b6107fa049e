// The snow module's step: day factors, daylight parts, and the snow cover of every own cell
// in an OpenMP loop over the process's rows (melt into outflow with the water-holding
// capacity of the pack, snow days, age, albedo and the permafrost thaw depth).
#include <mpi.h>

#include <algorithm>
#include <cmath>

#include "framework/glacier_share.h"
#include "framework/output_cells.h"
#include "framework/parallel_rows.h"
#include "setup/tables/landuse_entry.h"
#include "snow/glacier/glacier_cell.h"
#include "snow/snow_point_functions.h"
#include "snow/snow_module.h"

namespace {

constexpr double LongStepMinutes = 720.0;     // longer steps are computed in a lit and a dark part
// The two limits differ on purpose of use: a pack of 3 mm has a snow albedo before the step, but
// after it the cell counts neither as snow-covered nor as having a snow albedo.
constexpr double AlbedoSnowBefore = 2.5;      // mm, least pack with a snow albedo before the step
constexpr double SnowCoverLimit = 5.0;        // mm, least pack counted as snow cover
constexpr double FreshSnowfall = 1.0;         // mm, snowfall above which the snow age starts again
constexpr double WarmAgeing = -0.05;          // 1/day, albedo decay above 0 degC
constexpr double ColdAgeing = -0.12;          // 1/day, at or below 0 degC

}  // namespace

double SnowModule::SeasonalRMF(long d, long m) { return SeasonalFactor(section.RMFMIN, section.RMFMAX, d, m); }

double SnowModule::SeasonalAsnow(long d, long m) { return SeasonalFactor(Asnow_min, Asnow_max, d, m); }

double SnowModule::SeasonalAice(long d, long m) { return SeasonalFactor(Aice_min, Aice_max, d, m); }

double SnowModule::SaturationVapourPressure(double temperature)
{
    return SnowSaturationVapourPressure(temperature);
}

// Copies the module's settings into one plain set that the cell functions read. It has to be taken
// again in each step, because currentRMF changes with the date.
SnowCellParameters SnowModule::CellParameters() const
{
    SnowCellParameters p;
    p.method = method;
    p.T0R = T0R;
    p.transzone = transzone;
    p.T0 = T0;
    p.CRFR = section.CRFR;
    p.C0 = section.C0;
    p.C1 = section.C1;
    p.C2 = section.C2;
    p.LWINcorr = LWINcorr;
    p.LWOUTcorr = LWOUTcorr;
    p.EnBalScaling = EnBalScaling;
    p.stepMinutes = timeInterval;
    p.stepsPerDay = stepsPerDay;
    p.currentRMF = currentRMF;
    p.heatTransfer = heatTransfer;
    p.layeredSnow = layeredSnow;
    p.nodata = nodata;
    return p;
}

// The seasonal factors come before SnowCellLoop, which copies currentRMF into the step's
// parameters and whose glacier cells use currentAsnow and currentAice. Statistics are cleared
// before the cells are computed.
void SnowModule::ComputeTimeStep(long stepHour, long stepDay, long stepMonth, long stepYear)
{
    SubModel::RunTimeStep(stepHour, stepDay, stepMonth, stepYear);
    if (active == 0) return;
    currentRMF = SeasonalRMF(stepDay, stepMonth);
    currentAsnow = SeasonalAsnow(stepDay, stepMonth);
    currentAice = SeasonalAice(stepDay, stepMonth);
    DaylightFraction();
    ResetStepStatistics();
    // A barrier returns only after every process of the communicator has reached it. The early
    // return for an inactive module must therefore fall alike on all processes, or the others
    // would wait here.
    if (mpiSize > 1) MPI_Barrier(MPI_COMM_WORLD);
    CarryWaterOverReadShares();
    SnowCellLoop();
}

void SnowModule::ResetStepStatistics()
{
    for (Statistic& s : statistics)
        if (s.stat) s.stat->Reset();
    // The items count from 1, so the last index is statisticItemCount itself.
    for (int k = 1; k <= statisticItemCount; ++k)
        if (statisticItems[k].statistic) statisticItems[k].statistic->Reset();
}

// Everything the cells share is prepared here before the threads start: the cell runs, the
// parameters, the day of the year and the land-use albedos. Inside the loop the cells only read
// these.
void SnowModule::SnowCellLoop()
{
    if (!cells || !cells->Current(*this)) cells = std::make_unique<OutputCells>(*this, true);
    stepParameters = CellParameters();
    const int dayOfYear = LanduseEntry::JulianDay(day, month, year);
    const bool masterCellsOnly = SpinUpSwitch > 0 && MasterHydrologicResponseUnits;
    ShareLanduseAlbedo(dayOfYear);
    parallel_rows::ForEachRow(firstRow, lastRow, cells->WorthThreads({firstRow, lastRow}), [&](int r) {
        // A run is a stretch of neighbouring valid columns: first 4 and count 3 cover the columns
        // 4, 5 and 6.
        for (const CellRun& run : cells->Valid(r))
            for (int c = run.first; c < run.first + run.count; ++c)
                if (!masterCellsOnly || MasterHydrologicResponseUnits[r][c] != nodata)
                    SnowCellStep(r, c, dayOfYear);
    });
}

// Evaluates the albedo once per land use and day where one value serves all cells; an empty entry
// makes CellAlbedo evaluate the table for the cell itself.
void SnowModule::ShareLanduseAlbedo(int dayOfYear)
{
    // Entry 0 of the table gives the highest code in its own code field. With 12 there, the list
    // gets 13 entries, so that a code is its own index and index 0 stays empty. The lower bound of
    // 0 keeps a negative code from turning into a huge unsigned size.
    landuseAlbedoOfDay.assign(landuseTable ? static_cast<std::size_t>(std::max(0, landuseTable[0].GetCode())) + 1 : 0,
                              std::nullopt);
    for (std::size_t l = 1; l < landuseAlbedoOfDay.size(); ++l) {
        const LanduseEntry& e = landuseTable[l];
        landuseAlbedoOfDay[l] = e.SharedDayValue(dayOfYear, [&](CellDay& cell) { return e.ValueOnDay(e.Albedo, cell); });
    }
}

// Snow takes its albedo from its age, other cells from their land use. A cell without a usable
// land-use code gets back the value already in the albedo grid, so the caller's assignment leaves
// it unchanged.
double SnowModule::CellAlbedo(int r, int c, bool snowCovered, double age, double airTemperature,
                              int dayOfYear) const
{
    if (snowCovered) {
        const double k = airTemperature > 0.0 ? WarmAgeing : ColdAgeing;
        // At age 0 this gives ALBsnow_max and with growing age it nears ALBsnow_min. With 0.4 and
        // 0.9 as limits, an age of 10 days and air above 0 degC it is 0.4 + 0.5 * exp(-0.5) =
        // 0.70.
        return section.ALBsnow_min + (section.ALBsnow_max - section.ALBsnow_min) * std::exp(k * age);
    }
    const double code = landuseGrids.empty() ? nodata : landuseGrids[0][r][c];
    // The code is cut to an integer below, hence the limit of highest code plus 1: with 12 as the
    // highest code, 12.7 still reads entry 12, while 13.0 would lie behind the table and is turned
    // away here.
    if (!landuseTable || code == nodata || code < 1.0 || code >= landuseTable[0].GetCode() + 1.0) return albedo[r][c];
    const std::optional<double>& shared = landuseAlbedoOfDay[static_cast<int>(code)];
    if (shared && std::isfinite(elevation[r][c])) return *shared;
    return landuseTable[static_cast<int>(code)].AlbedoByJulianDay(log, dayOfYear, 1, r, c, elevation[r][c]);
}

// Gathers the cell's inputs. Most grids are optional, and a missing one leaves the default of the
// structure; for the correction, the surface temperature and the canopy longwave a flag also tells
// a missing grid from a value.
SnowCellForcing SnowModule::CellForcing(int r, int c, double extraSnow) const
{
    SnowCellForcing f;
    if (windInput) f.wind = windInput[r][c];
    if (humidityInput) f.humidity = humidityInput[r][c];
    if (radiationInput) f.radiation = radiationInput[r][c];
    if (cloudiness) f.cloudiness = cloudiness[r][c];
    if (vapourPressure) f.vapourPressure = vapourPressure[r][c];
    // The albedo read here is the one SnowCellStep has set just before for the energy balance
    // methods, so that assignment must stay ahead of the melt.
    if (EnergyBalanceSnowMethod(stepParameters.method)) {
        f.albedo = albedo[r][c];
        f.elevation = elevation[r][c];
    }
    if (depositionIndex) f.depositionIndex = depositionIndex[r][c];
    if (radiationCorrection) {
        f.hasRadiationCorrection = true;
        f.radiationCorrection = radiationCorrection[r][c];
    }
    if (surfaceTemperatureInput) {
        f.hasSurfaceTemperature = true;
        f.surfaceTemperature = surfaceTemperatureInput[r][c];
    }
    if (canopyLongwaveInput) {
        f.hasCanopyLongwave = true;
        f.canopyLongwave = canopyLongwaveInput[r][c];
    }
    // A lake cell counts as open water only while water is ponded on it; a lake that has run dry
    // is treated like land.
    f.openLake = lakeModelling != 0 && lakeCodes && pondingGrid && lakeCodes[r][c] > 0.0 && pondingGrid[r][c] > 0.0;
    f.extraSnow = extraSnow;
    return f;
}

// Runs the snow model's cell function for one pack and one part of the step. The pass for the
// cell's pack returns its snow and rain through the last two arguments; the pass for the glacier
// part gets the same variables as input.
double SnowModule::ComputeSnowCell(int r, int c, SnowCellForcing& f, double temperature, double weight,
                                   SnowCellState& state, bool glacierPart, double& snow, double& rain)
{
    f.precipitation = precipitationInput[r][c];
    f.temperature = temperature;
    if (glacierPart) {
        f.snowAmount = snow;
        f.rainAmount = rain;
    }

    SnowCellResult result;
    // The leading :: selects the free function; without it the name would mean this member.
    const double melt = ::ComputeSnowCell(stepParameters, f, state, weight, glacierPart, result);
    // The precipitation goes back into the input grid, so later code of the step, such as the snow
    // age, sees the value the cell function left.
    precipitationInput[r][c] = f.precipitation;
    snow = f.snowAmount;
    rain = f.rainAmount;
    const double air = temperatureInput[r][c];
    // The layer changes are booked with the air temperature of the whole step, even when the melt
    // was computed with that of a daylight part.
    for (int i = 0; i < result.layerChangeCount; ++i)
        AddToSnowLayers(r, c, glacierPart, 0, result.layerChanges[i].weight, result.layerChanges[i].amount, air);
    return melt;
}

// Order matters here: clear the step's outputs, set the albedo the melt needs, melt and release
// water, then derive the snow days, age, final albedo and totals from the new pack.
void SnowModule::SnowCellStep(int r, int c, int dayOfYear)
{
    const double air = temperatureInput[r][c];
    // A cell without forcing keeps its pack and passes nothing.
    if (air == nodata || precipitationInput[r][c] == nodata) {
        snowcover_outflow.grid[r][c] = melt_from_snowcover.grid[r][c] = 0.0;
        snow_fraction.grid[r][c] = rain_fraction.grid[r][c] = 0.0;
        days_snow.grid[r][c] = 0.0;
        return;
    }
    // S and W refer to the grids, so every change to them below changes the stored pack at once.
    double& S = snowstorage_solid.grid[r][c];
    double& W = snowstorage_liquid.grid[r][c];

    if (layeredSnow) {
        layerLiquid[r][c][0] = 0.0;
        // CellPackMelt writes this grid later in the step, so the sublimation taken from the
        // layers here is the one present before the step's own melt computation.
        if (snowEvaporation && snowEvaporation[r][c] > 0.0)
            AddToSnowLayers(r, c, false, 0, 1.0, -snowEvaporation[r][c], air);
    }
    snowcover_outflow.grid[r][c] = 0.0;
    if (glacier.snowMelt) glacier.snowMelt[r][c] = 0.0;
    melt_from_snowcover.grid[r][c] = 0.0;
    // The albedo before the step enters the energy balance (and the glacier parts); the
    // other methods only keep the albedo after the step.
    const bool energyBalance = EnergyBalanceSnowMethod(method);
    if (energyBalance || glacierFraction)
        albedo[r][c] = CellAlbedo(r, c, S + W > AlbedoSnowBefore, snow_age.grid[r][c], air, dayOfYear);

    double g = 0.0;
    if (glacierFraction) {
        g = GlacierShare(glacierFraction[r][c]);
        // Both melts must start at 0, because GlacierCellStep adds to them.
        if (glacier.meltFromFirn) glacier.meltFromFirn[r][c] = 0.0;
        if (glacier.meltFromIce) glacier.meltFromIce[r][c] = 0.0;
        if (glacier.cellsOld) glacier.cellsOld[r][c] = glacierFraction[r][c];
    }
    if (g > 0.0) {
        GlacierCellStep(r, c, air);
    } else {
        // The tracers come before the melt: the pack must not yet contain the step's
        // precipitation, which would otherwise count both in the pack and as input. It also means
        // that they use the precipitation before CellPackMelt writes it back.
        TracerDecayAndInput(r, c, S + W);
        const double extraSnow = canopyUnloadInput ? canopyUnloadInput[r][c] : 0.0;
        StepAmounts amounts;
        const double M = CellPackMelt(r, c, air, extraSnow, S, W, amounts);
        // Melt into liquid water; what the pack cannot hold leaves it.
        double m = 0.0;
        const double outflow = ReleaseMeltWater(S, W, M, section.CWH, m);
        if (outflow > 0.0) {
            snowcover_outflow.grid[r][c] = outflow;
            // Once any melt took part, the whole outflow is booked as melt outflow: 5 mm of
            // outflow with m = 1 mm gives 5 mm, with m = 0 it gives 0.
            if (m > 0.0) melt_from_snowcover.grid[r][c] = outflow;
        }
        // A cell without a glacier share keeps no glacier pack, so no old snow reappears if it
        // gets a share again.
        if (glacier.solid && glacier.liquid && glacier.total)
            glacier.solid[r][c] = glacier.liquid[r][c] = glacier.total[r][c] = 0.0;
        if (layeredSnow && m > 0.0) {
            // The melt leaves the solid layers and enters the liquid water of level 0 in the same
            // amount, so the layers' water balance is kept.
            AddToSnowLayers(r, c, false, 0, 1.0, -m, air);
            layerLiquid[r][c][0] += m;
        }
        // This may replace the outflow, so it must precede TracerOutflow, which reads it from the
        // grid.
        PassLayeredSnowWater(r, c);
        TracerOutflow(r, c, S, W);
    }

    const double total = S + W;
    const double n = stepsPerDay;
    // Each covered step counts as its part of a day, so the sum over time is in days: 1/24 per
    // step with hourly steps.
    days_snow.grid[r][c] = total > SnowCoverLimit ? 1.0 / n : 0.0;
    // The age goes on growing in snow-free cells too. It returns to 0 only if the step is cold
    // enough for snow, brings more than FreshSnowfall and leaves a pack above SnowCoverLimit.
    if (air <= T0R + transzone && precipitationInput[r][c] > FreshSnowfall && total > SnowCoverLimit)
        snow_age.grid[r][c] = 0.0;
    else
        snow_age.grid[r][c] += 1.0 / n;
    // Comes after the age, so that fresh snow gets the full ALBsnow_max in the same step.
    albedo[r][c] = CellAlbedo(r, c, total > SnowCoverLimit, snow_age.grid[r][c], air, dayOfYear);
    snow_storage_total.grid[r][c] = total;
    if (glacier.total && glacier.solid && glacier.liquid)
        glacier.total[r][c] = glacier.solid[r][c] + glacier.liquid[r][c];
    if (SnowFreeDaysGrid) UpdateThawDepth(r, c, total);
    DumpInconsistentCell(r, c);
}

void SnowModule::PassLayeredSnowWater(int r, int c)
{
    // The layered pack lies in the soil column, which takes the water reaching it through the
    // modules below the snow model (interception, silting-up): the liquid water the step put on
    // level 0 and the rain leave the snow model as its outflow, not what its own pack would release.
    if (layeredSnow) snowcover_outflow.grid[r][c] = layerLiquid[r][c][0] + rain_fraction.grid[r][c];
}

// Loads the cell's pack from the grids into a state, lets SnowPackMelt work on it and stores it
// again. The melt is only returned: the caller still has to move it into liquid water with
// ReleaseMeltWater.
double SnowModule::CellPackMelt(int r, int c, double air, double extraSnow, double& S, double& W,
                                StepAmounts& amounts)
{
    const bool energyBalance = EnergyBalanceSnowMethod(method);
    SnowCellState state;
    state.solid = S;
    state.liquid = W;
    if (energyBalance) {
        state.snowTemperature = snowtemp.grid[r][c];
        state.surfaceTemperature = surftemp.grid[r][c];
        if (heatTransfer) state.energyBalance = EnergyBalance.grid[r][c];
    }
    const double M = SnowPackMelt(r, c, air, extraSnow, state, false, amounts);
    S = state.solid;
    W = state.liquid;
    if (energyBalance) {
        snowtemp.grid[r][c] = state.snowTemperature;
        surftemp.grid[r][c] = state.surfaceTemperature;
        if (snowEvaporation) snowEvaporation[r][c] = state.sublimation;
        if (heatTransfer) EnergyBalance.grid[r][c] = state.energyBalance;
    }
    return M;
}

// A step of up to 720 minutes is one call with weight 1; a daily step of 1440 minutes is split.
// The state runs through both parts, so the second starts from the pack the first has left.
double SnowModule::SnowPackMelt(int r, int c, double air, double extraSnow, SnowCellState& state,
                                bool glacierPart, StepAmounts& amounts)
{
    SnowCellForcing forcing = CellForcing(r, c, extraSnow);
    if (timeInterval <= LongStepMinutes) {
        const double M =
            ComputeSnowCell(r, c, forcing, air, 1.0, state, glacierPart, amounts.snow[0], amounts.rain[0]);
        if (!glacierPart) {
            snow_fraction.grid[r][c] = amounts.snow[0];
            rain_fraction.grid[r][c] = amounts.rain[0];
        }
        return M;
    }
    // Each part starts from the uncorrected precipitation and the step keeps the weighted
    // correction; the step's snow, rain and sublimation are what the parts gave the pack.
    StepPart parts[2];
    DayAndNightParts(air, nightTemperatureInput[r][c], litFraction, darkFraction, parts);
    const double P = precipitationInput[r][c];
    double M = 0.0, corrected = P, snow = 0.0, rain = 0.0, sublimation = 0.0;
    for (int i = 0; i < 2; ++i) {
        // Without this the second part would start from the precipitation already corrected by the
        // first.
        precipitationInput[r][c] = P;
        // The melt is added as returned, since the weight goes into the call; snow and rain are
        // weighted below.
        M += ComputeSnowCell(r, c, forcing, parts[i].temperature, parts[i].weight, state, glacierPart,
                             amounts.snow[i], amounts.rain[i]);
        // With P = 10, weights 0.6 and 0.4 and parts corrected to 12 and 11 mm, the step keeps 10
        // + 0.6 * 2 + 0.4 * 1 = 11.6 mm.
        corrected += parts[i].weight * (precipitationInput[r][c] - P);
        snow += parts[i].weight * amounts.snow[i];
        rain += parts[i].weight * amounts.rain[i];
        sublimation += state.sublimation;
    }
    precipitationInput[r][c] = corrected;
    state.sublimation = sublimation;
    // The grids hold the snow and rain of the cell's pack; the pass for the glacier part must not
    // write them again.
    if (!glacierPart) {
        snow_fraction.grid[r][c] = snow;
        rain_fraction.grid[r][c] = rain;
    }
    return M;
}

// Keeps two packs in step: that of the cell and, if its grids exist, that of the glacier part.
// Both get the step's snow and rain and melt separately; then ice and firn melt where the deciding
// pack has no solid snow left.
void SnowModule::GlacierCellStep(int r, int c, double air)
{
    double& S = snowstorage_solid.grid[r][c];
    double& W = snowstorage_liquid.grid[r][c];
    const bool glacierPack = glacier.solid && glacier.liquid && glacier.total;
    const double R = glacier.radiation ? glacier.radiation[r][c] : 0.0;
    GlacierMeltParameters gp;
    gp.method = glacierMethod;
    gp.T0 = T0;
    gp.stepsPerDay = stepsPerDay;
    gp.DDFsnow = DDFsnow;
    gp.DDFfirn = DDFfirn;
    gp.DDFice = DDFice;
    gp.MF = MF;
    gp.currentAsnow = currentAsnow;
    gp.currentAice = currentAice;
    gp.debrisScaling = debrisScaling;

    double m = 0.0, mg = 0.0, outflow = 0.0;
    if (glacierMethod == 1 || glacierMethod == 2 || glacierMethod == 11 || glacierMethod == 12) {
        // Degree-day snow on both packs; the module's snow method is not used here.
        const double P = precipitationInput[r][c];
        double f = 0.0, rainFraction = 0.0;
        SplitRainSnow(f, rainFraction, air, T0R, transzone, 1.0);
        // f is the snow share: 8 mm with f = 0.75 give 6 mm of snow and 2 mm of rain. Both packs
        // get these depths in full, not scaled by the glacier share.
        snow_fraction.grid[r][c] = f * P;
        rain_fraction.grid[r][c] = (1.0 - f) * P;
        S += f * P;
        W += (1.0 - f) * P;
        if (glacierPack) {
            glacier.solid[r][c] += f * P;
            glacier.liquid[r][c] += (1.0 - f) * P;
        }
        if (layeredSnow && f * P > 0.0) AddToSnowLayers(r, c, false, 0, 1.0, f * P, air);
        // snow_storage_total is renewed only at the end of SnowCellStep, so the melt function sees
        // the total without the snowfall just added. The same holds for glacier.total below.
        outflow = ReleaseMeltWater(S, W, GlacierSnowMelt(gp, air, R, snow_storage_total.grid[r][c]), section.CWH, m);
        if (glacierPack) {
            const double M = GlacierSnowMelt(gp, air, R, glacier.total[r][c]);
            const double out = ReleaseMeltWater(glacier.solid[r][c], glacier.liquid[r][c], M, section.CWH, mg);
            if (out > 0.0 && glacier.snowMelt) glacier.snowMelt[r][c] = out;
        }
    } else {
        // The module's snow method on the cell's pack, then on the glacier part's pack.
        const bool energyBalance = EnergyBalanceSnowMethod(method);
        StepAmounts amounts;
        double M = CellPackMelt(r, c, air, 0.0, S, W, amounts);
        outflow = ReleaseMeltWater(S, W, M, section.CWH, m);
        if (glacierPack) {
            SnowCellState part;
            part.solid = glacier.solid[r][c];
            part.liquid = glacier.liquid[r][c];
            if (energyBalance) {
                part.snowTemperature = glacier.snowTemperature ? glacier.snowTemperature[r][c] : nodata;
                part.surfaceTemperature = glacier.surfaceTemperature ? glacier.surfaceTemperature[r][c] : nodata;
                if (heatTransfer && glacier.energyBalance) part.energyBalance = glacier.energyBalance[r][c];
            }
            // Must follow CellPackMelt, which filled amounts: the glacier part takes its snow and
            // rain from there.
            M = SnowPackMelt(r, c, air, 0.0, part, true, amounts);
            if (energyBalance) {
                if (glacier.snowTemperature) glacier.snowTemperature[r][c] = part.snowTemperature;
                if (glacier.surfaceTemperature) glacier.surfaceTemperature[r][c] = part.surfaceTemperature;
                if (glacier.sublimation) glacier.sublimation[r][c] = part.sublimation;
                if (heatTransfer && glacier.energyBalance) glacier.energyBalance[r][c] = part.energyBalance;
            }
            // The state goes back to the grids first, because ReleaseMeltWater changes the grids
            // directly.
            glacier.solid[r][c] = part.solid;
            glacier.liquid[r][c] = part.liquid;
            const double out = ReleaseMeltWater(glacier.solid[r][c], glacier.liquid[r][c], M, section.CWH, mg);
            if (out > 0.0 && glacier.snowMelt) glacier.snowMelt[r][c] = out;
        }
    }
    if (outflow > 0.0) {
        snowcover_outflow.grid[r][c] = outflow;
        if (m > 0.0) melt_from_snowcover.grid[r][c] = outflow;
    }
    if (layeredSnow && m > 0.0) {
        AddToSnowLayers(r, c, false, 0, 1.0, -m, air);
        layerLiquid[r][c][0] += m;
    }
    // The soil does not compute a cell that is glacier as a whole: its pack stays the snow model's.
    if (glacierFraction[r][c] < 1.0) PassLayeredSnowWater(r, c);

    // Ice and firn melt once the glacier's snow is gone (static glaciers without a pack of
    // their own: once the cell's snow is gone).
    const double snowLeft = glacierPack ? glacier.solid[r][c] : S;
    // Solid snow shields the ice: any remainder, however small, ends the cell's glacier melt for
    // this step, as does air at or below T0.
    if (air <= T0 || snowLeft > 0.0) return;
    const double partMelt = glacierPack ? mg : m;
    // A cell without a debris value gets the neutral factor 1. The margin of 1 above nodata avoids
    // an exact comparison of floating-point numbers.
    const double b = glacier.debris && glacier.debris[r][c] > nodata + 1.0 ? glacier.debris[r][c] : 1.0;
    const bool firnLeft = glacier.firnTotal && glacier.firnTotal[r][c] > 0.0;
    double ice = 0.0, firn = 0.0;
    IceAndFirnMelt(gp, air, R, glacierFraction[r][c], firnLeft, b, partMelt, ice, firn);
    if (ice > 0.0 && glacier.meltFromIce) glacier.meltFromIce[r][c] = ice;
    if (firn > 0.0 && glacier.meltFromFirn) glacier.meltFromFirn[r][c] += firn;
    if (glacierMethod > 10 && firnStack) {
        // Takes the firn melt out of the column and returns what it could not supply. For 12 mm
        // asked and 9 mm available, left is 3: the firn melt falls to 9 mm and the ice melt rises
        // by 3 mm.
        const double left = MeltFirnColumn(firnStack[r][c], firn_levels, firn > 0.0 && firnLeft ? firn : 0.0, nodata);
        // The melt the column could not give melts ice: it counts as ice melt only.
        if (left > 0.0 && glacier.meltFromFirn) glacier.meltFromFirn[r][c] -= left;
        if (glacier.meltFromIce) glacier.meltFromIce[r][c] += left;
        // Copied after the melt, so that the next step's firnLeft check sees the reduced column.
        if (glacier.firnTotal) glacier.firnTotal[r][c] = firnStack[r][c][0];
    }
}

// The thaw depth grows with the root of the snow-free days: a coefficient of 0.05 gives 0.5 after
// 100 days. The days continue after a short snow cover; only a cover that lasts
// Min_Snow_Age_Refreeze days without a break sets them and the thaw depth to 0.
void SnowModule::UpdateThawDepth(int r, int c, double total)
{
    const double n = stepsPerDay;
    double& snowFree = SnowFreeDaysGrid[r][c];
    double& snowCover = SnowCoverDaysGrid[r][c];
    double& thaw = PermafrostThawDepth[r][c];
    if (total <= Max_SWE_SnowFree) {
        snowCover = 0.0;
        snowFree += 1.0 / n;
        // The check keeps a negative day count away from the square root; the thaw depth then
        // stays as it is.
        if (snowFree > 0.0) thaw = ThawCoeffPermaFrost[r][c] * std::sqrt(snowFree);
    } else {
        snowCover += 1.0 / n;
        if (snowCover >= Min_Snow_Age_Refreeze) snowFree = thaw = 0.0;
    }
    // Roots cannot reach below the thawed ground: a deeper root depth is cut to the thaw depth, a
    // shallower one is kept.
    if (rootDepthLayer1 && rootDepthLayer1[r][c] > thaw) rootDepthLayer1[r][c] = thaw;
}

void SnowModule::TracerDecayAndInput(int r, int c, double pack)
{
    const double P = precipitationInput[r][c];
    for (int k = 1; k <= statisticItemCount; ++k) {
        const TracerInfo& tracer = tracers[k];
        double& stored = statisticItems[k].storageGrid[r][c];
        // Decay acts in dry steps too, and before the input, so tracer arriving in this step does
        // not decay yet.
        if (tracer.radioactive == 1) stored *= tracer.decay_factor;
        const double* const* input = statisticItems[k].inputFluxGrid;
        // Nothing arrives without precipitation. For an amount, 20 mm at a concentration of 0.5
        // add 10 to the store.
        if (P <= 0.0 || !input) continue;
        // An evaporating tracer is kept as a concentration, the others as an amount.
        if (tracer.evaporating == 1)
            stored = SubModel::WeightedMean(stored, input[r][c], pack, P);
        else
            stored += P * input[r][c];
    }
}

// Expects the pack after the release, and so adds the outflow again to get the water the tracer
// was spread over. A store of 100 with 5 mm of outflow and 45 mm left loses 100 * 5 / 50 = 10,
// which is a concentration of 2 in the outflow.
void SnowModule::TracerOutflow(int r, int c, double solid, double liquid)
{
    const double outflow = snowcover_outflow.grid[r][c];
    const double pack = outflow + liquid + solid;
    for (int k = 1; k <= statisticItemCount; ++k) {
        const TracerInfo& tracer = tracers[k];
        StatisticItem& item = statisticItems[k];
        double& stored = item.storageGrid[r][c];
        if (tracer.evaporating == 1) {
            // An evaporating tracer is stored as a concentration, which outflow does not change,
            // so it is passed on as it is, even without outflow.
            item.fluxGrid[r][c] = stored;
            continue;
        }
        double F = pack > 0.0 ? stored * outflow / pack : 0.0;
        // The outflow carries at most max_conc; the excess stays in the pack. In the example above
        // a limit of 1.5 lets 7.5 leave and keeps 92.5.
        F = std::min(F, outflow * tracer.max_conc);
        stored -= F;
        item.fluxGrid[r][c] = outflow > 0.0 ? F / outflow : 0.0;
    }
}
